#!/usr/bin/python3
"""The unpacker's table (cases.py) on the host: every row run by the host
PKUNZIP as a plain host command in the row's directory, and under dospc
on a C: with an AUTOEXEC.BAT, from C:\\W\\KEY.

  host_test.py BIN_DIR WORKDIR
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402

BIN, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
AUTOEXEC = b"@ECHO OFF\r\nPATH C:\\DOS\r\n"


def lines(data):
    """Listing lines as the table spells them (latin-1 for the bytes of code
    page 437), without the empty rows after them."""
    try:
        data = data.decode("utf-8").encode("cp437")  # when written as UTF-8
    except (UnicodeDecodeError, UnicodeEncodeError):
        pass
    out = data.decode("latin-1").replace("\r\n", "\n").split("\n")
    while out and out[-1] == "":
        out.pop()
    return out


def setup(row, cwd):
    os.makedirs(cwd)
    for name, data in row.before.items():
        with open(os.path.join(cwd, name), "wb") as f:
            f.write(data)
    if row.zip is not cases.MISSING:
        with open(os.path.join(cwd, row.key + ".ZIP"), "wb") as f:
            f.write(row.zip)


def after(row, cwd):
    files = cases.tree(cwd)
    files.pop(row.key + ".ZIP", None)
    return files


def direct(row):
    cwd = os.path.join(WORK, "direct", row.key)
    setup(row, cwd)
    p = subprocess.run([os.path.join(BIN, "pkunzip")] + row.options + [row.key + ".ZIP"], cwd=cwd,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return cases.problems(row, lines(p.stdout), p.returncode, after(row, cwd))


def dospc(row):
    c = os.path.join(WORK, "dospc", row.key)
    cwd = os.path.join(c, "W", row.key)
    setup(row, cwd)
    shutil.copy(os.path.join(BIN, "pkunzip"), os.path.join(c, "PKUNZIP.EXE"))
    with open(os.path.join(c, "AUTOEXEC.BAT"), "wb") as f:
        f.write(AUTOEXEC)
    before = cases.tree(c)
    screen = os.path.join(WORK, "dospc", row.key + ".scr")
    p = subprocess.run([os.path.join(BIN, "dospc"), "--drive", "C=" + c, "--cd",
                        "C:\\W\\" + row.key, "--screen", screen, "C:\\PKUNZIP.EXE"]
                       + row.options + [row.key + ".ZIP"], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=120)
    with open(screen, "rb") as f:
        rows = f.read().split(b"\n")[1:26]
    # A line of more than 80 characters goes on in the next row.
    text = b"".join(r + (b"" if len(r) == 80 else b"\n") for r in rows)
    got = cases.problems(row, lines(text), p.returncode, after(row, cwd))
    outside = {k: v for k, v in cases.tree(c).items() if not k.startswith("W\\")}
    if outside != {k: v for k, v in before.items() if not k.startswith("W\\")}:
        got.append("files outside C:\\W\\%s changed" % row.key)
    dirs = sorted(os.listdir(os.path.join(c, "W")))
    if dirs != [row.key]:
        got.append("C:\\W holds %r" % dirs)
    return got


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    failures = 0
    for row in cases.rows():
        for how, run in (("host", direct), ("dospc", dospc)):
            got = run(row)
            print(("ok     " if not got else "FAILED ") + "%s %s: %s" % (how, row.key, row.what))
            for g in got:
                print("       " + g)
            failures += bool(got)
    print("%d failed" % failures if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
