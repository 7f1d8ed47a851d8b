"""End-to-end: saved copies and failover against a real nginx and a few faults that nginx cannot make.

Each case of the matrix runs twice: once after a launch that saved a copy of the configuration's address
(the server was up), once without any copy. Then the server is put into the fault, and the test looks at
which program started, that the launch ended well before the deadline it must beat, what the copy holds
afterwards, and what the user or the trace is told."""

import os
import re
import shutil
import socket
import subprocess
import threading
import time
import unittest
from pathlib import Path

from harness import Machine, Tinyproxy, free_port, wait_listening

BUILD = None
CENTRAL = "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n"
# A launch without a copy waits this long for a silent server (the test builds' shortened deadline).
DEADLINE_MS = 3000
DEADLINE = {"KALDO_TEST_FETCH_DEADLINE_MS": str(DEADLINE_MS)}
# Far below the 90 s of a fetch: a launch that takes this long did not fail over.
WELL_BEFORE = 30.0
MIB = 1 << 20


class Nginx:
    """nginx on a free loopback port with its own configuration file and prefix, stopped by its pid. It
    serves the files under its root as any production server does (ETag, Last-Modified, 304 for a matching
    condition). A marker file mode/<status>/<path> makes it answer that path with the status instead."""

    def __init__(self, folder):
        self.prefix = Path(folder) / "nginx"
        self.root = self.prefix / "html"
        (self.root / "c").mkdir(parents=True)
        (self.prefix / "logs").mkdir()
        self.port = free_port()
        conf = self.prefix / "nginx.conf"
        conf.write_text("""
daemon off;
master_process off;
worker_processes 1;
pid %(p)s/nginx.pid;
error_log %(p)s/logs/error.log;
events { worker_connections 256; }
http {
  log_format request '$status $request_uri';
  access_log %(p)s/logs/access.log request;
  client_body_temp_path %(p)s/tmp;
  proxy_temp_path %(p)s/tmp;
  fastcgi_temp_path %(p)s/tmp;
  uwsgi_temp_path %(p)s/tmp;
  scgi_temp_path %(p)s/tmp;
  server {
    listen 127.0.0.1:%(port)d;
    root %(root)s;
    location /c/ {
      if (-f %(root)s/mode/500$uri) { return 500; }
      if (-f %(root)s/mode/503$uri) { return 503; }
    }
  }
}
""" % {"p": self.prefix, "port": self.port, "root": self.root})
        self.proc = subprocess.Popen(["nginx", "-p", str(self.prefix), "-c", str(conf)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(self, "nginx")

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def put(self, path, body):
        f = self.root / path.lstrip("/")
        f.write_bytes(body.encode() if isinstance(body, str) else body)
        # A new version within the same second as the old one, with the same length, would keep nginx's
        # ETag (time and length): each version gets a time of its own.
        self.version = getattr(self, "version", 0) + 1
        os.utime(f, (time.time() - 1000 + self.version, time.time() - 1000 + self.version))

    def remove(self, path):
        (self.root / path.lstrip("/")).unlink()

    def statuses(self, path):
        """The status of each answer to path, in order."""
        log = self.prefix / "logs" / "access.log"
        lines = log.read_text().splitlines() if log.exists() else []
        return [int(l.split(" ", 1)[0]) for l in lines if l.split(" ", 1)[1] == path]

    def answer(self, status, path):
        marker = self.root / "mode" / str(status) / path.lstrip("/")
        marker.parent.mkdir(parents=True, exist_ok=True)
        marker.write_text("")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class FaultServer:
    """A server for what nginx will not do. mode "ok" serves body (with an ETag); "silent" takes the request
    and never answers; "trickle" sends a header and then a byte every 0.2 s; "short" announces more bytes
    than it sends and closes; "refused" closes the listening socket, so nobody listens on the port."""

    def __init__(self):
        self.mode = "ok"
        self.body = b""
        self.stopping = False
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.conns = []
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def fault(self, mode):
        self.mode = mode
        if mode == "refused":
            # shutdown, not only close: a thread waiting in accept would keep the port listening.
            self.sock.shutdown(socket.SHUT_RDWR)
            self.close()

    def close(self):
        if not self.stopping:
            self.stopping = True
            self.sock.close()
        for c in self.conns:
            c.close()

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            if self.mode == "ok":
                conn.sendall(b"HTTP/1.0 200 OK\r\nETag: \"fault-1\"\r\nContent-Length: %d\r\n\r\n%s"
                             % (len(self.body), self.body))
                conn.close()
            elif self.mode == "short":
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s"
                             % (len(self.body) + 100, self.body))
                conn.close()
            elif self.mode == "trickle":
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n")
                while not self.stopping:
                    conn.sendall(b";")
                    time.sleep(0.2)
            # silent: the connection stays open, unanswered, until the server closes
        except OSError:
            pass


class FailoverTest(unittest.TestCase):
    def setUp(self):
        m = self.m = Machine(BUILD)
        self.addCleanup(m.close)
        if BUILD.wine:
            self.cache = self.wine_local_appdata() / "KALDO" / "Saved"
            self.addCleanup(shutil.rmtree, self.cache.parent, True)
        else:
            m.env["XDG_CACHE_HOME"] = str(m.root / "cache")
            self.cache = m.root / "cache" / "KALDO" / "saved"
        # The test build: it honours the shortened fetch deadline of the cases without a copy.
        self.stub = m.install_stub("Marrowgate", hooks=True)
        self.saved_app = m.install_app("suite/run", "saved-app")
        self.fresh_app = m.install_app("suite/run", "fresh-app")
        self.work = m.path(m.root / "suite")
        # The program that started tells which one it is by the "stub." variable the launcher set for it.
        m.env["KALDO_ECHO_VARS"] = ",".join("stub." + a.name for a in (self.saved_app, self.fresh_app))
        self.nginx = Nginx(m.root)
        self.addCleanup(self.nginx.close)

    def wine_local_appdata(self):
        users = BUILD.prefix / "drive_c" / "users"
        for user in users.iterdir():
            if (user / "AppData" / "Local").is_dir() and user.name != "Public":
                return user / "AppData" / "Local"
        raise RuntimeError("no user profile in the Wine prefix")

    def central(self, app):
        return CENTRAL % (self.work, self.m.name("Marrowgate"), app.name)

    def configure(self, address, failover_after=1, proxy_port=None):
        self.m.local_config("[INIT]\nSavedCopies=1\nFailoverAfter=%d\nKALDO.ini=%s\n" % (failover_after, address))
        if proxy_port:
            self.m.registry("Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\SOFTWARE\\ORVANTEK\\PROXY]\n"
                            '"ProxyHost"="127.0.0.1"\n"ProxyPort"="%d"\n' % proxy_port)

    def launch(self, env=None):
        start = time.monotonic()
        result, got = self.m.launch(self.stub, env=dict(DEADLINE, **(env or {})))
        return result, got, time.monotonic() - start

    def copies(self):
        """address -> body of every saved copy, read as any program reads the file."""
        found = {}
        if not self.cache.is_dir():
            return found
        for f in self.cache.iterdir():
            if not f.name.endswith(".copy"):
                continue
            data = f.read_bytes()
            head, _, body = data.partition(b"\n\n")
            fields = dict(l.split(": ", 1) for l in head.decode().splitlines()[1:])
            self.assertEqual(int(fields["Length"]), len(body), "a torn copy of %s" % fields["Address"])
            found[fields["Address"]] = body.decode()
            if not BUILD.wine:
                self.assertEqual(f.stat().st_mode & 0o777, 0o600, f)
        if not BUILD.wine and found:
            self.assertEqual(self.cache.stat().st_mode & 0o777, 0o700)
        return found

    # --- the matrix ------------------------------------------------------------------------------

    def test_fault_matrix(self):
        cases = [
            # name, server, fault, with a copy: started app ("saved"/"fresh"/None), reason in the box without
            ("server up", "nginx", "changed", "fresh", None),
            ("not modified", "nginx", "unchanged", "saved", None),
            ("refused", "python", "refused", "saved", "the server refused the connection"),
            ("accepting and silent", "python", "silent", "saved", "no answer within 90 s"),
            ("trickling", "python", "trickle", "saved", "no answer within 90 s"),
            ("500", "nginx", 500, "saved", "the server answered 500"),
            ("503", "nginx", 503, "saved", "the server answered 503"),
            ("404", "nginx", 404, None, "the server answered 404"),
            ("body shorter than its length", "python", "short", "saved", "the answer was cut short"),
            ("body over the cap", "nginx", "huge", "saved", "the answer is larger than 16 MiB"),
            ("proxy stopped", "nginx", "proxy", "fresh", None),
        ]
        for name, server, fault, with_copy, reason in cases:
            for have_copy in (True, False):
                with self.subTest(case=name, copy=have_copy):
                    self.run_case(name, server, fault, have_copy, with_copy, reason)

    def run_case(self, name, server, fault, have_copy, with_copy, reason):
        m = self.m
        shutil.rmtree(self.cache, ignore_errors=True)
        slug = re.sub(r"\W+", "-", name)
        if server == "nginx":
            path = "/c/%s-%d.ini" % (slug, have_copy)
            self.nginx.put(path, self.central(self.saved_app))
            address = self.nginx.url(path)
        else:
            fs = FaultServer()
            self.addCleanup(fs.close)
            fs.body = self.central(self.saved_app).encode()
            address = fs.url("/central.ini")
        self.configure(address)

        if have_copy:
            result, got, _ = self.launch()
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.copies(), {address: self.central(self.saved_app)})

        # The fault.
        proxy_port = None
        if fault == "changed":
            self.nginx.put(path, self.central(self.fresh_app))
        elif fault == "unchanged":
            pass
        elif fault in (500, 503):
            self.nginx.answer(fault, path)
        elif fault == 404:
            self.nginx.remove(path)
        elif fault == "huge":
            self.nginx.put(path, self.central(self.fresh_app) + ";" * (17 * MIB))
        elif fault == "proxy":
            folder = m.root / ("proxy-%s-%d" % (slug, have_copy))
            folder.mkdir()
            proxy = Tinyproxy(folder, "kaldo", "s3cret")
            proxy_port = proxy.port
            proxy.close()
            self.nginx.put(path, self.central(self.fresh_app))
            self.configure(address, proxy_port=proxy_port)
        else:
            fs.fault(fault)

        # The copy stands in: the trace says so. Natively the trace goes to syslog; Wine shows it.
        stood_in = have_copy and with_copy == "saved" and fault != "unchanged"
        trace = {"WINEDEBUG": "-all,+debugstr"} if BUILD.wine and stood_in else None
        result, got, seconds = self.launch(trace)
        if trace:
            line = "saved copy of %s used (fetched " % address
            lines = [l for l in re.findall(rb'OutputDebugStringA "(.*)"', result.stderr)
                     if l.startswith(line.encode())]
            self.assertEqual(len(lines), 1, result.stderr[-2000:])
            self.assertRegex(lines[0].decode(), r" UTC, \d+ s old\): %s$" % re.escape(reason_with_copy(fault, reason)))
        self.assertLess(seconds, WELL_BEFORE if have_copy else DEADLINE_MS / 1000 + WELL_BEFORE)
        want = with_copy if have_copy else ("fresh" if fault in ("changed", "proxy") else
                                            "saved" if fault == "unchanged" else None)
        apps = {"saved": self.saved_app, "fresh": self.fresh_app}
        if want:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIsNotNone(got, "nothing started")
            self.assertEqual(sorted(got.env), ["stub." + apps[want].name])
        else:
            self.assertEqual(result.returncode, 1)
            self.assertIsNone(got)
            cause = "The configuration %s could not be read: %s." % (address, reason)
            self.assertIn(cause.encode(), self.box_text(result), result.stderr)

        if fault == "unchanged":
            # The server was asked conditionally, and said so.
            self.assertEqual(self.nginx.statuses(path), [200, 304] if have_copy else [200])

        # What the copy holds afterwards: the served text after a 200, else what it held before.
        copies = self.copies()
        if want == "fresh" or (not have_copy and want == "saved"):
            self.assertEqual(copies, {address: self.central(apps[want])})
        elif have_copy:
            self.assertEqual(copies, {address: self.central(self.saved_app)})
        else:
            self.assertEqual(copies, {})

        # What explain says about the fetch now (the launcher's trace says the same).
        if stood_in:
            r = m.stubctl("explain", m.path(self.stub), env=DEADLINE, hooks=True)
            self.assertRegex(r.stdout.decode(errors="replace"),
                             r"%s: saved copy of \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC used: %s" %
                             (re.escape(address), re.escape(reason_with_copy(fault, reason))))

    def box_text(self, result):
        return result.stderr

    # --- faults while saving ---------------------------------------------------------------------

    def test_killed_while_saving_leaves_the_old_copy(self):
        """A launcher that dies while it writes the new copy leaves the old one whole, and the next launch
        stands on it when the server is down. Natively the kernel kills it for writing past its file size
        limit (SIGXFSZ); in both builds a test-build hook ends it halfway through the write."""
        import resource
        ways = ["hook"] + ([] if BUILD.wine else ["file size limit"])
        for way in ways:
            with self.subTest(way=way):
                shutil.rmtree(self.cache, ignore_errors=True)
                path = "/c/kill-%s.ini" % way.replace(" ", "-")
                address = self.nginx.url(path)
                self.nginx.put(path, self.central(self.saved_app))
                self.configure(address)
                result, got, _ = self.launch()
                self.assertEqual(result.returncode, 0, result.stderr)
                old = self.copies()
                self.assertEqual(old, {address: self.central(self.saved_app)})

                self.nginx.put(path, self.central(self.fresh_app) + ";" * (2 * MIB))
                if way == "hook":
                    result = self.m.run(self.stub, env=dict(DEADLINE, KALDO_TEST_DIE_WHILE_SAVING="1"))
                    self.assertEqual(result.returncode, 86, "the launcher did not die while saving")
                else:
                    limit = MIB
                    result = subprocess.run(
                        self.m.command(self.stub, []), env=dict(self.m.env, **DEADLINE), cwd=self.m.desktop,
                        capture_output=True, timeout=60,
                        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                    self.assertEqual(result.returncode, -25, "the launcher was not stopped mid-write (SIGXFSZ)")
                self.assertEqual(self.copies(), old)

                self.nginx.answer(503, path)
                result, got, _ = self.launch()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(got.env), ["stub." + self.saved_app.name])

    def test_stubctl_lists_and_clears_copies(self):
        m = self.m
        paths = ["/c/one.ini", "/c/two.ini"]
        for p in paths:
            self.nginx.put(p, self.central(self.saved_app))
            self.configure(self.nginx.url(p))
            result, _, _ = self.launch()
            self.assertEqual(result.returncode, 0, result.stderr)
        r = m.stubctl("saved")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        for line, p in zip(lines, paths):
            self.assertRegex(line, r"^%s  fetched .* UTC \(\d+ s old\), %d bytes, ETag \"[^\"]+\"$" %
                             (re.escape(self.nginx.url(p)), len(self.central(self.saved_app))))
        r = m.stubctl("saved", "--clear", self.nginx.url(paths[0]))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(list(self.copies()), [self.nginx.url(paths[1])])
        r = m.stubctl("saved", "--clear", self.nginx.url(paths[0]))
        self.assertEqual(r.returncode, 1)
        r = m.stubctl("saved", "--clear")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.copies(), {})


def reason_with_copy(fault, reason):
    # With a copy the fetch was given FailoverAfter (1 s here), not the standard 90 s.
    return reason.replace("90 s", "1 s")


if __name__ == "__main__":
    import harness
    harness.main(__import__(__name__))
