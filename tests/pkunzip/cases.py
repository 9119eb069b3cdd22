"""The unpacker's table: archives (made here byte by byte where they must
be crafted), the files the current directory holds before, and what the
run must leave: the files of the current directory, the listing and the
exit code. The host runner (host_test.py, directly and under dospc) and the
DOS one (tests/dos/unzip.py, in DOSBox) run every row the same way:

    in C:\\W\\KEY, holding KEY.ZIP and the row's files:  PKUNZIP [OPTIONS] KEY.ZIP

and check as well that nothing outside C:\\W\\KEY changed.
"""
import struct
import zlib

MISSING = None  # a row whose archive is not there


def deflate(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


def m(name, data=b"", method=8, **over):
    """A member: name (str or bytes), its data, the method (0 stored, 8
    deflated, anything else kept as given), and overrides: flags, crc,
    usize, comp (the stored bytes), local (a dict of local header fields
    that differ: name, crc, csize, usize, method, flags) and offset (where
    the central entry says the local header is: the index of another
    member, whose header it then shares) and extra (the extra field's
    bytes, in the local header and the central entry alike)."""
    if isinstance(name, str):
        name = name.encode("latin-1")
    if isinstance(data, str):
        data = data.encode("latin-1")
    comp = deflate(data) if method == 8 else data
    d = dict(name=name, data=data, method=method, flags=0, crc=zlib.crc32(data),
             usize=len(data), comp=comp, local={}, offset=None, extra=b"")
    d.update(over)
    return d


def archive(members, count=None, zip64=False):
    """The archive's bytes: local headers and data, the central directory,
    the end record (count: the member count it gives; zip64: a zip64 end
    record and locator before it, its own fields all ones)."""
    parts, size = [], 0
    offsets = []
    for x in members:
        offsets.append(size)
        lo = dict(name=x["name"], crc=x["crc"], csize=len(x["comp"]), usize=x["usize"],
                  method=x["method"], flags=x["flags"])
        lo.update(x["local"])
        parts += [struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, lo["flags"], lo["method"], 0,
                              0x2100, lo["crc"], lo["csize"], lo["usize"], len(lo["name"]),
                              len(x["extra"])),
                  lo["name"], x["extra"], x["comp"]]
        size += 30 + len(lo["name"]) + len(x["extra"]) + len(x["comp"])
    out = b"".join(parts)
    cds = []
    for i, x in enumerate(members):
        at = offsets[x["offset"]] if x["offset"] is not None else offsets[i]
        cds += [struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, x["flags"], x["method"],
                            0, 0x2100, x["crc"], len(x["comp"]), x["usize"], len(x["name"]),
                            len(x["extra"]), 0, 0, 0, 0, at), x["name"], x["extra"]]
    cd = b"".join(cds)
    n = len(members) if count is None else count
    start = len(out)
    out += cd
    if zip64:
        z64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(cd), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, z64, 1)
        return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                                 0xFFFFFFFF, 0)
    return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n & 0xFFFF, n & 0xFFFF, len(cd),
                             start, 0)


def text(n):
    return b"".join(b"line %d of a sample document, %s\r\n" % (i, b"xyz" * (i % 7))
                    for i in range(n))


NOISE = bytes((i * 7919 + (i >> 3) * 31 + (i * i >> 5)) & 0xFF for i in range(40000))
LONG = text(3000)  # past the 32 KiB window


class Row:
    def __init__(self, key, what, zipdata, listing, rc, files, before=None, options=()):
        self.key = key              # the archive is KEY.ZIP; at most 8 characters
        self.what = what
        self.options = list(options)  # given before the archive's name
        self.zip = zipdata          # bytes, or MISSING
        self.rc = rc
        # The whole listing: "Searching ZIP: KEY.ZIP" and the given lines.
        self.listing = ([whole(key, "archive not found")] if zipdata is MISSING
                        else [searching(key)] + listing)
        self.before = before or {}  # files of the current directory before
        self.files = files          # what it holds after, the archive aside


def searching(key):
    return "Searching ZIP: %s.ZIP" % key


def refused(key, member, why):
    return "PKUNZIP: %s.ZIP: %s: refused: %s" % (key, member, why)


