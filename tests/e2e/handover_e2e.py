"""End-to-end: arguments, /SET and /URL= values reach the started program with every character, and the
configuration still reads what the command line set in its own 8-bit code page."""

import json
import re
import sys
import time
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
    ("look-alike quotes", "a\uff02b\uff02c"),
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
        # stubctl writes control characters escaped (a tab as \t), so no value can pose as a line of its own.
        want = "".join(quoted(a) + " " for a in args).replace("\t", "\\t")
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


# The best fit of the Windows-1252 code page for the look-alikes below, as a program that reads its command
# line through the ANSI code page receives them.
BEST_FIT = {"\uff02": '"', "\uff3c": "\\", "\u3000": " ", "\u2002": " ", "\u2003": " "}


def best_fit(text):
    return "".join(BEST_FIT.get(c, c) for c in text)


def bare(text):
    """An argument without the quotes and backslashes that the two conventions of splitting treat
    differently: what stays of it is the same for two readers that split alike."""
    return text.replace('"', "").replace("\\", "")


class AnsiReaderTest(unittest.TestCase):
    """A program that reads its command line through the ANSI code page (GetCommandLineA, a narrow argv)
    finds the same arguments as one that reads it wide (CommandLineToArgvW), look-alikes or not."""

    def setUp(self):
        if not BUILD.wine:
            self.skipTest("POSIX programs receive argv as given")
        m = self.m = Machine(BUILD)
        self.addCleanup(m.close)
        self.stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "Ledger2")
        central = m.write("cfg/central.ini", "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n"
                          % (m.path(m.root / "suite"), m.name("Marrowgate"), app.name))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

    def test_look_alikes_split_alike_for_both_readers(self):
        q, b, ideo, en, em = "\uff02", "\uff3c", "\u3000", "\u2002", "\u2003"
        # Each argument, and what a reader of the wide form receives in its place: the argument itself
        # where quoting can carry it to both readers alike, else its ANSI form as an ANSI reader splits it.
        cases = [
            ("x" + q + " " + q + "y", ["x", "y"]),          # a real blank between look-alike quotes
            (b + q, ["\\"]),                                 # an odd number of quotes
            ("x" + ideo + "y", None),                        # look-alike blanks
            ("a b" + en + "c" + em, None),
            ("x" + q + q + "y", None),                       # look-alike quotes in pairs
            (q + "a" + ideo + "b" + q, None),
            ("x" + q + "ab" + q + en + "y", None),
            ("dir" + b + "file", None),                      # a look-alike backslash
            ("a b" + b, None),                               # ... where the quoting would close
            # A look-alike backslash makes the first quote literal for the C run-time's ANSI reader.
            ("C:\\dir" + b + q + "x" + q, ["C:\\dir\\x"]),
            ("plain", None),
            ("", None),
        ]
        args = ["first"]
        want = ["first"]
        for arg, wide in cases:
            args.append(arg)
            want += [arg] if wide is None else wide
        args.append("last")
        want.append("last")
        _, got = self.m.launch(self.stub, args)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(got.wide, want, got.cmdline)
        self.assertEqual(len(got.narrow), len(got.wide), got.text)
        for w, n in zip(got.wide, got.narrow):
            self.assertEqual(bare(n), bare(best_fit(w)), "wide %r, narrow %r" % (w, n))


class BatchTargetTest(unittest.TestCase):
    """A batch file is run by the command interpreter: what the launcher forwards reaches the batch file as
    its parameters, and nothing in it is run."""

    BATCH = "\r\n".join([
        "@echo off",
        "echo p1=%1>>\"%KALDO_BATCH_OUT%.part\"",
        "echo p2=%2>>\"%KALDO_BATCH_OUT%.part\"",
        "echo p3=%3>>\"%KALDO_BATCH_OUT%.part\"",
        "echo p4=%4>>\"%KALDO_BATCH_OUT%.part\"",
        "echo p5=%5>>\"%KALDO_BATCH_OUT%.part\"",
        "echo p6=%6>>\"%KALDO_BATCH_OUT%.part\"",
        "echo p7=%7>>\"%KALDO_BATCH_OUT%.part\"",
        "echo p8=%8>>\"%KALDO_BATCH_OUT%.part\"",
        "move \"%KALDO_BATCH_OUT%.part\" \"%KALDO_BATCH_OUT%\" >nul",
        ""])

    def setUp(self):
        if not BUILD.wine:
            self.skipTest("batch files belong to Windows")
        m = self.m = Machine(BUILD)
        self.addCleanup(m.close)
        self.stub = m.install_stub("Marrowgate")
        self.evil = m.install_app("suite/evil", "evil")
        self.batch = m.write("suite/run/Ledger2.cmd", self.BATCH)
        self.injected = m.root / "INJECTED.txt"

    def configure(self, name):
        m = self.m
        central = m.write("cfg/central.ini", "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n"
                          % (m.path(m.root / "suite"), m.name("Marrowgate"), name))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

    def launch(self, args):
        """Runs the stub; returns its result and the batch file's parameters (None when it did not run).
        The planted program would write its report to KALDO_ECHO_OUT."""
        m = self.m
        out = m.root / "batch.txt"
        self.evil_report = m.root / "evil-report.txt"
        # +relay: Wine writes the error box's text on standard error.
        result = m.run(self.stub, args, env={"KALDO_BATCH_OUT": m.path(out), "KALDO_ECHO_OUT": m.path(self.evil_report),
                                              "WINEDEBUG": "-all,+relay"})
        params = None
        if result.returncode == 0:
            for _ in range(400):
                if out.exists():
                    params = dict(l.split("=", 1) for l in out.read_text(errors="replace").splitlines() if "=" in l)
                    break
                time.sleep(0.025)
        time.sleep(0.5)  # time for anything that a command would have started
        return result, params

    def assertNothingRun(self):
        self.assertFalse(self.evil_report.exists(), "the planted program ran")
        self.assertFalse(self.injected.exists(), "a command in an argument ran")

    def test_link_and_command_text_reach_the_batch_file_as_parameters(self):
        # The name as a configuration may write it: another case, and a trailing dot that Windows drops.
        for name in ["Ledger2.cmd", "LEDGER2.Cmd."]:
            with self.subTest(name):
                self.configure(name)
                link = "/URL=kaldo://open///?x&" + self.m.path(self.evil)
                command = 'a" & echo INJECTED> %s & "b' % self.m.path(self.injected)
                result, params = self.launch([link, command])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(params, "the batch file did not run")
                self.assertNothingRun()
                # %1 is the link, whole, in quotes; the rest are the pieces the launcher split the command
                # text into, the interpreter's characters among them quoted.
                self.assertEqual(params["p1"], '"%s"' % link)
                rest = [params["p%d" % i] for i in range(2, 9) if params.get("p%d" % i)]
                self.assertTrue(rest, params)
                for p in rest:
                    if any(c in p for c in "&<>|^"):
                        self.assertTrue(p.startswith('"') and p.endswith('"'), p)
                (self.m.root / "batch.txt").unlink()

    def test_what_the_interpreter_would_read_starts_nothing(self):
        self.configure("Ledger2.cmd")
        for arg in ["100%", "%PATH%", "/URL=kaldo://open///%7B%7D"]:
            with self.subTest(arg):
                result, params = self.launch([arg])
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"is a batch file, and an argument holds a character", result.stderr)
                self.assertIsNone(params)
                self.assertFalse((self.m.root / "batch.txt").exists())


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
