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
        self.assertEqual(self.out("match", "abab", "%b", status=1), "no match")


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
