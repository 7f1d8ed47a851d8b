"""End-to-end, Windows build: the error box of a failed launch as a user sees it, on a real (virtual)
display; and USER32, which the box needs, is loaded only when the box is shown, from the system folder.

Without a display Wine's message box returns at once, which the other suites rely on; here Xvfb gives the
box a screen, xdotool finds it by its title and presses Enter, and ImageMagick's import takes a picture of
it into build/<build>/e2e-output/. Wine uses the display that its first process of a prefix found, so
the box gets a prefix of its own (build/wineprefix-display), made on first use."""

import copy
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from harness import Machine

BUILD = None
TOOLS = ["Xvfb", "xdotool", "import"]


class Display:
    """A virtual X display of its own, on the first free number."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def tool(self, *args):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                              text=True, timeout=30)

    def windows(self, title):
        """The visible windows whose name is exactly title."""
        r = self.tool("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
        return r.stdout.split()

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def wineserver(build, *args):
    subprocess.run(["/usr/lib/wine/wineserver", *args], env=dict(os.environ, WINEPREFIX=str(build.prefix)),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


class ErrorBoxTest(unittest.TestCase):
    def install(self, build):
        """A launcher whose configured program folder holds no program: every launch fails."""
        m = self.m = Machine(build)
        self.addCleanup(m.close)
        self.stub = m.install_stub("Marrowgate")
        (m.root / "empty" / "run").mkdir(parents=True)
        central = m.write("cfg/central.ini", "[INIT]\nWorkPath=%s\n" % m.path(m.root / "empty"))
        m.local_config("[INIT]\nKALDO.ini=%s\n" % m.path(central))

    def test_failed_launch_shows_one_box_that_enter_closes(self):
        missing = [t for t in TOOLS if not shutil.which(t)]
        if missing:
            self.fail("missing %s (scripts/setup installs them)" % ", ".join(missing))
        display = Display()
        self.addCleanup(display.close)
        build = copy.copy(BUILD)
        build.prefix = BUILD.repo / "build" / "wineprefix-display"
        # Only this suite uses that prefix: whatever of it still runs belongs to an earlier display.
        wineserver(build, "-k")
        self.addCleanup(wineserver, build, "-k")
        on_display = {"DISPLAY": display.name, "KALDO_WINE_KEEP_DISPLAY": "1"}
        # The first program makes the prefix when there is none yet, and starts Wine's session on the
        # display. Windows are drawn by Wine itself, caption included, as on a desktop (there is no window
        # manager).
        r = subprocess.run([str(BUILD.repo / "scripts" / "wine-run"), "reg", "add",
                            "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"],
                           env=dict(os.environ, WINEPREFIX=str(build.prefix), **on_display),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.install(build)
        env = dict(self.m.env, WINEDEBUG="-all", **on_display)
        with open(os.devnull, "wb") as null:
            proc = subprocess.Popen(self.m.command(self.stub, []), env=env, cwd=self.m.desktop,
                                    stdout=null, stderr=null)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())

        boxes = []
        deadline = time.monotonic() + 60
        while not boxes and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.2)
            boxes = display.windows("Marrowgate")
        self.assertEqual(len(boxes), 1, "one window titled with the application's name")
        time.sleep(0.5)  # drawn
        self.assertIsNone(proc.poll(), "the launcher waits while its box is open")

        out = BUILD.bindir / "e2e-output"
        out.mkdir(exist_ok=True)
        shot = out / "errorbox-Marrowgate.png"
        r = display.tool("import", "-window", boxes[0], str(shot))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(shot.stat().st_size, 0)
        print("\nscreenshot of the error box: %s" % shot, file=sys.stderr)

        display.tool("xdotool", "windowfocus", "--sync", boxes[0])
        display.tool("xdotool", "key", "Return")
        self.assertEqual(proc.wait(timeout=30), 1)
        self.assertEqual(display.windows("Marrowgate"), [])

    def loaded_dlls(self, result):
        """The DLLs that the launcher's own process loaded, by path as Wine names them."""
        lines = result.stderr.decode("utf-8", "replace").splitlines()
        own = [l.split(":", 1)[0] for l in lines if re.search(r'Loaded L".*\\\\Marrowgate\.exe"', l)]
        self.assertTrue(own, "no loader trace of the launcher")
        return [m.group(1).replace("\\\\", "\\").lower() for l in lines if l.startswith(own[0] + ":")
                for m in [re.search(r'Loaded L"([^"]*)"', l)] if m]

    def test_user32_is_loaded_for_the_box_alone(self):
        self.install(BUILD)
        m = self.m
        trace = {"WINEDEBUG": "-all,+loaddll"}
        # No display here: the box returns at once, so nothing waits.
        result, _ = m.launch(self.stub, env=trace)
        self.assertEqual(result.returncode, 1)
        self.assertIn("c:\\windows\\system32\\user32.dll", self.loaded_dlls(result))

        m.install_app("empty/run", "Marrowgate")
        result, got = m.launch(self.stub, env=trace)
        self.assertEqual(result.returncode, 0)
        self.assertIsNotNone(got, "nothing started")
        self.assertEqual([d for d in self.loaded_dlls(result) if d.endswith("\\user32.dll")], [])


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
