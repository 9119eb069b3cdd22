#!/usr/bin/python3
"""The DOS acceptance run: the .COM images of `make dos` in DOSBox.

  acceptance.py ROOT WORKDIR [HOST_BIN]

Sessions (each one DOSBox run, checks batched inside):
  tools     the back end (BACKEND.COM), KEYRUN, KORBAN, TOLVA (PKUNZIP: unzip.py)
  drenno    DRENNO.EXE on a table of LOG.DBF cases
  tlsetup   TLSETUP.EXE scenarios, each with a C: and a diskette of its own
  kit       installations from the diskettes of make dos, each compared with
            the same scenario under dospc from the host diskettes (HOST_BIN)

Exit codes come back through IF ERRORLEVEL (RC.BAT), screens through
KEYRUN's screen files, everything else through the files left on C:.
HOST_BIN, when given, holds the host build's drenno: each LOG.DBF case is
also run through it, and the DOS results must be the same (standard output
line ends aside: DOS writes CR LF).
"""
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

if len(sys.argv) != 4:
    sys.exit("usage: acceptance.py SOURCE_DIR WORK_DIR HOST_BIN_DIR")
ROOT, WORK, HOSTBIN = (os.path.abspath(a) for a in sys.argv[1:4])
DOSBUILD = dosbox.dos_build()
HOSTDISKS = os.path.join(os.path.dirname(HOSTBIN), "disks")  # the host build's, beside its bin
failures = dosbox.failures
check = dosbox.check


def image(name):
    with open(os.path.join(DOSBUILD, name), "rb") as f:
        return f.read()


def rcs(data):
    """The exit codes RC.BAT appended, in order."""
    return [int(l.split()[1]) for l in (data or b"").decode().splitlines() if l.startswith("rc ")]


def dostext(data):
    return (data or b"").decode("latin-1").replace("\r\n", "\n")


def zipped(members, method=zipfile.ZIP_STORED, level=None):
    """A ZIP archive of the members (name, data)."""
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", method, compresslevel=level) as z:
        for name, data in members:
            z.writestr(name, data)
    return b.getvalue()


# ---- tools: the back end and the stand-ins ------------------------------------------

def tools_session():
    s = dosbox.Session(WORK, "tools")
    s.put("BACKEND.COM", image("tests/BACKEND.COM"))
    for t in ("KEYRUN", "KORBAN", "TOLVA"):
        s.put(t + ".EXE", image("tools/%s.EXE" % t))
    s.put("RC.BAT", dosbox.rc_bat())
    # More keys than the BIOS buffer holds (15), extended keys by name and
    # spelt out, and an Alt poll.
    s.put("KEYS.TXT", "ab{F1}{Enter}\n{AltHeld}{Up}{Esc}0123456789abcdef{0x00}{0x3B}{Alt-F12}"
          "{Shift-Tab}{Ctrl-F1}{Shift-F11}{0x03}q{F1}x{0x03}q")
    s.put("SHORT.TXT", "xy")

    floppy = os.path.join(s.dir, "a.img")
    dosbox.floppy_image(floppy, {"X.TXT": b"x"})
    rc = "CALL C:\\RC.BAT C:\\RC.OUT"
    lines = [
        "BACKEND FILES > FILES.OUT", rc,
        "BACKEND SYSTEM > SYSTEM.OUT", rc,
        # BACKEND.COM as the interpreter: DOSBox's COMMAND.COM always ends
        # with 0, so the exit status is checked with a program of ours.
        "SET COMSPEC=C:\\BACKEND.COM", "BACKEND CODES > CODES.OUT", rc,
        "SET COMSPEC=C:\\NOSUCH.COM", "BACKEND NOSHELL > NOSHELL.OUT", rc,
        "SET COMSPEC=Z:\\COMMAND.COM",
        "KEYRUN /S SCREEN.SCR BACKEND.COM SCREEN", rc,
        "KEYRUN /K KEYS.TXT /S KEYS.SCR /T KEYS.TRC BACKEND.COM KEYS", rc,
        "KEYRUN /K SHORT.TXT /S SHORT.SCR BACKEND.COM KEYS", rc,
        "KORBAN paths.lst /br /nums > KT.OUT", rc,
        "TOLVA /new > KT2.OUT", rc,
        # Last: the screen stays monochrome from here on.
        "KEYRUN /S MONO.SCR BACKEND.COM MONO", rc,
    ]
    check(s.run(lines, floppy=floppy, timeout=60), "tools: the session ends")

    for name in ("FILES.OUT", "SYSTEM.OUT", "CODES.OUT", "NOSHELL.OUT"):
        text = dostext(s.get(name))
        bad = [l for l in text.splitlines() if not l.startswith("ok ") and not l.startswith("[")
               and l not in ("failures 0", "standard output", "in text mode")]
        check("failures 0" in text and not bad, "back end: " + name, repr(bad or text[-300:]))
    check(b"\r\nstandard output\r\nin text mode\r\nok pc_puts" in (s.get("FILES.OUT") or b""),
          "back end: standard output redirected to a file, in text mode")
    check(s.get("TEXT.TXT") is None and s.get("SUB\\MOVED.TXT") == b"one\r\ntwo\r\n",
          "back end: text file on disk with CR LF, renamed into SUB")
    codes = rcs(s.get("RC.OUT"))
    check(codes[:7] == [0, 0, 0, 0, 0, 0, 125], "back end and KEYRUN: exit codes", str(codes))

    scr = dosbox.parse_screens(s.get("SCREEN.SCR") or b"")
    rows = scr[0][1] if scr else []
    check(len(scr) == 1 and scr[0][0] == "21,1" and len(rows) == 25, "screen: one screen, cursor",
          str(scr[:1]))
    if len(rows) == 25:
        # The screen scrolled by one row at the end (the last "\n" on row 25).
        check(rows[1] == "    printed at the cursor" and rows[2] == "next row",
              "screen: printf at the cursor, \\n to column 1", repr(rows[1:3]))
        check(rows[8] == "outtext white on blue" and rows[9] == " " * 74 + "012345",
              "screen: outtext at the kept position, cut at column 80", repr(rows[8:10]))
        check(rows[10] == "kept 3,5 after printf; 10,22 after outtext; shapes 0607 0007",
              "screen: kept position, cursor shapes", repr(rows[10]))
        check(rows[11] == "colours 7 0; attributes ok; 11,80 after the last column",
              "screen: colours and attributes in video memory", repr(rows[11]))
        check(rows[19].endswith(" " * 31 + "failures 0") and rows[23] == "scroll 11",
              "screen: scrolling, cursor after pc_settextposition", repr(rows[19:24]))

    keys = dosbox.parse_screens(s.get("KEYS.SCR") or b"")
    got = " ".join(keys[0][1]).split() if keys else []
    want = ("97 98 0 59 13 [alt]0 72 27 48 49 50 51 52 53 54 55 56 57 97 98 99 100 101 102 "
            "0 59 0 140 0 15 0 94 0 135 3 113 | 0 59 120 3 113").split()
    check(got == want, "KEYRUN: key script served through int 16h and int 21h, {AltHeld}",
          " ".join(got))
    trace = dosbox.parse_screens(s.get("KEYS.TRC") or b"")
    # {0x00}{0x3B} is one BIOS key; an extended key read through DOS is
    # traced once, before its first code.
    check(len(trace) == 34,
          "KEYRUN: a trace screen before each key and the final one", str(len(trace)))
    short = dosbox.parse_screens(s.get("SHORT.SCR") or b"")
    check(bool(short) and short[0][1][0] == "120 121",
          "KEYRUN: script used up ends the run (125) with the screen written", str(short[:1]))

    mono = dosbox.parse_screens(s.get("MONO.SCR") or b"")
    check(bool(mono) and mono[0][0] == "3,19"
          and mono[0][1][:3] == ["monochrome by printf", "", "    and by outtext"]
          and codes[9:] == [0], "KEYRUN: the screen of the monochrome mode, at B000h",
          str([(c, rows[:3]) for c, rows in mono[:1]]))

    check(dostext(s.get("KT.OUT")) ==
          "KORBAN (placeholder indexer): asked to run with paths.lst /br /nums\n"
          and dostext(s.get("KT2.OUT")) ==
          "TOLVA (placeholder search program): asked to run with /new\n"
          and codes[7:9] == [0, 0], "KORBAN and TOLVA: one line each, exit code 0")


