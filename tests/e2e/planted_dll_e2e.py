"""End-to-end under wine64: DLLs planted beside the launcher and in its current folder are never loaded.

Whoever can write to the desktop folder where a launcher copy lies, or to the folder it is started from,
could put a DLL there named like one that the launcher loads; Windows would run it in the launcher's
process if the launcher let the ordinary search order find it. Each planted DLL here writes a marker file
when it is loaded. Wine prefers its built-in DLLs to files of the same name, so the run tells it to prefer
native files for every planted name: otherwise these tests could never fail.
"""

import os
import shutil
import sys
import unittest
from pathlib import Path

from harness import HttpServer, Machine, main

BUILD = None
PLANTED_DLL = None
PROBE = None

# Every DLL a launcher process loaded in a remote launch (the central configuration over http, and an
# https address read from it) and in a failing launch (the error box), as WINEDEBUG=+pid,+loaddll listed
# them, without those that are mapped before main as imports of KERNEL32, ADVAPI32 and msvcrt
# (kernelbase, ntdll, sechost and, in Wine, ucrtbase): Windows maps those from the system folder whatever
# lies beside the program, as known DLLs. zlib1 is Wine's own, loaded by its USER32.
PLANTED = [
    "bcrypt", "combase", "crypt32", "dnsapi", "gdi32", "imm32", "iphlpapi", "jsproxy", "kerberos",
    "msv1_0", "netapi32", "nsi", "ole32", "oleaut32", "rpcrt4", "schannel", "secur32", "user32",
    "uxtheme", "version", "win32u", "winhttp", "ws2_32", "zlib1",
]
CENTRAL = "[INIT]\nWorkPath={ini:%s,S,K|%s}\n[Stub]\n%s=%s\n"


class PlantedDllTest(unittest.TestCase):
    def setUp(self):
        if not BUILD.wine:
            self.skipTest("the planted-DLL search is a Windows matter")
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)
        self.markers = self.m.root / "markers"
        self.markers.mkdir()
        # The launch's current folder, apart from the launcher's own.
        self.here = self.m.root / "here"
        self.here.mkdir()
        self.env = {
            "KALDO_PLANTED_MARKERS": self.m.path(self.markers),
            "WINEDLLOVERRIDES": "mscoree,mshtml=;%s=n,b" % ",".join(PLANTED),
        }

    def plant(self, folder):
        for name in PLANTED:
            shutil.copyfile(PLANTED_DLL, Path(folder) / (name + ".dll"))

    def loaded(self):
        """What the planted DLLs reported: 'name.dll: dll path, loaded by program path' lines."""
        found = []
        for marker in sorted(self.markers.iterdir()):
            lines = marker.read_text(encoding="utf-8", errors="replace").splitlines() + ["", ""]
            found.append("%s: %s, loaded by %s" % (marker.name.split(".")[0], lines[0], lines[1]))
        return found

    def test_control_a_program_that_searches_its_own_folder_takes_every_planted_dll(self):
        folder = self.m.root / "probe"
        folder.mkdir()
        probe = folder / "planted_probe.exe"
        shutil.copyfile(PROBE, probe)
        self.plant(folder)
        result = self.m.run(probe, [n + ".dll" for n in PLANTED], env=self.env, cwd=folder)
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr)[-3000:])
        reported = {line.split(":")[0] for line in self.loaded()}
        self.assertEqual(reported, set(PLANTED), result.stdout.decode(errors="replace"))

    def test_remote_launch_loads_nothing_planted(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        self.plant(m.desktop)
        self.plant(self.here)
        app = m.install_app("suite/run", "served-app")
        config = HttpServer()
        self.addCleanup(config.close)
        # Nothing speaks TLS there: the https read fails after WinHTTP has loaded its TLS and crypto DLLs,
        # and the default of the macro names the work folder.
        no_tls = HttpServer()
        self.addCleanup(no_tls.close)
        https = no_tls.url("/x.ini").replace("http:", "https:")
        config.routes["/client/KALDO.ini"] = (
            200, CENTRAL % (https, m.path(m.root / "suite"), m.name("Marrowgate"), app.name), False)
        m.local_config("[INIT]\nKALDO.ini=%s\n" % config.url("/client/KALDO.ini"))
        result, got = m.launch(stub, ["a"], env=self.env, cwd=self.here)
        self.assertEqual(self.loaded(), [])
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertIsNotNone(got, "the served program did not start")
        self.assertEqual([r["path"] for r in config.requests], ["/client/KALDO.ini"])

    def test_failing_launch_loads_nothing_planted(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        self.plant(m.desktop)
        self.plant(self.here)
        (m.root / "empty" / "run").mkdir(parents=True)
        m.local_config("[INIT]\nKALDO.ini={ProgramData:KALDO\\central.ini}\n")
        m.write(m.data / "KALDO" / "central.ini", "[INIT]\nWorkPath=%s\n" % m.path(m.root / "empty"))
        result, got = m.launch(stub, ["a"], env=self.env, cwd=self.here)
        self.assertEqual(self.loaded(), [])
        # The error box was shown (Wine logs its text) and the launcher ended with status 1.
        self.assertEqual(result.returncode, 1, result.stderr[-3000:])
        self.assertIn(b"The specified file was not found.", result.stderr, result.stderr[-3000:])
        self.assertIsNone(got)


def take_option(name):
    """Removes --name VALUE from the command line and returns VALUE."""
    i = sys.argv.index(name)
    value = sys.argv[i + 1]
    del sys.argv[i:i + 2]
    return value


if __name__ == "__main__":
    PLANTED_DLL = Path(take_option("--planted-dll")).resolve()
    PROBE = Path(take_option("--probe")).resolve()
    main(sys.modules[__name__])
