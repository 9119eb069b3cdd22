// The unpacker's own part, the same on both machines: the command line, the
// archive's end record and central directory checked before anything is
// written, the DOS name each member lands on, the temporary file and its
// replacing of the target, the listing, the messages and the exit codes
// (promised in unzip.h). Portable: platform/ calls and fixed buffers only.
//
//   names       the DOS 8.3 name a member lands on
//   reading     the central directory through a small buffer
//   checking    the end record, every entry, the whole directory
//   writing     the seen names, the temporary file, one member
//   the run     unzipmain
#include "tools/pkunzip/unzip.h"

#include "platform/common/devices.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// ---- names --------------------------------------------------------------------

bool isdirectory(const char *name, unsigned len) {
    return len > 0 && (name[len - 1] == '/' || name[len - 1] == '\\');
}

} // namespace

const char *dosname(const char *stored, unsigned len, char out[13]) {
    unsigned start = len;
    while (start > 0 && stored[start - 1] != '/' && stored[start - 1] != '\\')
        start--;
    const char *s = stored + start;
    unsigned n = len - start;
    if (n == 0)
        return "an empty name";
    bool dots = true;
    for (unsigned i = 0; i < n; i++)
        dots = dots && (s[i] == '.' || s[i] == ' ');
    if (dots)
        return "a name of dots and blanks";
    int dot = -1;
    for (unsigned i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c < 0x20 || c == 0x7F)
            return "a control character in its name";
        if (c == ':')
            return "a drive in its name";
        // DOS folds bytes from 80h on by its country's code page, so names
        // differing only in their case could not be told apart.
        if (c >= 0x80)
            return "a character outside ASCII in its name";
        if (c == ' ')
            return "a blank in its name";
        if (pc_strchr("\"*+,;<=>?[]|", c))
            return "a character DOS forbids";
        if (c == '.') {
            if (dot >= 0)
                return "more than one dot in its name";
            dot = (int)i;
        }
    }
    unsigned base = dot < 0 ? n : (unsigned)dot;
    unsigned ext = dot < 0 ? 0 : n - base - 1;
    if (base == 0 || base > 8 || (dot >= 0 && (ext == 0 || ext > 3)))
        return "not a DOS 8.3 name";
    for (unsigned i = 0; i < n; i++)
        out[i] = (char)pc_toupper((unsigned char)s[i]);
    out[n] = 0;
    if (dosdevices::named(out, base))
        return "the name of a DOS device";
    return nullptr;
}

namespace {

const char *archive; // the archive's name as given, .ZIP added

uint16_t le16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return le16(p) | (uint32_t)le16(p + 2) << 16;
}

enum : uint32_t {
    SIG_LOCAL = 0x04034B50,
    SIG_CENTRAL = 0x02014B50,
    SIG_END = 0x06054B50,
    SIG_ZIP64LOC = 0x07064B50,
};

// "PKUNZIP: ARCHIVE: MEMBER: what", the member's control bytes shown as
// ^A, ^[ and ^?.
void failmember(const char *name, unsigned len, const char *what) {
    pc_printf("PKUNZIP: %s: ", archive);
    for (unsigned i = 0; i < len; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F)
            pc_printf("^%c", c ^ 0x40);
        else
            pc_printf("%c", c);
    }
    pc_printf(": %s\n", what);
}

int failarchive(int code, const char *what) {
    pc_printf("PKUNZIP: %s: %s\n", archive, what);
    return code;
}

// ---- reading --------------------------------------------------------------------

enum { NAMEMAX = 255 };

// One central directory entry, with what its local header adds.
struct Entry {
    ZipMember m;
    uint16_t namelen; // as stored; name holds at most NAMEMAX of it
    char name[NAMEMAX + 1];
    uint32_t next; // where the next entry starts
    uint32_t end;  // where its data ends
};

uint8_t cbuf[128];
uint32_t cbase;
unsigned clen;

// n bytes at pos, through the buffer when they fit in it.
bool cread(uint32_t pos, void *dst, unsigned n) {
    if (n > sizeof cbuf)
        return archread(pos, dst, n);
    if (!(clen && pos >= cbase && pos - cbase + n <= clen)) {
        uint32_t size = archsize();
        if (pos > size || size - pos < n)
            return false;
        unsigned want = size - pos < sizeof cbuf ? (unsigned)(size - pos) : (unsigned)sizeof cbuf;
        clen = 0;
        if (!archread(pos, cbuf, want))
            return false;
        cbase = pos;
        clen = want;
    }
    pc_memcpy(dst, cbuf + (pos - cbase), n);
    return true;
}

