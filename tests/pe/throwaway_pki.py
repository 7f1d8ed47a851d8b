"""A throw-away certificate authority for signing tests: a root, and a code-signing certificate it issued,
packed with its key into a password-protected PKCS#12 file. Made with the openssl command, in a folder
the caller owns; nothing here is trusted by the machine."""

import secrets
import subprocess
from pathlib import Path


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Pki:
    def __init__(self, folder, name="KALDO test"):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        d = self.folder
        self.root = d / "root.pem"
        self.pfx = d / "signer.pfx"
        self.password_file = d / "signer.pass"
        # Random, so that a test can look for it in every output and argument list.
        self.password = "pw-" + secrets.token_hex(12)
        (d / "leaf.ext").write_text(
            "basicConstraints=critical,CA:FALSE\n"
            "keyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=codeSigning\n"
            "subjectKeyIdentifier=hash\n"
            "authorityKeyIdentifier=keyid\n")
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.pem",
                 "-days", "2", "-subj", "/CN=%s root" % name,
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
                 "-subj", "/CN=%s code signing" % name, cwd=d)
        _openssl("x509", "-req", "-in", "signer.csr", "-CA", "root.pem", "-CAkey", "root.key",
                 "-CAcreateserial", "-out", "signer.pem", "-days", "2", "-extfile", "leaf.ext", cwd=d)
        # As an administrator writes the password file: one line, with its line end.
        self.password_file.write_text(self.password + "\n")
        _openssl("pkcs12", "-export", "-in", "signer.pem", "-inkey", "signer.key", "-certfile", "root.pem",
                 "-out", "signer.pfx", "-passout", "file:signer.pass", cwd=d)


def verify(program, ca):
    """osslsigncode's verification of the program's signature against the root(s) in ca: (ok, output)."""
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-ignore-cdp", "-in", str(program)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return r.returncode == 0, r.stdout.decode("utf-8", "replace")
