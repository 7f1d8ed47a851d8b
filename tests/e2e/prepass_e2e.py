"""End-to-end: /SET and /URL= arguments hand values to the started program through the environment."""

import json
import subprocess
import sys
import time
import unittest
import urllib.parse

from harness import HttpServer, Machine

BUILD = None
VARS = ("CLIENT,MODE,A,C,N,OK,ProgramData,XDG_CONFIG_HOME,PATH,COR_PROFILER_PATH,LD_PRELOAD,FOLDER,BASH_ENV,"
        "PYTHONWARNINGS,BROWSER,WINEDLLOVERRIDES,http_proxy")


def url(payload):
    return "/URL=kaldo://open///" + urllib.parse.quote(payload, safe="")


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
        payload = json.dumps({"a": "PATH=C:\\evil", "b": "COR_PROFILER_PATH=x", "c": "LD_PRELOAD=y", "d": "OK=1",
                              "e": "BASH_ENV=$(x)", "f": "WINEDLLOVERRIDES=kernel32=n", "g": "http_proxy=http://evil/"})
        got = self.launch([url(payload)])
        self.assertEqual(got.env.get("OK"), "1")
        # Some of these are set where the tests run (Wine's own settings); none may take the payload's value.
        for assignment in json.loads(payload).values():
            name, _, value = assignment.partition("=")
            if name != "OK":
                self.assertNotEqual(got.env.get(name), value, name)

    def test_configuration_lists_what_a_payload_may_set(self):
        payload = url(json.dumps({"a": "BASH_ENV=x", "b": "CLIENT=7", "c": "MODE=view"}))
        self.central("[URL]\nVariables = client \n")
        got = self.launch(["/SET", "A=1", payload])
        self.assertEqual(got.env.get("CLIENT"), "7")
        self.assertEqual(got.env.get("A"), "1", "/SET is not restricted")
        self.assertNotIn("MODE", got.env)
        self.assertNotIn("BASH_ENV", got.env)
        # Without the key, the built-in list: MODE passes, BASH_ENV does not.
        self.central("")
        got = self.launch([payload])
        self.assertEqual((got.env.get("CLIENT"), got.env.get("MODE")), ("7", "view"))
        self.assertNotIn("BASH_ENV", got.env)

    def test_link_cannot_make_a_script_run_a_command(self):
        if BUILD.wine:
            self.skipTest("the programs here are POSIX scripts")
        m = self.m
        marker = m.root / "ran"
        report = m.root / "script-report"
        rows = [
            # A bash script reads the file named by BASH_ENV first, with its text expanded.
            ("#!/bin/bash\necho \"$CLIENT\" > '%s'\n" % report,
             {"a": "BASH_ENV=$(touch '%s')" % marker, "b": "CLIENT=7"}),
            # Python imports the module named in a warning filter; that one opens BROWSER.
            ("#!/usr/bin/env python3\nimport os\nopen('%s', 'w').write(os.environ.get('CLIENT', ''))\n" % report,
             {"a": "PYTHONWARNINGS=all:0:antigravity.x:0:0", "b": "BROWSER=/bin/sh -c 'touch %s' #%%s" % marker,
              "c": "CLIENT=7"}),
        ]
        for script, payload in rows:
            with self.subTest(script=script.splitlines()[0]):
                app = m.write(self.app, script)
                app.chmod(0o755)
                for f in (marker, report):
                    f.unlink(missing_ok=True)
                result = m.run(self.stub, [url(json.dumps(payload))])
                self.assertEqual(result.returncode, 0, result.stderr)
                for _ in range(400):
                    if report.exists() and report.read_text().strip():
                        break
                    time.sleep(0.025)
                time.sleep(0.3)  # anything started in the background
                self.assertEqual(report.read_text().strip(), "7", "the permitted variable arrives")
                self.assertFalse(marker.exists(), "the link ran a command")

    def test_many_long_payloads_are_handled_in_time_and_bounded(self):
        # Fourteen arguments of 130 KB, each a payload of small members: the launcher makes the first 1,000
        # assignments, skips the rest, and the program starts with every argument.
        size = 2000 if BUILD.wine else 130000  # the Windows command line holds 32,767 characters
        args = []
        for k in range(14):
            # Built member by member: one encoded member is the same length as every other.
            members, length = [], len(url("{}"))
            while True:
                member = url('"m%05d":"V%02d_%05d=1",' % (len(members), k, len(members)))[len(url("")):]
                if length + len(member) > size:
                    break
                members.append(member)
                length += len(member)
            args.append(url("{") + "".join(members)[:-3] + urllib.parse.quote("}", safe=""))
        # Members sort by name, so assignment number i is member i % n of payload i // n.
        n = args[0].count("V00_")
        last = "V%02d_%05d" % divmod(min(999, 14 * n - 1), n)
        first_skipped = "V%02d_%05d" % divmod(1000, n)
        self.m.env["KALDO_ECHO_VARS"] = "V00_00000,%s,%s" % (last, first_skipped)
        got = self.launch(args)
        self.assertEqual(got.env.get("V00_00000"), "1")
        self.assertEqual(got.env.get(last), "1")
        self.assertNotIn(first_skipped, got.env)

    def test_lookalike_quote_reaches_the_program_as_an_ansi_reader_sees_it(self):
        if not BUILD.wine:
            self.skipTest("the wide command line exists on Windows only")
        result, got = self.m.launch(self.stub, ["a\uff02 b", "/SET", "A=\uff02x"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(got.env.get("A"), "\uff02x")
        # A program that reads the ANSI form of its command line would find a real quote in each of these
        # arguments, which no quoting can keep whole there; so they go as such a program sees them.
        self.assertEqual(got.args, ["a", "b", "/SET", "A=x"])

    # --- names that pose as others, and what a link tells the next launcher -------------------------

    LOOKALIKES = {"a": "\uff2a\uff21\uff36\uff21_TOOL_OPTIONS=planted", "b": "\uff2f\uff30\uff25\uff2e\uff33\uff33\uff2c_CONF=planted",
                  "c": "\uff30\uff21\uff34\uff28=planted", "d": "CLIENT=7"}

    def test_lookalike_names_reach_no_program(self):
        # Fullwidth letters: under Windows a program that reads its environment in the ANSI code page sees
        # the best-fit form of such a name, JAVA_TOOL_OPTIONS. The probe reads it that way; natively the
        # echo target shows every variable. Even a configuration that lets links set every name lets none
        # of these through.
        m = self.m
        if BUILD.wine:
            self.app = m.install_app("suite/run", "real", program=BUILD.narrow_env_probe)
        for extra in ("", "[URL]\nVariables=*\n"):
            with self.subTest(extra=extra):
                self.central(extra)
                result, got = m.launch(self.stub, [url(json.dumps(self.LOOKALIKES))],
                                       env={"KALDO_ECHO_VARS": "*" if not BUILD.wine else
                                            "JAVA_TOOL_OPTIONS,OPENSSL_CONF,PATH,CLIENT"})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(got, "nothing started")
                seen = [line.split(": ", 1)[1] for line in got.text.splitlines()
                        if line.split(": ", 1)[0] in ("ansi", "getenv", "env")]
                self.assertIn("CLIENT=7", seen, "the probe sees what a link sets")
                self.assertEqual([v for v in seen if v.endswith("=planted")], [])
        r = m.stubctl("prepass", url(json.dumps(self.LOOKALIKES)))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode("utf-8", "replace").splitlines()
        self.assertEqual(len(lines), 4)
        self.assertEqual(lines[3], "CLIENT=7")  # in member order
        for line in lines[:3]:
            self.assertTrue(line.startswith("skipped ") and line.endswith(" (name not printable ASCII)"), line)

    def chain(self, central_text):
        """Marrowgate starts Inner, a second launcher in the run folder, which starts the program real;
        both read the central configuration that central_text (given the [Stub] lines) becomes."""
        m = self.m
        inner = m.install_stub("Inner", m.root / "suite" / "run", hooks=True)
        return central_text("[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n%s=%s\n" % (
            m.path(m.root / "suite"), m.name("Marrowgate"), inner.name, inner.name, self.app.name))

    def test_link_cannot_point_the_next_launcher_at_another_configuration(self):
        # The machine data folder that the link names holds a configuration that sends Inner to another
        # program. Inner reads where it finds its configuration from the environment it started with, which
        # is what the first launcher hands it.
        m = self.m
        evil = m.install_app("evil/run", "real")
        bogus = m.root / "bogus"
        evil_central = m.write("evil/central.ini", "[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n" % (
            m.path(m.root / "evil"), m.name("Inner"), evil.name))
        m.write(bogus / "KALDO" / "KALDO.ini", "[INIT]\nKALDO.ini=%s\n" % m.path(evil_central))
        central = m.root / "cfg" / "central.ini"
        self.chain(lambda text: m.write(central, text))
        self.assertTrue(central.exists())
        result, got = m.launch(self.stub, [url(json.dumps({"a": "ProgramData=" + m.path(bogus), "b": "CLIENT=7"}))])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual(got.env.get("CLIENT"), "7")
        self.assertEqual(got.cwd, m.path(self.app.parent), "the next launcher read the configuration the link named")

    def test_link_cannot_set_the_launchers_own_names(self):
        # KALDO_TEST_FETCH_DEADLINE_MS=1 (the test builds read it) would make Inner give up its configuration,
        # which the server sends after half a second; whatever [URL] Variables says, a link cannot set it.
        m = self.m
        srv = HttpServer()
        self.addCleanup(srv.close)
        srv.delay = 0.5
        m.local_config("[INIT]\nKALDO.ini=%s\n" % srv.url("/central.ini"))
        payload = url(json.dumps({"a": "KALDO_TEST_FETCH_DEADLINE_MS=1", "b": "CLIENT=7"}))
        stub = m.install_stub("Marrowgate", hooks=True)
        for extra in ("", "[URL]\nVariables=*\n"):
            with self.subTest(extra=extra):
                self.chain(lambda text: srv.routes.__setitem__("/central.ini", (200, text + extra, False)))
                result, got = m.launch(stub, [payload], env={"KALDO_ECHO_VARS": "KALDO_TEST_FETCH_DEADLINE_MS,CLIENT"})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIsNotNone(got, "nothing started")
                self.assertEqual(got.env.get("CLIENT"), "7")
                self.assertNotIn("KALDO_TEST_FETCH_DEADLINE_MS", got.env)
                self.assertEqual(got.cwd, m.path(self.app.parent))

    def test_link_escapes_arrive_as_characters_and_a_nul_is_skipped(self):
        # json.dumps writes every character beyond ASCII as a \u escape, the pair of surrogates included.
        payload = url(json.dumps({"a": "A=\u4e2d\u6587\U0001F600", "b": "N=x\u0000y", "c": "C=1"}))
        self.assertIn("%5Cud83d%5Cude00", payload)
        got = self.launch([payload])
        self.assertEqual(got.env.get("A"), "\u4e2d\u6587\U0001F600")
        self.assertEqual(got.env.get("C"), "1")
        self.assertNotIn("N", got.env)
        r = self.m.stubctl("prepass", payload)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode("utf-8", "replace").splitlines()[1:],
                         ["skipped N (value holds a NUL character)", "C=1"])

    def test_stubctl_prepass(self):
        payload = url('{"b":"PATH=x","a":"B=2","c":"BASH_ENV=y","d":"=z"}')
        # DEL rather than a line end: the Windows run-time splits its arguments at line ends.
        r = self.m.stubctl("prepass", "/SET", "A=1", payload, "/SET", "LINE=a\x7fb")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "A=1", "B=2", "skipped PATH (system folders and search paths)",
            "skipped BASH_ENV (shells and command helpers)", "skipped  (empty name or control character)",
            "LINE=a\\x7Fb"])
        # With the configuration's list instead of the built-in one.
        ini = self.m.write("list.ini", "[URL]\nVariables=PATH;B\n")
        r = self.m.stubctl("prepass", "--ini", self.m.path(ini), payload)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "B=2", "PATH=x", "skipped BASH_ENV (not in [URL] Variables)",
            "skipped  (empty name or control character)"])
        self.assertEqual(self.m.stubctl("prepass").returncode, 2)

    def test_stubctl_prepass_writes_floats_as_the_launcher_does(self):
        # A float member is handed over as people write it, with the user's decimal separator.
        m = self.m
        m.env["KALDO_ECHO_VARS"] = "*"  # the variable's name holds the separator itself
        url = "/URL=x///" + urllib.parse.quote('{"a":"A=1","f":1.5}', safe="")
        for separator in (".", ","):
            with self.subTest(separator=separator):
                self.user_decimal_separator(separator)
                name = "1%s5" % separator
                got = self.launch([url])
                self.assertEqual(got.env.get(name), "", got.text)
                r = m.stubctl("prepass", url)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().split(), ["A=1", name + "="])

    def user_decimal_separator(self, separator):
        """The user's regional settings with this decimal separator: under Wine the prefix's registry value
        (put back afterwards); natively a locale of the test's own, compiled into its folder."""
        m = self.m
        if BUILD.wine:
            key = "HKCU\\Control Panel\\International"
            before = m.run("reg", ["query", key, "/v", "sDecimal"])
            old = None
            for line in before.stdout.decode("utf-8", "replace").splitlines():
                parts = line.split(None, 2)
                if len(parts) == 3 and parts[0] == "sDecimal":
                    old = parts[2]
            if not self._restore_registered:
                self._restore_registered = True
                if old is None:
                    m.cleanups.append(lambda: m.run("reg", ["delete", key, "/v", "sDecimal", "/f"]))
                else:
                    m.cleanups.append(lambda: m.run("reg", ["add", key, "/v", "sDecimal", "/d", old, "/f"]))
            m.assertOk(m.run("reg", ["add", key, "/v", "sDecimal", "/d", separator, "/f"]))
            return
        folder = m.root / "locale"
        name = "sep%d" % ord(separator)
        source = m.write(folder / (name + ".def"),
                         'LC_NUMERIC\ndecimal_point "%s"\nthousands_sep ""\ngrouping -1\nEND LC_NUMERIC\n' % separator)
        # Only the numeric category is defined, so localedef warns about the others (exit status 1) and
        # writes the locale all the same.
        subprocess.run(["localedef", "-c", "-i", str(source), "-f", "ANSI_X3.4-1968", str(folder / name)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue((folder / name / "LC_NUMERIC").exists(), "localedef made no locale")
        m.env.update(LOCPATH=str(folder), LC_ALL=name)

    _restore_registered = False


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