// ---- checking -------------------------------------------------------------------

uint32_t cdstart, cdend, cdcount;
uint32_t slots; // of the table of names seen: a power of two, at least twice the file members

// What the last check found wrong, with the code it ends with.
const char *why;
int whycode;

bool wrong(int code, const char *what) {
    whycode = code;
    why = what;
    return false;
}

// The extra field of extralen bytes at p: blocks of id, length and data.
// Up to three loose bytes after the last whole block are alignment padding,
// as zipalign and libzip leave it, and are passed over.
bool checkextra(uint32_t p, uint16_t extralen) {
    for (uint32_t stop = p + extralen; stop - p >= 4;) {
        uint8_t b[4];
        if (!cread(p, b, 4) || stop - p - 4 < le16(b + 2))
            return wrong(UNZIP_DAMAGED, "damaged archive: a bad extra field");
        if (le16(b) == 0x0001)
            return wrong(UNZIP_UNSUPPORTED, "a zip64 archive: not supported");
        p += 4 + le16(b + 2);
    }
    return true;
}

// Checks the local header of e's central entry against it: where its data
// start and end.
bool readlocal(Entry &e) {
    ZipMember &m = e.m;
    unsigned keep = e.namelen < NAMEMAX ? e.namelen : (unsigned)NAMEMAX;
    uint8_t l[30];
    bool same = m.local < cdstart && cdstart - m.local >= 30 && archread(m.local, l, 30) &&
                le32(l) == SIG_LOCAL && le16(l + 8) == m.method &&
                (le16(l + 6) & 0x09) == (m.flags & 0x09) && le16(l + 26) == e.namelen;
    uint8_t part[32];
    for (unsigned i = 0; same && i < keep; i += sizeof part) {
        unsigned n = keep - i < sizeof part ? keep - i : (unsigned)sizeof part;
        same = archread(m.local + 30 + i, part, n) && pc_memcmp(part, e.name + i, n) == 0;
    }
    // Without a data descriptor (flag 3) the header repeats CRC and sizes;
    // with one it may leave them 0.
    for (int i = 0; same && i < 3; i++) {
        uint32_t lv = le32(l + 14 + 4 * i), cv = i == 0 ? m.crc : i == 1 ? m.csize : m.usize;
        same = lv == cv || ((m.flags & 0x08) && lv == 0);
    }
    if (!same)
        return wrong(UNZIP_DAMAGED, "damaged archive: a local header does not match the directory");
    m.data = m.local + 30 + e.namelen + le16(l + 28);
    if (m.data < m.local || m.data > cdstart || cdstart - m.data < m.csize)
        return wrong(UNZIP_DAMAGED, "damaged archive: member data overlap the directory");
    e.end = m.data + m.csize;
    return true;
}

// Reads and checks the central entry at pos into e; with local, its local
// header too (where its data starts and ends).
bool readentry(uint32_t pos, Entry &e, bool local) {
    uint8_t h[46];
    if (pos > cdend || cdend - pos < 46 || !cread(pos, h, 46) || le32(h) != SIG_CENTRAL)
        return wrong(UNZIP_DAMAGED, "damaged archive: a bad central directory entry");
    ZipMember &m = e.m;
    m.madeby = le16(h + 4);
    m.flags = le16(h + 8);
    m.method = le16(h + 10);
    m.time = le16(h + 12);
    m.date = le16(h + 14);
    m.crc = le32(h + 16);
    m.csize = le32(h + 20);
    m.usize = le32(h + 24);
    e.namelen = le16(h + 28);
    uint16_t extralen = le16(h + 30), commentlen = le16(h + 32), disk = le16(h + 34);
    m.extattr = le32(h + 38);
    m.local = le32(h + 42);
    uint32_t extra = pos + 46 + e.namelen;
    e.next = extra + extralen + commentlen;
    if (e.next > cdend)
        return wrong(UNZIP_DAMAGED, "damaged archive: a bad central directory entry");
    unsigned keep = e.namelen < NAMEMAX ? e.namelen : (unsigned)NAMEMAX;
    if (!cread(pos + 46, e.name, keep))
        return wrong(UNZIP_DAMAGED, "damaged archive: a bad central directory entry");
    e.name[keep] = 0;
    if (m.csize == 0xFFFFFFFF || m.usize == 0xFFFFFFFF || m.local == 0xFFFFFFFF || disk == 0xFFFF)
        return wrong(UNZIP_UNSUPPORTED, "a zip64 archive: not supported");
    if (disk != 0)
        return wrong(UNZIP_UNSUPPORTED, "the archive spans several diskettes: not supported");
    return checkextra(extra, extralen) && (!local || readlocal(e));
}

