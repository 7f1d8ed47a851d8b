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

WINE_LOADER = "/usr/lib/wine/wine64"


class Build:
    def __init__(self, kind, bindir, echo, repo):
        self.kind = kind  # "native" or "win64"
        self.bindir = Path(bindir).resolve()
        self.echo = Path(echo).resolve()
        self.repo = Path(repo).resolve()
        self.exe = ".exe" if kind == "win64" else ""
        self.prefix = self.repo / "build" / "wineprefix"

    @property
    def wine(self):
        return self.kind == "win64"


class Machine:
    def __init__(self, build):
        self.build = build
        self.root = Path(tempfile.mkdtemp(prefix="kaldo-e2e-"))
        self.desktop = self.root / "desktop"
        self.desktop.mkdir()
        self.env = {k: v for k, v in os.environ.items()
                    if k in ("PATH", "HOME", "LANG", "USER", "TMPDIR", "DISPLAY")}
        self.env["KALDO_ECHO_VARS"] = "KALDO_STUB_DEPTH"
        if build.wine:
            self.env.update(WINEPREFIX=str(build.prefix), WINEDEBUG="-all",
                            WINEDLLOVERRIDES="mscoree,mshtml=")
            self.data = build.prefix / "drive_c" / "ProgramData"
            self._kaldo_existed = (self.data / "KALDO").exists()
        else:
            self.data = self.root / "ProgramData"
            self.env["ProgramData"] = str(self.data)
            self.env["XDG_CONFIG_HOME"] = str(self.root / "xdg")
        (self.data / "KALDO").mkdir(parents=True, exist_ok=True)

    def close(self):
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

    def install_stub(self, base="Marrowgate", folder=None):
        folder = Path(folder) if folder else self.desktop
        folder.mkdir(parents=True, exist_ok=True)
        dst = folder / self.name(base)
        shutil.copy2(self.build.bindir / ("Marrowgate" + self.build.exe), dst)
        return dst

    def install_app(self, folder, base):
        folder = self.root / folder
        folder.mkdir(parents=True, exist_ok=True)
        dst = folder / self.name(base)
        shutil.copy2(self.build.echo, dst)
        return dst

    # --- running ---------------------------------------------------------------------------------
    def command(self, program, args):
        program = str(program)
        return [WINE_LOADER, program, *args] if self.build.wine else [program, *args]

    def run(self, program, args=(), env=None, cwd=None, timeout=60):
        e = dict(self.env)
        e.update(env or {})
        return subprocess.run(self.command(program, list(args)), env=e, cwd=cwd or self.desktop,
                              capture_output=True, timeout=timeout)

    def launch(self, stub, args=(), env=None, cwd=None):
        """Starts the stub and waits for the started program's report (None when nothing started)."""
        report = self.root / ("report-%d.txt" % time.monotonic_ns())
        e = dict(env or {})
        e["KALDO_ECHO_OUT"] = self.path(report)
        result = self.run(stub, args, env=e, cwd=cwd)
        received = None
        if result.returncode == 0:
            for _ in range(400):
                if report.exists():
                    received = Report(report.read_text(errors="replace"))
                    break
                time.sleep(0.025)
        return result, received

    def stubctl(self, *args, env=None):
        return self.run(self.build.bindir / ("stubctl" + self.build.exe), args, env=env)


class Report:
    """What the echo target wrote down."""

    def __init__(self, text):
        self.text = text
        self.cwd = None
        self.cmdline = None
        self.args = []
        self.env = {}
        for line in text.splitlines():
            key, _, value = line.partition(": ")
            if key == "cwd":
                self.cwd = value
            elif key == "cmdline":
                self.cmdline = value
            elif key == "arg":
                self.args.append(value)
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
