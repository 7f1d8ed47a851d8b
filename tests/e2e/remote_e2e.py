"""End-to-end: the central configuration fetched over HTTP, directly and through an authenticating proxy."""

import sys
import unittest

from harness import HttpServer, Machine, Tinyproxy, parse_plan

BUILD = None
KEY = "abcdefghijklmnopqrstuvwx"  # the test installation's cipher key text
CENTRAL = "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n"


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


def free_port_closed():
    from harness import free_port
    return free_port()


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
