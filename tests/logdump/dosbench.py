"""DRENNO.EXE's DOS benchmark: DRENNO.EXE against its floor DFLOOR.COM
(dfloor.cpp) in one DOSBox session, on a log of 10,000 records of 199 bytes,
with standard output on the screen and redirected to NUL. The programs take
turns; each run lies between two marker files written by the session, whose
times the host reads. Each round's two runs follow one another, and the
median of the rounds' ratios is the figure. Goal: DRENNO.EXE at most
1.5 times the floor, both ways. Their LOG.ASC files must be the same bytes.

  dosbench.py BUILD_DIR   (the images come from BUILD_DIR/dos: make dos)
"""
import os
import shutil
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "dos"))
sys.path.insert(0, here)
import bench  # noqa: E402  (makelog, goal)
import dosbox  # noqa: E402

ROUNDS = 7
COUNT = 10000


def main():
    dos = os.path.join(os.path.abspath(sys.argv[1]), "dos")
    work = tempfile.mkdtemp(prefix="drennodosbench")
    s = dosbox.Session(work, "bench")
    s.put("DRENNO.EXE", open(os.path.join(dos, "DRENNO.EXE"), "rb").read())
    s.put("DFLOOR.COM", open(os.path.join(dos, "tests", "DFLOOR.COM"), "rb").read())
    master = s.path("MASTER.DBF")
    bench.makelog(master, COUNT)
    runs = []  # (program, target, marker number)
    lines = []
    for r in range(ROUNDS):
        order = [(p, t) for t in ("screen", "NUL") for p in ("DFLOOR.COM", "DRENNO.EXE")]
        for program, target in order if r % 2 == 0 else order[::-1]:
            k = len(runs)
            runs.append((program, target, k))
            lines += ["COPY MASTER.DBF LOG.DBF > NUL", "ECHO x > S%02d.TXT" % k,
                      program + (" > NUL" if target == "NUL" else ""), "ECHO x > E%02d.TXT" % k,
                      "COPY LOG.ASC %s.ASC > NUL" % program[:2]]
    if not s.run(lines, timeout=900):
        sys.exit("dosbench: the DOSBox session did not end")
    if s.get("DF.ASC") is None or s.get("DF.ASC") != s.get("DR.ASC"):
        sys.exit("dosbench: DRENNO.EXE and the floor wrote different LOG.ASC files")

    def took(k):
        return (os.stat(s.path("E%02d.TXT" % k)).st_mtime_ns -
                os.stat(s.path("S%02d.TXT" % k)).st_mtime_ns) / 1e9

    if os.environ.get("BENCH_VERBOSE"):
        for p, t, k in runs:
            print(p, t, "%.3f" % took(k))
    ok = True
    for target in ("screen", "NUL"):
        tf = [took(k) for p, t, k in runs if t == target and p[:2] == "DF"]
        td = [took(k) for p, t, k in runs if t == target and p[:2] == "DR"]
        # The two runs of a round follow one another, so the ratio of each
        # round is taken under one load of the machine; their median counts.
        ratio = statistics.median(d / f for d, f in zip(td, tf))
        ok &= bench.goal("DOS DRENNO.EXE / floor, %d records, stdout to %s (median of %d rounds; "
                         "median times %.3f s / %.3f s)" % (COUNT, target, ROUNDS,
                                                            statistics.median(td),
                                                            statistics.median(tf)),
                         "%.2f" % ratio, "<=", "1.5", ratio <= 1.5)
    shutil.rmtree(work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
