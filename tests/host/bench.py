"""make bench for the host drives: the unpacker creates files through them.

The host unpacker against Info-ZIP's unzip on the same archive, in the same
run, the two run in turn and the best of several runs of each kept:
1. 5,000 small files into one directory (creating a file must not cost a
   look at every entry already there). Goal: at most 1.2 times unzip's time.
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


def smallfiles(path):
    with zipfile.ZipFile(path, "w") as z:
        for i in range(5000):
            z.writestr("F%05d.TXT" % i, b"small file %d\r\n" % i,
                       compress_type=zipfile.ZIP_DEFLATED)


def textmembers(path):
    words = b"tolvara search index sample database october november december " * 4
    with zipfile.ZipFile(path, "w") as z:
        for i in range(120):
            body = b"".join(b"%06d %s\r\n" % (n, words[n % 37:]) for n in range(2500))
            method = zipfile.ZIP_STORED if i % 10 == 0 else zipfile.ZIP_DEFLATED
            z.writestr("DOC%04d.TXT" % i, body, compress_type=method)


def race(archive, work, runs):
    """Best wall times of our unpacker and of unzip, run in turn."""
    name = os.path.basename(archive)
    best = {}
    for _ in range(runs):
        for who, argv in (("ours", [pkunzip, name]), ("theirs", ["unzip", "-o", name])):
            cwd = os.path.join(work, who)
            shutil.rmtree(cwd, ignore_errors=True)
            os.makedirs(cwd)
            os.link(archive, os.path.join(cwd, name))
            start = time.perf_counter()
            subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
            t = time.perf_counter() - start
            best[who] = min(best.get(who, t), t)
    for member in sorted(os.listdir(os.path.join(work, "theirs"))):
        with open(os.path.join(work, "theirs", member), "rb") as f:
            a = f.read()
        with open(os.path.join(work, "ours", member.upper()), "rb") as f:
            b = f.read()
        if a != b:
            raise SystemExit("bench: %s differs between the unpackers" % member)
    return best["ours"], best["theirs"]


def main():
    ok = True
    with tempfile.TemporaryDirectory() as work:
        small = os.path.join(work, "SMALL.ZIP")
        smallfiles(small)
        big = os.path.join(work, "BIG.ZIP")
        textmembers(big)
        tolva = os.path.join(build, "disks", "PROGRAM", "TOLVA.ZIP")
        for what, archive, runs, goal in (
                ("5,000 small files", small, 7, 1.2),
                ("TOLVA.ZIP", tolva, 25, 0.68),
                ("120 text members", big, 7, 1.2)):
            ours, theirs = race(archive, work, runs)
            ratio = round(ours / theirs, 2)  # judged as printed, as the goals are given
            ok &= goals.goal("host pkunzip / Info-ZIP unzip, %s" % what,
                             "%.2f (%.3f s against %.3f s)" % (ratio, ours, theirs), "<=",
                             "%.2f" % goal, ratio <= goal)
    return 0 if ok else 1


sys.exit(main())
