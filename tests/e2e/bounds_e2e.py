"""End-to-end: configurations that are large, odd or encoded. Every load is bounded, a file saved with a
byte-order mark or in UTF-16 reads as written, and what stubctl prints stays text."""

import json
import os
import sys
import unittest

from harness import Machine

BUILD = None


class BoundsTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)

    def mapped(self, app, extra=""):
        """A central file that maps the stub Marrowgate to app, and its text."""
        m = self.m
        return "[INIT]\r\nWorkPath=%s\r\n[Stub]\r\n%s=%s\r\n%s" % (m.path(app.parent.parent), m.name("Marrowgate"), app.name,
                                                              extra)

    def test_local_config_saved_with_a_byte_order_mark(self):
        # Without the mark read, [INIT] is lost and the launcher asks the default server instead: nothing
        # listens there in this test, so only the admin's configuration can start the program.
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "real")
        central = m.write("cfg/central.ini", self.mapped(app))
        text = "[INIT]\r\nKALDO.ini=%s\r\n" % m.path(central)
        for what, data in (("UTF-8", b"\xef\xbb\xbf" + text.encode()),
                           ("UTF-16LE", b"\xff\xfe" + text.encode("utf-16-le")),
                           ("UTF-16BE", b"\xfe\xff" + text.encode("utf-16-be"))):
            with self.subTest(what):
                m.local_config(data)
                result, got = m.launch(stub)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(got, "the configured program did not start")

    def test_local_config_that_cannot_be_decoded_is_reported(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        m.local_config(b"\xff\xfe" + "[INIT]\r\n".encode("utf-16-le") + b"x")
        r = m.stubctl("resolve", m.path(stub))
        self.assertIn(b"cannot be decoded", r.stderr)

    def test_explain_json_is_utf8(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "real")
        # A value cut inside a character at the explanation's limit, and a Latin-1 byte (ANSI é under Wine).
        long_value = b"a" * 902 + "\u4e2d".encode() * 100
        extra = "Long=<long>\r\nPath.%s={ini:,Stub,Long}caf\xe9\r\n" % app.name
        central = m.write("cfg/central.ini", self.mapped(app, extra).encode("latin-1").replace(b"<long>", long_value))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))
        r = m.stubctl("explain", "--json", m.path(stub))
        tree = json.loads(r.stdout.decode("utf-8"))  # strict: any byte that is not UTF-8 fails here

        def texts(node):
            yield node["text"]
            if node["value"] is not None:
                yield node["value"]
            for child in node["children"]:
                yield from texts(child)
        found = list(texts(tree))
        self.assertTrue(any(t.endswith("caf\u00e9") for t in found), found)
        if not m.build.wine:
            # Cut before the character that the limit would split, with the length noted.
            cut = [t for t in found if t.startswith("a" * 902) and "... (" in t]
            self.assertTrue(cut, found)
            self.assertTrue(all(t.split("... (")[0] == "a" * 902 + "\u4e2d" * 40 for t in cut), cut)

    def test_stubctl_escapes_c1_controls(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "real")
        # CSI in UTF-8 and as a Latin-1 byte: a terminal would take either for the start of a control sequence.
        central = m.write("cfg/central.ini", self.mapped(app).encode() + b"[X]\r\nV=a\xc2\x9b2Jb\x9bc\r\n")
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))
        r = m.stubctl("read", "--ini", m.path(central), "X", "V")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), b"a\\xC2\\x9B2Jb\\x9Bc")

    def test_special_files_named_by_a_configuration_read_as_missing(self):
        if self.m.build.wine:
            self.skipTest("POSIX files")
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "real")
        fifo = m.root / "fifo"
        os.mkfifo(fifo)
        big = m.root / "big.ini"
        with open(big, "wb") as f:
            f.truncate(17 << 20)
        names = ["/proc/self/pagemap", "/dev/zero", str(fifo), str(big), str(big).replace("/", "//")]
        extra = "[X]\r\n" + "".join("K%d={ini:%s,S,K|d}\r\n" % (i, n) for i, n in enumerate(names))
        central = m.write("cfg/central.ini", self.mapped(app, extra))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))
        for i in range(len(names)):
            with self.subTest(names[i]):
                r = m.stubctl("read", "--ini", m.path(central), "X", "K%d" % i)
                self.assertEqual((r.returncode, r.stdout.strip()), (0, b"d"), r.stderr)

    def test_fifo_as_registry_file_does_not_block(self):
        if self.m.build.wine:
            self.skipTest("Windows reads the real registry")
        m = self.m
        (m.root / "xdg" / "KALDO").mkdir(parents=True)
        os.mkfifo(m.root / "xdg" / "KALDO" / "registry.reg")
        r = m.stubctl("proxy", "http://server.example/")  # the harness gives up after 60 s
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"ProxyHost: \n", r.stdout)
        self.assertIn(b"not a regular file", r.stderr)


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