# ---- drenno: the log dumper on a table of LOG.DBF cases -----------------------------

def dbf(records, reclen, fields=1, hdrlen=None, count=None, terminator=b"\r", tail=b"\x1a",
        version=0x03, cut=None, padding=b""):
    """A dBASE III table: header, field descriptors, terminator, the header's
    padding, records, tail; cut keeps only the first cut bytes."""
    if hdrlen is None:
        hdrlen = 32 + 32 * fields + 1 + len(padding)
    if count is None:
        count = len(records)
    head = bytes([version, 89, 10, 17]) + struct.pack("<IHH", count, hdrlen, reclen) + bytes(20)
    descs = b"".join(("F%d" % i).encode().ljust(11, b"\0") + b"C" + bytes(4)
                     + bytes([min(reclen - 1, 255) if i == 0 else 0, 0]) + bytes(14) for i in range(fields))
    data = head + descs + terminator + padding + b"".join(records) + tail
    return data[:cut] if cut is not None else data


def rec(text, deleted=False):
    return (b"*" if deleted else b" ") + b"x" + text


def emptied(table, fields=1, padding=b""):
    """What a normal end leaves: the header with a record count of 0, the
    descriptors, 0x0D, the header's padding."""
    return table[:4] + bytes(4) + table[8:32 + 32 * fields] + b"\r" + padding


def drenno_cases():
    """(name, LOG.DBF or None, old LOG.ASC or None, expected output or None,
    expected LOG.ASC or None (= left as it was), expected LOG.DBF ('same' or bytes),
    exit code). None for the output means: as the host drenno gives it."""
    cases = []
    three = [rec(b"first line"), rec(b"deleted!!!", deleted=True), rec(b"with\0zero!")]
    t = dbf(three, 12)
    cases.append(("normal end, deleted record, zero byte, 0x1A behind", t, None,
                  "\nCopying 3 records to LOG.ASC\n\n1. first line\n2. deleted!!!\n3. with\n",
                  b"first line\r\ndeleted!!!\r\nwith\0zero!\r\n", emptied(t), 0))
    t = dbf([rec(b"aa"), rec(b"bb"), rec(b"cc")], 4, count=2, tail=b"")
    cases.append(("surplus records not copied", t, None,
                  "\nCopying 2 records to LOG.ASC\n\n1. aa\n2. bb\n", b"aa\r\nbb\r\n", emptied(t), 0))
    cases.append(("no LOG.DBF", None, b"old", "\nLog file not found.\n", b"old", None, 1))
    cases.append(("shorter than a header", b"\x03" * 31, None, "\nFile is not a DBF file.\n",
                  None, "same", 1))
    cases.append(("missing field descriptor", dbf([], 10, fields=2, cut=32 + 32 + 10), None,
                  "\nError in header format: Missing field descriptor.\n", None, "same", 1))
    cases.append(("terminator not found", dbf([rec(b"12345678")], 10, terminator=b"\x0a"), None,
                  "\nError in header format: Terminator not found.\n", None, "same", 1))
    cases.append(("bad terminator reported before an empty log",
                  dbf([], 10, count=0, terminator=b" "), None,
                  "\nError in header format: Terminator not found.\n", None, "same", 1))
    cases.append(("file ends before the terminator", dbf([], 10, cut=64), None,
                  "\nError in header format: Terminator not found.\n", None, "same", 1))
    t = dbf([rec(b"12345678")], 10, count=0)
    cases.append(("empty log, LOG.ASC left alone", t, b"old asc", "\nLog file is empty.\n",
                  b"old asc", "same", 0))
    t = dbf([rec(b"ab")], 4, fields=0, hdrlen=32, version=0x8B)
    cases.append(("header length 32: no descriptors, any version byte", t, None,
                  "\nCopying 1 records to LOG.ASC\n\n1. ab\n", b"ab\r\n", emptied(t, 0), 0))
    t = dbf([rec(b"abc"), rec(b"def")], 5, tail=b"", padding=b"Z")
    cases.append(("header padded by one byte: records start at the header length", t, None,
                  "\nCopying 2 records to LOG.ASC\n\n1. abc\n2. def\n", b"abc\r\ndef\r\n",
                  emptied(t, padding=b"Z"), 0))
    t = dbf([rec(b"ab")], 4, fields=0, padding=bytes(7), version=0x8B)
    cases.append(("header length 40: no descriptors, 7 bytes of padding", t, None,
                  "\nCopying 1 records to LOG.ASC\n\n1. ab\n", b"ab\r\n",
                  emptied(t, 0, bytes(7)), 0))
    t = dbf([rec(b"abc")], 5, tail=b"", padding=b"pad.", cut=32 + 32 + 1 + 2)
    cases.append(("end inside the header's padding", t, None,
                  "\nCopying 1 records to LOG.ASC\n\n\nRecord 1: Unexpected end of file.\n",
                  b"", "same", 1))
    t = dbf([b"  ", b"  "], 2)
    cases.append(("record length 2: empty texts", t, None,
                  "\nCopying 2 records to LOG.ASC\n\n1. \n2. \n", b"\r\n\r\n", emptied(t), 0))
    t = dbf([rec(b"one"), rec(b"two"), rec(b"three"[:3])], 5, tail=b"", cut=33 + 32 + 5 * 2 + 3)
    cases.append(("end inside record 3", t, None,
                  "\nCopying 3 records to LOG.ASC\n\n1. one\n2. two\n"
                  "\nRecord 3: Unexpected end of file.\n", b"one\r\ntwo\r\n", "same", 1))
    t = dbf([rec(b"one"), rec(b"two")], 5, tail=b"", cut=33 + 32 + 5)
    cases.append(("end right before record 2", t, None,
                  "\nCopying 2 records to LOG.ASC\n\n1. one\n\nRecord 2: Unexpected end of file.\n",
                  b"one\r\n", "same", 1))
    # A full disk and a read-only LOG.DBF are real on a diskette image (see
    # drenno_session): DOSBox keeps no attributes on a mounted directory
    # (4301h "succeeds" and does nothing), but its FAT driver honours the
    # read-only bit that mtools sets on an image.
    # Beyond the limits of the old fixed buffers: handled as the host build does.
    cases.append(("header length below 32", dbf([rec(b"ab")], 4, hdrlen=20), None,
                  None, None, "same", None))
    cases.append(("record length 1", dbf([b"a"], 1), None, None, None, "same", None))
    many = [rec(b"%05d" % (i % 100000)) for i in range(33000)]
    t = dbf(many, 7)
    cases.append(("33000 records: numbers past 32767", t, None,
                  "\nCopying 33000 records to LOG.ASC\n\n" + "".join(
                      "%d. %05d\n" % (i + 1, i) for i in range(33000)),
                  b"".join(b"%05d\r\n" % i for i in range(33000)), emptied(t), 0))
    big = [rec(bytes([65 + i % 26]) * 3998) for i in range(3)]
    t = dbf(big, 4000, fields=30)
    cases.append(("record length 4000, 30 descriptors", t, None, None, None, None, None))
    return cases