// Finds the end record: the last "PK\5\6" whose comment reaches exactly to
// the end of the archive.
bool findend(uint8_t rec[22], uint32_t *at) {
    uint32_t size = archsize();
    if (size < 22)
        return false;
    uint32_t lowest = size - 22 > 65535 ? size - 22 - 65535 : 0;
    uint32_t p = size - 22; // the next position to try
    for (;;) {
        uint32_t top = p + 4;
        uint32_t b = top - lowest > sizeof cbuf ? top - (uint32_t)sizeof cbuf : lowest;
        if (!archread(b, cbuf, (unsigned)(top - b)))
            return false;
        clen = 0; // cbuf is no longer what cread holds
        for (uint32_t q = p + 1; q-- > b;) {
            if (le32(cbuf + (q - b)) != SIG_END)
                continue;
            if (archread(q, rec, 22) && le16(rec + 20) == size - q - 22) {
                *at = q;
                return true;
            }
        }
        if (b == lowest)
            return false;
        // Positions b to p were tried; the next block ends 3 bytes into this one.
        p = b - 1;
    }
}

// The whole archive checked before anything is written.
int checkarchive() {
    uint8_t rec[22];
    uint32_t at;
    if (!findend(rec, &at))
        return failarchive(UNZIP_DAMAGED, "not a ZIP archive");
    cdcount = le16(rec + 10);
    uint32_t cdsize = le32(rec + 12);
    cdstart = le32(rec + 16);
    uint8_t loc[4];
    if (cdcount == 0xFFFF || cdsize == 0xFFFFFFFF || cdstart == 0xFFFFFFFF ||
        (at >= 20 && archread(at - 20, loc, 4) && le32(loc) == SIG_ZIP64LOC))
        return failarchive(UNZIP_UNSUPPORTED, "a zip64 archive: not supported");
    if (le16(rec + 4) != 0 || le16(rec + 6) != 0 || le16(rec + 8) != cdcount)
        return failarchive(UNZIP_UNSUPPORTED, "the archive spans several diskettes: not supported");
    if (cdstart > at || at - cdstart != cdsize)
        return failarchive(UNZIP_DAMAGED,
                           "damaged archive: the central directory is not where its end says");
    cdend = at;
    Entry e;
    uint32_t count = 0, files = 0, prevend = 0;
    for (uint32_t pos = cdstart; pos < cdend; pos = e.next) {
        if (++count > cdcount)
            break;
        if (!readentry(pos, e, true))
            return failarchive(whycode, why);
        if (e.m.local < prevend)
            return failarchive(UNZIP_DAMAGED,
                               "damaged archive: member data out of order or overlapping");
        prevend = e.end;
        if (!isdirectory(e.name, e.namelen))
            files++;
    }
    if (count != cdcount)
        return failarchive(UNZIP_DAMAGED, "damaged archive: a wrong member count");
    if (files == 0)
        return failarchive(UNZIP_DAMAGED, "no files in it");
    for (slots = 2; slots < 2 * files;)
        slots *= 2;
    if (!seenroom(slots))
        return failarchive(UNZIP_UNSUPPORTED,
                           "too many members for the memory left: not supported");
    return UNZIP_OK;
}

// ---- writing ----------------------------------------------------------------

uint32_t crc, count, limit;
bool testing; // -t: every member checked as an extraction would, nothing written

// Landing names seen in this run: a table of slots (sized by checkarchive),
// each the 32-bit hash of a name and the position of the central entry it
// came from (0: free), with linear probing. Only an equal hash costs a look
// at that one earlier entry, so the check is exact and its time grows with
// the members, not their square.

