"""End-to-end: arguments, /SET and /URL= values reach the started program with every character, and the
configuration still reads what the command line set in its own 8-bit code page."""

import json
import re
import sys
import unittest
import urllib.parse

from harness import Machine, parse_plan

BUILD = None

# Each case is one argument; all of them go through one launch, and each value again through /SET and
# through a /URL= payload.
CASES = [
    ("Chinese", "中文"),
    ("Cyrillic", "Кириллица"),
    ("outside the BMP", "emoji😀"),
    ("in the ANSI code page", "café"),
    ("empty", ""),
    ("tab", "x\ty"),
    ("blank", "with blank"),
    ("look-alike quote", "a\uff02b"),
]


def quoted(arg):
    """The launcher's quoting rule, written out here: quotes around an empty argument and around one
    holding a blank or a control character; nothing inside escaped."""
    return '"%s"' % arg if arg == "" or any(1 <= ord(c) <= 32 for c in arg) else arg


class HandOverTest(unittest.TestCase):
    def setUp(self):
        m = self.m = Machine(BUILD)
        self.addCleanup(m.close)
        self.stub = m.install_stub("Marrowgate")
        self.app = m.install_app("suite/run", "real")
        self.central("")

    def central(self, extra):
        m = self.m
        text = ("[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n%s"
                % (m.path(m.root / "suite"), m.name("Marrowgate"), self.app.name, extra))
        # Configuration files are text in the ANSI code page (Windows-1252 in the test prefix).
        central = m.write("cfg/central.ini", text.encode("cp1252" if BUILD.wine else "utf-8"))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

    def launch(self, args, env=None):
        result, got = self.m.launch(self.stub, args, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        return result, got

    def test_arguments_and_values_arrive_unchanged(self):
        values = [v for _, v in CASES]
        sets = []
        for i, v in enumerate(values):
            sets += ["/SET", "WIDE_SET_%d=%s" % (i, v)]
        payload = json.dumps({"m%d" % i: "WIDE_URL_%d=%s" % (i, v) for i, v in enumerate(values)},
                             ensure_ascii=False)
        url = "/URL=kaldo://open///" + urllib.parse.quote(payload, safe="")
        args = values + sets + [url]
        names = ["WIDE_SET_%d" % i for i in range(len(values))] + ["WIDE_URL_%d" % i for i in range(len(values))]
        self.m.env["KALDO_ECHO_VARS"] = ",".join(names)

        _, got = self.launch(args)
        for i, (what, value) in enumerate(CASES):
            with self.subTest(what):
                self.assertEqual(got.args[i], value)
                self.assertEqual(got.env.get("WIDE_SET_%d" % i), value, "through /SET")
                self.assertEqual(got.env.get("WIDE_URL_%d" % i), value, "through /URL=")
        self.assertEqual(got.args, args)
        if BUILD.wine:
            want = '"%s" %s ' % (self.m.path(self.app), " ".join(quoted(a) for a in args))
            self.assertEqual(got.cmdline, want)

    def test_configuration_reads_what_set_handed_over_in_its_own_code_page(self):
        # The folder and the program have names in the ANSI code page, and {env:} hands the folder to the
        # configuration; the stub finds the program, starts it there, and names it in "stub.".
        m = self.m
        other = m.install_app("suite/café", "Grüße")
        self.central("Path.%s={env:FOLDER|nowhere}\n%s=%s\n" % (other.name, m.name("Fennick"), other.name))
        fennick = m.install_stub("Fennick")
        result, got = m.launch(fennick, ["/SET", "FOLDER=" + m.path(other.parent)])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(got.cwd, m.path(other.parent))
        self.assertEqual(got.env.get("stub." + other.name), m.path(fennick))

    def test_stubctl_resolve_shows_the_command_line(self):
        m = self.m
        args = [v for _, v in CASES]
        r = m.stubctl("resolve", m.path(self.stub), *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        want = "".join(quoted(a) + " " for a in args)
        if BUILD.wine:
            # Printed as 8-bit text in the ANSI code page: what it lacks shows as "?", one for each
            # UTF-16 unit.
            out = r.stdout.decode("cp1252")
            want = "".join(c if ord(c) < 0x10000 else "??" for c in want)
            want = want.encode("cp1252", errors="replace").decode("cp1252")
        else:
            out = r.stdout.decode("utf-8")
        self.assertEqual(parse_plan(out.encode("utf-8"))["arguments"], want)

    def test_trace_line_names_program_and_arguments(self):
        if not BUILD.wine:
            self.skipTest("the native trace goes to syslog")
        result, _ = self.launch(["a", "b c", "café", ""], env={"WINEDEBUG": "-all,+debugstr"})
        # Wine shows the text of OutputDebugStringA escaped as C text: \\ for a backslash, \" for a quote,
        # \xNN for a byte above 127.
        lines = re.findall(rb'OutputDebugStringA "(.*)"', result.stderr)
        want = ('run %s a \\"b c\\" caf\\xe9 \\"\\" ' % self.m.path(self.app).replace("\\", "\\\\")).encode()
        self.assertIn(want, lines, result.stderr[-2000:])


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