def host_drenno(dbfdata, oldasc, readonly=False):
    """Output, LOG.ASC, LOG.DBF and exit code of the host drenno on the case."""
    d = os.path.join(WORK, "host-drenno")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    if dbfdata is not None:
        with open(os.path.join(d, "LOG.DBF"), "wb") as f:
            f.write(dbfdata)
    if oldasc is not None:
        with open(os.path.join(d, "LOG.ASC"), "wb") as f:
            f.write(oldasc)
    if readonly:
        os.chmod(os.path.join(d, "LOG.DBF"), 0o444)
    p = subprocess.run([os.path.join(HOSTBIN, "drenno")], cwd=d, capture_output=True)

    def read(n):
        p2 = os.path.join(d, n)
        return open(p2, "rb").read() if os.path.exists(p2) else None
    return p.stdout.decode("latin-1"), read("LOG.ASC"), read("LOG.DBF"), p.returncode


REAL = [("ann", "installed"), ("bob", "searched"), ("cy", "indexed")]


def fill(path, files, left):
    """A diskette image holding files, then a filler file that leaves left
    bytes free."""
    dosbox.floppy_image(path, files)
    filler = path + ".filler"
    with open(filler, "wb") as f:
        f.write(bytes(dosbox.floppy_free(path) - left))
    subprocess.run(["mcopy", "-i", path, filler, "::FILLER"], check=True)


def drenno_session():
    s = dosbox.Session(WORK, "drenno")
    s.put("DRENNO.EXE", image("DRENNO.EXE"))
    s.put("RC.BAT", dosbox.rc_bat())
    cases = drenno_cases()
    lines = []
    for i, (name, table, oldasc, *_rest) in enumerate(cases):
        d = "D%02d" % i
        os.makedirs(s.path(d))
        if table is not None:
            s.put(d + "\\LOG.DBF", table)
        if oldasc is not None:
            s.put(d + "\\LOG.ASC", oldasc)
        lines += ["CD \\" + d, "C:\\DRENNO.EXE > OUT.TXT", "CALL C:\\RC.BAT RC.TXT"]
    # A second run right after a normal end finds the log empty.
    lines += ["CD \\D00", "C:\\DRENNO.EXE > OUT2.TXT", "CALL C:\\RC.BAT RC.TXT"]
    # A real dBASE writer's table, read back by a real reader afterwards.
    realdbf = os.path.join(s.c, "REAL")
    os.makedirs(realdbf)
    log_table(os.path.join(realdbf, "LOG.DBF"))
    real_before = s.get("REAL\\LOG.DBF")
    lines += ["CD \\REAL", "C:\\DRENNO.EXE > OUT.TXT", "CALL C:\\RC.BAT RC.TXT"]
    # A diskette without a free cluster, where DOSBox takes every write of
    # LOG.ASC and keeps nothing: the room is weighed before LOG.ASC is made.
    full = os.path.join(s.dir, "full.img")
    fulltable = dbf([rec(b"record %04d " % i + b"." * 40) for i in range(200)], 54)
    fill(full, {"LOG.DBF": fulltable}, 0)
    lines += ["A:", "C:\\DRENNO.EXE > C:\\FULL.OUT", "CALL C:\\RC.BAT C:\\FULL.RC", "C:"]
    # The same with an earlier LOG.ASC whose cluster is room enough: DOSBox
    # gives the cluster the create frees to LOG.ASC and then, again, to the
    # emptied table, which overwrites LOG.ASC; LOG.ASC, checked once more
    # before the swap, is seen not whole, and LOG.DBF is kept.
    roomy = os.path.join(s.dir, "roomy.img")
    roomytable = dbf([rec(b"a line  "), rec(b"and more")], 10)
    fill(roomy, {"LOG.DBF": roomytable, "LOG.ASC": b"an earlier dump\r\n"}, 0)
    lines += ["imgmount -u a", "imgmount a %s -t floppy" % roomy,
              "A:", "C:\\DRENNO.EXE > C:\\ROOMY.OUT", "CALL C:\\RC.BAT C:\\ROOMY.RC", "C:"]
    readonly = os.path.join(s.dir, "ro.img")
    rotable = dbf([rec(b"kept"), rec(b"safe")], 6)
    dosbox.floppy_image(readonly, {"LOG.DBF": rotable})
    subprocess.run(["mattrib", "-i", readonly, "+r", "::LOG.DBF"], check=True)
    lines += ["imgmount -u a", "imgmount a %s -t floppy" % readonly,
              "A:", "C:\\DRENNO.EXE > C:\\RO.OUT", "CALL C:\\RC.BAT C:\\RO.RC", "C:"]
    check(s.run(lines, floppy=full, timeout=60), "drenno: the session ends")

    for i, (name, table, oldasc, out, asc, dbfafter, code) in enumerate(cases):
        d = "D%02d\\" % i
        got = (dostext(s.get(d + "OUT.TXT")), s.get(d + "LOG.ASC"), s.get(d + "LOG.DBF"),
               (rcs(s.get(d + "RC.TXT")) or [None])[0])
        hout, hasc, hdbf, hcode = host_drenno(table, oldasc)
        check(got == (hout, hasc, hdbf, hcode), "drenno: %s: the same as on the host" % name,
              repr((got, (hout, hasc, hdbf, hcode)))[:600])
        if out is None:
            continue
        want = (out, asc if asc is not None else oldasc,
                table if dbfafter == "same" else dbfafter, code)
        check(got == want, "drenno: " + name, repr((got, want))[:600])
    check(dostext(s.get("D00\\OUT2.TXT")) == "\nLog file is empty.\n"
          and rcs(s.get("D00\\RC.TXT")) == [0, 0], "drenno: a second run finds the log empty")

    out = dostext(s.get("FULL.OUT"))
    left = subprocess.run(["mtype", "-i", full, "::LOG.DBF"], capture_output=True).stdout
    asc = subprocess.run(["mdir", "-b", "-i", full, "::LOG.ASC"], capture_output=True).stdout
    code = (rcs(s.get("FULL.RC")) or [0])[0]
    check(out == "\nCopying 200 records to LOG.ASC\n\n"
          "\nNot enough disk space for LOG.ASC. Program halted.\n" and code == 1
          and left == fulltable and asc == b"", "drenno: a disk without a free cluster: "
          "LOG.DBF whole, no LOG.ASC, exit code 1", repr((out[-300:], code, len(left), asc)))
    out = dostext(s.get("ROOMY.OUT"))
    left = subprocess.run(["mtype", "-i", roomy, "::LOG.DBF"], capture_output=True).stdout
    asc = subprocess.run(["mtype", "-i", roomy, "::LOG.ASC"], capture_output=True).stdout
    code = (rcs(s.get("ROOMY.RC")) or [None])[0]
    check(out == "\nCopying 2 records to LOG.ASC\n\n1. a line  \n2. and more\n"
          "\nCan't write output file. LOG.DBF not emptied. Program halted.\n" and code == 1
          and left == roomytable, "drenno: the cluster of an earlier LOG.ASC taken twice by "
          "DOSBox: LOG.DBF whole, exit code 1", repr((out, code, asc, left)))

    out = dostext(s.get("RO.OUT"))
    code = (rcs(s.get("RO.RC")) or [None])[0]
    left = subprocess.run(["mtype", "-i", readonly, "::LOG.DBF"], capture_output=True).stdout
    asc = subprocess.run(["mtype", "-i", readonly, "::LOG.ASC"], capture_output=True).stdout
    ok = out.startswith("\nCopying 2 records to LOG.ASC\n\n1. kept\n2. safe\n") and code != 0
    hout, hasc, _hdbf, hcode = host_drenno(rotable, None, readonly=True)
    ok = ok and (out, asc, code) == (hout, hasc, hcode)
    check(ok and left == rotable and asc == b"kept\r\nsafe\r\n",
          "drenno: a read-only LOG.DBF stays whole, LOG.ASC complete, as on the host",
          repr((out, code, asc)))

    out = dostext(s.get("REAL\\OUT.TXT"))
    # Byte 1 of a record is not copied: here the first letter of WHO.
    texts = [(who.ljust(8) + what.ljust(20))[1:] for who, what in REAL]
    check(out == "\nCopying 3 records to LOG.ASC\n\n" + "".join(
        "%d. %s\n" % (i + 1, t) for i, t in enumerate(texts))
        and s.get("REAL\\LOG.ASC") == "".join(t + "\r\n" for t in texts).encode(),
        "drenno: a table written by python3-dbf", repr(out))
    after = s.get("REAL\\LOG.DBF") or b""
    read = subprocess.run(["/usr/bin/python3", "-c", """
import dbfread, sys
t = dbfread.DBF(sys.argv[1] + '/LOG.DBF')
print(len(list(t)), t.field_names)
""", realdbf], capture_output=True, text=True)
    check(read.stdout.strip() == "0 ['WHO', 'WHAT']" and after[:4] == real_before[:4]
          and after[8:32] == real_before[8:32], "drenno: the emptied table read back by dbfread",
          read.stdout + read.stderr)


