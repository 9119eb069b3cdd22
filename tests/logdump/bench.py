"""DRENNO's host benchmark, against a floor written in C (floor.c, built here):

1. time: logs of 100,000, 400,000, 1,000,000 and 4,000,000 records (record
   length 199), standard output to /dev/null and to a file; DRENNO and the
   floor take turns, and the median of the rounds' ratios is the figure of
   each size. Goal: DRENNO at most 1.10 times the floor at every size, both
   ways, so that the growth is the floor's. Their LOG.ASC and standard
   output must be the same bytes.
2. memory: DRENNO's peak RSS for a log of 32,767 and one of 10,000,000
   records. Goal: the same and under 4 MB.

  bench.py BUILD_DIR   (DRENNO is BUILD_DIR/bin/drenno)
Each goal is one line "<measure>: <value> (goal ...) MET" or "... MISSED";
the exit status is 1 when one is missed.
"""
import filecmp
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
drenno = os.path.join(build, "bin", "drenno")
here = os.path.dirname(os.path.abspath(__file__))
LENGTH = 199
FIELDS = [(b"STAMP", 14), (b"USER", 8), (b"ACTION", 176)]  # with the flag byte: 199
# The sizes, and the rounds of each: fewer for the largest, whose runs are long.
SIZES = [(100000, 11), (400000, 11), (1000000, 7), (4000000, 5)]


def makelog(path, count):
    """A table of count records; the records repeat every 10,000, which
    changes nothing for the programs and keeps making a large one quick."""
    header = struct.pack("<B3sIHH20x", 3, b"\x59\x0b\x01", count, 33 + 32 * len(FIELDS), LENGTH)
    desc = b"".join(struct.pack("<11sc4xBB14x", n, b"C", w, 0) for n, w in FIELDS)
    block = []
    for i in range(min(count, 10000)):
        text = b"1989%010d%-8s" % (i, b"USER%d" % (i % 97)) + b"action %d on file %d" % (i % 13, i)
        block.append(b" " + text.ljust(LENGTH - 1))
    block = b"".join(block)
    with open(path, "wb") as f:
        f.write(header + desc + b"\r")
        left = count
        while left:
            k = min(left, 10000)
            f.write(block[:k * LENGTH])
            left -= k
        f.write(b"\x1a")


def runonce(argv, cwd, stdout):
    """Wall time of one run and its peak RSS in KB (from /usr/bin/time)."""
    report = os.path.join(cwd, "..", "rusage.txt")
    with open(stdout, "wb") as out:
        t0 = time.perf_counter()
        rc = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd=cwd,
                             stdout=out)
        t = time.perf_counter() - t0
    if rc != 0:
        sys.exit("%s failed with %d" % (argv[0], rc))
    return t, int(open(report).read().split()[-1])


sys.path.insert(0, os.path.join(here, "..", "support"))
from goals import goal  # noqa: E402


def main():
    # In memory, so that the disk's write-back does not blur the figures.
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="drennobench", dir=shm)
    ok = True
    try:
        floor = os.path.join(work, "floor")
        subprocess.check_call(["cc", "-O2", "-o", floor, os.path.join(here, "floor.c")])
        run = os.path.join(work, "run")
        os.mkdir(run)
        master = os.path.join(work, "master.dbf")
        log, asc = os.path.join(run, "LOG.DBF"), os.path.join(run, "LOG.ASC")
        for count, rounds in SIZES:
            makelog(master, count)
            for target in ("/dev/null", "file"):
                times = {"floor": [], "drenno": []}
                for r in range(rounds):
                    order = [("floor", floor), ("drenno", drenno)]
                    for name, program in order if r % 2 == 0 else order[::-1]:
                        shutil.copyfile(master, log)
                        out = (os.devnull if target == "/dev/null"
                               else os.path.join(work, name + ".out"))
                        t, _ = runonce([program], run, out)
                        times[name].append(t)
                        os.replace(asc, os.path.join(work, name + ".asc"))
                same = filecmp.cmp(os.path.join(work, "floor.asc"),
                                   os.path.join(work, "drenno.asc"), shallow=False)
                if target == "file":
                    same = same and filecmp.cmp(os.path.join(work, "floor.out"),
                                                os.path.join(work, "drenno.out"), shallow=False)
                if not same:
                    sys.exit("drenno and the floor wrote different bytes")
                # The two runs of a round follow one another, so the ratio of
                # each round is taken under one load of the machine.
                ratio = statistics.median(d / f for d, f in zip(times["drenno"], times["floor"]))
                ok &= goal("host DRENNO / floor, %d records, stdout to %s (median of %d rounds; "
                           "median times %.3f s / %.3f s)"
                           % (count, target, rounds, statistics.median(times["drenno"]),
                              statistics.median(times["floor"])),
                           "%.2f" % ratio, "<=", "1.10", ratio <= 1.10)
            for name in ("floor", "drenno"):
                for ext in (".asc", ".out"):
                    if os.path.exists(os.path.join(work, name + ext)):
                        os.unlink(os.path.join(work, name + ext))
        os.unlink(master)
        os.unlink(log)

        # With the address space laid out the same every run (setarch -R), a
        # run's peak is the same to the page; with it laid out at random, a
        # peak wanders by some tens of pages of mapped code.
        # DRENNO empties LOG.DBF by renames, so a link to the log serves.
        fixed = ["setarch", "-R"] if shutil.which("setarch") else []
        peaks = {}
        for count in (32767, 10000000):
            makelog(master, count)
            runs = []
            for _ in range(3):
                os.link(master, log)
                runs.append(runonce(fixed + [drenno], run, os.devnull)[1])
                os.unlink(asc)
                os.unlink(log)
            peaks[count] = max(runs)
            os.unlink(master)
        small, large = peaks[32767], peaks[10000000]
        same = small == large if fixed else abs(small - large) <= 256
        ok &= goal("host DRENNO peak RSS, 32767 and 10000000 records (the most of 3 runs each%s)"
                   % ("" if fixed else ", address space at random"),
                   "%d KB and %d KB" % (small, large), "", "equal, < 4096 KB",
                   same and max(small, large) < 4096)
    finally:
        shutil.rmtree(work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