def failed(key, member, what):
    return "PKUNZIP: %s.ZIP: %s: %s" % (key, member, what)


def whole(key, what):
    return "PKUNZIP: %s.ZIP: %s" % (key, what)


OLD = {"KEEP.TXT": b"an unrelated file", "README.TXT": b"the old readme, longer than the new"}


def rows():
    r = []
    # Stored and deflated members (fixed and dynamic codes, past the window,
    # deflate's stored blocks, bytes that do not compress), a folder entry,
    # members in folders, a lower-case name, an empty member; a file of the
    # same name replaced, another one left alone.
    r.append(Row("GOOD", "members of every kind extracted", archive([
        m("ONE.TXT", "one\r\n", 0),
        m("DOCS/", "", 0),
        m("DOCS/LONG.TXT", LONG),
        m("a/b/readme.txt", "new"),
        m("NOISE.BIN", NOISE),
        m("LEVEL0.TXT", LONG, comp=deflate(LONG, 0)),
        m("D.TXT", b"d" * 100),
        m("EMPTY.TXT", "", 0),
    ]), ["  Extracting: ONE.TXT", "   Inflating: LONG.TXT", "   Inflating: README.TXT",
         "   Inflating: NOISE.BIN", "   Inflating: LEVEL0.TXT", "   Inflating: D.TXT",
         "  Extracting: EMPTY.TXT"], 0,
        dict(OLD, **{"ONE.TXT": b"one\r\n", "LONG.TXT": LONG, "README.TXT": b"new",
                     "NOISE.BIN": NOISE, "LEVEL0.TXT": LONG, "D.TXT": b"d" * 100,
                     "EMPTY.TXT": b""}), OLD))

    # The deflate streams other packers make: fast and default levels, fixed
    # codes only, runs at distance 1, codes without matches, a stream that
    # flushes in mid-member (empty stored blocks between).
    runs = b"a" * 5000 + b"ab" * 3000 + bytes(range(256)) * 40
    flushed = zlib.compressobj(6, zlib.DEFLATED, -15)
    flushed = flushed.compress(LONG[:20000]) + flushed.flush(zlib.Z_SYNC_FLUSH) \
        + flushed.compress(LONG[20000:]) + flushed.flush()
    streams = [("LEVEL1.TXT", LONG, deflate(LONG, 1)), ("LEVEL6.BIN", NOISE, deflate(NOISE, 6)),
               ("FIXED.TXT", LONG, deflate(LONG, 9, zlib.Z_FIXED)),
               ("RLE.BIN", runs, deflate(runs, 9, zlib.Z_RLE)),
               ("HUFFMAN.TXT", LONG, deflate(LONG, 9, zlib.Z_HUFFMAN_ONLY)),
               ("FLUSHED.TXT", LONG, flushed)]
    r.append(Row("STREAMS", "deflate streams of every kind", archive(
        [m(n, d, comp=c) for n, d, c in streams]),
        ["   Inflating: " + n for n, _, _ in streams], 0, {n: d for n, d, _ in streams}))

    # Names that lead elsewhere: only the last name counts, so each lands
    # here (C:\AUTOEXEC.BAT stays as it was).
    climbing = [("....\\AUTOEXEC.BAT", "AUTOEXEC.BAT"), (".. \\Y1.TXT", "Y1.TXT"),
                ("... \\Y2.TXT", "Y2.TXT"), (".....\\Y3.TXT", "Y3.TXT"),
                (". .\\Y4.TXT", "Y4.TXT"), ("A\\...\\Y5.TXT", "Y5.TXT"),
                ("..\\Y6.TXT", "Y6.TXT"), ("\\Y7.TXT", "Y7.TXT"), ("C:\\Y8.TXT", "Y8.TXT"),
                ("\\\\server\\x", "X"), ("../../Y9.TXT", "Y9.TXT"), ("/tmp/YA.TXT", "YA.TXT"),
                ("\x80\\\xff\\YB.TXT", "YB.TXT")]
    r.append(Row("CLIMB", "names that climb land in the current directory",
                 archive([m(n, "from " + n) for n, _ in climbing]),
                 ["   Inflating: " + land for _, land in climbing], 0,
                 {land: ("from " + n).encode("latin-1") for n, land in climbing}))

    # Last names DOS does not take: each refused, the others extracted.
    bad = [("..", "a name of dots and blanks"), ("A\\...", "a name of dots and blanks"),
           (". .", "a name of dots and blanks"), (" LEAD.TXT", "a blank in its name"),
           ("TRAIL.TXT ", "a blank in its name"), ("A B.TXT", "a blank in its name"),
           ("C:", "a drive in its name"), ("C:X.TXT", "a drive in its name"),
           ("BEL\x07.TXT", "a control character in its name"),
           ("ESC\x1b[2J", "a control character in its name"),
           ("\x82T\xe9.TXT", "a character outside ASCII in its name"),
           ("STAR*.TXT", "a character DOS forbids"),
           ("Q?.TXT", "a character DOS forbids"),
           ("LONGNAME1.TXT", "not a DOS 8.3 name"), ("A.TEXT", "not a DOS 8.3 name"),
           ("A.", "not a DOS 8.3 name"), (".PROFILE", "not a DOS 8.3 name"),
           ("A.B.C", "more than one dot in its name"), ("CON", "the name of a DOS device"),
           ("nul.txt", "the name of a DOS device"), ("X/LPT1", "the name of a DOS device")]
    shown = lambda n: "".join("^" + chr(ord(c) ^ 0x40) if ord(c) < 32 else c for c in n)
    r.append(Row("BADNAME", "last names DOS does not take are refused",
                 archive([m("FIRST.TXT", "1")] + [m(n, "bad") for n, _ in bad]
                         + [m("LAST.TXT", "2")]),
                 ["   Inflating: FIRST.TXT"] + [refused("BADNAME", shown(n), w) for n, w in bad]
                 + ["   Inflating: LAST.TXT"], 5, {"FIRST.TXT": b"1", "LAST.TXT": b"2"}))

    # Two members on one name: the first lands, the second is refused.
    r.append(Row("DUPS", "a second member on the same name is refused", archive([
        m("README.TXT", "first"), m("sub/readme.txt", "second", 0), m("OTHER.TXT", "other"),
    ]), ["   Inflating: README.TXT",
         refused("DUPS", "sub/readme.txt", "an earlier member is README.TXT too"),
         "   Inflating: OTHER.TXT"], 5,
        dict(OLD, **{"README.TXT": b"first", "OTHER.TXT": b"other"}), OLD))

    # Two names of one hash (found by search) are told apart by their names;
    # a true second one is still refused.
    r.append(Row("HASHED", "names of equal hashes are both extracted", archive([
        m("N0549599.TXT", "first"), m("N0712382.TXT", "second"), m("sub/n0712382.txt", "third"),
    ]), ["   Inflating: N0549599.TXT", "   Inflating: N0712382.TXT",
         refused("HASHED", "sub/n0712382.txt", "an earlier member is N0712382.TXT too")], 5,
        {"N0549599.TXT": b"first", "N0712382.TXT": b"second"}))

    # Files with the unpacker's temporary names are not its own: one that was
    # there is kept, and a member landing on the name the member before it
    # was written under (to replace A.TXT) gets a file of its own, which the
    # next replacement (of B.TXT) does not take for a free name.
    temps = {"PKTMP000.$$$": b"not the unpacker's"}
    r.append(Row("TEMPS", "files of temporary names are left alone", archive([
        m("A.TXT", "a"), m("PKTMP001.$$$", "member"), m("B.TXT", "b"), m("C.TXT", "c", 0),
    ]), ["   Inflating: A.TXT", "   Inflating: PKTMP001.$$$", "   Inflating: B.TXT",
         "  Extracting: C.TXT"], 0,
        dict(temps, **{"A.TXT": b"a", "PKTMP001.$$$": b"member", "B.TXT": b"b",
                       "C.TXT": b"c"}), dict(temps, **{"A.TXT": b"old a", "B.TXT": b"old b"})))

    # A damaged member leaves the file of its name as it was.
    crc = m("README.TXT", text(300), 0)
    crc["comp"] = crc["comp"][:100] + b"L" + crc["comp"][101:]
    r.append(Row("CRC", "a member failing its CRC leaves the old file", archive([
        crc, m("AFTER.TXT", "after"),
    ]), ["  Extracting: README.TXT", failed("CRC", "README.TXT", "CRC error"),
         "   Inflating: AFTER.TXT"], 3, dict(OLD, **{"AFTER.TXT": b"after"}), OLD))
    broken = m("README.TXT", LONG)
    broken["comp"] = broken["comp"][:200] + bytes([broken["comp"][200] ^ 0x55]) \
        + broken["comp"][201:]
    longer = m("GROWS.TXT", LONG, usize=1000)
    r.append(Row("BROKEN", "bad deflate data, or more of it than the size says", archive([
        broken, longer, m("AFTER.TXT", "after"),
    ]), ["   Inflating: README.TXT", failed("BROKEN", "README.TXT", "its data is damaged"),
         "   Inflating: GROWS.TXT", failed("BROKEN", "GROWS.TXT", "its data is damaged"),
         "   Inflating: AFTER.TXT"], 3, dict(OLD, **{"AFTER.TXT": b"after"}), OLD))

    # What this unpacker does not do: refused, the rest extracted.
    r.append(Row("NOTDONE", "an encrypted member and another method are refused", archive([
        m("SECRET.TXT", "xxxx", 0, flags=1, local={"flags": 1}),
        m("BZIP.TXT", "BZh9...", 12),
        m("PLAIN.TXT", "plain"),
    ]), [failed("NOTDONE", "SECRET.TXT", "encrypted: not supported"),
         failed("NOTDONE", "BZIP.TXT", "compression method 12: not supported"),
         "   Inflating: PLAIN.TXT"], 6, {"PLAIN.TXT": b"plain"}))

    # Archives refused as a whole: nothing is written.
    one = [m("ONE.TXT", "one"), m("TWO.TXT", "two")]
    whole_rows = [
        ("EMPTY", "an archive without members", archive([]), "no files in it", 3),
        ("DIRONLY", "an archive of folders only", archive([m("A/", "", 0), m("B/", "", 0)]),
         "no files in it", 3),
        ("ZIP64", "a zip64 archive", archive(one, zip64=True), "a zip64 archive: not supported",
         6),
        ("COUNT", "an end record that counts one member too few", archive(one, count=1),
         "damaged archive: a wrong member count", 3),
        ("WRAP", "65,537 members in a 16-bit count",
         archive([m("F%05d" % i, "", 0) for i in range(65537)]),
         "damaged archive: a wrong member count", 3),
        ("BOMB", "30 central entries for one member's data",
         archive([m("BIG.TXT", LONG)] + [m("BIG.TXT", LONG, offset=0) for i in range(29)]),
         "damaged archive: member data out of order or overlapping", 3),
        ("LOCAL", "a local header naming another file",
         archive([m("ONE.TXT", "one", local={"name": b"EVIL.BAT"}), m("TWO.TXT", "two")]),
         "damaged archive: a local header does not match the directory", 3),
        ("JUNK", "no archive at all", b"this is no archive at all, only text" * 10,
         "not a ZIP archive", 3),
        ("CUT", "an archive cut short", archive([m("A.TXT", LONG)])[:5000],
         "not a ZIP archive", 3),
    ]
    for key, what, data, message, rc in whole_rows:
        r.append(Row(key, what, data, [whole(key, message)], rc, dict(OLD), OLD))
    r.append(Row("OVERLAP", "a member whose data overlaps the one before", overlapping(),
                 [whole("OVERLAP", "damaged archive: member data out of order or overlapping")],
                 3, dict(OLD), OLD))
    r.append(Row("NONE", "no such archive", MISSING, [], 2, {}))

    # Alignment padding: up to three loose bytes after the last whole record
    # of an extra field, after none at all, after zipalign's own record, in
    # either byte value; a fourth loose byte makes a record that runs past
    # the field, refused as before.
    record = struct.pack("<HH", 0xD935, 2) + b"\x00\x04"
    padded = [("P%d%s.TXT" % (n, tag), lead + bytes([fill]) * n)
              for n in (1, 2, 3) for tag, lead, fill in (("A", b"", 0), ("B", record, 0xFF))]
    r.append(Row("PADDED", "extra fields with alignment padding", archive(
        [m(n, "padded " + n, 0, extra=e) for n, e in padded]
        + [m("RECORD.TXT", "aligned", extra=record)]),
        ["  Extracting: " + n for n, _ in padded] + ["   Inflating: RECORD.TXT"], 0,
        dict({n: ("padded " + n).encode() for n, _ in padded}, **{"RECORD.TXT": b"aligned"})))
    r.append(Row("PAD4", "four loose bytes in an extra field",
                 archive([m("A.TXT", "a", extra=record + b"\xff" * 4)]),
                 [whole("PAD4", "damaged archive: a bad extra field")], 3, dict(OLD), OLD))

    # -t: every member checked as an extraction would check it, its failures
    # and exit codes the same, and nothing written.
    r.append(Row("TESTOK", "-t on a sound archive writes nothing", archive([
        m("ONE.TXT", "one\r\n", 0), m("DOCS/", "", 0), m("DOCS/LONG.TXT", LONG),
        m("README.TXT", "new"), m("EMPTY.TXT", "", 0),
    ]), ["     Testing: ONE.TXT", "     Testing: LONG.TXT", "     Testing: README.TXT",
         "     Testing: EMPTY.TXT"], 0, dict(OLD), OLD, options=["-t"]))
    r.append(Row("TESTBAD", "-t finds what an extraction would", archive([
        crc, dict(broken, name=b"BROKEN.TXT"), m("A B.TXT", "bad"), m("sub/ONE.TXT", "one"), m("ONE.TXT", "again"),
        m("SECRET.TXT", "xxxx", 0, flags=1, local={"flags": 1}), m("AFTER.TXT", "after"),
    ]), ["     Testing: README.TXT", failed("TESTBAD", "README.TXT", "CRC error"),
         "     Testing: BROKEN.TXT", failed("TESTBAD", "BROKEN.TXT", "its data is damaged"),
         refused("TESTBAD", "A B.TXT", "a blank in its name"), "     Testing: ONE.TXT",
         refused("TESTBAD", "ONE.TXT", "an earlier member is ONE.TXT too"),
         failed("TESTBAD", "SECRET.TXT", "encrypted: not supported"),
         "     Testing: AFTER.TXT"], 3, dict(OLD), OLD, options=["-t"]))
    r.append(Row("TESTNONE", "-t on an archive without members", archive([]),
                 [whole("TESTNONE", "no files in it")], 3, dict(OLD), OLD, options=["-t"]))
    return r


