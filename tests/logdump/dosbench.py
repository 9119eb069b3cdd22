"""DRENNO.EXE's DOS benchmark: DRENNO.EXE against its floor DFLOOR.COM
(dfloor.cpp) in DOSBox, on logs of 1,000, 10,000 and 30,000 records of 199
bytes, with standard output on the screen and redirected to NUL. The
programs take turns, round by round, each round of each program in a DOSBox
session of its own; each run lies between two marker files written by the
session, whose times the host reads, after a wait that lets DOSBox's clock
settle. The median of the rounds' ratios is the figure of each size. Goal:
DRENNO.EXE at most 1.10 times the floor at every size, both ways. Their
LOG.ASC files must be the table's lines, byte for byte.

The same pairs run on FreeDOS under QEMU, the tests' other DOS machine
(tests/dos/qemu.py), timed by the guest's BIOS ticks; without the FreeDOS
files or QEMU its lines say skipped, with the reason.

  dosbench.py BUILD_DIR   (the images come from BUILD_DIR/dos: make dos)
"""
import os
import shutil
import statistics
import struct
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
REACH = 20000  # the least records a FreeDOS measure to NUL holds (about 3 s)
# DOSBox keeps its emulated time with the host's: after a run that the host
# held up (the screen's), it runs the next milliseconds unpaced until it has
# caught up, by up to some 20 ms, which a measure started then would gain.
# SPIN.COM waits about 50 ms of emulated time before each measure, so that
# every measure starts in step.
SETTLE = 2000
FREEDOS_ROUNDS = 5


