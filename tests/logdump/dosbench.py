"""DRENNO.EXE's DOS benchmark: DRENNO.EXE against its floor DFLOOR.COM
(dfloor.cpp) in one DOSBox session, on logs of 1,000, 10,000 and 30,000
records of 199 bytes, with standard output on the screen and redirected to
NUL. The programs take turns; each run lies between two marker files written
by the session, whose times the host reads. Each round's two runs follow one
another, and the median of the rounds' ratios is the figure of each size.
Goal: DRENNO.EXE at most 1.10 times the floor at every size, both ways.
Their LOG.ASC files must be the same bytes.

FreeDOS under QEMU is the tests' other DOS machine (tests/dos/qemu.py): its
figures are printed as skipped, with the reason (no FreeDOS files, or not
measured here yet).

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
import qemu  # noqa: E402

ROUNDS = 7
COUNTS = [1000, 10000, 30000]
GOAL = 1.10


def main():
    dos = os.path.join(os.path.abspath(sys.argv[1]), "dos")
    work = tempfile.mkdtemp(prefix="drennodosbench")
    s = dosbox.Session(work, "bench")
    s.put("DRENNO.EXE", open(os.path.join(dos, "DRENNO.EXE"), "rb").read())
    s.put("DFLOOR.COM", open(os.path.join(dos, "tests", "DFLOOR.COM"), "rb").read())
    runs = []  # (program, target, count, marker number)
    lines = ["@ECHO OFF"]
    for count in COUNTS:
        bench.makelog(s.path("M%d.DBF" % count), count)
        for r in range(ROUNDS):
            order = [(p, t) for t in ("screen", "NUL") for p in ("DFLOOR.COM", "DRENNO.EXE")]
            for program, target in order if r % 2 == 0 else order[::-1]:
                k = len(runs)
                runs.append((program, target, count, k))
                lines += ["COPY M%d.DBF LOG.DBF > NUL" % count, "ECHO x > S%03d.TXT" % k,
                          program + (" > NUL" if target == "NUL" else ""),
                          "ECHO x > E%03d.TXT" % k, "COPY LOG.ASC %s%d.ASC > NUL" % (program[:2], count)]
    # The session's lines go into a batch file: DOSBox's own start-up lines
    # hold only a few hundred.
    s.put("RUN.BAT", "\r\n".join(lines) + "\r\n")
    if not s.run(["CALL RUN.BAT"], timeout=1800):
        sys.exit("dosbench: the DOSBox session did not end")
    for count in COUNTS:
        if s.get("DF%d.ASC" % count) is None or s.get("DF%d.ASC" % count) != s.get("DR%d.ASC" % count):
            sys.exit("dosbench: DRENNO.EXE and the floor wrote different LOG.ASC files")

    def took(k):
        return (os.stat(s.path("E%03d.TXT" % k)).st_mtime_ns -
                os.stat(s.path("S%03d.TXT" % k)).st_mtime_ns) / 1e9

    if os.environ.get("BENCH_VERBOSE"):
        for p, t, c, k in runs:
            print(p, t, c, "%.3f" % took(k))
    ok = True
    for count in COUNTS:
        for target in ("screen", "NUL"):
            tf = [took(k) for p, t, c, k in runs if (t, c) == (target, count) and p[:2] == "DF"]
            td = [took(k) for p, t, c, k in runs if (t, c) == (target, count) and p[:2] == "DR"]
            # The two runs of a round follow one another, so the ratio of
            # each round is taken under one load of the machine; their
            # median counts.
            ratio = statistics.median(d / f for d, f in zip(td, tf))
            ok &= bench.goal("DOS DRENNO.EXE / floor in DOSBox, %d records, stdout to %s (median "
                             "of %d rounds; median times %.3f s / %.3f s)"
                             % (count, target, ROUNDS, statistics.median(td),
                                statistics.median(tf)),
                             "%.2f" % ratio, "<=", "%.2f" % GOAL, ratio <= GOAL)
    # The FreeDOS machine of the tests (qemu.py) times by the guest's clock
    # ticks; its runs are not part of this benchmark yet.
    why = qemu.available()
    print("DOS DRENNO.EXE / floor on FreeDOS under QEMU: skipped (%s)"
          % (why or "not measured by this benchmark yet"))
    shutil.rmtree(work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
