"""End-to-end: the admin commands that the other suites do not already drive."""

import sys
import unittest
import urllib.parse

from harness import HttpServer, Machine, parse_json

BUILD = None
KEY = "abcdefghijklmnopqrstuvwx"

# The server base of a local KALDO.ini without KaldoServer; <server> and <port> are those of the local file.
SERVER_BASE = """\
server base: http://<server>:<port>/
  [INIT] KaldoServer: missing, so the default http://{ini:,INIT,Server|localhost}:{ini:,INIT,Port|25768}/ -> http://<server>:<port>/
    {ini:,INIT,Server|localhost} -> <server>
      [INIT] Server<server line>
    {ini:,INIT,Port|25768} -> <port>
      [INIT] Port<port line>
"""


def fill(template, values):
    for key, value in values.items():
        template = template.replace("<%s>" % key, value)
    return template


class StubctlTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)

    def out(self, *args, status=0):
        r = self.m.stubctl(*args)
        self.assertEqual(r.returncode, status, (args, r.stderr))
        return r.stdout.decode("utf-8", "replace").strip()

    def test_json_reads_and_writes_back(self):
        # The Windows command line drops double quotes, so the texts here use the reader's other forms.
        self.assertEqual(self.out("json", "{b:[1,,'x'],a:true}"), '{"a": true,"b": [1,null,"x"]}')
        self.assertEqual(self.out("json", "{A:1,a:2}"), '{"A": 1,"a": 2}')
        self.assertEqual(self.out("json", "--ci", "{A:1,a:2}"), '{"a": 2}')
        self.assertEqual(self.out("json", "[1,"), "null")
        self.assertEqual(self.out("json", "--bogus", status=2), "")

    def test_cipher_round_trip_and_installed_key(self):
        cipher = self.out("encrypt", "--key", KEY, "pass word")
        self.assertEqual(len(cipher), 2 * (len("pass word") + 1))
        self.assertEqual(self.out("decrypt", "--key", KEY, cipher), "pass word")
        self.assertEqual(self.m.stubctl("encrypt", "x").returncode, 1, "no key is installed yet")
        self.m.cipher_key(KEY)
        self.assertEqual(self.out("decrypt", cipher), "pass word")
        self.assertEqual(self.out("encrypt", "--key", "short", "x", status=1), "")

    def explain(self, *args):
        r = self.m.stubctl("explain", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def test_explain_shows_the_chain_of_a_local_configuration(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "real")
        central = m.write("central.ini", "[INIT]\nWorkPath=%s\n[Stub]\nPath={ini:,INIT,WorkPath}\\run\n%s=%s\n"
                          % (m.path(m.root / "suite"), m.name("Marrowgate"), app.name))
        local = m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))
        v = {"local": m.data_path + "\\KALDO\\KALDO.ini", "central": m.path(central), "suite": m.path(m.root / "suite"),
             "app": app.name, "stubname": m.name("Marrowgate"), "stub": m.path(stub),
             "local size": str(local.stat().st_size), "central size": str(central.stat().st_size),
             "server": "localhost", "port": "25768",
             "server line": ": missing, so the default localhost", "port line": ": missing, so the default 25768"}
        want = fill("""\
local config: <local>
  <local>: read now from the local file, <local size> bytes
  [INIT] SavedCopies: missing, no default
""" + SERVER_BASE + """\
config source: <central>
  [INIT] KALDO.ini = <central>
  <central>: read now from the local file, <central size> bytes
target folder: <suite>\\run
  {ini:<central>,Stub,Path.<app>|<suite>\\run} -> <suite>\\run
    <central>: loaded before, from the cache
    [Stub] Path.<app>: missing, so the default <suite>\\run
      {ini:<central>,Stub,Path|<suite>\\run} -> <suite>\\run
        <central>: loaded before, from the cache
        [Stub] Path = {ini:,INIT,WorkPath}\\run -> <suite>\\run
          {ini:,INIT,WorkPath} -> <suite>
            [INIT] WorkPath = <suite>
target name: <app>
  {ini:<central>,Stub,<stubname>|<stubname>} -> <app>
    <central>: loaded before, from the cache
    [Stub] <stubname> = <app>
  <suite>\\run\\<app> is a file
target path: <suite>\\run\\<app>
arguments: a "b c" 
variable: stub.<app>=<stub>
""", v)
        self.assertEqual(self.explain(m.path(stub), "a", "b c"), want)
        self.assertEqual(m.stubctl("explain").returncode, 2)

    def test_explain_shows_fetches_and_the_cache(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/remote", "served")
        srv = HttpServer()
        self.addCleanup(srv.close)
        suite = m.path(m.root / "suite")
        shared = srv.url("/shared.ini")
        central = ("[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\nPath.%s={ini:%s,Paths,Root}\\{ini:%s,Paths,Sub}\n"
                   % (suite, m.name("Marrowgate"), app.name, app.name, shared, shared))
        paths = "[Paths]\nRoot=%s\nSub=remote\n" % suite
        srv.routes["/client/KALDO.ini"] = (200, central, False)
        srv.routes["/shared.ini"] = (200, paths, False)
        local = m.local_config("[INIT]\nServer=127.0.0.1\nPort=%d\n" % srv.port)
        v = {"local": m.data_path + "\\KALDO\\KALDO.ini", "source": srv.url("/client/KALDO.ini"), "shared": shared,
             "suite": suite, "app": app.name, "stubname": m.name("Marrowgate"), "stub": m.path(stub),
             "local size": str(local.stat().st_size), "central size": str(len(central.encode())),
             "paths size": str(len(paths.encode())), "server": "127.0.0.1", "port": str(srv.port),
             "server line": " = 127.0.0.1", "port line": " = %d" % srv.port}
        want = fill("""\
local config: <local>
  <local>: read now from the local file, <local size> bytes
  [INIT] SavedCopies: missing, no default
""" + SERVER_BASE + """\
config source: <source>
  [INIT] KALDO.ini: missing, so the default <source>
  <source>: fetched now (200), <central size> bytes
target folder: <suite>\\remote
  {ini:<source>,Stub,Path.<app>|<suite>\\run} -> <suite>\\remote
    <source>: loaded before, from the cache
    [Stub] Path.<app> = {ini:<shared>,Paths,Root}\\{ini:<shared>,Paths,Sub} -> <suite>\\remote
      {ini:<shared>,Paths,Root} -> <suite>
        <shared>: fetched now (200), <paths size> bytes
        [Paths] Root = <suite>
      {ini:<shared>,Paths,Sub} -> remote
        <shared>: loaded before, from the cache
        [Paths] Sub = remote
target name: <app>
  {ini:<source>,Stub,<stubname>|<stubname>} -> <app>
    <source>: loaded before, from the cache
    [Stub] <stubname> = <app>
  <suite>\\remote\\<app> is a file
target path: <suite>\\remote\\<app>
arguments: 
variable: stub.<app>=<stub>
""", v)
        self.assertEqual(self.explain(m.path(stub)), want)
        # Each file was fetched once, however often the configuration names it.
        self.assertEqual(sorted(r["path"] for r in srv.requests), ["/client/KALDO.ini", "/shared.ini"])

        tree = parse_json(m.stubctl("explain", "--json", m.path(stub)).stdout)
        self.assertEqual((tree["kind"], tree["text"], tree["value"]),
                         ("plan", m.path(stub), fill("<suite>\\remote\\<app>", v)))
        self.assertEqual([(f["kind"], f["text"]) for f in tree["children"]],
                         [("field", name) for name in ("local config", "server base", "config source", "target folder",
                                                        "target name", "target path", "arguments", "variable")])
        folder = tree["children"][3]["children"][0]["children"]
        self.assertEqual([(n["kind"], n["text"], n["value"]) for n in folder[:1]],
                         [("file", v["source"], "loaded before, from the cache")])

    def test_explain_shows_link_variables_and_assignments(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        central = m.write("central.ini", "[URL]\nVariables=APP_*\n")
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))
        # Percent-encoded, as a link hands it over: the Windows command line keeps no double quote.
        url = "/URL=kaldo://open///" + urllib.parse.quote('{"a":"APP_X=1","b":"PATH=evil"}', safe="")
        text = self.explain(m.path(stub), url, "/SET", "B=2")
        start = text.index("\nconfig source:") + 1
        self.assertEqual(text[start:text.index("\ntarget folder:") + 1], """\
config source: %s
  [INIT] KALDO.ini = %s
  %s: read now from the local file, %d bytes
link variables: APP_*
  [URL] Variables = APP_*
assignments:
  APP_X=1
  skipped PATH=evil (not in [URL] Variables)
  B=2
""" % (m.path(central), m.path(central), m.path(central), central.stat().st_size))

        tree = parse_json(m.stubctl("explain", "--json", m.path(stub), url, "/SET", "B=2").stdout)
        fields = {f["text"]: f for f in tree["children"]}
        self.assertEqual([(n["kind"], n["text"], n["value"]) for n in fields["assignments"]["children"]],
                         [("assignment", "APP_X=1", None), ("skipped", "PATH=evil", "not in [URL] Variables"),
                          ("assignment", "B=2", None)])

    def test_match(self):
        self.assertEqual(self.out("match", "http://cfg:8080/x", "%:8080/%"), "match")
        self.assertEqual(self.out("match", "http://cfg:8080/x", "%:80/%", status=1), "no match")
        # A "%" takes whatever run makes the rest fit, not the first place where the next text occurs.
        self.assertEqual(self.out("match", "http://cfg.intra.example/x.intra.example/", "%.intra.example/"),
                         "match")
        self.assertEqual(self.out("match", "http://host/", "%/"), "match")
        self.assertEqual(self.out("match", "abab", "%b"), "match")
        self.assertEqual(self.out("match", "abab", "%a", status=1), "no match")

    PROXY_KEY = "[HKEY_CURRENT_USER\\SOFTWARE\\ORVANTEK\\PROXY]\r\n"

    def proxy_host(self, url="http://server.example/"):
        lines = self.out("proxy", url).splitlines()
        return dict(line.split(": ", 1) for line in lines if ": " in line)["ProxyHost"]

    def test_registry_saved_by_regedit(self):
        # regedit saves UTF-16LE with a byte-order mark by default.
        text = ("Windows Registry Editor Version 5.00\r\n\r\n" + self.PROXY_KEY +
                '"ProxyHost"="proxy.example"\r\n"ProxyPort"="3128"\r\n')
        self.m.registry(b"\xff\xfe" + text.encode("utf-16-le"))
        self.assertEqual(self.proxy_host(), "proxy.example")

    def test_exception_count_of_two_billion(self):
        self.m.registry("Windows Registry Editor Version 5.00\n\n" + self.PROXY_KEY.strip() + "\n"
                        '"ProxyHost"="proxy.example"\n"EXCEPTION"="2147483647"\n'
                        '"EXCEPTION.0"="http://intra%"\n"ProxyHost.0"="intra.example"\n')
        self.assertEqual(self.proxy_host(), "proxy.example")
        self.assertEqual(self.proxy_host("http://intra.example/x"), "intra.example")

    def test_registry_file_that_cannot_be_decoded_is_reported(self):
        if self.m.build.wine:
            self.skipTest("Windows reads the real registry")
        text = "Windows Registry Editor Version 5.00\r\n" + self.PROXY_KEY + '"ProxyHost"="proxy.example"\r\n'
        self.m.registry(b"\xff\xfe" + text.encode("utf-16-le") + b"x")  # an odd number of bytes
        r = self.m.stubctl("proxy", "http://server.example/")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"ProxyHost: \n", r.stdout)
        self.assertIn(b"registry.reg cannot be decoded", r.stderr)


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
