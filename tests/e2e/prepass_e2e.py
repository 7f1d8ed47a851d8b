"""End-to-end: /SET and /URL= arguments hand values to the started program through the environment."""

import subprocess
import sys
import unittest
import urllib.parse

from harness import Machine

BUILD = None
VARS = "CLIENT,MODE,A,OK,ProgramData,XDG_CONFIG_HOME,PATH,COR_PROFILER_PATH,LD_PRELOAD,FOLDER"


class PrepassTest(unittest.TestCase):
    def setUp(self):
        m = self.m = Machine(BUILD)
        self.addCleanup(m.close)
        m.env["KALDO_ECHO_VARS"] = VARS
        self.stub = m.install_stub("Marrowgate")
        self.app = m.install_app("suite/run", "real")
        self.central("")

    def central(self, extra):
        m = self.m
        central = m.write("cfg/central.ini", "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n%s"
                          % (m.path(m.root / "suite"), m.name("Marrowgate"), self.app.name, extra))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

    def launch(self, args):
        result, got = self.m.launch(self.stub, args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(got.args, list(args), "the arguments must arrive unchanged")
        return got

    def test_set_and_url_payload_reach_the_program(self):
        payload = '{"a":"CLIENT=7","b":"MODE=view"}'
        url = "/URL=kaldo://open///" + urllib.parse.quote(payload, safe="")
        got = self.launch(["/SET", "A=1 2", url, "file.dat"])
        self.assertEqual(got.env.get("A"), "1 2")
        self.assertEqual(got.env.get("CLIENT"), "7")
        self.assertEqual(got.env.get("MODE"), "view")

    def test_set_variable_picks_the_folder_in_the_configuration(self):
        other = self.m.install_app("elsewhere", "real")
        self.central("Path.%s={env:FOLDER|nowhere}\n" % self.app.name)
        got = self.launch(["/set", "FOLDER=" + self.m.path(other.parent)])
        self.assertEqual(got.cwd, self.m.path(other.parent))

    def test_set_cannot_move_the_configuration(self):
        # The variable reaches the program, but the launcher still reads the configuration of its start.
        bogus = self.m.path(self.m.root / "bogus")
        args = ["/SET", "ProgramData=" + bogus]
        if not BUILD.wine:
            args += ["/SET", "XDG_CONFIG_HOME=" + bogus]
        got = self.launch(args)
        self.assertEqual(got.env.get("ProgramData"), bogus)

    def test_url_payload_cannot_set_protected_variables(self):
        payload = '{"a":"PATH=C:\\\\evil","b":"COR_PROFILER_PATH=x","c":"LD_PRELOAD=y","d":"OK=1"}'
        got = self.launch(["/URL=x///" + urllib.parse.quote(payload, safe="")])
        self.assertEqual(got.env.get("OK"), "1")
        self.assertNotEqual(got.env.get("PATH"), "C:\\evil")
        self.assertNotIn("COR_PROFILER_PATH", got.env)
        self.assertNotIn("LD_PRELOAD", got.env)

    def test_lookalike_quote_stays_inside_its_argument(self):
        if not BUILD.wine:
            self.skipTest("the wide command line exists on Windows only")
        result, got = self.m.launch(self.stub, ["a\uff02 b", "/SET", "A=\uff02x"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(got.args, ["a\uff02 b", "/SET", "A=\uff02x"])
        self.assertEqual(got.cmdline.split(" ", 1)[1], '"a\uff02 b" /SET A=\uff02x ')
        self.assertEqual(got.env.get("A"), "\uff02x")

    def test_stubctl_prepass(self):
        r = self.m.stubctl("prepass", "/SET", "A=1", "/URL=x///" + urllib.parse.quote('{"b":"PATH=x","a":"B=2"}'))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().split(), ["A=1", "B=2"])
        self.assertIn(b"PATH", r.stderr)

    def test_stubctl_prepass_writes_floats_as_the_launcher_does(self):
        # A float member is handed over as people write it, with the user's decimal separator.
        m = self.m
        m.env["KALDO_ECHO_VARS"] = "*"  # the variable's name holds the separator itself
        url = "/URL=x///" + urllib.parse.quote('{"a":"A=1","f":1.5}', safe="")
        for separator in (".", ","):
            with self.subTest(separator=separator):
                self.user_decimal_separator(separator)
                name = "1%s5" % separator
                got = self.launch([url])
                self.assertEqual(got.env.get(name), "", got.text)
                r = m.stubctl("prepass", url)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().split(), ["A=1", name + "="])

    def user_decimal_separator(self, separator):
        """The user's regional settings with this decimal separator: under Wine the prefix's registry value
        (put back afterwards); natively a locale of the test's own, compiled into its folder."""
        m = self.m
        if BUILD.wine:
            key = "HKCU\\Control Panel\\International"
            before = m.run("reg", ["query", key, "/v", "sDecimal"])
            old = None
            for line in before.stdout.decode("utf-8", "replace").splitlines():
                parts = line.split(None, 2)
                if len(parts) == 3 and parts[0] == "sDecimal":
                    old = parts[2]
            if not self._restore_registered:
                self._restore_registered = True
                if old is None:
                    m.cleanups.append(lambda: m.run("reg", ["delete", key, "/v", "sDecimal", "/f"]))
                else:
                    m.cleanups.append(lambda: m.run("reg", ["add", key, "/v", "sDecimal", "/d", old, "/f"]))
            m.assertOk(m.run("reg", ["add", key, "/v", "sDecimal", "/d", separator, "/f"]))
            return
        folder = m.root / "locale"
        name = "sep%d" % ord(separator)
        source = m.write(folder / (name + ".def"),
                         'LC_NUMERIC\ndecimal_point "%s"\nthousands_sep ""\ngrouping -1\nEND LC_NUMERIC\n' % separator)
        # Only the numeric category is defined, so localedef warns about the others (exit status 1) and
        # writes the locale all the same.
        subprocess.run(["localedef", "-c", "-i", str(source), "-f", "ANSI_X3.4-1968", str(folder / name)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue((folder / name / "LC_NUMERIC").exists(), "localedef made no locale")
        m.env.update(LOCPATH=str(folder), LC_ALL=name)

    _restore_registered = False


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
