#!/usr/bin/python3
"""The DOS unpacker's speed: in one DOSBox session (the acceptance runner's
machine), PKUNZIP.EXE unpacks an archive and BLKCOPY.COM copies the same
uncompressed bytes in 32 KiB blocks; the time of each comes from the host
times of marker files the session writes between the steps. Two archives:
the kit's TOLVA.ZIP (the host build's, a few MB of programs) and one
deflated 20 MB text member. Each pair runs three times; the fastest run counts.

  bench.py BUILD_DIR      prints one goal line each, exits 1 when one is missed
"""
import os
import random
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import dosbox  # noqa: E402
import goals  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
GOAL = 5.0
ROUNDS = 3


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
    s.put("T\\.KEEP", b"")
    pairs = [("TOLVA.ZIP", "S1", names), ("BIG.ZIP", "S2", ["BIG.TXT"])]
    lines, marks = [], 0

    def mark():
        nonlocal marks
        lines.append("ECHO x > C:\\T\\M%d" % marks)
        marks += 1

    for r in range(ROUNDS):
        for i, (zipname, src, members) in enumerate(pairs):
            u, c = "U%d%d" % (r, i), "C%d%d" % (r, i)
            s.put(u + "\\.KEEP", b"")
            s.put(c + "\\.KEEP", b"")
            mark()
            lines += ["CD \\" + u, "C:\\PKUNZIP.EXE C:\\%s > C:\\T\\%s.OUT" % (zipname, u),
                      "CD \\"]
            mark()
            lines.append("C:\\BLKCOPY.COM %s C:\\%s" % (" ".join(src + "\\" + m for m in members),
                                                       c))
            mark()
    if not s.run(lines, timeout=900):
        print("DOS unpack bench: the DOSBox session did not end")
        return 1
    t = [os.stat(s.path("T\\M%d" % k)).st_mtime_ns / 1e9 for k in range(marks)]
    best = {}
    k = 0
    for r in range(ROUNDS):
        for i, (zipname, src, members) in enumerate(pairs):
            unz, cop = t[k + 1] - t[k], t[k + 2] - t[k + 1]
            k += 3
            for m in members:
                want = s.get(src + "\\" + m)
                if s.get("U%d%d\\%s" % (r, i, m)) != want or s.get("C%d%d\\%s" % (r, i, m)) != want:
                    print("DOS unpack bench: %s: %s not unpacked and copied whole" % (zipname, m))
                    return 1
            ratio = unz / cop if cop > 0 else float("inf")
            if zipname not in best or ratio < best[zipname][0]:
                best[zipname] = (ratio, unz, cop)
    size = sum(len(s.get("S1\\" + m)) for m in names)
    labels = {"TOLVA.ZIP": "TOLVA.ZIP (%.1f MB)" % (size / 1e6), "BIG.ZIP": "20 MB text member"}
    missed = False
    for zipname, (ratio, unz, cop) in best.items():
        missed |= not goals.goal("DOS PKUNZIP / 32 KB-block copy, %s" % labels[zipname],
                                 "%.2f (%.2f s / %.2f s)" % (ratio, unz, cop), "<=", "%g" % GOAL,
                                 ratio <= GOAL)
    img = os.path.getsize(os.path.join(BUILD, "dos", "tools", "PKUNZIP.EXE"))
    print("DOS PKUNZIP image: %d bytes" % img)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
