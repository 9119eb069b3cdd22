"""make bench for the host drives: the unpacker creates files through them.

The host unpacker against Info-ZIP's unzip on the same archive, in the same
run, the two run in turn and the best of several runs of each kept:
1. Small files into one directory, by the 10, 100, 1,000, 5,000 and 20,000
   (creating a file, and the check that no earlier member landed on its
   name, must not cost a look at every entry already there). Goals: at
   most 1.05 times unzip's time at 100 and 1.0 from 1,000 on; the figure
   for 10, where starting the program is most of the time, is shown.
   These are the median of the ratios of the pairs run in turn.
2. The kit's TOLVA.ZIP. Goal: at most 0.68 times unzip's time.
3. 120 larger text members, stored and deflated. Goal: at most 1.2 times.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import goals  # noqa: E402

build = sys.argv[1]
pkunzip = os.path.join(build, "bin", "pkunzip")


def smallfiles(path, count):
    with zipfile.ZipFile(path, "w") as z:
        for i in range(count):
            z.writestr("F%05d.TXT" % i, b"small file %d\r\n" % i,
                       compress_type=zipfile.ZIP_DEFLATED)


def textmembers(path):
    words = b"tolvara search index sample database october november december " * 4
    with zipfile.ZipFile(path, "w") as z:
        for i in range(120):
            body = b"".join(b"%06d %s\r\n" % (n, words[n % 37:]) for n in range(2500))
            method = zipfile.ZIP_STORED if i % 10 == 0 else zipfile.ZIP_DEFLATED
            z.writestr("DOC%04d.TXT" % i, body, compress_type=method)


def race(archive, work, runs, median=False):
    """Best wall times of our unpacker and of unzip, run in turn; with
    median, the times of the pair whose ratio is the median one."""
    name = os.path.basename(archive)
    best, pairs = {}, []
    for _ in range(runs):
        pair = {}
        for who, argv in (("ours", [pkunzip, name]), ("theirs", ["unzip", "-o", name])):
            cwd = os.path.join(work, who)
            shutil.rmtree(cwd, ignore_errors=True)
            os.makedirs(cwd)
            os.link(archive, os.path.join(cwd, name))
            start = time.perf_counter()
            subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
            t = time.perf_counter() - start
            best[who] = min(best.get(who, t), t)
            pair[who] = t
        pairs.append((pair["ours"] / pair["theirs"], pair["ours"], pair["theirs"]))
    if median:
        pairs.sort()
        _, best["ours"], best["theirs"] = pairs[len(pairs) // 2]
    for member in sorted(os.listdir(os.path.join(work, "theirs"))):
        with open(os.path.join(work, "theirs", member), "rb") as f:
            a = f.read()
        with open(os.path.join(work, "ours", member.upper()), "rb") as f:
            b = f.read()
        if a != b:
            raise SystemExit("bench: %s differs between the unpackers" % member)
    return best["ours"], best["theirs"]


# Small files: (count, runs, goal or None).
SMALL = ((10, 25, None), (100, 25, 1.05), (1000, 11, 1.0), (5000, 7, 1.0), (20000, 5, 1.0))


def main():
    ok = True
    with tempfile.TemporaryDirectory() as work:
        rows = []
        for count, runs, goal in SMALL:
            small = os.path.join(work, "S%d.ZIP" % count)
            smallfiles(small, count)
            rows.append(("%s small files" % format(count, ","), small, runs, goal, True))
        big = os.path.join(work, "BIG.ZIP")
        textmembers(big)
        tolva = os.path.join(build, "disks", "PROGRAM", "TOLVA.ZIP")
        rows += [("TOLVA.ZIP", tolva, 25, 0.68, False), ("120 text members", big, 7, 1.2, False)]
        for what, archive, runs, goal, median in rows:
            ours, theirs = race(archive, work, runs, median)
            ratio = round(ours / theirs, 2)  # judged as printed, as the goals are given
            value = "%.2f (%.4f s against %.4f s)" % (ratio, ours, theirs)
            if goal is None:
                print("host pkunzip / Info-ZIP unzip, %s: %s (shown, no goal)" % (what, value))
                continue
            ok &= goals.goal("host pkunzip / Info-ZIP unzip, %s" % what, value, "<=",
                             "%.2f" % goal, ratio <= goal)
    return 0 if ok else 1


sys.exit(main())
