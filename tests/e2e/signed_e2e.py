"""End-to-end: the Windows programs signed as scripts/release signs them still work as launchers.

A signature adds a certificate table at the end of the file and changes two fields of the header; a
launcher recognises another launcher by the mark in the first page of its file. The launch suite runs on
programs signed with a throw-away certificate authority.
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "pe"))
import pe_file  # noqa: E402
import throwaway_pki  # noqa: E402

BUILD = None
MARK = b"KaldoLauncherStub/"
PAGE = 4096


class SignedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="kaldo-signed-"))
        cls.pki = throwaway_pki.Pki(cls.tmp / "pki")
        cls.bindir = cls.tmp / "bin"
        cls.bindir.mkdir()
        cls.programs = []
        for name in ("Marrowgate", "stubctl"):
            dst = cls.bindir / (name + BUILD.exe)
            shutil.copy2(BUILD.bindir / (name + BUILD.exe), dst)
            cls.programs.append(dst)
        subprocess.run([str(BUILD.repo / "scripts" / "sign"), "--pfx", str(cls.pki.pfx),
                        "--password-file", str(cls.pki.password_file), "--ca", str(cls.pki.root),
                        *map(str, cls.programs)], check=True, stdout=subprocess.DEVNULL, timeout=300)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_signed_programs_carry_the_table_at_the_end_and_the_mark_in_the_first_page(self):
        for program in self.programs:
            with self.subTest(program=program.name):
                ok, text = throwaway_pki.verify(program, self.pki.root)
                self.assertTrue(ok, text)
                pe = pe_file.PeFile(program)
                offset, size = pe.certificate_table()
                self.assertGreater(size, 0, "not signed")
                self.assertEqual(offset + size, len(pe.data), "the certificate table is not at the end")
                if program.stem == "Marrowgate":
                    self.assertIn(MARK, pe.data[:PAGE])

    def test_launch_suite_on_signed_programs(self):
        # A signed launcher starting a signed launcher counts the chain (the suite's chain cases end only
        # when the second one is recognised), and stubctl reads the same configuration.
        suite = Path(__file__).resolve().parent / "launch_e2e.py"
        r = subprocess.run([sys.executable, str(suite), "--kind", BUILD.kind, "--bindir", str(self.bindir),
                            "--echo", str(BUILD.echo), "--repo", str(BUILD.repo)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=550)
        self.assertEqual(r.returncode, 0, r.stdout.decode("utf-8", "replace")[-4000:])


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
