"""scripts/release as an administrator receives its work: the bundle, its sums, and the signatures.

    python3 release_test.py --repo REPO [unittest options]

Bundles the installed dist/win32 (skipped when it is not installed), unsigned and signed with a throw-away
certificate authority, and reads the zip as it would be unpacked on a desktop.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pe_file  # noqa: E402
import throwaway_pki  # noqa: E402

REPO = None
PROGRAMS = ["Marrowgate.exe", "Fennick.exe", "stubctl.exe"]


def project_version():
    """The version as CMakeLists.txt declares it, read here without CMake."""
    text = (REPO / "CMakeLists.txt").read_text()
    m = re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", text)
    return m.group(1)


class Bundle:
    def __init__(self, path):
        with zipfile.ZipFile(path) as z:
            self.names = sorted(z.namelist())
            self.files = {n.split("/", 1)[1]: z.read(n) for n in self.names if not n.endswith("/")}
            self.folders = {n.split("/", 1)[0] for n in self.names}

    def sums(self):
        """SHA256SUMS read as `sha256sum -c` reads it: {file: hex digest}."""
        sums = {}
        for line in self.files["SHA256SUMS"].decode("ascii").splitlines():
            digest, name = re.fullmatch(r"([0-9a-f]{64}) [ *](\S+)", line).groups()
            sums[name] = digest
        return sums


class ReleaseTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kaldo-release-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.out = self.tmp / "out"
        self.version = project_version()
        self.zip = self.out / ("kaldo-launcher-%s-win32.zip" % self.version)

    def release(self, *args, env=None):
        e = dict(os.environ)
        e.update(env or {})
        return subprocess.run([str(REPO / "scripts" / "release"), "--no-build", "--out", str(self.out), *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=300)

    def check_bundle(self, result):
        """The bundle's contents, after the checks that hold signed or not."""
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertTrue(self.zip.is_file(), "no bundle at %s" % self.zip)
        printed = result.stdout.decode()
        self.assertIn(str(self.zip), printed)
        bundle = Bundle(self.zip)
        self.assertEqual(bundle.folders, {"kaldo-launcher-%s-win32" % self.version})
        self.assertEqual(sorted(bundle.files), sorted(PROGRAMS + ["ADMIN.md", "SHA256SUMS"]))
        self.assertEqual(bundle.files["ADMIN.md"], (REPO / "ADMIN.md").read_bytes())
        # The sums are those of the files in the bundle, and are the ones printed.
        sums = bundle.sums()
        self.assertEqual(sorted(sums), sorted(PROGRAMS + ["ADMIN.md"]))
        for name, digest in sums.items():
            with self.subTest(file=name):
                self.assertEqual(digest, hashlib.sha256(bundle.files[name]).hexdigest())
                self.assertIn("%s  %s" % (digest, name), printed)
        # Every program states the bundle's version, for Explorer's properties and for stubctl --version.
        for name in PROGRAMS:
            path = self.tmp / name
            path.write_bytes(bundle.files[name])
            pe = pe_file.PeFile(path)
            info = pe_file.VersionInfo([r for r in pe.resources() if r.type == pe_file.RT_VERSION][0].data)
            with self.subTest(program=name):
                self.assertEqual(pe.machine, pe_file.MACHINE_I386)
                self.assertEqual(info.strings["040904B0"]["ProductVersion"], self.version)
        return bundle

    def test_unsigned_bundle_is_what_was_built(self):
        bundle = self.check_bundle(self.release())
        for name in PROGRAMS:
            with self.subTest(program=name):
                self.assertEqual(bundle.files[name], (REPO / "dist" / "win32" / name).read_bytes())
        # The same files give the same archive.
        first = self.zip.read_bytes()
        self.check_bundle(self.release())
        self.assertEqual(self.zip.read_bytes(), first)

    def test_signed_bundle_verifies_against_its_root_and_not_after_a_change(self):
        pki = throwaway_pki.Pki(self.tmp / "pki")
        other = throwaway_pki.Pki(self.tmp / "other-pki", name="Someone else")
        # Every osslsigncode command line is written down, to show the password never stands on one.
        shim = self.tmp / "bin"
        shim.mkdir()
        argv_log = self.tmp / "osslsigncode-argv.log"
        real = shutil.which("osslsigncode")
        (shim / "osslsigncode").write_text('#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n'
                                           % (argv_log, real))
        (shim / "osslsigncode").chmod(0o755)
        result = self.release("--sign", str(pki.pfx), "--sign-password-file", str(pki.password_file),
                              "--sign-ca", str(pki.root),
                              env={"PATH": "%s:%s" % (shim, os.environ["PATH"])})
        bundle = self.check_bundle(result)
        self.assertNotIn(pki.password.encode(), result.stdout + result.stderr)
        self.assertIn("sign", argv_log.read_text())
        self.assertNotIn(pki.password, argv_log.read_text())

        for name in PROGRAMS:
            with self.subTest(program=name):
                signed = self.tmp / name
                signed.write_bytes(bundle.files[name])
                self.assertNotEqual(bundle.files[name], (REPO / "dist" / "win32" / name).read_bytes())
                ok, text = throwaway_pki.verify(signed, pki.root)
                self.assertTrue(ok, text)
                self.assertIn("SHA256", text)
                # Only the root that issued the certificate vouches for it.
                ok, text = throwaway_pki.verify(signed, other.root)
                self.assertFalse(ok, text)
                # One byte changed in the program's code: the digest no longer matches.
                data = bytearray(bundle.files[name])
                data[len(data) // 3] ^= 0x01
                tampered = self.tmp / ("tampered-" + name)
                tampered.write_bytes(bytes(data))
                ok, text = throwaway_pki.verify(tampered, pki.root)
                self.assertFalse(ok, text)

    def test_refused_signing_leaves_no_bundle(self):
        pki = throwaway_pki.Pki(self.tmp / "pki")
        wrong = self.tmp / "wrong.pass"
        wrong.write_text("not-the-password\n")
        cases = [
            ("no password file", ["--sign", str(pki.pfx)], 2),
            ("wrong password", ["--sign", str(pki.pfx), "--sign-password-file", str(wrong)], 1),
            # A certificate the verification does not trust: nothing unverified is shipped.
            ("untrusted root", ["--sign", str(pki.pfx), "--sign-password-file", str(pki.password_file)], 1),
        ]
        for what, args, status in cases:
            with self.subTest(what):
                result = self.release(*args)
                self.assertEqual(result.returncode, status, result.stderr.decode())
                self.assertFalse(self.zip.exists())
                self.assertNotIn(pki.password.encode(), result.stdout + result.stderr)


def main():
    global REPO
    ap = argparse.ArgumentParser()
    ap.add_argument("--repo", required=True)
    opts, rest = ap.parse_known_args()
    REPO = Path(opts.repo).resolve()
    if not all((REPO / "dist" / "win32" / p).is_file() for p in PROGRAMS):
        print("dist/win32 is not installed (scripts/build win32)")
        sys.exit(77)
    for tool in ("openssl", "osslsigncode", "zip"):
        if not shutil.which(tool):
            print("%s is not installed (scripts/setup)" % tool)
            sys.exit(77)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