uint32_t namehash(const char *s) {
    uint32_t h = 2166136261u; // FNV-1a, then mixed so that the low bits of
    while (*s)                // names differing in one digit spread too
        h = (h ^ (unsigned char)*s++) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// Whether the central entry at pos lands on landing.
bool landson(uint32_t pos, const char *landing) {
    Entry o;
    char other[13];
    return readentry(pos, o, false) && o.namelen <= NAMEMAX && !isdirectory(o.name, o.namelen) &&
           !dosname(o.name, o.namelen, other) && pc_strcmp(other, landing) == 0;
}

// Whether an earlier member of this run landed on landing; when none did,
// the member at pos is noted as landing there.
bool landedbefore(const char *landing, uint32_t pos) {
    uint32_t h = namehash(landing), mask = slots - 1;
    for (uint32_t at = h & mask;; at = (at + 1) & mask) {
        uint32_t hash, there = seenat(at, &hash);
        if (there == 0) {
            seenput(at, h, pos);
            return false;
        }
        if (hash == h && landson(there, landing))
            return true;
    }
}

// The temporary name of the member last put in place: found free by a look
// and renamed away again by this run since, so the next member's file takes
// it without another look ("" before the run's first).
char freedtemp[13];

// A temporary name in the current directory that is no file there and
// neither the member's own name nor other.
bool tempname(char out[13], const char *landing, const char *other = "") {
    for (int i = 0; i < 1000; i++) {
        pc_snprintf(out, 13, "PKTMP%03d.$$$", i);
        uint16_t attr;
        if (pc_strcmp(out, landing) != 0 && pc_strcmp(out, other) != 0 &&
            pc_getattr(out, &attr) != 0 && pc_geterrno() == PC_ENOENT)
            return true;
    }
    return false;
}

// Renames temp to landing. DOS renames onto no existing file, so one of
// that name is moved aside first and put back when the rename fails.
int putinplace(const char *temp, const char *landing, const char **what) {
    uint16_t attr;
    char aside[13];
    bool old = pc_getattr(landing, &attr) == 0;
    if (old && ((attr & (PC_A_SUBDIR | PC_A_RDONLY)) || !tempname(aside, landing, temp) ||
                pc_rename(landing, aside) != 0)) {
        *what = "cannot replace the file of that name";
        return UNZIP_WRITEFAIL;
    }
    if (pc_rename(temp, landing) != 0) {
        if (old)
            pc_rename(aside, landing);
        *what = "cannot rename it into place";
        return UNZIP_WRITEFAIL;
    }
    if (old)
        pc_remove(aside);
    return UNZIP_OK;
}

int writefailure(const char **what) {
    bool full = pc_geterrno() == PC_ENOSPC;
    *what = full ? "the disk is full" : "cannot write it";
    return UNZIP_WRITEFAIL;
}

// Writes one member under landing: to a temporary file, then in place.
// Returns a code and, on failure, what went wrong.
// Unpacks e's data, written to the file open for it unless testing; false
// with what went wrong when its data, size or CRC are not right.
int unpackchecked(const Entry &e, const char *landing, const char **what) {
    crc = 0;
    count = 0;
    limit = e.m.usize;
    int r = unpackdata(e.m);
    if (r == UNZIP_OK && !testing)
        keepattributes(e.m, landing);
    if (r == UNZIP_WRITEFAIL)
        writefailure(what);
    else if (r != UNZIP_OK)
        *what = "its data is damaged";
    if (!testing && outclose() != 0 && r == UNZIP_OK)
        r = writefailure(what);
    if (r == UNZIP_OK && count != e.m.usize) {
        r = UNZIP_DAMAGED;
        *what = "its size does not match";
    }
    if (r == UNZIP_OK && crc != e.m.crc) {
        r = UNZIP_DAMAGED;
        *what = "CRC error";
    }
    return r;
}

int extract(const Entry &e, const char *landing, const char **what, bool *full) {
    uint16_t attr;
    if (pc_getattr(landing, &attr) != 0 && pc_geterrno() == PC_ENOENT) {
        // No file of its name to keep: the member is written under it and
        // removed again when it is not right, which spares a rename (on
        // DOSBox's directory mounts each one costs a fresh read of the
        // whole directory).
        if (pc_strcmp(freedtemp, landing) == 0)
            freedtemp[0] = 0;
        if (outcreate(landing) != 0) {
            *what = "cannot create it";
            return UNZIP_WRITEFAIL;
        }
        int r = unpackchecked(e, landing, what);
        *full = r == UNZIP_WRITEFAIL && pc_geterrno() == PC_ENOSPC;
        if (r != UNZIP_OK)
            pc_remove(landing);
        return r;
    }
    char temp[13];
    bool known = freedtemp[0] && pc_strcmp(freedtemp, landing) != 0;
    if (known)
        pc_strlcpy(temp, freedtemp, sizeof temp);
    if ((!known && !tempname(temp, landing)) || outcreate(temp) != 0) {
        *what = "cannot create it";
        return UNZIP_WRITEFAIL;
    }
    int r = unpackchecked(e, landing, what);
    if (r == UNZIP_OK)
        r = putinplace(temp, landing, what);
    freedtemp[0] = 0;
    if (r == UNZIP_OK)
        pc_strlcpy(freedtemp, temp, sizeof freedtemp);
    *full = r == UNZIP_WRITEFAIL && pc_geterrno() == PC_ENOSPC;
    if (r != UNZIP_OK)
        pc_remove(temp);
    return r;
}

// Extracts every member; the archive has been checked.
int extractall() {
    Entry e;
    int status = UNZIP_OK;
    uint32_t pos = cdstart;
    for (uint32_t i = 0; i < cdcount; i++, pos = e.next) {
        if (!readentry(pos, e, true))
            return failarchive(whycode, why);
        if (isdirectory(e.name, e.namelen))
            continue;
        char landing[13];
        const char *refusal =
            e.namelen > NAMEMAX ? "its name is too long" : dosname(e.name, e.namelen, landing);
        int r = UNZIP_OK;
        const char *what = nullptr;
        char buf[64];
        if (refusal) {
            pc_snprintf(buf, sizeof buf, "refused: %s", refusal);
            r = UNZIP_REFUSED;
            what = buf;
        } else {
            if (landedbefore(landing, pos)) {
                pc_snprintf(buf, sizeof buf, "refused: an earlier member is %s too", landing);
                r = UNZIP_REFUSED;
                what = buf;
            }
        }
        if (r == UNZIP_OK && (e.m.flags & 1)) {
            r = UNZIP_UNSUPPORTED;
            what = "encrypted: not supported";
        } else if (r == UNZIP_OK && e.m.method != 0 && e.m.method != 8) {
            pc_snprintf(buf, sizeof buf, "compression method %u: not supported", e.m.method);
            r = UNZIP_UNSUPPORTED;
            what = buf;
        } else if (r == UNZIP_OK && e.m.method == 0 && e.m.csize != e.m.usize) {
            r = UNZIP_DAMAGED;
            what = "its sizes do not match";
        }
        bool full = false;
        if (r == UNZIP_OK && testing) {
            pc_printf("     Testing: %s\n", landing);
            r = unpackchecked(e, landing, &what);
        } else if (r == UNZIP_OK) {
            pc_printf("  %s: %s\n", e.m.method ? " Inflating" : "Extracting", landing);
            r = extract(e, landing, &what, &full);
        }
        if (r != UNZIP_OK) {
            failmember(e.name, e.namelen, what);
            if (status == UNZIP_OK || r == UNZIP_WRITEFAIL)
                status = r;
            if (full)
                break; // the rest would not fit either
        }
    }
    return status;
}

} // namespace