# ---- tlsetup: the installer's scenarios -------------------------------------------

PROGRAMS = ["KORBAN.EXE", "TOLVA.EXE", "VELTRI.EXE", "DRENNO.EXE", "MORVEL.EXE", "PARIDO.EXE",
            "FERNIK.EXE"]
OLD_AUTOEXEC = b"@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS\r\n"
# The last line sets the path, so the two new lines follow it.
NEW_AUTOEXEC = (OLD_AUTOEXEC + b"REM The following statement is from the installation of Tolvara.\r\n"
                b"PATH=C:\\TL;%PATH%\r\n")
SAMPLE_DOCS = {m: [("%s%d.TXT" % (m[:3], i), ("%s document %d\r\n" % (m, i)).encode())
                   for i in (1, 2)] for m in ("OCT89", "NOV89", "DEC89")}


def program_members():
    """TOLVA.ZIP's members. KORBAN.EXE and TOLVA.EXE are BACKEND.COM, which
    logs every run to C:\\RUNS.LOG; DRENNO.EXE is the real one."""
    backend = image("tests/BACKEND.COM")
    other = image("tools/KORBAN.EXE")
    drenno = image("DRENNO.EXE") if os.path.exists(os.path.join(DOSBUILD, "DRENNO.EXE")) else other
    return [(n, backend if n in ("KORBAN.EXE", "TOLVA.EXE") else drenno if n == "DRENNO.EXE"
             else other) for n in PROGRAMS]


EMPTY_ZIP = b"PK\x05\x06" + bytes(18)
OLD_PROGRAMS = dict({"AUTOEXEC.BAT": OLD_AUTOEXEC},
                    **{"TL\\" + n: b"old " + n.encode() for n in PROGRAMS})
# The tree of an earlier sample installation, OCT1.TXT as long as the new
# one; the new OCT89.ZIP then holds OCT1.TXT with a byte changed.
STALE_SAMPLES = dict({"TL\\SAMPLE\\%s\\.KEEP" % d: b"" for d in ("NOV89", "DEC89", "INDEX")},
                     **{"TL\\SAMPLE\\OCT89\\" + SAMPLE_DOCS["OCT89"][0][0]: b"an old text of 1\r\n"})


def refused_member():
    """OCT89.ZIP whose OCT1.TXT fails its CRC."""
    z = bytearray(zipped(SAMPLE_DOCS["OCT89"][:1]))
    z[z.index(b"document")] ^= 0x20
    return bytes(z)


def changed_member():
    """TOLVA.ZIP with one byte of a member's data changed."""
    z = bytearray(zipped(program_members(), zipfile.ZIP_DEFLATED))
    z[z.index(b"KORBAN.EXE") + 200] ^= 1
    return bytes(z)


def program_disk(tolvazip=True, samples=False):
    files = {"TLSETUP.EXE": image("TLSETUP.EXE"), "PKUNZIP.EXE": image("tools/PKUNZIP.EXE"),
             "TOLVA.TPG": b"template\r\n", "README.1ST": b"Read me first.\r\n"}
    if tolvazip:
        files["TOLVA.ZIP"] = zipped(program_members(), zipfile.ZIP_DEFLATED)
    if samples:
        files["EXCLUDE.LST"] = b"THE\r\nAND\r\n"
        for m, docs in SAMPLE_DOCS.items():
            files[m + ".ZIP"] = zipped(docs)
    return files


class Scenario:
    def __init__(self, name, keys="", disk=None, cfiles=None, freesize=None, path="Z:\\",
                 start="A:", program="A:\\TLSETUP.EXE", drive="a", comspec="Z:\\COMMAND.COM"):
        self.name, self.keys, self.freesize, self.path = name, keys, freesize, path
        self.drive, self.comspec = drive, comspec
        self.disk = disk if disk is not None else program_disk()
        self.cfiles = {"AUTOEXEC.BAT": OLD_AUTOEXEC} if cfiles is None else cfiles
        self.start, self.program = start, program


