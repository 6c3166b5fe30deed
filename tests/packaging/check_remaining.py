#!/usr/bin/env python3
"""check_remaining.py PREFIX: runs the ctypes example z4736_remaining.py
against the libz4736 installed in PREFIX; the remaining count it prints must
fall from below the count of 5 to 0, one step at a time, seen on the way."""
import pathlib
import subprocess
import sys

prefix = pathlib.Path(sys.argv[1])
library = next(prefix.rglob("libz4736.so.1"))
example = pathlib.Path(__file__).with_name("z4736_remaining.py")
run = subprocess.run([sys.executable, str(example), str(library)], capture_output=True, text=True,
                     timeout=30)
print(run.stdout, end="")
if run.returncode != 0:
    sys.exit(f"the example failed ({run.returncode}): {run.stderr}")
counts = [int(line.split()[1]) for line in run.stdout.splitlines() if line.startswith("remaining ")]
# The first frame goes at once, 100 ms apart after that: polled every 10 ms,
# every count from the first one read down to 0 shows, each one less.
if not counts or counts[-1] != 0 or counts[0] > 5 or len(counts) < 4:
    sys.exit(f"remaining counts {counts}: expected to fall to 0, most of the way seen")
if any(later != earlier - 1 for earlier, later in zip(counts, counts[1:])):
    sys.exit(f"remaining counts {counts}: expected one less each time")