def overlapping():
    """Two members whose central entries point at local headers in the
    right form, the second one inside the first one's data."""
    inner = archive([m("TWO.TXT", "two", 0)])
    local2 = inner[:inner.index(b"PK\x01\x02")]
    first = m("ONE.TXT", b"x" * 10 + local2 + b"y" * 10, 0)
    data = archive([first])
    cdpos = data.index(b"PK\x01\x02")
    at = 30 + len(b"ONE.TXT") + 10  # the copy of TWO.TXT's header inside ONE.TXT
    second = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x2100,
                         zlib.crc32(b"two"), 3, 3, 7, 0, 0, 0, 0, 0, at) + b"TWO.TXT"
    cd = data[cdpos:data.index(b"PK\x05\x06")] + second
    return data[:cdpos] + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(cd), cdpos, 0)


def problems(row, listing, rc, files):
    """What a run got wrong: listing (its lines), rc, files (name -> bytes,
    the current directory after the run, the archive left out)."""
    got = []
    if rc != row.rc:
        got.append("exit code %s, not %d" % (rc, row.rc))
    if listing != row.listing:
        got.append("listing %r, not %r" % (listing, row.listing))
    if files != row.files:
        wrong = sorted(set(files) ^ set(row.files)) + sorted(
            n for n in set(files) & set(row.files) if files[n] != row.files[n])
        got.append("files differ: %r" % wrong)
    return got


def asciiupper(s):
    return "".join(c.upper() if c < "\x80" else c for c in s)


def tree(top):
    """Every file under a directory: relative path (upper case, latin-1) ->
    bytes."""
    import os
    out = {}
    for d, _, names in os.walk(top.encode()):
        for n in names:
            p = os.path.join(d, n)
            rel = os.path.relpath(p, top.encode()).decode("latin-1").replace("/", "\\")
            with open(p, "rb") as f:
                out[asciiupper(rel)] = f.read()
    return out