def scenarios():
    # DOSBox's COMMAND.COM ends with 0 after /C whatever its command did (a
    # COPY of a missing file, a program that exits with 9), so no failing
    # COPY or unpacker can reach the installer here. The failure report is
    # reached through COMSPEC instead: an interpreter that cannot be started
    # (system() gives -1 with ENOENT), and BACKEND.COM as an interpreter that
    # ends with 99 for any command.
    # (The last key only ends the failure report's wait; it is never read.)
    return [
        Scenario("the interpreter cannot be started", keys="{Enter} ",
                 comspec="C:\\NOSUCH.COM"),
        Scenario("the interpreter ends with 99", keys="{Enter} ", comspec="C:\\BACKEND.COM",
                 cfiles={"AUTOEXEC.BAT": OLD_AUTOEXEC, "BACKEND.COM": image("tests/BACKEND.COM")}),
        Scenario("started from C:", cfiles={"AUTOEXEC.BAT": OLD_AUTOEXEC,
                                             "TLSETUP.EXE": image("TLSETUP.EXE")},
                 start="C:", program="C:\\TLSETUP.EXE"),
        Scenario("diskette without TOLVA.ZIP", disk=program_disk(tolvazip=False)),
        # The unpacker fails, the interpreter still gives 0: the installer
        # finds the programs missing.
        Scenario("a damaged TOLVA.ZIP", keys="{Enter} ",
                 disk=dict(program_disk(), **{"TOLVA.ZIP": program_disk()["TOLVA.ZIP"][:-30]})),
        Scenario("new installation, default path, no samples", keys="{Enter}  N"),
        # An update tests TOLVA.ZIP with the unpacker run directly, whose exit
        # code counts where the interpreter's would not: a damaged archive
        # stops it before anything is removed.
        Scenario("an update from an empty TOLVA.ZIP", keys="{Enter}Y ", path="C:\\TL;Z:\\",
                 disk=dict(program_disk(), **{"TOLVA.ZIP": EMPTY_ZIP}), cfiles=OLD_PROGRAMS),
        Scenario("an update from a damaged TOLVA.ZIP", keys="{Enter}Y ", path="C:\\TL;Z:\\",
                 disk=dict(program_disk(), **{"TOLVA.ZIP": changed_member()}),
                 cfiles=OLD_PROGRAMS),
        # A sample member that the unpacker refuses (its CRC) while the
        # interpreter still gives 0: the file an earlier installation left
        # there, of the same size, does not pass for it and is put back.
        Scenario("a stale sample member behind a refused one", keys="{Enter}  Y {Enter} ",
                 disk=dict(program_disk(samples=True), **{"OCT89.ZIP": refused_member()}),
                 cfiles=dict({"AUTOEXEC.BAT": OLD_AUTOEXEC}, **STALE_SAMPLES)),
        Scenario("update answered N", keys="{Enter}N", path="C:\\TL;Z:\\",
                 cfiles={"AUTOEXEC.BAT": OLD_AUTOEXEC, "TL\\TOLVA.EXE": b"old tolva",
                         "TL\\KORBAN.EXE": b"old korban"}),
        Scenario("invalid path, then Esc", keys="c:\\abcdefghi{Enter} {Esc}"),
        # -freesize only changes what DOS reports (writes are not limited),
        # which is all the free-space test looks at.
        Scenario("too little free space", keys="{Enter} {Esc}", freesize=0),
        # The sample files on the program diskette: the installer takes
        # them from any diskette that holds them (the swap: kit_session).
        Scenario("sample database with the indexing run", keys="{Enter}  Y {Enter}Y",
                 disk=program_disk(samples=True)),
    ]


def cfiles_of(cdir):
    """Every file under a C: directory: relative DOS name -> bytes."""
    out = {}
    for root, _dirs, files in os.walk(cdir):
        for f in files:
            p = os.path.join(root, f)
            out[os.path.relpath(p, cdir).replace("/", "\\")] = open(p, "rb").read()
    return out


def row(screen, n):
    return screen[1][n - 1] if screen else None


def tlsetup_session():
    s = dosbox.Session(WORK, "tlsetup")  # its C: directory is mounted as D:, the tools' drive
    s.put("KEYRUN.EXE", image("tools/KEYRUN.EXE"))
    s.put("RC.BAT", dosbox.rc_bat())
    lines = ["mount d %s" % s.c, "d:"]
    all_ = scenarios()
    for i, sc in enumerate(all_):
        cdir = os.path.join(s.dir, "c%d" % i)
        os.makedirs(cdir)
        for name, data in sc.cfiles.items():
            p = os.path.join(cdir, *name.split("\\"))
            os.makedirs(os.path.dirname(p), exist_ok=True)
            open(p, "wb").write(data)
        img = os.path.join(s.dir, "a%d.img" % i)
        dosbox.floppy_image(img, sc.disk)
        s.put("S%d.KEY" % i, sc.keys)
        lines += ["d:", "mount -u c", "mount c %s%s" % (cdir, "" if sc.freesize is None else
                                                        " -freesize %d" % sc.freesize),
                  "imgmount -u a", "imgmount -u b", "imgmount %s %s -t floppy" % (sc.drive, img),
                  "SET PATH=" + sc.path, "SET COMSPEC=" + sc.comspec, sc.start,
                  "D:\\KEYRUN.EXE /K D:\\S%d.KEY /S D:\\S%d.SCR /T D:\\S%d.TRC %s"
                  % (i, i, i, sc.program),
                  "CALL D:\\RC.BAT D:\\S%d.RC" % i]
    # The scenarios' lines in a batch file on D:: DOSBox keeps only some 4 KB
    # of a configuration's autoexec lines.
    s.put("SCENES.BAT", "\r\n".join(["@ECHO OFF"] + lines[2:]) + "\r\n")
    check(s.run(lines[:2] + ["CALL D:\\SCENES.BAT"], mountc=False, timeout=240),
          "tlsetup: the session ends")

    results = {}
    for i, sc in enumerate(all_):
        final = dosbox.parse_screens(s.get("S%d.SCR" % i) or b"")
        trace = dosbox.parse_screens(s.get("S%d.TRC" % i) or b"")
        code = (rcs(s.get("S%d.RC" % i)) or [None])[0]
        results[sc.name] = (final[0] if final else None, trace, code,
                            cfiles_of(os.path.join(s.dir, "c%d" % i)), sc)
    return results


def scenarios_index(results, name):
    return list(results).index(name)


def title_ok(screen):
    return screen is not None and row(screen, 1) == "Tolvara Installation Program 1.4"