def freedos_plan(count, target):
    """(runs a measure, rounds) on FreeDOS. The screen is slow there (QEMU's
    video memory: some 200 records a second, both programs alike), so one
    round of the large logs; to NUL a measure holds REACH records at the
    least."""
    if target == "screen":
        return 1, FREEDOS_ROUNDS if count * 20 <= REACH else 1
    return max(1, REACH // count), FREEDOS_ROUNDS


def freedos(dos):
    """The same pairs on FreeDOS under QEMU, timed by the guest's clock:
    TICKS.COM notes the BIOS tick count before and after each measure. A
    tick is 55 ms, so a measure to NUL holds REACH records: the small logs
    run again and again, each time in a directory of its own prepared
    before the first mark. A goal line each; skipped lines when the machine is
    missing. True unless a goal was missed."""
    why = qemu.available()
    if why:
        for count in COUNTS:
            for target in ("screen", "NUL"):
                print("DOS DRENNO.EXE / floor on FreeDOS under QEMU, %d records, stdout to %s: "
                      "skipped (%s)" % (count, target, why))
        return True
    work = tempfile.mkdtemp(prefix="drennofreedos")
    m = qemu.Machine(work, cylinders=120)
    files = {"DRENNO.EXE": open(os.path.join(dos, "DRENNO.EXE"), "rb").read(),
             "DFLOOR.COM": open(os.path.join(dos, "tests", "DFLOOR.COM"), "rb").read()}
    for count in COUNTS:
        bench.makelog(os.path.join(work, "M.DBF"), count)
        files["M%d.DBF" % count] = open(os.path.join(work, "M.DBF"), "rb").read()
    m.put_c(files)
    m.put_d({"TICKS.COM": open(os.path.join(dos, "tests", "TICKS.COM"), "rb").read()})
    runs = []  # (program, target, count), one a measure in the order run
    lines = ["C:"]
    for count in COUNTS:
        for target in ("screen", "NUL"):
            reps, rounds = freedos_plan(count, target)
            for r in range(rounds):
                for program in ("DFLOOR.COM", "DRENNO.EXE")[::1 if r % 2 == 0 else -1]:
                    runs.append((program, target, count))
                    lines += ["COPY M%d.DBF R%d\\LOG.DBF > NUL" % (count, k) for k in range(reps)]
                    lines.append("D:\\TICKS.COM D:\\T.BIN")
                    for k in range(reps):
                        lines += ["CD \\R%d" % k,
                                  "C:\\" + program + (" > NUL" if target == "NUL" else "")]
                    lines += ["D:\\TICKS.COM D:\\T.BIN", "CD \\",
                              "COPY R0\\LOG.ASC %s%d.ASC > NUL" % (program[:2], count)]
    m.put_c({"R%d\\KEEP" % k: b"" for k in range(freedos_plan(min(COUNTS), "NUL")[0])})
    if not m.run(lines, timeout=3600):
        sys.exit("dosbench: the FreeDOS session did not end")
    c = m.c_files()
    for count in COUNTS:
        if c.get("DF%d.ASC" % count) is None or c.get("DF%d.ASC" % count) != c.get("DR%d.ASC" % count):
            sys.exit("dosbench: on FreeDOS DRENNO.EXE and the floor wrote different LOG.ASC files")
    t = qemu.ticks(m.d_file("T.BIN"))
    if len(t) != 2 * len(runs):
        sys.exit("dosbench: FreeDOS: %d marks for %d measures" % (len(t), len(runs)))
    took = [t[2 * i + 1] - t[2 * i] for i in range(len(runs))]
    if os.environ.get("BENCH_VERBOSE"):
        for (p, tg, cnt), d in zip(runs, took):
            print("freedos", p, tg, cnt, "%.3f" % d)
    ok = True
    for count in COUNTS:
        for target in ("screen", "NUL"):
            tf = [d for (p, tg, cnt), d in zip(runs, took) if (tg, cnt) == (target, count) and p[:2] == "DF"]
            td = [d for (p, tg, cnt), d in zip(runs, took) if (tg, cnt) == (target, count) and p[:2] == "DR"]
            ratio = statistics.median(d / f for d, f in zip(td, tf))
            reps, rounds = freedos_plan(count, target)
            ok &= bench.goal("DOS DRENNO.EXE / floor on FreeDOS under QEMU, %d records, stdout to %s "
                             "(%s, guest ticks%s; median times %.2f s / %.2f s)"
                             % (count, target,
                                "median of %d rounds" % rounds if rounds > 1 else "one round",
                                "" if reps == 1 else ", %d runs a measure" % reps,
                                statistics.median(td), statistics.median(tf)),
                             "%.2f" % ratio, "<=", "%.2f" % GOAL, ratio <= GOAL)
    shutil.rmtree(work)
    return ok


def logasc(path):
    """The LOG.ASC of the table at path: each record but its first two bytes,
    then CR LF."""
    data = open(path, "rb").read()
    count, start, length = struct.unpack_from("<IHH", data, 4)
    return b"".join(data[start + i * length + 2:start + (i + 1) * length] + b"\r\n"
                    for i in range(count))


def dosbox_session(dos, work, program, r):
    """One round of one program in a DOSBox session of its own: every size,
    to the screen and to NUL. DOSBox's dynamic core keeps the code it has
    translated, page by page, across the programs a session runs at the same
    address; two programs taking turns there throw out each other's code and
    can slow one of them by a fifth for the rest of the session. Returns
    {(target, count): seconds}."""
    d = os.path.join(work, "%s%d" % (program[:2], r))
    os.mkdir(d)
    s = dosbox.Session(d, "bench")
    s.put(program, open(os.path.join(dos, program if program == "DRENNO.EXE" else
                                      os.path.join("tests", program)), "rb").read())
    s.put("SPIN.COM", open(os.path.join(dos, "tests", "SPIN.COM"), "rb").read())
    measures = []
    lines = ["@ECHO OFF"]
    for count in COUNTS:
        shutil.copy(os.path.join(work, "M%d.DBF" % count), s.path("M%d.DBF" % count))
        targets = ("screen", "NUL") if r % 2 == 0 else ("NUL", "screen")
        for target in targets:
            k = len(measures)
            measures.append((target, count))
            lines += ["COPY M%d.DBF LOG.DBF > NUL" % count, "SPIN.COM %d" % SETTLE,
                      "ECHO x > S%03d.TXT" % k,
                      program + (" > NUL" if target == "NUL" else ""),
                      "ECHO x > E%03d.TXT" % k, "COPY LOG.ASC L%d.ASC > NUL" % count]
    s.put("RUN.BAT", "\r\n".join(lines) + "\r\n")
    if not s.run(["CALL RUN.BAT"], timeout=600):
        sys.exit("dosbench: the DOSBox session did not end")
    for count in COUNTS:
        asc = s.get("L%d.ASC" % count)
        if asc is None or asc != open(os.path.join(work, "L%d.ASC" % count), "rb").read():
            sys.exit("dosbench: %s wrote a LOG.ASC of %d records unlike the expected one"
                     % (program, count))
    took = {}
    for k, m in enumerate(measures):
        took[m] = (os.stat(s.path("E%03d.TXT" % k)).st_mtime_ns -
                   os.stat(s.path("S%03d.TXT" % k)).st_mtime_ns) / 1e9
    shutil.rmtree(d)
    return took


def main():
    dos = os.path.join(os.path.abspath(sys.argv[1]), "dos")
    work = tempfile.mkdtemp(prefix="drennodosbench")
    for count in COUNTS:
        bench.makelog(os.path.join(work, "M%d.DBF" % count), count)
        with open(os.path.join(work, "L%d.ASC" % count), "wb") as f:
            f.write(logasc(os.path.join(work, "M%d.DBF" % count)))
    # The two programs take turns, round by round, in that order and then the
    # other, so that each round's ratio is taken under one load of the
    # machine; their median counts.
    took = {}  # (program, round) -> {(target, count): seconds}
    for r in range(ROUNDS):
        for program in ("DFLOOR.COM", "DRENNO.EXE")[::1 if r % 2 == 0 else -1]:
            took[program, r] = dosbox_session(dos, work, program, r)
    if os.environ.get("BENCH_VERBOSE"):
        for (p, r), t in sorted(took.items(), key=lambda i: i[0][1]):
            print(p, r, " ".join("%s/%d %.3f" % (tg, c, v) for (tg, c), v in sorted(t.items())))
    ok = True
    for count in COUNTS:
        for target in ("screen", "NUL"):
            tf = [took["DFLOOR.COM", r][target, count] for r in range(ROUNDS)]
            td = [took["DRENNO.EXE", r][target, count] for r in range(ROUNDS)]
            ratio = statistics.median(d / f for d, f in zip(td, tf))
            ok &= bench.goal("DOS DRENNO.EXE / floor in DOSBox, %d records, stdout to %s (median "
                             "of %d rounds; median times %.3f s / %.3f s)"
                             % (count, target, ROUNDS, statistics.median(td),
                                statistics.median(tf)),
                             "%.2f" % ratio, "<=", "%.2f" % GOAL, ratio <= GOAL)
    shutil.rmtree(work)
    ok &= freedos(dos)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
