"""No test hook in the files a build installs.

Installs the build folder given on the command line into a scratch folder, as the release does, and reads
every installed file for the names of the test hooks (KALDO_TEST_...), as bytes and as UTF-16 text. A hook
left in a shipped program is a switch that anyone who can set a variable for the program (a web link, a
parent process) can throw. The test-hook variants that the build makes for the end-to-end suites must
show the name: otherwise the search itself finds nothing anywhere.
"""

import subprocess
import sys
import tempfile
from pathlib import Path

NEEDLE = "KALDO_TEST_"
FORMS = (NEEDLE.encode("ascii"), NEEDLE.encode("utf-16-le"))


def hits(path):
    data = path.read_bytes()
    return [f for f in FORMS if f in data]


def main():
    build = Path(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="kaldo-shipped-") as dest:
        subprocess.run(["cmake", "--install", str(build), "--prefix", dest], check=True,
                       stdout=subprocess.DEVNULL)
        files = [p for p in Path(dest).rglob("*") if p.is_file()]
        if not files:
            failures.append("the install put no file in place")
        for p in files:
            if hits(p):
                failures.append("%s holds %s" % (p.relative_to(dest), NEEDLE))
        print("%d installed files read" % len(files))
    hooked = [p for p in (build / "test-hooks").glob("*") if p.is_file()]
    if not hooked or not all(hits(p) for p in hooked):
        failures.append("the search does not find the hook in the test-hook programs %s" % hooked)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
