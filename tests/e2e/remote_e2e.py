"""End-to-end: the central configuration fetched over HTTP, directly and through an authenticating proxy, and
servers that trickle or flood."""

import json
import socket
import sys
import threading
import time
import unittest
import urllib.parse

from harness import HttpServer, Machine, Tinyproxy, parse_plan

BUILD = None
KEY = "abcdefghijklmnopqrstuvwx"  # the test installation's cipher key text
CENTRAL = "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n"
MIB = 1 << 20
# The test-only shortening of the fetch deadlines (each request; a launch has twice that in all).
DEADLINE = "KALDO_TEST_FETCH_DEADLINE_MS"


class PacedServer:
    """A configuration server whose replies are made while they are sent: for a path, `head` at once, then
    `piece` again and again until `piece_bytes` of it went out (the last copy cut short), in sends of at most
    `step` bytes (0: no limit) each followed by `pause` seconds, then `tail`. One thread per connection, so a
    client that gave up on one reply (and may leave its connection open) does not hold up the next. It
    records each request's path and the bytes sent so far, and whether the whole reply went out."""

    def __init__(self):
        self.routes = {}
        self.requests = []  # [path, bytes sent, whole] for each request, in order
        self.lock = threading.Lock()
        self.stopping = False
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def route(self, path, head, piece="", piece_bytes=0, tail="", step=0, pause=0.0):
        enc = lambda t: t.encode() if isinstance(t, str) else t
        self.routes[path] = (enc(head), enc(piece), piece_bytes, enc(tail), step, pause)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def paths(self):
        with self.lock:
            return [r[0] for r in self.requests]

    def record(self, path):
        with self.lock:
            return list(next(r for r in self.requests if r[0] == path))

    def close(self):
        self.stopping = True
        self.sock.close()

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            conn.settimeout(10)
            data = b""
            try:
                while b"\r\n\r\n" not in data:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    data += chunk
            except OSError:
                return
            path = data.split(b" ", 2)[1].decode("latin-1")
            record = [path, 0, False]
            with self.lock:
                self.requests.append(record)
            head, piece, piece_bytes, tail, step, pause = self.routes.get(
                path, (b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", b"", 0, b"", 0, 0.0))

            def put(data, step=0, pause=0.0):
                at = 0
                while at < len(data):
                    if self.stopping:
                        return False
                    part = data[at:at + step] if step else data[at:]
                    try:
                        conn.sendall(part)
                    except OSError:
                        return False
                    at += len(part)
                    with self.lock:
                        record[1] += len(part)
                    if pause:
                        time.sleep(pause)
                return True

            if not put(head):
                return
            done = 0
            while piece and done < piece_bytes:
                part = piece[:piece_bytes - done]
                if not put(part, step, pause):
                    return
                done += len(part)
            if put(tail):
                record[2] = True


class RemoteTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)

    def server(self, host="127.0.0.1", port=0):
        s = HttpServer(host, port)
        self.addCleanup(s.close)
        return s

    def read(self, url, section="S", key="K", default="default"):
        r = self.m.stubctl("read", "--ini", url, section, key, default)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().strip()

    def test_default_chain_starts_what_the_server_names(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "served-app")
        srv = self.server("127.0.0.1", 25768)
        srv.routes["/client/KALDO.ini"] = (200, CENTRAL % (m.path(m.root / "suite"), m.name("Marrowgate"), app.name), False)
        result, got = m.launch(stub, ["x y"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "the served program did not start")
        self.assertEqual(got.args, ["x y"])
        self.assertEqual([r["path"] for r in srv.requests], ["/client/KALDO.ini"])
        self.assertTrue(srv.requests[0]["line"].endswith("HTTP/1.0"), srv.requests[0]["line"])

    def test_only_status_200_counts(self):
        srv = self.server()
        srv.routes.update({
            "/ok.ini": (200, "[S]\nK=served\n", False),
            "/chunked.ini": (200, "[S]\nK=served in chunks\n", True),
            "/empty.ini": (200, "", False),
            "/missing.ini": (404, "[S]\nK=error page\n", False),
            "/moved.ini": (200, "[S]\nK=redirect target\n", False),
            "/redirect.ini": (302, "[S]\nK=redirect body\n", False),
        })
        self.assertEqual(self.read(srv.url("/ok.ini")), "served")
        self.assertEqual(self.read(srv.url("/ok.ini").replace("http://", "HTTP://")), "served")
        self.assertEqual(self.read(srv.url("/chunked.ini")), "served in chunks")
        self.assertEqual(self.read(srv.url("/empty.ini")), "default")
        self.assertEqual(self.read(srv.url("/missing.ini")), "default")
        self.assertEqual(self.read(srv.url("/redirect.ini")), "default")
        self.assertNotIn("/moved.ini", [r["path"] for r in srv.requests], "a redirect was followed")
        self.assertEqual(self.read("http://127.0.0.1:%d/x.ini" % free_port_closed()), "default")

    # --- through the proxy -------------------------------------------------------------------------

    def proxy_setup(self, password_in_registry, exception=None):
        m = self.m
        proxy = Tinyproxy(m.root, "kaldo", "s3cret")
        self.addCleanup(proxy.close)
        m.cipher_key(KEY)
        r = m.stubctl("encrypt", "--key", KEY, password_in_registry)
        self.assertEqual(r.returncode, 0, r.stderr)
        cipher = r.stdout.decode().strip()
        lines = ["Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\SOFTWARE\\ORVANTEK\\PROXY]",
                 '"ProxyHost"="127.0.0.1"', '"ProxyPort"="%d"' % proxy.port, '"ProxyUser"="kaldo"',
                 '"ProxyPass"="%s"' % cipher]
        if exception:
            lines += ['"EXCEPTION"="1"', '"EXCEPTION.0"="%s"' % exception]
        m.registry("\n".join(lines) + "\n")
        return proxy

    def test_fetch_goes_through_the_proxy(self):
        m = self.m
        proxy = self.proxy_setup("s3cret")
        srv = self.server("127.0.0.2")
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "proxied-app")
        srv.routes["/central.ini"] = (200, CENTRAL % (m.path(m.root / "suite"), m.name("Marrowgate"), app.name), False)
        m.local_config("[INIT]\nKALDO.ini=%s\n" % srv.url("/central.ini"))
        result, got = m.launch(stub)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got)
        self.assertEqual(len(srv.requests), 1)
        self.assertIn("tinyproxy", srv.requests[0]["via"] or "", "the request did not come through the proxy")
        self.assertTrue(proxy.requests(), "the proxy's log shows no request")
        r = m.stubctl("proxy", srv.url("/central.ini"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"ProxyPass: set", r.stdout)
        self.assertNotIn(b"s3cret", r.stdout + r.stderr)

    def test_stubctl_reads_what_the_launcher_reads_behind_the_proxy(self):
        # The server answers only what comes through the proxy, and the proxy only with the stored password:
        # a command that did not key the cipher would send an empty one and see every default.
        m = self.m
        self.proxy_setup("s3cret")
        srv = self.server("127.0.0.2")
        srv.proxy_only = True
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "proxied-app")
        work = m.path(m.root / "suite")
        srv.routes["/central.ini"] = (200, CENTRAL % (work, m.name("Marrowgate"), app.name), False)
        central = srv.url("/central.ini")
        m.local_config("[INIT]\nKALDO.ini=%s\n" % central)

        result, got = m.launch(stub)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "the launcher did not reach its configuration")

        r = m.stubctl("resolve", m.path(stub))
        self.assertEqual(r.returncode, 0, r.stderr)
        plan = parse_plan(r.stdout)
        self.assertEqual(plan["target path"], work + "\\run\\" + app.name)
        self.assertEqual(self.read(central, "Stub", m.name("Marrowgate"), "default"), app.name)
        r = m.stubctl("expand", "{ini:%s,INIT,WorkPath|unreached}" % central)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().strip(), work)
        refused = [q for q in srv.requests if q["via"] is None]
        self.assertEqual(refused, [], "a request went past the proxy")

    def test_refused_proxy_is_followed_by_exactly_one_direct_request(self):
        proxy = self.proxy_setup("wrong")
        srv = self.server("127.0.0.2")
        srv.routes["/c.ini"] = (200, "[S]\nK=direct\n", False)
        self.assertEqual(self.read(srv.url("/c.ini")), "direct")
        self.assertEqual(len(srv.requests), 1, srv.requests)
        self.assertIsNone(srv.requests[0]["via"])
        self.assertTrue(proxy.requests(), "the proxy was not asked first")

    def test_matching_exception_goes_direct(self):
        proxy = self.proxy_setup("s3cret", exception="http://127.0.0.2:%")
        srv = self.server("127.0.0.2")
        srv.routes["/c.ini"] = (200, "[S]\nK=direct\n", False)
        self.assertEqual(self.read(srv.url("/c.ini")), "direct")
        self.assertEqual([r["via"] for r in srv.requests], [None])
        self.assertEqual(proxy.requests(), [])

    def test_localhost_never_reads_the_registry(self):
        m = self.m
        # A registry value of the wrong type would stop any fetch that reads it.
        m.registry("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\ORVANTEK\\PROXY]\n"
                   '"ProxyHost"=dword:00000001\n')
        srv = self.server("127.0.0.1")
        srv.routes["/c.ini"] = (200, "[S]\nK=local\n", False)
        self.assertEqual(self.read(srv.url("/c.ini", host="localhost")), "local")
        r = m.stubctl("read", "--ini", srv.url("/c.ini", host="127.0.0.2"), "S", "K")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"ProxyHost", r.stderr)

    # --- servers that trickle or flood --------------------------------------------------------------

    def paced(self):
        s = PacedServer()
        self.addCleanup(s.close)
        return s

    @staticmethod
    def started(report):
        """The file name of the program that started, from the variable the launcher set for it."""
        names = [k[len("stub."):] for k in report.env if k.startswith("stub.")]
        return names[0] if len(names) == 1 else names

    @staticmethod
    def ini_reply(body):
        return "HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)

    def central_naming(self, value):
        """A stub whose central configuration (served at once) names its program with value; the programs
        fallback-app and served-app are installed in the work folder's run folder. The stub is the test build,
        which takes a shorter deadline from DEADLINE."""
        m = self.m
        stub = m.install_stub("Marrowgate", hooks=True)
        self.fallback = m.install_app("suite/run", "fallback-app")
        self.served = m.install_app("suite/run", "served-app")
        srv = self.server()
        srv.routes["/central.ini"] = (200, CENTRAL % (m.path(m.root / "suite"), m.name("Marrowgate"), value), False)
        m.local_config("[INIT]\nKALDO.ini=%s\n" % srv.url("/central.ini"))
        return stub

    def test_trickling_server_is_given_up_at_the_deadline(self):
        # Two bytes a second, status line and headers included: the reply, which names served-app, would
        # take half a minute. With the deadline shortened to 1.5 s the launch goes on without it.
        slow = self.paced()
        reply = self.ini_reply("[S]\nP=%s\n" % self.m.name("served-app"))
        slow.route("/slow.ini", "", piece=reply, piece_bytes=len(reply), step=2, pause=1.0)
        stub = self.central_naming("{ini:%s,S,P|%s}" % (slow.url("/slow.ini"), self.m.name("fallback-app")))
        result, got = self.m.launch(stub, env={DEADLINE: "1500"})
        path, sent, whole = slow.record("/slow.ini")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertFalse(whole, "the launcher waited for the whole trickle")
        self.assertLess(sent, len(reply))
        self.assertEqual(got.args, [])
        self.assertEqual(self.started(got), self.fallback.name)

    def test_launch_spends_twice_the_deadline_on_fetches_then_fetches_nothing(self):
        # Three addresses that never finish: the first two use up the launch's time for fetches, the third
        # is not even requested.
        slow = self.paced()
        for path in ("/a.ini", "/b.ini", "/c.ini"):
            slow.route(path, "HTTP/1.0 200 OK\r\n", piece="X-Pad: 1\r\n", piece_bytes=10000, step=2, pause=0.2)
        value = "".join("{ini:%s,S,P|}" % slow.url(p) for p in ("/a.ini", "/b.ini", "/c.ini"))
        stub = self.central_naming(value + self.m.name("fallback-app"))
        result, got = self.m.launch(stub, env={DEADLINE: "1500"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(self.started(got), self.fallback.name)
        self.assertEqual(slow.paths(), ["/a.ini", "/b.ini"])

    def test_oversized_bodies_read_as_unreachable(self):
        # A body that names served-app and then goes on: announced as 1 GB, or chunked without end. Either
        # is given up after 16 MiB; the server (which stops at 64 MiB, ending the chunked one properly, so
        # that a client without a limit would take it) never gets far past that out of the door.
        big = self.paced()
        ini = ("[S]\nP=%s\n" % self.m.name("served-app")).encode()
        padding = b";" + b"x" * 65534 + b"\n"
        big.route("/gigabyte.ini", b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % (1 << 30) + ini,
                  piece=padding, piece_bytes=64 * MIB)
        chunk = b"%x\r\n%s\r\n" % (len(padding), padding)
        big.route("/endless.ini", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                  + b"%x\r\n%s\r\n" % (len(ini), ini), piece=chunk, piece_bytes=64 * MIB // len(padding) * len(chunk),
                  tail=b"0\r\n\r\n")
        for path in ("/gigabyte.ini", "/endless.ini"):
            with self.subTest(path):
                stub = self.central_naming("{ini:%s,S,P|%s}" % (big.url(path), self.m.name("fallback-app")))
                result, got = self.m.launch(stub, env={DEADLINE: "20000"})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(got, "nothing started")
                self.assertEqual(self.started(got), self.fallback.name)
                _, sent, whole = big.record(path)
                self.assertFalse(whole)
                self.assertLess(sent, 32 * MIB)

    def test_arguments_cannot_shorten_the_deadline(self):
        # The reply takes about 1.5 s. Only the environment the launcher started with may shorten the
        # deadline; /SET sets the variable for the program, not for the fetch, and a link cannot set it at all.
        slow = self.paced()
        reply = self.ini_reply("[S]\nP=%s\n" % self.m.name("served-app"))
        slow.route("/slow.ini", "", piece=reply, piece_bytes=len(reply), step=len(reply) // 5 + 1, pause=0.3)
        stub = self.central_naming("{ini:%s,S,P|%s}" % (slow.url("/slow.ini"), self.m.name("fallback-app")))
        payload = urllib.parse.quote(json.dumps({"a": DEADLINE + "=100"}), safe="")
        for args in (["/SET", DEADLINE + "=100"], ["/URL=kaldo://open///" + payload]):
            with self.subTest(args[0]):
                result, got = self.m.launch(stub, args, env={"KALDO_ECHO_VARS": DEADLINE})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(got, "nothing started")
                self.assertEqual(self.started(got), self.served.name)
                if args[0] == "/SET":
                    self.assertEqual(got.env.get(DEADLINE), "100", "the argument did not set the variable")


def free_port_closed():
    from harness import free_port
    return free_port()


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
