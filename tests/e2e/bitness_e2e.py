"""End-to-end: 32-bit and 64-bit programs start one another (run for the 32-bit files, under Wine's WoW64).

    bitness_e2e.py --kind win32 --bindir DIST/win32 --echo ECHO32 --repo REPO --other-bindir DIST/win64
                   --other-echo ECHO64

A launcher of one word size starts a launcher of the other, which starts a program of the first size. The
first must recognise the second as a launcher (its mark is the same in both files), pass the chain count on,
and stop a chain that is already long; the second starts a program of the other size with its arguments.
"""

import argparse
import shutil
import sys
import unittest
from pathlib import Path

from harness import Machine

BUILD = None
OTHER_BINDIR = None
OTHER_ECHO = None


class BitnessTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)

    def install(self, source, name):
        dst = self.m.desktop / name
        shutil.copy2(source, dst)
        return dst

    def test_launchers_of_either_size_start_each_other_and_programs_of_the_other_size(self):
        m = self.m
        this, other = BUILD.bindir / "Marrowgate.exe", OTHER_BINDIR / "Marrowgate.exe"
        cases = [
            # (what, first launcher, second launcher, program)
            ("this size starts the other", this, other, BUILD.echo),
            ("the other size starts this", other, this, OTHER_ECHO),
        ]
        for what, first_src, second_src, program_src in cases:
            with self.subTest(what):
                first = self.install(first_src, "Marrowgate.exe")
                second = self.install(second_src, "Fennick.exe")
                apps = m.root / "apps"
                apps.mkdir(exist_ok=True)
                shutil.copy2(program_src, apps / "ledger.exe")
                central = m.write("cfg/central.ini",
                                  "[Stub]\nPath=%s\nMarrowgate.exe=Fennick.exe\nFennick.exe=ledger.exe\n"
                                  "Path.ledger.exe=%s\n" % (m.path(m.desktop), m.path(apps)))
                m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

                result, got = m.launch(first, ["with blank", "x"])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(got, "the program behind the second launcher did not start")
                self.assertEqual(got.args, ["with blank", "x"])
                self.assertEqual(got.env.get("stub.ledger.exe"), m.path(second))
                self.assertNotIn("KALDO_STUB_DEPTH", got.env)

                # A chain already 7 long: the first launcher knows the second for a launcher and stops.
                result, got = m.launch(first, env={"KALDO_STUB_DEPTH": "7"})
                self.assertEqual(result.returncode, 1)
                self.assertIsNone(got)
                self.assertIn(b"The configured program leads back to a launcher.", result.stderr)


if __name__ == "__main__":
    ap = argparse.ArgumentParser(add_help=False)
    ap.add_argument("--other-bindir", required=True)
    ap.add_argument("--other-echo", required=True)
    opts, rest = ap.parse_known_args()
    OTHER_BINDIR = Path(opts.other_bindir).resolve()
    OTHER_ECHO = Path(opts.other_echo).resolve()
    sys.argv = [sys.argv[0], *rest]
    import harness
    harness.main(sys.modules[__name__])
