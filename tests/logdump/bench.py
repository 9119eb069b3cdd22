# DRENNO's benchmark: a 32,767-record and a 2,000,000-record log (record
# length 199), stdout to /dev/null, against the floor program measured in
# the same run, and Debian's `dbview -b` on the same file. Prints the time
# ratios and the peak memory of each. Goals: DRENNO at most 1.3 times the
# floor's time, its peak memory the same for both sizes and under 4 MB.
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

bindir = sys.argv[1]
drenno = os.path.join(bindir, "drenno")
floor = os.path.join(bindir, "logdump_floor")
dbview = shutil.which("dbview")
LENGTH = 199
FIELDS = [(b"STAMP", 14), (b"USER", 8), (b"ACTION", 176)]  # with the flag byte: 199


def makelog(path, count):
    header = struct.pack("<B3sIHH20x", 3, b"\x59\x0b\x01", count, 33 + 32 * len(FIELDS), LENGTH)
    desc = b"".join(struct.pack("<11sc4xBB14x", n, b"C", w, 0) for n, w in FIELDS)
    with open(path, "wb") as f:
        f.write(header + desc + b"\r")
        chunk = []
        for i in range(count):
            text = b"1989%010d%-8s" % (i, b"USER%d" % (i % 97)) + b"action %d on file %d" % (i % 13, i)
            chunk.append(b" " + text.ljust(LENGTH - 1))
            if len(chunk) == 20000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk) + b"\x1a")


def runonce(argv, cwd):
    """Wall time of one run, and its peak RSS in KB (from /usr/bin/time,
    which starts the program from a small process of its own)."""
    report = os.path.join(cwd, "rusage.txt")
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        rc = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd=cwd,
                             stdout=null)
        t = time.perf_counter() - t0
    if rc != 0:
        sys.exit("%s failed with %d" % (argv[0], rc))
    return t, int(open(report).read().split()[-1])


# In memory where the machine has it, so that the disk's write-back does not
# blur the figures.
shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
work = tempfile.mkdtemp(prefix="drennobench", dir=shm)
peaks = {}
ok = True
try:
    for count in (32767, 2000000):
        master = os.path.join(work, "master.dbf")
        makelog(master, count)
        log = os.path.join(work, "LOG.DBF")
        asc = os.path.join(work, "LOG.ASC")

        def fresh():
            shutil.copyfile(master, log)
            if os.path.exists(asc):
                os.unlink(asc)

        # The programs take turns, so that a change in the machine's load
        # falls on all of them alike; each keeps its best time.
        programs = [("floor", [floor]), ("drenno", [drenno])]
        if dbview:
            programs.append(("dbview -b", [dbview, "-b", "LOG.DBF"]))
        best = {}
        peak = {}
        for _ in range(15 if count < 100000 else 5):
            for name, argv in programs:
                fresh()
                t, kb = runonce(argv, work)
                best[name] = min(best.get(name, t), t)
                peak[name] = max(peak.get(name, 0), kb)
                if name == "floor":
                    os.replace(asc, os.path.join(work, "floor.asc"))
                elif name == "drenno" and not filecmp.cmp(asc, os.path.join(work, "floor.asc"),
                                                          shallow=False):
                    sys.exit("drenno and the floor wrote different LOG.ASC files")
        tf, td, pd = best["floor"], best["drenno"], peak["drenno"]
        line = "%9d records: floor %.3f s (%d KB), drenno %.3f s (%d KB) = %.2fx floor" % (
            count, tf, peak["floor"], td, pd, td / tf)
        if dbview:
            line += ", dbview -b %.3f s = %.2fx floor" % (best["dbview -b"], best["dbview -b"] / tf)
        print(line)
        peaks[count] = pd
        ok = ok and td / tf <= 1.3
    # The same up to the odd page touched or not: it does not grow with the log.
    same = abs(peaks[32767] - peaks[2000000]) <= max(128, peaks[32767] // 25)
    print("drenno peak memory: %d KB and %d KB (%s, %s)" % (
        peaks[32767], peaks[2000000], "the same" if same else "NOT the same",
        "under 4 MB" if max(peaks.values()) < 4096 else "NOT under 4 MB"))
    print("goal %s: at most 1.3x the floor, the same peak memory under 4 MB" % (
        "met" if ok and same and max(peaks.values()) < 4096 else "MISSED"))
finally:
    shutil.rmtree(work)
