#!/usr/bin/python3
"""The unpacker's table (tests/pkunzip/cases.py) on DOS: every row run by
the DOS build's PKUNZIP.EXE in one DOSBox session, from C:\\W\\KEY, its
listing redirected to C:\\O\\KEY.OUT and its exit code through RC.BAT.

  unzip.py ROOT WORKDIR
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "pkunzip"))
import cases  # noqa: E402
import dosbox  # noqa: E402

ROOT, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


def main():
    s = dosbox.Session(WORK, "unzip")
    with open(os.path.join(dosbox.dos_build(), "tools", "PKUNZIP.EXE"), "rb") as f:
        s.put("PKUNZIP.EXE", f.read())
    s.put("RC.BAT", dosbox.rc_bat())
    s.put("AUTOEXEC.BAT", b"@ECHO OFF\r\nPATH C:\\DOS\r\n")
    s.put("O\\.KEEP", b"")
    table = cases.rows()
    lines = []
    for row in table:
        cwd = "W\\" + row.key
        s.put(cwd + "\\.KEEP", b"")
        for name, data in row.before.items():
            s.put(cwd + "\\" + name, data)
        if row.zip is not cases.MISSING:
            s.put(cwd + "\\" + row.key + ".ZIP", row.zip)
        lines += ["CD \\" + cwd, "C:\\PKUNZIP.EXE %s%s.ZIP > C:\\O\\%s.OUT"
                  % ("".join(o + " " for o in row.options), row.key, row.key),
                  "CALL C:\\RC.BAT C:\\O\\RC.OUT"]
    # The table of names seen takes memory from DOS: with too little left,
    # an archive is refused as a whole and nothing is written; with enough,
    # the same archive is extracted (LOWMEM.COM leaves the given paragraphs
    # beyond the unpacker's 64 KiB; 300 members need 512 slots, 256).
    with open(os.path.join(dosbox.dos_build(), "tests", "LOWMEM.COM"), "rb") as f:
        s.put("LOWMEM.COM", f.read())
    many = cases.archive([cases.m("F%04d.TXT" % i, "file %d" % i) for i in range(300)])
    for key, keep in (("LOW", 100), ("ENOUGH", 1000)):
        s.put("M\\%s\\%s.ZIP" % (key, key), many)
        lines += ["CD \\M\\" + key, "C:\\LOWMEM.COM %d C:\\PKUNZIP.EXE %s.ZIP > C:\\O\\%s.OUT"
                  % (keep, key, key), "CALL C:\\RC.BAT C:\\O\\MEM.OUT"]
    lines.append("CD \\")
    before = {k: v for k, v in cases.tree(s.c).items()
              if not k.startswith("W\\") and not k.startswith("M\\")}
    if not s.run(lines, timeout=300):
        print("FAILED the DOSBox session did not end")
        return 1
    codes = [int(l.split()[1]) for l in (s.get("O\\RC.OUT") or b"").decode().splitlines()]
    failures = 0
    for i, row in enumerate(table):
        out = (s.get("O\\%s.OUT" % row.key) or b"").decode("latin-1").replace("\r\n", "\n")
        files = cases.tree(s.path("W\\" + row.key))
        files.pop(row.key + ".ZIP", None)
        files.pop(".KEEP", None)
        got = cases.problems(row, out.splitlines(), codes[i] if i < len(codes) else None, files)
        print(("ok     " if not got else "FAILED ") + "dos %s: %s" % (row.key, row.what))
        for g in got:
            print("       " + g)
        failures += bool(got)
    mem = [int(l.split()[1]) for l in (s.get("O\\MEM.OUT") or b"").decode().splitlines()]
    low = (s.get("O\\LOW.OUT") or b"").decode("latin-1").replace("\r\n", "\n").splitlines()
    wrote = sorted(cases.tree(s.path("M\\LOW")))
    got = []
    if mem != [6, 0]:
        got.append("exit codes %r, not [6, 0]" % mem)
    if low != [cases.searching("LOW"), cases.whole(
            "LOW", "too many members for the memory left: not supported")]:
        got.append("listing %r" % low)
    if wrote != ["LOW.ZIP"]:
        got.append("files written with too little memory: %r" % wrote[:5])
    if len(cases.tree(s.path("M\\ENOUGH"))) != 301:
        got.append("with enough memory not every member was extracted")
    print(("ok     " if not got else "FAILED ") + "dos: too little memory for the names is refused")
    for g in got:
        print("       " + g)
    failures += bool(got)
    after = {k: v for k, v in cases.tree(s.c).items()
             if not k.startswith("W\\") and not k.startswith("O\\") and not k.startswith("M\\")
             and k != "RC.OUT"}
    before = {k: v for k, v in before.items() if not k.startswith("O\\")}
    if after != before:
        print("FAILED dos: files outside C:\\W changed: %r" % sorted(set(after) ^ set(before)))
        failures += 1
    print("%d failed" % failures if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
