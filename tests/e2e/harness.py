"""A throw-away installation of the launcher for end-to-end tests, natively or under wine64.

A `Machine` is a temporary folder with a machine data folder, a desktop folder holding copies of the
launcher under application names, and the real programs behind them (copies of the echo target). Under
Wine the machine data folder is the prefix's C:\\ProgramData, which Wine sets itself; the tests of one
prefix therefore run one after another, and each removes what it wrote.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path



class Build:
    def __init__(self, kind, bindir, echo, repo, hook_bindir=None):
        self.kind = kind  # "native", "win64", or "win32" (the 32-bit files, in a Wine prefix of their own)
        self.bindir = Path(bindir).resolve()
        # The launcher and stubctl built with the test hooks (KALDO_TEST_... variables), which the shipped
        # programs in bindir ignore.
        self.hook_bindir = Path(hook_bindir).resolve() if hook_bindir else None
        self.narrow_env_probe = None
        self.echo = Path(echo).resolve()
        self.repo = Path(repo).resolve()
        self.exe = ".exe" if kind != "native" else ""
        self.prefix = self.repo / "build" / ("wineprefix32" if kind == "win32" else "wineprefix")

    def programs(self, hooks=False):
        """The folder of the launcher and stubctl: the shipped ones, or with hooks the test-hook builds."""
        if not hooks:
            return self.bindir
        if self.hook_bindir is None:
            raise RuntimeError("this suite needs the test-hook programs: run it with --hook-bindir")
        return self.hook_bindir

    @property
    def wine(self):
        return self.kind != "native"

    def start(self):
        """Under Wine: makes the prefix, then keeps one wineserver for the whole suite (it ends by itself a
        while after the last program), instead of one per started program."""
        if not self.wine:
            return
        env = dict(os.environ, WINEPREFIX=str(self.prefix))
        subprocess.run([str(self.repo / "scripts" / "wine-run"), "cmd.exe", "/c", "exit"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["/usr/lib/wine/wineserver", "-p30"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def install_program(source, dst):
    """Copies the program source to dst: beside it first, then renamed over it. A program of an earlier
    step may still be ending there (slowly, under a sanitizer), and a running program's file cannot be
    written, only replaced."""
    tmp = dst.with_name(dst.name + ".new")
    shutil.copy2(source, tmp)
    os.replace(tmp, dst)
    return dst


class Machine:
    def __init__(self, build):
        self.build = build
        self.root = Path(tempfile.mkdtemp(prefix="kaldo-e2e-"))
        self.desktop = self.root / "desktop"
        self.desktop.mkdir()
        self.cleanups = []
        self.env = {k: v for k, v in os.environ.items()
                    if k in ("PATH", "HOME", "LANG", "USER", "TMPDIR", "DISPLAY",
                             "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
        self.env["KALDO_ECHO_VARS"] = "KALDO_STUB_DEPTH"
        # Arguments and file names are UTF-8 on this side; Wine reads them by the locale's code set.
        if "UTF-8" not in self.env.get("LANG", "").upper().replace("UTF8", "UTF-8"):
            self.env["LANG"] = "C.UTF-8"
        if build.wine:
            self.env.update(WINEPREFIX=str(build.prefix))
            self.env.pop("DISPLAY", None)
            self.data = build.prefix / "drive_c" / "ProgramData"
            self.data_path = "C:\\ProgramData"
            self._kaldo_existed = (self.data / "KALDO").exists()
        else:
            self.data = self.root / "ProgramData"
            self.data_path = str(self.data)
            self.env["ProgramData"] = str(self.data)
            self.env["XDG_CONFIG_HOME"] = str(self.root / "xdg")
        (self.data / "KALDO").mkdir(parents=True, exist_ok=True)

    def close(self):
        for c in reversed(self.cleanups):
            c()
        if self.build.wine:
            shutil.rmtree(self.data / "KALDO", ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)

    # --- paths as the launcher sees them ---------------------------------------------------------
    def path(self, p):
        """A host path in the launcher's own form (Z:\\... under Wine)."""
        p = str(p)
        return "Z:" + p.replace("/", "\\") if self.build.wine else p

    def name(self, base):
        return base + self.build.exe

    # --- installation ----------------------------------------------------------------------------
    def write(self, rel_or_path, text):
        p = Path(rel_or_path)
        if not p.is_absolute():
            p = self.root / p
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(text.encode("utf-8") if isinstance(text, str) else text)
        return p

    def local_config(self, text):
        return self.write(self.data / "KALDO" / "KALDO.ini", text)

    def registry(self, reg_text):
        """Puts the current user's registry values of a .reg text in place, and removes them again. A text
        gets CR LF line ends; bytes (a file as regedit saves it, say) go in as they are."""
        data = reg_text if isinstance(reg_text, bytes) else reg_text.replace("\n", "\r\n")
        reg = self.write("fixture.reg", data)
        if self.build.wine:
            self.assertOk(self.run("reg", ["import", self.path(reg)]))
            self.cleanups.append(lambda: self.run("reg", ["delete", "HKCU\\SOFTWARE\\ORVANTEK", "/f"]))
        else:
            self.write(self.root / "xdg" / "KALDO" / "registry.reg", reg.read_bytes())

    @staticmethod
    def assertOk(result):
        if result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (result.args, result.stderr))

    def cipher_key(self, key_text):
        self.write(self.data / "KALDO" / "cipher.key", key_text + "\n")

    def install_stub(self, base="Marrowgate", folder=None, hooks=False):
        """A copy of the launcher named base; with hooks, of the test build that honours the test hooks."""
        folder = Path(folder) if folder else self.desktop
        folder.mkdir(parents=True, exist_ok=True)
        return install_program(self.build.programs(hooks) / ("Marrowgate" + self.build.exe), folder / self.name(base))

    def install_app(self, folder, base, program=None):
        """A copy of the echo target, or of program, named base in folder."""
        folder = self.root / folder
        folder.mkdir(parents=True, exist_ok=True)
        return install_program(program or self.build.echo, folder / self.name(base))

    # --- running ---------------------------------------------------------------------------------
    def command(self, program, args):
        program = str(program)
        if self.build.wine:
            return [str(self.build.repo / "scripts" / "wine-run"), program, *args]
        return [program, *args]

    def run(self, program, args=(), env=None, cwd=None, timeout=60):
        e = dict(self.env)
        e.update(env or {})
        # Output goes to files, not pipes: a wineserver that the program starts keeps inherited pipes open
        # for seconds after the program has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            r = subprocess.run(self.command(program, list(args)), env=e, cwd=cwd or self.desktop,
                               stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(r.args, r.returncode, out.read(), err.read())

    def launch(self, stub, args=(), env=None, cwd=None):
        """Starts the stub and waits for the started program's report (None when nothing started)."""
        report = self.root / ("report-%d.txt" % time.monotonic_ns())
        e = dict(env or {})
        e["KALDO_ECHO_OUT"] = self.path(report)
        if self.build.wine:
            # Wine logs the error box's caption and text on standard error, where native builds write them.
            e.setdefault("WINEDEBUG", "-all,+relay")
        result = self.run(stub, args, env=e, cwd=cwd)
        received = None
        if result.returncode == 0:
            for _ in range(400):
                if report.exists():
                    received = Report(report.read_text(encoding="utf-8", errors="replace"))
                    break
                time.sleep(0.025)
        return result, received

    def stubctl(self, *args, env=None, hooks=False):
        return self.run(self.build.programs(hooks) / ("stubctl" + self.build.exe), args, env=env)


