"""End-to-end: the launcher only reads the current user's registry. Keys that a configuration or the proxy
settings name are opened for reading and never created, so no configuration (perhaps fetched over plain
HTTP) can make a key such as a scheme's Shell\\Open\\command, which decides what Windows starts."""

import sys
import unittest

from harness import Machine

BUILD = None

SCHEME_KEY = "Software\\Classes\\kaldotest\\Shell\\Open\\command"
# Keys the test's configuration and the proxy settings read; none of them exists before the launch.
KEYS = ["Software\\Classes\\kaldotest", "Software\\KaldoMissing", "SOFTWARE\\ORVANTEK"]


class RegistryTest(unittest.TestCase):
    def setUp(self):
        m = self.m = Machine(BUILD)
        self.addCleanup(m.close)
        self.addCleanup(self.remove_keys)
        self.remove_keys()  # whatever an earlier run of another build may have left
        self.stub = m.install_stub("Marrowgate")
        self.app = m.install_app("suite/run", "real")
        # The work root is read from the registry, the program's folder from a key that does not exist, and
        # a fetch from a server address (not one of the local ones) makes the proxy settings read theirs.
        # Every default leads to the program in suite/run.
        central = m.write("cfg/central.ini", "\n".join([
            "[INIT]",
            "WorkPath={ini:http://127.0.0.2:9/KALDO.ini,INIT,X|}{reg:%s,,|%s}" % (SCHEME_KEY, m.path(m.root / "suite")),
            "[Stub]",
            "%s=%s" % (m.name("Marrowgate"), self.app.name),
            "Path.%s={reg:\\Software\\KaldoMissing,Deeper\\Sub,Folder|{ini:,INIT,WorkPath}\\run}" % self.app.name,
            ""]))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

    def remove_keys(self):
        if BUILD.wine:
            for key in KEYS:
                self.m.run("reg", ["delete", "HKCU\\" + key, "/f"])

    def key_exists(self, key):
        if BUILD.wine:
            return self.m.run("reg", ["query", "HKCU\\" + key]).returncode == 0
        return (self.m.root / "xdg" / "KALDO" / "registry.reg").exists()

    def test_reading_missing_keys_creates_none(self):
        for key in KEYS:
            self.assertFalse(self.key_exists(key), key)
        result, got = self.m.launch(self.stub)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(got.cwd, self.m.path(self.app.parent), "every missing key gives its default")
        for key in KEYS:
            self.assertFalse(self.key_exists(key), "%s was created" % key)

    def test_existing_value_is_read(self):
        m = self.m
        folder = m.path(m.root / "from-registry")
        m.install_app("from-registry/run", "real")
        m.registry('Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\%s]\n@="%s"\n'
                   % (SCHEME_KEY, folder.replace("\\", "\\\\")))
        result, got = m.launch(self.stub)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(got.cwd, folder + ("\\run" if BUILD.wine else "/run"))


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
