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

    def test_launch_scenarios_on_signed_programs(self):
        # The launch suite's scenarios that read the launchers' files: a start with arguments, a signed
        # launcher starting a signed launcher (the chain ends only when the second one is recognised as a
        # launcher), a program restarting itself through a signed launcher, and stubctl's plan.
        scenarios = ["test_starts_mapped_program_in_its_folder_with_arguments",
                     "test_launchers_starting_each_other_stop",
                     "test_program_restarting_itself_through_its_launcher_keeps_starting",
                     "test_stubctl_resolve_shows_the_plan"]
        suite = Path(__file__).resolve().parent / "launch_e2e.py"
        selection = [a for name in scenarios for a in ("-k", name)]
        r = subprocess.run([sys.executable, str(suite), "--kind", BUILD.kind, "--bindir", str(self.bindir),
                            "--echo", str(BUILD.echo), "--repo", str(BUILD.repo), *selection],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=550)
        out = r.stdout.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, out[-4000:])
        for name in scenarios:  # a renamed scenario would otherwise pass by running nothing
            self.assertRegex(out, r"%s \(.*\) \.\.\. ok" % name)


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
