#!/usr/bin/python3
"""The DOS unpacker's speed: in one DOSBox session (the acceptance runner's
machine), PKUNZIP.EXE unpacks an archive and BLKCOPY.COM copies the same
uncompressed bytes in 32 KiB blocks; the time of each comes from the host
times of marker files the session writes between the steps. The archives:
the kit's TOLVA.ZIP (the host build's, a few MB of programs), one deflated
20 MB text member, and small text files by the 10, 100, 500 and 2,000 (the
time must grow with the members, not faster). Each pair runs three times;
the fastest run counts. The small files' pairs run on FreeDOS under QEMU too
(tests/dos/qemu.py), timed by the guest's BIOS ticks (see freedos());
without the FreeDOS files or QEMU their lines say skipped.

  bench.py BUILD_DIR      prints one goal line each, exits 1 when one is missed
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import zipfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import dosbox  # noqa: E402
import qemu  # noqa: E402
import goals  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
GOAL = 5.0
ROUNDS = 3
MEMBERS = (10, 100, 500, 2000)
FREEDOS_SPAN = 100  # the least files a FreeDOS measure unpacks


def smalltext(i):
    """A small document of some hundred bytes to a few KB."""
    return b"".join(b"document %d, line %d of the sample\r\n" % (i, n) for n in range(10 + i % 60))


def bigtext(size):
    """Text of about size bytes: lines of words from a small vocabulary, as
    a document collection reads."""
    rnd = random.Random(1989)
    letters = "etaoinshrdlucmfwypvbgkqjxz"
    words = ["".join(rnd.choice(letters[:12 + i % 14]) for _ in range(2 + i % 9))
             for i in range(3000)]
    lines, n = [], 0
    while n < size:
        line = " ".join(rnd.choice(words) for _ in range(rnd.randint(4, 14))) + "\r\n"
        lines.append(line)
        n += len(line)
    return "".join(lines).encode()


def freedos_measure(s, count):
    """One size on a FreeDOS machine of its own: (unpack, copy) seconds of
    each round, or a message when the session failed."""
    reps, rounds = max(1, FREEDOS_SPAN // count), 3 if count <= FREEDOS_SPAN else 1
    m = qemu.Machine(os.path.join(BUILD, "bench", "pkunzip-freedos%d" % count), cylinders=120)
    files = {n: s.get(n) for n in ("PKUNZIP.EXE", "BLKCOPY.COM", "M%d.ZIP" % count, "L%d.TXT" % count)}
    files["W\\KEEP"] = b""
    m.put_c(files)
    subprocess.run(["mcopy", "-s", "-i", qemu.disk(m.c), s.path("M%d" % count), "::/"], check=True)
    m.put_d({"TICKS.COM": open(os.path.join(BUILD, "dos", "tests", "TICKS.COM"), "rb").read()})
    lines = ["C:", "CD \\"]
    for r in range(rounds):
        lines += ["MD W\\%s%d_%d" % (side, r, k) for k in range(reps) for side in "UC"]
        lines.append("D:\\TICKS.COM D:\\T.BIN")
        for k in range(reps):
            lines += ["CD \\W\\U%d_%d" % (r, k), "C:\\PKUNZIP.EXE C:\\M%d.ZIP > NUL" % count]
        lines += ["CD \\", "D:\\TICKS.COM D:\\T.BIN"]
        lines += ["C:\\BLKCOPY.COM @L%d.TXT C:\\W\\C%d_%d" % (count, r, k) for k in range(reps)]
        lines.append("D:\\TICKS.COM D:\\T.BIN")
    if not m.run(lines, timeout=3600):
        return "%s small files: the session did not end" % format(count, ",")
    t = qemu.ticks(m.d_file("T.BIN"))
    subprocess.run(["mcopy", "-s", "-n", "-i", qemu.disk(m.c), "::/W", m.dir], check=True,
                   capture_output=True)
    for r in range(rounds):
        for k in {0, reps - 1}:
            for side in "UC":
                for i in range(count):
                    name = "F%04d.TXT" % i
                    path = os.path.join(m.dir, "W", "%s%d_%d" % (side, r, k), name)
                    if not os.path.exists(path) or open(path, "rb").read() != s.get(
                            "M%d\\%s" % (count, name)):
                        return "M%d.ZIP: %s not unpacked and copied whole" % (count, name)
    if len(t) != 3 * rounds:
        return "M%d.ZIP: %d marks for %d rounds" % (count, len(t), rounds)
    shutil.rmtree(m.dir)
    return [(t[3 * r + 1] - t[3 * r], t[3 * r + 2] - t[3 * r + 1]) for r in range(rounds)], reps


def freedos(s):
    """The small files' pairs on FreeDOS under QEMU, from the archives and
    lists of the DOSBox session s, timed by the guest's BIOS ticks (TICKS.COM
    before and after each side). Each file costs some 90 ms there (the disk's
    directory and FAT written through), so a measure spans FREEDOS_SPAN files
    at the least, and the larger archives run once. A machine for each size,
    all at a time (one host thread each); the runs' directories are made
    before the first mark, below C:\\W (the root holds 512 entries at most). A
    goal line each, or skipped lines without the machine; False when a goal
    was missed or a session failed."""
    why = qemu.available()
    if why:
        for count in MEMBERS:
            print("DOS PKUNZIP / 32 KB-block copy on FreeDOS under QEMU, %s small files: skipped (%s)"
                  % (format(count, ","), why))
        return True
    with ThreadPoolExecutor(max_workers=len(MEMBERS)) as pool:
        results = list(pool.map(lambda count: freedos_measure(s, count), MEMBERS))
    ok = True
    for count, res in zip(MEMBERS, results):
        if isinstance(res, str):
            print("DOS unpack bench on FreeDOS: " + res)
            ok = False
            continue
        pairs, reps = res
        ratio = statistics.median(u / c if c > 0 else float("inf") for u, c in pairs)
        ok &= goals.goal("DOS PKUNZIP / 32 KB-block copy on FreeDOS under QEMU, %s small files "
                         "(%s, guest ticks%s; times %.2f s / %.2f s)"
                         % (format(count, ","), "median of %d rounds" % len(pairs) if len(pairs) > 1
                            else "one round", "" if reps == 1 else ", %d runs" % reps,
                            statistics.median(u for u, c in pairs),
                            statistics.median(c for u, c in pairs)),
                         "%.2f" % ratio, "<=", "%g" % GOAL, ratio <= GOAL)
    return ok


def main():
    subprocess.run(["make", "-C", ROOT, "--no-print-directory", "dos"], check=True,
                   stdout=subprocess.DEVNULL)
    s = dosbox.Session(os.path.join(BUILD, "bench"), "pkunzip")
    with open(os.path.join(BUILD, "dos", "tools", "PKUNZIP.EXE"), "rb") as f:
        s.put("PKUNZIP.EXE", f.read())
    with open(os.path.join(BUILD, "dos", "tests", "BLKCOPY.COM"), "rb") as f:
        s.put("BLKCOPY.COM", f.read())
    with open(os.path.join(BUILD, "disks", "PROGRAM", "TOLVA.ZIP"), "rb") as f:
        s.put("TOLVA.ZIP", f.read())
    with zipfile.ZipFile(s.path("TOLVA.ZIP")) as z:
        names = [i.filename for i in z.infolist()]
        for n in names:
            s.put("S1\\" + n, z.read(n))
    s.put("S2\\BIG.TXT", bigtext(20 * 1000 * 1000))
    with zipfile.ZipFile(s.path("BIG.ZIP"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.write(s.path("S2\\BIG.TXT"), "BIG.TXT")
    pairs = [("TOLVA.ZIP", "S1", names, 1), ("BIG.ZIP", "S2", ["BIG.TXT"], 1)]
    for count in MEMBERS:
        zipname, src = "M%d.ZIP" % count, "M%d" % count
        docs = ["F%04d.TXT" % i for i in range(count)]
        with zipfile.ZipFile(s.path(zipname), "w", zipfile.ZIP_DEFLATED) as z:
            for i, d in enumerate(docs):
                body = smalltext(i)
                s.put(src + "\\" + d, body)
                z.writestr(d, body)
        s.put("L%d.TXT" % count, "".join(src + "\\" + d + "\r\n" for d in docs).encode())
        # Small archives run many times between the marks, each time into
        # a directory of its own, so that a measure spans 2,000 files.
        pairs.append((zipname, src, docs, MEMBERS[-1] // count))
    s.put("T\\.KEEP", b"")
    lines, marks = [], 0

    def mark():
        nonlocal marks
        lines.append("ECHO x > C:\\T\\M%d" % marks)
        marks += 1

    def where(kind, r, i, k):
        return "%s%d%d_%d" % (kind, r, i, k)

    for r in range(ROUNDS):
        for i, (zipname, src, members, reps) in enumerate(pairs):
            for k in range(reps):
                s.put(where("U", r, i, k) + "\\.KEEP", b"")
                s.put(where("C", r, i, k) + "\\.KEEP", b"")
            # Each side's runs in a batch file of their own (the session's
            # own lines are few).
            unpack = []
            for k in range(reps):
                u = where("U", r, i, k)
                unpack += ["CD \\" + u, "C:\\PKUNZIP.EXE C:\\%s > C:\\T\\%s.OUT" % (zipname, u)]
            files = (" ".join(src + "\\" + m for m in members) if not zipname.startswith("M")
                     else "@L%s.TXT" % zipname[1:-4])
            copy = ["C:\\BLKCOPY.COM %s C:\\%s" % (files, where("C", r, i, k))
                    for k in range(reps)]
            for side, body in (("U", unpack + ["CD \\"]), ("C", copy)):
                s.put("%s%d%d.BAT" % (side, r, i), "\r\n".join(["@ECHO OFF"] + body) + "\r\n")
            mark()
            lines.append("CALL C:\\U%d%d.BAT" % (r, i))
            mark()
            lines.append("CALL C:\\C%d%d.BAT" % (r, i))
            mark()
    if not s.run(lines, timeout=900):
        print("DOS unpack bench: the DOSBox session did not end")
        return 1
    t = [os.stat(s.path("T\\M%d" % k)).st_mtime_ns / 1e9 for k in range(marks)]
    best = {}
    k = 0
    for r in range(ROUNDS):
        for i, (zipname, src, members, reps) in enumerate(pairs):
            unz, cop = t[k + 1] - t[k], t[k + 2] - t[k + 1]
            k += 3
            for m in members:
                want = s.get(src + "\\" + m)
                for rep in {0, reps - 1}:
                    if (s.get(where("U", r, i, rep) + "\\" + m) != want
                            or s.get(where("C", r, i, rep) + "\\" + m) != want):
                        print("DOS unpack bench: %s: %s not unpacked and copied whole"
                              % (zipname, m))
                        return 1
            ratio = unz / cop if cop > 0 else float("inf")
            if zipname not in best or ratio < best[zipname][0]:
                best[zipname] = (ratio, unz, cop, reps)
    size = sum(len(s.get("S1\\" + m)) for m in names)
    labels = {"TOLVA.ZIP": "TOLVA.ZIP (%.1f MB)" % (size / 1e6), "BIG.ZIP": "20 MB text member"}
    labels.update({"M%d.ZIP" % n: "%s small files" % format(n, ",") for n in MEMBERS})
    missed = False
    for zipname, (ratio, unz, cop, reps) in best.items():
        runs = "" if reps == 1 else ", %d runs" % reps
        missed |= not goals.goal("DOS PKUNZIP / 32 KB-block copy, %s" % labels[zipname],
                                 "%.2f (%.2f s / %.2f s%s)" % (ratio, unz, cop, runs), "<=",
                                 "%g" % GOAL, ratio <= GOAL)
    missed |= not freedos(s)
    img = os.path.getsize(os.path.join(BUILD, "dos", "tools", "PKUNZIP.EXE"))
    print("DOS PKUNZIP image: %d bytes" % img)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