def check_tlsetup(results):
    def get(name):
        return results[name]

    final, trace, code, files, sc = get("the interpreter cannot be started")
    text = "\n".join(final[1]) if final else ""
    check(row(final, 4) == "Installing executable files." and row(final, 5) == "No such file or directory."
          and text.rstrip().endswith("Press any key to continue.") and code == 3
          and sorted(files) == ["AUTOEXEC.BAT"] and os.path.isdir(os.path.join(
              WORK, "tlsetup", "c%d" % scenarios_index(results, sc.name), "TL")),
          "tlsetup: the interpreter cannot be started: ENOENT explained, exit code 3",
          repr((text, code, sorted(files))))

    final, trace, code, files, sc = get("the interpreter ends with 99")
    text = "\n".join(final[1]) if final else ""
    check(row(final, 4) == "Installing executable files."
          and text.rstrip().endswith("Press any key to continue.") and code == 3
          and sorted(files) == ["AUTOEXEC.BAT", "BACKEND.COM"],
          "tlsetup: a command that ends with 99 is explained, exit code 3", repr((text, code)))

    final, trace, code, files, sc = get("started from C:")
    check(title_ok(final) and row(final, 4) == 'This install program must be run from drive "A" or "B"'
          and code == 1 and sorted(files) == ["AUTOEXEC.BAT", "TLSETUP.EXE"],
          "tlsetup: started from C: is refused, exit code 1", repr((final, code, sorted(files))))

    final, trace, code, files, sc = get("diskette without TOLVA.ZIP")
    check(title_ok(final) and row(final, 4) == 'Program Disk not located in drive "A".'
          and row(final, 5) == "Installation aborted." and code == 1
          and files == {"AUTOEXEC.BAT": OLD_AUTOEXEC},
          "tlsetup: a diskette without TOLVA.ZIP, exit code 1", repr((final, code, sorted(files))))

    final, trace, code, files, sc = get("a damaged TOLVA.ZIP")
    text = "\n".join(final[1]) if final else ""
    check(row(final, 4) == "Installing executable files."
          and text.rstrip().endswith("Press any key to continue.") and code == 3
          and "complete" not in text and files["AUTOEXEC.BAT"] == OLD_AUTOEXEC,
          "tlsetup: a damaged TOLVA.ZIP ends as a failed command, exit code 3",
          repr((text, code, sorted(files))))

    for name in ("an update from an empty TOLVA.ZIP", "an update from a damaged TOLVA.ZIP"):
        final, trace, code, files, sc = get(name)
        check(row(final, 4) == "Updating executable files." and row(final, 5) == ""
              and row(final, 6) == "TOLVA.ZIP on drive A: is damaged. The installed files are kept."
              and row(final, 7) == "Press any key to continue." and code == 3
              and files == sc.cfiles, "tlsetup: %s: exit code 3, the programs kept" % name,
              repr((final, code, sorted(set(files.items()) ^ set(sc.cfiles.items()))))[:800])

    final, trace, code, files, sc = get("a stale sample member behind a refused one")
    text = "\n".join(final[1]) if final else ""
    stale = "TL\\SAMPLE\\OCT89\\" + SAMPLE_DOCS["OCT89"][0][0]
    check(code == 3 and "CRC error" in text and text.rstrip().endswith("Press any key to continue.")
          and files.get(stale) == sc.cfiles[stale]
          and not [f for f in files if f.startswith("TL\\SAMPLE\\OCT89\\TLSETUP.")],
          "tlsetup: a stale sample member does not pass for a refused one, and is put back",
          repr((text, code, sorted(f for f in files if "OCT89" in f))))

    final, trace, code, files, sc = get("new installation, default path, no samples")
    first = trace[0] if trace else None
    check(title_ok(first) and row(first, 4) == "Please enter path to install EXE files :"
          and row(first, 7) == "C:\\TL" and row(first, 25) == "ESC = exit"
          and first[0] == "7,1", "tlsetup: the program path prompt and its field", repr(first))
    unpack = trace[1] if len(trace) > 1 else None
    text = "\n".join(unpack[1]) if unpack else ""
    check(row(unpack, 4) == "Installing executable files."
          and all("Inflating: " + n in text for n in PROGRAMS)
          and "Copying file : TOLVA.TPG" in text and "Copying file : README.1ST" in text
          and "Press any key to continue." in text,
          "tlsetup: unpacking and copying shown on the screen", text)
    want = {"AUTOEXEC.BAT": NEW_AUTOEXEC, "AUTOEXEC.BAK": OLD_AUTOEXEC,
            "TL\\TOLVA.TPG": b"template\r\n", "TL\\README.1ST": b"Read me first.\r\n"}
    want.update({"TL\\" + n: d for n, d in program_members()})
    check(files == want, "tlsetup: new installation: programs, loose files, AUTOEXEC.BAT and .BAK",
          repr(sorted(set(files.items()) ^ set(want.items())))[:800])
    check(title_ok(final) and row(final, 4) == "" and row(final, 5) == "Installation complete."
          and row(final, 6) == "Please reboot system to make changes to autoexec.bat active."
          and code == 0, "tlsetup: new installation: final screen and exit code 0",
          repr((final, code)))

    final, trace, code, files, sc = get("update answered N")
    question = trace[1] if len(trace) > 1 else None
    check(row(question, 4) == "C:\\TL" and row(question, 5) == "Update existing Tolvara files? (Y/N) :"
          and row(final, 4) == "Installation aborted." and code == 0 and files == sc.cfiles,
          "tlsetup: an update answered N leaves everything, exit code 0",
          repr((question, final, code, sorted(files))))

    final, trace, code, files, sc = get("invalid path, then Esc")
    # The trace ends with the final screen; before it come the screens
    # before Esc and before the key that took the refusal.
    refused = trace[-3] if len(trace) > 2 else None
    again = trace[-2] if len(trace) > 1 else None
    check(row(refused, 7) == "C:\\ABCDEFGHI" and row(refused, 9) == "Invalid Directory path."
          and row(again, 7) == "C:\\TL" and row(final, 4) == "Installation aborted."
          and code == 0 and files == sc.cfiles,
          "tlsetup: an invalid path refused, the field reset, Esc ends with 0",
          repr((refused, again, final, code)))

    final, trace, code, files, sc = get("too little free space")
    refused = trace[-3] if len(trace) > 2 else None
    check(row(refused, 4) == 'Not enough free space on drive "C:" to install program.'
          and row(refused, 6) == "Free space       :     0.00 KB."
          and row(refused, 7) == "Minimum required :   400.00 KB."
          and row(final, 4) == "Installation aborted." and code == 0 and files == sc.cfiles,
          "tlsetup: too little free space refused, Esc ends with 0", repr((refused, final, code)))

    final, trace, code, files, sc = get("sample database with the indexing run")
    screens = ["\n".join(t[1]) for t in trace]
    check(any("Please insert Sample Database disk in drive A:." in t for t in screens)
          and any(row(t, 4) == "Please enter path to install SAMPLE files :"
                  and row(t, 7) == "C:\\TL\\SAMPLE" for t in trace)
          and any("Index sample database now? (Y/N) :" in t for t in screens),
          "tlsetup: sample disk request, sample path prompt, indexing question", screens[-1:])
    base = "TL\\SAMPLE\\"
    want = {base + "OCT89\\EXCLUDE.LST": b"THE\r\nAND\r\n"}
    for m, docs in SAMPLE_DOCS.items():
        want.update({base + m + "\\" + n: d for n, d in docs})
    want[base + "INDEX\\PATHS.LST"] = (
        b";This file contains the directory paths for all the\r\n"
        b";subdirectories in the Sample Database\r\n\r\n"
        b";To create a comment, use a leading semi-colon\r\n\r\n"
        b"C:\\TL\\SAMPLE\\OCT89\r\nC:\\TL\\SAMPLE\\NOV89\r\nC:\\TL\\SAMPLE\\DEC89\r\n")
    want[base + "INDEX\\REINDEX.BAT"] = (
        b"@echo off\r\n\r\nREM This batch file indexes the Sample Database\r\n\r\n"
        b"KORBAN paths.lst /br /nums\r\nTOLVA /new\r\nTOLVA paths.lst\r\n\r\n@echo on\r\n")
    got = {k: v for k, v in files.items() if k.startswith(base)}
    check(got == want, "tlsetup: the sample tree, PATHS.LST and REINDEX.BAT, no archives left, "
          "no TMPINDEX.BAT", repr(sorted(set(got.items()) ^ set(want.items())))[:800])
    runs = dostext(files.get("RUNS.LOG"))
    index = "in C:\\TL\\SAMPLE\\INDEX"
    check(runs == "KORBAN.EXE paths.lst /br /nums %s\nTOLVA.EXE /new %s\nTOLVA.EXE paths.lst %s\n"
          % (index, index, index), "tlsetup: the indexing run through TMPINDEX.BAT", repr(runs))
    check(title_ok(final) and row(final, 5) == "Installation complete." and code == 0,
          "tlsetup: sample installation: final screen and exit code 0", repr((final, code)))


