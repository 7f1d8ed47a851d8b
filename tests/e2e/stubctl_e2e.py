"""End-to-end: the admin commands that the other suites do not already drive."""

import sys
import unittest

from harness import Machine

BUILD = None
KEY = "abcdefghijklmnopqrstuvwx"


class StubctlTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)

    def out(self, *args, status=0):
        r = self.m.stubctl(*args)
        self.assertEqual(r.returncode, status, (args, r.stderr))
        return r.stdout.decode("utf-8", "replace").strip()

    def test_json_reads_and_writes_back(self):
        # The Windows command line drops double quotes, so the texts here use the reader's other forms.
        self.assertEqual(self.out("json", "{b:[1,,'x'],a:true}"), '{"a": true,"b": [1,null,"x"]}')
        self.assertEqual(self.out("json", "{A:1,a:2}"), '{"A": 1,"a": 2}')
        self.assertEqual(self.out("json", "--ci", "{A:1,a:2}"), '{"a": 2}')
        self.assertEqual(self.out("json", "[1,"), "null")
        self.assertEqual(self.out("json", "--bogus", status=2), "")

    def test_cipher_round_trip_and_installed_key(self):
        cipher = self.out("encrypt", "--key", KEY, "pass word")
        self.assertEqual(len(cipher), 2 * (len("pass word") + 1))
        self.assertEqual(self.out("decrypt", "--key", KEY, cipher), "pass word")
        self.assertEqual(self.m.stubctl("encrypt", "x").returncode, 1, "no key is installed yet")
        self.m.cipher_key(KEY)
        self.assertEqual(self.out("decrypt", cipher), "pass word")
        self.assertEqual(self.out("encrypt", "--key", "short", "x", status=1), "")

    def test_match(self):
        self.assertEqual(self.out("match", "http://cfg:8080/x", "%:8080/%"), "match")
        self.assertEqual(self.out("match", "http://cfg:8080/x", "%:80/%", status=1), "no match")
        # A "%" takes whatever run makes the rest fit, not the first place where the next text occurs.
        self.assertEqual(self.out("match", "http://cfg.intra.example/x.intra.example/", "%.intra.example/"),
                         "match")
        self.assertEqual(self.out("match", "http://host/", "%/"), "match")
        self.assertEqual(self.out("match", "abab", "%b"), "match")
        self.assertEqual(self.out("match", "abab", "%a", status=1), "no match")

    PROXY_KEY = "[HKEY_CURRENT_USER\\SOFTWARE\\ORVANTEK\\PROXY]\r\n"

    def proxy_host(self, url="http://server.example/"):
        lines = self.out("proxy", url).splitlines()
        return dict(line.split(": ", 1) for line in lines if ": " in line)["ProxyHost"]

    def test_registry_saved_by_regedit(self):
        # regedit saves UTF-16LE with a byte-order mark by default.
        text = ("Windows Registry Editor Version 5.00\r\n\r\n" + self.PROXY_KEY +
                '"ProxyHost"="proxy.example"\r\n"ProxyPort"="3128"\r\n')
        self.m.registry(b"\xff\xfe" + text.encode("utf-16-le"))
        self.assertEqual(self.proxy_host(), "proxy.example")

    def test_exception_count_of_two_billion(self):
        self.m.registry("Windows Registry Editor Version 5.00\n\n" + self.PROXY_KEY.strip() + "\n"
                        '"ProxyHost"="proxy.example"\n"EXCEPTION"="2147483647"\n'
                        '"EXCEPTION.0"="http://intra%"\n"ProxyHost.0"="intra.example"\n')
        self.assertEqual(self.proxy_host(), "proxy.example")
        self.assertEqual(self.proxy_host("http://intra.example/x"), "intra.example")

    def test_registry_file_that_cannot_be_decoded_is_reported(self):
        if self.m.build.wine:
            self.skipTest("Windows reads the real registry")
        text = "Windows Registry Editor Version 5.00\r\n" + self.PROXY_KEY + '"ProxyHost"="proxy.example"\r\n'
        self.m.registry(b"\xff\xfe" + text.encode("utf-16-le") + b"x")  # an odd number of bytes
        r = self.m.stubctl("proxy", "http://server.example/")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"ProxyHost: \n", r.stdout)
        self.assertIn(b"registry.reg cannot be decoded", r.stderr)


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
