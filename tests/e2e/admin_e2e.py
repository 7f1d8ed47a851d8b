"""End-to-end: what ADMIN.md tells an administrator to do works as written.

The guide's nginx site serves a central configuration that a launcher then uses; the guide's link-handler
`.reg` file, imported under Wine, makes `start kaldo://...` reach the stub through the shell; and
`stubctl --version` names the version the programs' resources carry.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

from harness import Machine, Report, free_port

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "pe"))
import pe_file  # noqa: E402

BUILD = None


def guide_block(language):
    """The first fenced block of that language in ADMIN.md: the text an administrator copies."""
    text = (BUILD.repo / "ADMIN.md").read_text(encoding="utf-8")
    m = re.search(r"^```%s\n(.*?)^```$" % re.escape(language), text, re.S | re.M)
    if not m:
        raise AssertionError("ADMIN.md has no ```%s block" % language)
    return m.group(1)


def replace_once(text, old, new):
    if text.count(old) < 1:
        raise AssertionError("the guide's sample no longer holds %r" % old)
    return text.replace(old, new)


class Nginx:
    """nginx on loopback with the guide's site, in a prefix of its own; stopped by its process."""

    def __init__(self, folder, site):
        self.port = free_port()
        folder = Path(folder)
        for d in ("logs", "tmp"):
            (folder / d).mkdir(parents=True, exist_ok=True)
        self.root = folder / "srv"
        site = replace_once(site, "listen 25768;", "listen 127.0.0.1:%d;" % self.port)
        site = replace_once(site, "root /srv/kaldo;", "root %s;" % self.root)
        tmp = folder / "tmp"
        conf = folder / "nginx.conf"
        conf.write_text("\n".join([
            "daemon off;", "master_process off;", "pid %s;" % (folder / "nginx.pid"),
            "error_log %s warn;" % (folder / "logs" / "error.log"), "events { worker_connections 64; }",
            "http {", "access_log off;",
            *("%s_temp_path %s;" % (k, tmp / k) for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi")),
            site, "}", ""]))
        self.log = folder / "logs" / "stderr.log"
        with open(self.log, "wb") as err:
            self.proc = subprocess.Popen(["nginx", "-p", str(folder), "-c", str(conf)],
                                         stdout=subprocess.DEVNULL, stderr=err)
        for _ in range(200):
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/" % self.port, timeout=0.5)
            except urllib.error.HTTPError:
                return  # answering (404 outside /client/)
            except OSError:
                if self.proc.poll() is not None:
                    raise RuntimeError("nginx did not start: %s" % self.log.read_text(errors="replace"))
                time.sleep(0.025)
        raise RuntimeError("nginx did not answer")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class AdminGuideTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)

    def test_guide_nginx_site_serves_the_central_configuration(self):
        if not shutil.which("nginx"):
            self.skipTest("nginx is not installed (scripts/setup)")
        m = self.m
        nginx = Nginx(m.root / "nginx", guide_block("nginx"))
        self.addCleanup(nginx.close)
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "ledger")
        central = nginx.root / "client" / "KALDO.ini"
        central.parent.mkdir(parents=True)
        central.write_text("[INIT]\r\nWorkPath=%s\r\n[Stub]\r\n%s=%s\r\n"
                           % (m.path(m.root / "suite"), stub.name, app.name))
        # The local KALDO.ini as the guide writes it: the server's name and port, the address by default.
        m.local_config("[INIT]\nServer=127.0.0.1\nPort=%d\n" % nginx.port)
        result, got = m.launch(stub, ["report.dat"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "the program named by the served configuration did not start")
        self.assertEqual(got.args, ["report.dat"])
        # What saved copies rely on: validators, and 304 for a request that carries them.
        url = "http://127.0.0.1:%d/client/KALDO.ini" % nginx.port
        with urllib.request.urlopen(url, timeout=10) as reply:
            etag, modified = reply.headers.get("ETag"), reply.headers.get("Last-Modified")
        self.assertTrue(etag and modified, "nginx sent no ETag or Last-Modified")
        for header, value in (("If-None-Match", etag), ("If-Modified-Since", modified)):
            with self.subTest(header=header):
                request = urllib.request.Request(url, headers={header: value})
                with self.assertRaises(urllib.error.HTTPError) as caught:
                    urllib.request.urlopen(request, timeout=10)
                self.assertEqual(caught.exception.code, 304)

    def test_guide_link_handler_reg_file_makes_start_reach_the_stub(self):
        if not BUILD.wine:
            self.skipTest("the link handler is a Windows registration")
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "ledger")
        central = m.write("cfg/central.ini", "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n[URL]\nVariables=CLIENT\n"
                          % (m.path(m.root / "suite"), stub.name, app.name))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))
        # The guide's file, pointed at this test's stub: only the path changes.
        reg = replace_once(guide_block("reg"), "C:\\\\Suite\\\\Desktop\\\\Marrowgate.exe",
                           m.path(stub).replace("\\", "\\\\"))
        reg_file = m.write("kaldo-link.reg", reg.replace("\n", "\r\n"))
        self.addCleanup(m.run, "reg", ["delete", "HKLM\\SOFTWARE\\Classes\\kaldo", "/f"])
        m.assertOk(m.run("reg", ["import", m.path(reg_file)]))

        # A link as a browser hands it over: percent-encoded. Wine's start opens it through the shell.
        link = "kaldo://open///" + urllib.parse.quote('{"a":"CLIENT=7","b":"PATH=C:\\\\evil"}', safe="")
        report = m.root / "link-report.txt"
        env = {"KALDO_ECHO_OUT": m.path(report), "KALDO_ECHO_VARS": "CLIENT,PATH"}
        result = m.run("start", [link], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        deadline = time.monotonic() + 60
        while not report.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(report.exists(), "start %s did not reach the stub's program" % link)
        got = Report(report.read_text(encoding="utf-8", errors="replace"))
        self.assertEqual(got.args, ["/URL=" + link])
        self.assertEqual(got.env.get("CLIENT"), "7")
        self.assertNotEqual(got.env.get("PATH"), "C:\\evil")

    def test_stubctl_version_is_the_project_version(self):
        text = (BUILD.repo / "CMakeLists.txt").read_text()
        version = re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", text).group(1)
        stubctl = BUILD.bindir / ("stubctl" + BUILD.exe)
        result = self.m.run(stubctl, ["--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().split(), ["stubctl", version])
        if BUILD.wine:
            pe = pe_file.PeFile(stubctl)
            info = pe_file.VersionInfo([r for r in pe.resources() if r.type == pe_file.RT_VERSION][0].data)
            self.assertEqual(info.strings["040904B0"]["ProductVersion"], version)


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