int unzipemit(const void *buf, unsigned n) {
    if (n > limit - count)
        return UNZIP_DAMAGED;
    crc = crcupdate(crc, buf, n);
    count += n;
    return testing || outwrite(buf, n) == 0 ? UNZIP_OK : UNZIP_WRITEFAIL;
}

int unzipmain(int argc, char *argv[]) {
    char name[80] = "";
    freedtemp[0] = 0;
    testing = false;
    for (int a = 1; a < argc; a++) {
        const char *arg = argv[a];
        if (arg[0] == '-' || arg[0] == '/') {
            int option = pc_toupper((unsigned char)arg[1]);
            if ((option != 'O' && option != 'T') || arg[2]) {
                pc_printf("PKUNZIP: unknown option %s\n", arg);
                return UNZIP_USAGE;
            }
            testing = testing || option == 'T';
            continue;
        }
        if (name[0]) {
            pc_printf("PKUNZIP: one archive at a time: %s\n", arg);
            return UNZIP_USAGE;
        }
        if (pc_strlcpy(name, arg, sizeof name - 4) >= (int)sizeof name - 4) {
            pc_printf("PKUNZIP: archive name too long: %s\n", arg);
            return UNZIP_USAGE;
        }
    }
    if (!name[0]) {
        pc_printf("Usage: PKUNZIP [-o] [-t] zipfile\n"
                  "Extracts every file of zipfile into the current directory;\n"
                  "with -t, tests every file and writes nothing.\n");
        return UNZIP_USAGE;
    }
    const char *base = name;
    for (const char *p = name; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            base = p + 1;
    if (!pc_strchr(base, '.'))
        pc_strlcat(name, ".ZIP", sizeof name);
    pc_strupr(name);
    archive = name;
    if (!archopen(name)) {
        pc_seterrno(PC_ENOENT);
        return failarchive(UNZIP_MISSING, "archive not found");
    }
    pc_printf("Searching ZIP: %s\n", name);
    int status = checkarchive();
    if (status == UNZIP_OK)
        status = extractall();
    archclose();
    return status;
}
