"""End-to-end: a launcher installed under an application's name starts the configured program."""

import sys
import unittest

from harness import Machine, parse_json, parse_plan

BUILD = None


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.m = Machine(BUILD)
        self.addCleanup(self.m.close)

    def central(self, text):
        """A central configuration as a local file, named by the local KALDO.ini."""
        central = self.m.write("cfg/central.ini", text)
        self.m.local_config("[INIT]\nKALDO.ini=%s\n" % self.m.path(central))
        return central

    def test_starts_mapped_program_in_its_folder_with_arguments(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/apps", "mg-real")
        self.central("[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\nPath.%s={ini:,INIT,WorkPath}\\apps\n"
                     % (m.path(m.root / "suite"), m.name("Marrowgate"), app.name, app.name))
        args = ["plain", "with blank", "tab\there", "last"]
        result, got = m.launch(stub, args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got, "the configured program did not start")
        # A tab is quoted like a blank, so a Windows program's run-time keeps the argument whole.
        self.assertEqual(got.args, args)
        self.assertEqual(got.cwd, m.path(app.parent))
        self.assertEqual(got.env.get("stub." + app.name), m.path(stub))
        self.assertEqual(got.env.get("KALDO_STUB_DEPTH"), "1")
        if BUILD.wine:
            self.assertEqual(got.cmdline, '"%s" plain "with blank" "tab\there" last ' % m.path(app))

    def test_two_names_of_one_program_map_separately(self):
        m = self.m
        fennick = m.install_stub("Fennick")
        app = m.install_app("suite/run", "fen-real")
        self.central("[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n" % (m.path(m.root / "suite"), m.name("Fennick"), app.name))
        result, got = m.launch(fennick)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got)
        self.assertEqual(got.args, [])
        self.assertEqual(got.env.get("stub." + app.name), m.path(fennick))

    def test_unmapped_name_starts_the_program_of_the_same_name_in_the_work_folder(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "Marrowgate")
        self.central("[INIT]\nWorkPath=%s\n" % m.path(m.root / "suite"))
        result, got = m.launch(stub, ["x"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(got)
        self.assertEqual(got.env.get("stub." + app.name), m.path(stub))

    def test_missing_program_is_reported_with_the_start_error_text(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        (m.root / "empty" / "run").mkdir(parents=True)
        self.central("[INIT]\nWorkPath=%s\n" % m.path(m.root / "empty"))
        result, got = m.launch(stub)
        self.assertEqual(result.returncode, 1)
        self.assertIsNone(got)
        self.assertIn(b"The specified file was not found.", result.stderr)
        # A folder that does not exist cannot be the program's current folder.
        self.central("[INIT]\nWorkPath=%s\n" % m.path(m.root / "nowhere"))
        result, got = m.launch(stub)
        self.assertEqual(result.returncode, 1)
        if not BUILD.wine:  # Wine words the system's text for 267 its own way
            self.assertIn(b"The directory name is invalid.", result.stderr)

    def test_never_starts_itself(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        # The folder of the stub written another way: the fallback name is the stub's own file.
        folder = m.path(m.desktop) + ("\\.\\" if BUILD.wine else "/./")
        self.central("[Stub]\nPath=%s\n" % folder)
        result, got = m.launch(stub)
        self.assertEqual(result.returncode, 1)
        self.assertIsNone(got)
        self.assertIn(b"The configured program is this launcher itself.", result.stderr)

    def test_launchers_starting_each_other_stop(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "Marrowgate")
        self.central("[INIT]\nWorkPath=%s\n" % m.path(m.root / "suite"))
        result, got = m.launch(stub, env={"KALDO_STUB_DEPTH": "7"})
        self.assertEqual(result.returncode, 1)
        self.assertIsNone(got)
        self.assertIn(b"leads back to a launcher", result.stderr)
        result, got = m.launch(stub, env={"KALDO_STUB_DEPTH": "6"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(got.env.get("KALDO_STUB_DEPTH"), "7")

    def test_stubctl_resolve_shows_the_plan(self):
        m = self.m
        stub = m.install_stub("Marrowgate")
        app = m.install_app("suite/run", "real")
        central = self.central("[INIT]\nWorkPath=%s\n[Stub]\n%s=%s\n" % (m.path(m.root / "suite"), m.name("Marrowgate"), app.name))
        stub_path = m.path(stub)
        result = m.stubctl("resolve", stub_path, "a", "b c")
        self.assertEqual(result.returncode, 0, result.stderr)
        plan = parse_plan(result.stdout)
        self.assertEqual(plan["local config"], m.data_path + "\\KALDO\\KALDO.ini")
        self.assertEqual(plan["server base"], "http://localhost:25768/")
        self.assertEqual(plan["config source"], m.path(central))
        self.assertEqual(plan["target folder"], m.path(m.root / "suite") + "\\run")
        self.assertEqual(plan["target name"], app.name)
        self.assertEqual(plan["arguments"], 'a "b c" ')
        self.assertEqual(plan["variable"], "stub.%s=%s" % (app.name, stub_path))
        result = m.stubctl("resolve", "--json", stub_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        plan = parse_json(result.stdout)
        self.assertEqual(plan["target_name"], app.name)
        self.assertEqual(plan["variable_value"], stub_path)
        self.assertEqual(m.stubctl("resolve").returncode, 2)

    def test_stubctl_read_and_expand(self):
        m = self.m
        ini = m.write("other.ini", "[S]\nK=v-{ini:,S,J}\nJ=j\n")
        result = m.stubctl("read", "--ini", m.path(ini), "S", "K")
        self.assertEqual((result.returncode, result.stdout.strip()), (0, b"v-j"))
        result = m.stubctl("read", "S", "Missing", "{<}x{>}")
        self.assertEqual((result.returncode, result.stdout.strip()), (0, b"{x}"))
        result = m.stubctl("expand", "--ini", m.path(ini), "{ini:,,Extension}/{ini:,S,J}")
        self.assertEqual((result.returncode, result.stdout.strip()), (0, b".ini/j"))


if __name__ == "__main__":
    import harness
    harness.main(sys.modules[__name__])