# ---- kit: the diskettes of make dos, and the same scenarios under dospc -------------

# A start directory of 77 characters, DOSBox's longest, where a name cut at
# DOS's 64 would end inside a component.
DEEP = "\\".join(["D%07d.EX" % i for i in range(6)] + ["ABCDE"])


def dos_depth(cd):
    """The deepest leading part of cd that DOS itself can make current (63
    characters below the root). DOSBox goes deeper than DOS does; the
    emulated PC keeps DOS's limit, so it starts as deep as DOS allows."""
    parts = []
    for part in cd.split("\\") if cd else []:
        if len("\\".join(parts + [part])) > 63:
            break
        parts.append(part)
    return "\\".join(parts)


class Kit:
    """One installation from the kit's own diskettes, run on both machines:
    DOSBox with the images and trees of make dos, dospc with the host trees
    of make. drive: the drive TLSETUP starts from; mount: how DOSBox is given
    the program diskette ("image", "360" for the 360 KB images, or "dir"
    for mount -t floppy); keys: the
    key script, where {Swap X} puts the Sample Database diskette in; path:
    PATH; cfiles: files on C: at the start; cd: the start directory below
    the drive's root; drenno: afterwards C:\TL\DRENNO.EXE is run in C:\TL on
    the LOG.DBF that python3-dbf wrote there."""

    def __init__(self, name, keys, drive="A", mount="image", path="C:\\DOS", cfiles=None,
                 cd="", drenno=False, code=0, last="Installation complete."):
        self.name, self.keys, self.drive, self.mount, self.path = name, keys, drive, mount, path
        self.cfiles = cfiles or {}
        self.cd, self.drenno = cd, drenno
        self.code, self.last = code, last  # the exit code, a row of the last screen


def kit_scenarios():
    old = {"TL\\TOLVA.EXE": b"old tolva", "TL\\KORBAN.EXE": b"old korban",
           "TL\\NOTES.TXT": b"kept\r\n"}
    return [
        Kit("fresh installation, sample database and indexing, the diskette swapped",
            "{Enter} xY{Swap A}x{Enter}Y", drenno=True),
        Kit("from the 360 KB diskettes, the sample database without indexing",
            "{Enter} xY{Swap A}x{Enter}N", mount="360"),
        Kit("from a directory mounted as A:", "{Enter} xN", mount="dir"),
        # No swap in B:: once files were read from an image in B:, DOSBox
        # goes on reading the old diskette after the image is overwritten
        # (measured; in A: the installer's BIOS read makes it read afresh).
        Kit("from B:", "{Enter} xN", drive="B"),
        Kit("an update of an installation on PATH", "{Enter}Y xN", path="C:\\TL;C:\\DOS",
            cfiles=old),
        Kit("started in a deep current directory", "{Enter} xN", mount="dir", cd=DEEP),
        # The Sample Database diskette put in too early: the installer stops
        # before it runs the unpacker from it.
        Kit("the Sample Database diskette put in before the unpack", "{Swap A}{Enter}", code=1,
            last='Program Disk not located in drive "A".'),
    ]


# Where the machines may differ from the emulated PC, and why: (what,
# {machine: pattern}, reason), the machines "dosbox", "freedos" and "host"
# (the emulated PC under dospc). Each pattern is taken out of the screens of
# its machine (a whole row, or the part of a row it matches) before the
# screens are compared row by row, blank rows left out and the cursor not
# compared; a machine without a pattern shows the row as the emulated PC does.
KIT_DIFFERENCES = [
    ("COPY's report",
     {"dosbox": r"(?m)^   1 File\(s\) copied\.$|(?<=^Copying file : )(\S+ +)(?=\S+$)",
      "freedos": r"(?m)(?<=\S) +[A-Z]:\\\S+ => \S+$",
      "host": r"(?m) +1 file\(s\) copied$"},
     "COPY is the interpreter's own command: DOSBox's names the file it copies and says "
     "\"1 File(s) copied.\" on a row of its own; FreeCOM's says \"A:\\X => C:\\TL\\X\" on the "
     "installer's row, with no count; the host's interpreter says \"1 file(s) copied\" at the "
     "end of the installer's row"),
    ("the empty line after a command", {}, "FreeCOM writes an empty line after each /C "
     "command; blank rows are not compared"),
    ("the shell's prompt", {"dosbox": r"(?m)^[A-Z]:\\[^>\n]*>.*$",
                            "freedos": r"(?m)^[A-Z]:\\[^>\n]*>.*$"},
     "the DOS shells show their prompt and the command line before the program starts; dospc "
     "starts it on a clear screen"),
]


def normalised(screen, machine):
    """A screen's rows as compared: the known differences of the machine
    taken out, blank rows left out."""
    text = "\n".join(screen[1])
    for entry in KIT_DIFFERENCES:
        if machine in entry[1]:
            text = re.sub(entry[1][machine], "", text)
    return [r.rstrip() for r in text.split("\n") if r.strip()]


def screen_differences(dos, host, machine="dosbox"):
    """What differs between the screens of a DOS machine and the host,
    beyond KIT_DIFFERENCES, as text."""
    if len(dos) != len(host):
        return ["%d screens on DOS, %d on the host" % (len(dos), len(host))]
    bad = []
    for n, (a, b) in enumerate(zip(dos, host)):
        x, y = normalised(a, machine), normalised(b, "host")
        if x != y:
            bad.append("screen %d:\nDOS  %r\nhost %r" % (n + 1, x, y))
    return bad


def log_table(path):
    subprocess.run(["/usr/bin/python3", "-c", """
import dbf, sys
t = dbf.Table(sys.argv[1], 'WHO C(8); WHAT C(20)', dbf_type='db3')
t.open(dbf.READ_WRITE)
for r in eval(sys.argv[2]):
    t.append(r)
t.close()
""", path, repr(REAL)], check=True)
    with open(path, "rb") as f:
        return f.read()


def copytree(src, dst, deep=""):
    shutil.copytree(src, dst)
    if deep:
        os.makedirs(os.path.join(dst, *deep.split("\\")))


def put_cfiles(cdir, files):
    os.makedirs(cdir, exist_ok=True)
    for name, data in files.items():
        p = os.path.join(cdir, *name.split("\\"))
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)


