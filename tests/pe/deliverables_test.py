"""The installed Windows executables as an administrator receives them, read from the files in dist/.

    python3 deliverables_test.py --dist DIST --version 1.0.0 [unittest options]

Checks each of dist/win32 and dist/win64: the manifest and version resource, what the loader maps before
main, and that nothing but the program itself was shipped (no debug sections, no symbol table, the size
of the 32-bit launcher).
"""

import argparse
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pe_file  # noqa: E402

DIST = None
VERSION = None

BUILDS = {"win32": pe_file.MACHINE_I386, "win64": pe_file.MACHINE_AMD64}
# Program base name -> (subsystem, what the version resource describes).
PROGRAMS = {
    "Marrowgate": (pe_file.SUBSYSTEM_GUI, "KALDO launcher stub"),
    "Fennick": (pe_file.SUBSYSTEM_GUI, "KALDO launcher stub"),
    "stubctl": (pe_file.SUBSYSTEM_CONSOLE, "KALDO launcher stub: configuration diagnostics"),
}
PRODUCT = "KALDO launcher stub"

# What may be mapped before main: the system's own libraries that Windows maps into every process from
# the system folder, whatever lies beside the program. The C runtime is the system's msvcrt.dll.
START_IMPORTS = {"kernel32.dll", "advapi32.dll", "msvcrt.dll"}
# Loaded only when needed: the error box and the HTTP client.
LATER_IMPORTS = {"user32.dll", "winhttp.dll"}

# Windows 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"

LAUNCHER_SIZE_LIMIT = 512 * 1024


def executables():
    """(build, program, path) for every Windows executable in dist/; an absent build is skipped."""
    for build in BUILDS:
        folder = DIST / build
        if not folder.is_dir():
            continue
        for program in PROGRAMS:
            yield build, program, folder / (program + ".exe")


def local(tag):
    return tag.rsplit("}", 1)[-1]


class DeliverableTest(unittest.TestCase):
    def each(self):
        """Every installed executable, read."""
        found = list(executables())
        self.assertTrue(found, "no Windows build installed under %s" % DIST)
        missing = [str(path) for _, _, path in found if not path.is_file()]
        self.assertFalse(missing, "not installed")
        return [(build, program, pe_file.PeFile(path)) for build, program, path in found]

    def resource(self, pe, type_):
        found = [r for r in pe.resources() if r.type == type_]
        self.assertEqual(len(found), 1, "%s: resources of type %d: %s" % (
            pe.path, type_, [(r.name, r.lang) for r in found]))
        return found[0]

    def test_machine_and_subsystem(self):
        for build, program, pe in self.each():
            with self.subTest(build=build, program=program):
                self.assertEqual(pe.machine, BUILDS[build])
                self.assertEqual(pe.subsystem, PROGRAMS[program][0])

    def test_manifest(self):
        for build, program, pe in self.each():
            with self.subTest(build=build, program=program):
                manifest = self.resource(pe, pe_file.RT_MANIFEST)
                # ID 1 is the manifest that Windows applies when the program is started.
                self.assertEqual(manifest.name, 1)
                root = ET.fromstring(manifest.data)
                self.assertEqual(root.tag, "{%s}assembly" % ASM_V1)
                levels = root.findall(".//{%s}requestedExecutionLevel" % ASM_V3)
                self.assertEqual([(e.get("level"), e.get("uiAccess")) for e in levels],
                                 [("asInvoker", "false")])
                supported = {e.get("Id").lower() for e in root.iter("{%s}supportedOS" % COMPAT)}
                self.assertEqual(supported, SUPPORTED_OS)
                # The configuration is read in the system's ANSI code page; nothing may switch it to UTF-8.
                names = {local(e.tag) for e in root.iter()}
                self.assertNotIn("activeCodePage", names)

    def test_version_resource(self):
        want = tuple(int(n) for n in VERSION.split(".")) + (0,) * (4 - len(VERSION.split(".")))
        for build, program, pe in self.each():
            with self.subTest(build=build, program=program):
                info = pe_file.VersionInfo(self.resource(pe, pe_file.RT_VERSION).data)
                self.assertEqual(info.file_version, want)
                self.assertEqual(info.product_version, want)
                self.assertEqual(info.file_type, 1)  # an application
                self.assertEqual(list(info.strings), ["040904B0"])
                strings = info.strings["040904B0"]
                self.assertEqual(strings.get("OriginalFilename"), program + ".exe")
                self.assertEqual(strings.get("FileDescription"), PROGRAMS[program][1])
                self.assertEqual(strings.get("ProductName"), PRODUCT)
                self.assertEqual(strings.get("FileVersion"), VERSION)
                self.assertEqual(strings.get("ProductVersion"), VERSION)
                # Explorer shows the table that the translation list names.
                self.assertEqual(info.translations, [(0x409, 1200)])

    def test_imports_at_start(self):
        for build, program, pe in self.each():
            with self.subTest(build=build, program=program):
                imports = [n.lower() for n in pe.imports()]
                self.assertLessEqual(set(imports), START_IMPORTS, "mapped before main: %s" % imports)
                # Delay-loaded libraries are mapped on their first call; they too are only system libraries.
                delayed = {n.lower() for n in pe.delay_imports()}
                self.assertLessEqual(delayed, LATER_IMPORTS)

    def test_shipped_without_debug_information(self):
        for build, program, pe in self.each():
            with self.subTest(build=build, program=program):
                names = [s.name for s in pe.sections]
                # Long section names ("/4") are how debug sections appear in an unstripped image.
                self.assertFalse([n for n in names if n.startswith((".debug", "/", ".zdebug"))], names)
                self.assertEqual((pe.symbol_table, pe.symbol_count), (0, 0))

    def test_launcher_size(self):
        for program in ("Marrowgate", "Fennick"):
            path = DIST / "win32" / (program + ".exe")
            if not path.parent.is_dir():
                self.skipTest("dist/win32 is not installed")
            with self.subTest(program=program):
                self.assertLessEqual(path.stat().st_size, LAUNCHER_SIZE_LIMIT)


def main():
    global DIST, VERSION
    ap = argparse.ArgumentParser()
    ap.add_argument("--dist", required=True)
    ap.add_argument("--version", required=True)
    opts, rest = ap.parse_known_args()
    DIST = Path(opts.dist).resolve()
    VERSION = opts.version
    if not any((DIST / b).is_dir() for b in BUILDS):
        print("no Windows build installed under %s (scripts/build win32 win64)" % DIST)
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
