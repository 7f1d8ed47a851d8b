"""End-to-end: /SET and /URL= arguments hand values to the started program through the environment."""

import sys
import unittest
import urllib.parse

from harness import Machine

BUILD = None
VARS = "CLIENT,MODE,A,OK,ProgramData,XDG_CONFIG_HOME,PATH,COR_PROFILER_PATH,LD_PRELOAD,FOLDER"


class PrepassTest(unittest.TestCase):
    def setUp(self):
        m = self.m = Machine(BUILD)
        self.addCleanup(m.close)
        m.env["KALDO_ECHO_VARS"] = VARS
        self.stub = m.install_stub("Marrowgate")
        self.app = m.install_app("suite/run", "real")
        self.central("")

    def central(self, extra):
        m = self.m
        central = m.write("cfg/central.ini", "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n%s"
                          % (m.path(m.root / "suite"), m.name("Marrowgate"), self.app.name, extra))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

    def launch(self, args):
        result, got = self.m.launch(self.stub, args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(got.args, list(args), "the arguments must arrive unchanged")
        return got

    def test_set_and_url_payload_reach_the_program(self):
        payload = '{"a":"CLIENT=7","b":"MODE=view"}'
        url = "/URL=kaldo://open///" + urllib.parse.quote(payload, safe="")
        got = self.launch(["/SET", "A=1 2", url, "file.dat"])
        self.assertEqual(got.env.get("A"), "1 2")
        self.assertEqual(got.env.get("CLIENT"), "7")
        self.assertEqual(got.env.get("MODE"), "view")

    def test_set_variable_picks_the_folder_in_the_configuration(self):
        other = self.m.install_app("elsewhere", "real")
        self.central("Path.%s={env:FOLDER|nowhere}\n" % self.app.name)
        got = self.launch(["/set", "FOLDER=" + self.m.path(other.parent)])
        self.assertEqual(got.cwd, self.m.path(other.parent))

    def test_set_cannot_move_the_configuration(self):
        # The variable reaches the program, but the launcher still reads the configuration of its start.
        bogus = self.m.path(self.m.root / "bogus")
        args = ["/SET", "ProgramData=" + bogus]
        if not BUILD.wine:
            args += ["/SET", "XDG_CONFIG_HOME=" + bogus]
        got = self.launch(args)
        self.assertEqual(got.env.get("ProgramData"), bogus)

    def test_url_payload_cannot_set_protected_variables(self):
        payload = '{"a":"PATH=C:\\\\evil","b":"COR_PROFILER_PATH=x","c":"LD_PRELOAD=y","d":"OK=1"}'
        got = self.launch(["/URL=x///" + urllib.parse.quote(payload, safe="")])
        self.assertEqual(got.env.get("OK"), "1")
        self.assertNotEqual(got.env.get("PATH"), "C:\\evil")
        self.assertNotIn("COR_PROFILER_PATH", got.env)
        self.assertNotIn("LD_PRELOAD", got.env)

    def test_lookalike_quote_stays_inside_its_argument(self):
        if not BUILD.wine:
            self.skipTest("the wide command line exists on Windows only")
        result, got = self.m.launch(self.stub, ["a\uff02 b", "/SET", "A=\uff02x"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(got.args, ["a\uff02 b", "/SET", "A=\uff02x"])
        self.assertEqual(got.cmdline.split(" ", 1)[1], '"a\uff02 b" /SET A=\uff02x ')
        self.assertEqual(got.env.get("A"), "\uff02x")

    def test_stubctl_prepass(self):
        r = self.m.stubctl("prepass", "/SET", "A=1", "/URL=x///" + urllib.parse.quote('{"b":"PATH=x","a":"B=2"}'))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().split(), ["A=1", "B=2"])
        self.assertIn(b"PATH", r.stderr)


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