def kit_dos(scenarios, logdbf):
    """All scenarios in one DOSBox session: (trace, exit code, C: files,
    DRENNO's screen or None) each."""
    s = dosbox.Session(WORK, "kit")
    s.put("KEYRUN.EXE", image("tools/KEYRUN.EXE"))
    s.put("RC.BAT", dosbox.rc_bat())
    lines = ["mount d %s" % s.c, "d:"]
    swaps = []
    for i, k in enumerate(scenarios):
        cdir = os.path.join(s.dir, "c%d" % i)
        autoexec = open(os.path.join(HOSTDISKS, "C", "AUTOEXEC.BAT"), "rb").read()
        put_cfiles(cdir, dict(k.cfiles, **{"AUTOEXEC.BAT": autoexec}))
        os.makedirs(os.path.join(cdir, "DOS"), exist_ok=True)
        if k.drenno:
            put_cfiles(cdir, {"TL\\LOG.DBF": logdbf})
        letter = k.drive.lower()
        if k.mount == "dir":
            disk = os.path.join(s.dir, "program%d" % i)
            copytree(os.path.join(DOSBUILD, "disks", "PROGRAM"), disk, k.cd)
            mount = "mount %s %s -t floppy" % (letter, disk)
        else:
            ext = ".360" if k.mount == "360" else ".IMG"
            disk = os.path.join(s.dir, "a%d.img" % i)
            shutil.copy(os.path.join(DOSBUILD, "PROGRAM" + ext), disk)
            mount = "imgmount %s %s -t floppy" % (letter, disk)
            swaps.append((os.path.join(s.c, "S%d.SW%s" % (i, k.drive)), disk,
                          os.path.join(DOSBUILD, "SAMPLE" + ext)))
        s.put("S%d.KEY" % i, k.keys)
        lines += ["d:", "SET PATH=Z:\\", "mount -u c", "mount -u a", "mount -u b",
                  "mount c %s" % cdir, mount, "SET PATH=" + k.path, "SET COMSPEC=Z:\\COMMAND.COM",
                  k.drive + ":"]
        lines += ["CD %s" % part for part in k.cd.split("\\") if part]
        lines += ["cls", "D:\\KEYRUN.EXE /K D:\\S%d.KEY /T D:\\S%d.TRC %s:\\TLSETUP.EXE"
                  % (i, i, k.drive), "CALL D:\\RC.BAT D:\\S%d.RC" % i]
        if k.drenno:
            lines += ["C:", "CD \\TL", "cls", "D:\\KEYRUN.EXE /S D:\\L%d.SCR C:\\TL\\DRENNO.EXE" % i]
    check(s.run(lines, mountc=False, timeout=240, swaps=swaps), "kit: the DOSBox session ends")
    out = []
    for i, k in enumerate(scenarios):
        cdir = os.path.join(s.dir, "c%d" % i)
        drenno = dosbox.parse_screens(s.get("L%d.SCR" % i) or b"") if k.drenno else None
        out.append((dosbox.parse_screens(s.get("S%d.TRC" % i) or b""),
                    (rcs(s.get("S%d.RC" % i)) or [None])[0], cfiles_of(cdir), drenno))
    return out


def kit_host(k, i, logdbf):
    """The scenario under dospc: the same result as kit_dos."""
    d = os.path.join(WORK, "kit-host", "s%d" % i)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    disks = HOSTDISKS
    cdir = os.path.join(d, "c")
    shutil.copytree(os.path.join(disks, "C"), cdir)
    put_cfiles(cdir, k.cfiles)
    os.makedirs(os.path.join(cdir, "DOS"), exist_ok=True)
    if k.drenno:
        put_cfiles(cdir, {"TL\\LOG.DBF": logdbf})
    program = os.path.join(d, "PROGRAM")
    copytree(os.path.join(disks, "PROGRAM"), program, k.cd)
    sample = os.path.join(d, "SAMPLE")
    shutil.copytree(os.path.join(disks, "SAMPLE"), sample)
    other = "B" if k.drive == "A" else "A"
    keys = os.path.join(d, "keys")
    with open(keys, "w") as f:
        f.write(k.keys)
    trace = os.path.join(d, "trace")
    p = subprocess.run([os.path.join(HOSTBIN, "dospc"), "--drive",
                        "%s=%s,%s" % (k.drive, program, sample), "--drive", other + "=-",
                        "--drive", "C=" + cdir, "--set", "PATH=" + k.path,
                        "--cd", "%s:\\%s" % (k.drive, dos_depth(k.cd)), "--keys", keys,
                        "--trace", trace,
                        "%s:\\TLSETUP.EXE" % k.drive], capture_output=True, timeout=60)
    drenno = None
    if k.drenno:
        screen = os.path.join(d, "drenno.scr")
        subprocess.run([os.path.join(HOSTBIN, "dospc"), "--drive", "C=" + cdir, "--cd", "C:\\TL",
                        "--screen", screen, "C:\\TL\\DRENNO.EXE"], capture_output=True, timeout=60)
        drenno = dosbox.parse_screens(open(screen, "rb").read() if os.path.exists(screen) else b"")
    files = cfiles_of(cdir)
    files.pop("COMMAND.COM", None)
    return (dosbox.parse_screens(open(trace, "rb").read() if os.path.exists(trace) else b""),
            p.returncode, files, drenno)


def program_files(zipdata):
    with zipfile.ZipFile(io.BytesIO(zipdata)) as z:
        return {n: z.read(n) for n in z.namelist()}


def file_differences(dos, host):
    """C: files that differ: program files must be the members of each
    machine's own TOLVA.ZIP; every other file the same on both."""
    members = {"dos": program_files(open(os.path.join(DOSBUILD, "disks", "PROGRAM", "TOLVA.ZIP"),
                                         "rb").read()),
               "host": program_files(open(os.path.join(HOSTDISKS, "PROGRAM",
                                                       "TOLVA.ZIP"), "rb").read())}
    bad = []
    if sorted(dos) != sorted(host):
        bad.append("names: only on DOS %s, only on the host %s"
                   % (sorted(set(dos) - set(host)), sorted(set(host) - set(dos))))
    for name in sorted(set(dos) & set(host)):
        base = name.split("\\")[-1]
        if base in members["dos"] and name.startswith("TL\\"):
            if dos[name] != members["dos"][base] or host[name] != members["host"][base]:
                bad.append(name + ": not the diskette's program")
        elif dos[name] != host[name]:
            bad.append(name + ": %r on DOS, %r on the host" % (dos[name][:80], host[name][:80]))
    return bad


def compare_kit(k, dos, host, machine):
    """The checks of one kit scenario: dos and host as kit_dos and kit_host
    give them."""
    (dtrace, dcode, dfiles, ddrenno), (htrace, hcode, hfiles, hdrenno) = dos, host
    name = "kit: %s%s" % ("" if machine == "dosbox" else machine + ": ", k.name)
    check(dcode == hcode == k.code, "%s: exit code %d on both" % (name, k.code),
          repr((dcode, hcode)))
    check(bool(dtrace) and title_ok(dtrace[-1]) and k.last in dtrace[-1][1],
          "%s: %s" % (name, k.last), repr(dtrace[-1:]))
    bad = screen_differences(dtrace, htrace, machine)
    check(not bad, "%s: the same screens on both" % name, "\n".join(bad[:12]))
    bad = file_differences(dfiles, hfiles)
    check(not bad, "%s: the same files on C: on both" % name, "\n".join(bad[:12]))
    if k.drenno:
        bad = screen_differences(ddrenno or [], hdrenno or [], machine)
        check(ddrenno and not bad and "Copying 3 records to LOG.ASC" in "\n".join(ddrenno[0][1]),
              "%s: DRENNO.EXE as installed on python3-dbf's log, the same on both" % name,
              "\n".join(bad) + repr(ddrenno))


def kit_session():
    logdbf = log_table(os.path.join(WORK, "kit-LOG.DBF"))
    scenarios = kit_scenarios()
    dos = kit_dos(scenarios, logdbf)
    for i, k in enumerate(scenarios):
        compare_kit(k, dos[i], kit_host(k, i, logdbf), "dosbox")


# ---- main ---------------------------------------------------------------------------

def main():
    os.makedirs(WORK, exist_ok=True)
    tools_session()
    drenno_session()
    check_tlsetup(tlsetup_session())
    kit_session()
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