class Report:
    """What the echo target wrote down."""

    def __init__(self, text):
        self.text = text
        self.cwd = None
        self.cmdline = None
        self.args = []
        self.wide = []    # Windows: CommandLineToArgvW(GetCommandLineW())
        self.narrow = []  # Windows: the C run-time's narrow argv
        self.env = {}
        for line in text.splitlines():
            key, _, value = line.partition(": ")
            if key == "cwd":
                self.cwd = value
            elif key == "cmdline":
                self.cmdline = value
            elif key == "arg":
                self.args.append(value)
            elif key == "wide":
                self.wide.append(value)
            elif key == "narrow":
                self.narrow.append(value)
            elif key == "env":
                name, _, v = value.partition("=")
                self.env[name] = v


def parse_plan(stdout):
    plan = {}
    for line in stdout.decode("utf-8", "replace").splitlines():
        key, _, value = line.partition(": ")
        plan[key] = value
    return plan


def parse_json(stdout):
    return json.loads(stdout.decode("utf-8", "replace"))


# --- servers on loopback -------------------------------------------------------------------------

import http.server
import socket
import threading


class HttpServer:
    """A configuration server: routes map a path to (status, body, chunked). Every request is logged with
    its request line and headers, so a test sees whether it came through the proxy (Via header). With
    proxy_only, a request that did not come through a proxy is refused (403), as behind a firewall."""

    def __init__(self, host="127.0.0.1", port=0):
        self.routes = {}
        self.requests = []
        self.proxy_only = False
        self.delay = 0.0  # seconds each reply waits before it is sent
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path
                if path.startswith("http://"):  # absolute form, as a proxy forwards it
                    path = "/" + path.split("/", 3)[3]
                server.requests.append({"line": self.requestline, "path": path,
                                        "via": self.headers.get("Via"),
                                        "headers": dict(self.headers)})
                status, body, chunked = server.routes.get(path, (404, b"not found", False))
                time.sleep(server.delay)
                if server.proxy_only and not self.headers.get("Via"):
                    status, body, chunked = 403, b"direct requests are not let through", False
                body = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                if status in (301, 302):
                    self.send_header("Location", "/moved.ini")
                if chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                    self.send_header("Connection", "close")
                    self.end_headers()
                    for i in range(0, len(body), 7):
                        part = body[i:i + 7]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                    self.wfile.write(b"0\r\n\r\n")
                else:
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.wfile.write(body)
                self.close_connection = True

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        self.httpd = Server((host, port), Handler)
        self.host = host
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path, host=None):
        return "http://%s:%d%s" % (host or self.host, self.port, path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def wait_listening(server, name):
    """Waits until server (with .port and .close()) accepts on loopback. A loaded machine can take seconds to
    start one; one that never listens is closed, not left running."""
    for _ in range(800):
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.025)
    server.close()
    raise RuntimeError(name + " did not start")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Tinyproxy:
    """tinyproxy on loopback with basic authentication; its log shows every request it forwarded."""

    def __init__(self, folder, user, password):
        self.port = free_port()
        self.folder = Path(folder)
        self.log = self.folder / "tinyproxy.log"
        conf = self.folder / "tinyproxy.conf"
        conf.write_text("\n".join([
            "Port %d" % self.port, "Listen 127.0.0.1", "Timeout 30", "MaxClients 20",
            "Allow 127.0.0.1", "BasicAuth %s %s" % (user, password),
            "LogFile \"%s\"" % self.log, "LogLevel Info", "DisableViaHeader No",
            "ViaProxyName \"tinyproxy\"", ""]))
        if os.getuid() == 0:
            conf.write_text(conf.read_text() + "User nobody\nGroup nogroup\n")
            os.chmod(self.folder, 0o777)
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", str(conf)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(self, "tinyproxy")

    def requests(self):
        """The log lines of the requests the proxy received."""
        text = self.log.read_text(errors="replace") if self.log.exists() else ""
        return [l for l in text.splitlines() if "Request (file descriptor" in l]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def main(module):
    """Runs a suite module: reads the build to test from the command line into module.BUILD."""
    import argparse
    import sys
    import unittest
    ap = argparse.ArgumentParser()
    ap.add_argument("--kind", required=True, choices=["native", "win64", "win32"])
    ap.add_argument("--bindir", required=True)
    ap.add_argument("--hook-bindir")
    ap.add_argument("--narrow-env-probe", help="a target that reads its environment in the ANSI code page")
    ap.add_argument("--echo", required=True)
    ap.add_argument("--repo", required=True)
    opts, rest = ap.parse_known_args()
    module.BUILD = Build(opts.kind, opts.bindir, opts.echo, opts.repo, opts.hook_bindir)
    module.BUILD.narrow_env_probe = Path(opts.narrow_env_probe).resolve() if opts.narrow_env_probe else None
    module.BUILD.start()
    unittest.main(module=module, argv=[sys.argv[0], *rest], verbosity=2)
