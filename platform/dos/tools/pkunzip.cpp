// PKUNZIP.EXE for the DOS test machine: extracts the members of a ZIP archive
// (stored or deflated) into the current directory, replacing files of the
// same name and listing each member. A member name that would land outside
// the current directory (a drive, a leading backslash, a ".." part) and an
// unknown compression method are found in a first pass over the archive's
// directory, before any file is written; a damaged member or a CRC mismatch
// is found while it is extracted, and its file is removed. Each ends with a
// message and exit code 1.
//
//   the archive   raw DOS reads with seeking, CRC-32, member names
//   output        the 32 KiB window that every byte passes
//   input         the member's bytes and bits
//   deflate       Huffman codes, the three block types
//   members       checking and extracting one
//
//   PKUNZIP ARCHIVE[.ZIP]
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// ---- the archive, through raw DOS calls (it needs seeking) ----------------------

int archive = -1;

bool seekto(uint32_t pos) {
    DosRegs r = {};
    r.ax = 0x4200;
    r.bx = (uint16_t)archive;
    r.cx = (uint16_t)(pos >> 16);
    r.dx = (uint16_t)pos;
    return !dos_int21(&r);
}

uint32_t filesize() {
    DosRegs r = {};
    r.ax = 0x4202;
    r.bx = (uint16_t)archive;
    dos_int21(&r);
    return ((uint32_t)r.dx << 16) | r.ax;
}

bool readexact(void *buf, unsigned n) {
    DosRegs r = {};
    r.ax = 0x3F00;
    r.bx = (uint16_t)archive;
    r.cx = (uint16_t)n;
    r.dx = (uint16_t)(uintptr_t)buf;
    return !dos_int21(&r) && r.ax == n;
}

uint16_t le16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return le16(p) | (uint32_t)le16(p + 2) << 16;
}

// CRC-32 of the ZIP format, four bits at a time.
uint32_t crc32(uint32_t crc, const uint8_t *p, unsigned n) {
    static const uint32_t nibble[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC,
                                        0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
                                        0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                        0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        crc = (crc >> 4) ^ nibble[crc & 15];
        crc = (crc >> 4) ^ nibble[crc & 15];
    }
    return ~crc;
}

int fail(const char *what, const char *name) {
    pc_printf("PKUNZIP: %s%s%s\n", what, name ? ": " : "", name ? name : "");
    return 1;
}

// The member name as a DOS path under the current directory, or false.
bool safename(const char *in, char *out, int size) {
    int n = pc_strlcpy(out, in, size);
    if (n >= size || n == 0)
        return false;
    for (char *p = out; *p; p++)
        if (*p == '/')
            *p = '\\';
    if (out[0] == '\\' || pc_strchr(out, ':'))
        return false;
    // Every part between backslashes: not empty (but a trailing one), not "..".
    for (const char *p = out; *p;) {
        const char *e = pc_strchr(p, '\\');
        int len = e ? (int)(e - p) : pc_strlen(p);
        if ((len == 0 && e) || (len == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        p += len + (e ? 1 : 0);
    }
    return true;
}

// Makes the directories on the way to a member.
void makedirs(char *path) {
    for (char *p = path; *p; p++)
        if (*p == '\\') {
            *p = 0;
            pc_mkdir(path);
            *p = '\\';
        }
}

uint8_t buf[1024];

// ---- output: every byte goes through the 32 KiB window of deflate --------------

uint8_t window[32768];
unsigned wpos;
int outfd;
uint32_t outcrc, outcount;
bool outfailed;

void flushwindow() {
    if (wpos && !outfailed) {
        outcrc = crc32(outcrc, window, wpos);
        if (pc_write(outfd, window, wpos) != (int)wpos)
            outfailed = true;
    }
    outcount += wpos;
    wpos = 0;
}

inline void put(uint8_t c) {
    window[wpos++] = c;
    if (wpos == sizeof window)
        flushwindow();
}

// ---- input: the member's bytes, then its bits (deflate reads them LSB first) ----

uint32_t inleft;       // member bytes not yet read into buf
unsigned inpos, inlen; // buf[inpos..inlen) unread
uint32_t bitbuf;
int bitcount;
bool inbroken; // read past the member's data

int getbyte() {
    if (inpos == inlen) {
        unsigned n = inleft < sizeof buf ? (unsigned)inleft : (unsigned)sizeof buf;
        if (n == 0 || !readexact(buf, n)) {
            inbroken = true;
            return 0;
        }
        inleft -= n;
        inpos = 0;
        inlen = n;
    }
    return buf[inpos++];
}

uint32_t bits(int n) {
    while (bitcount < n) {
        bitbuf |= (uint32_t)getbyte() << bitcount;
        bitcount += 8;
    }
    uint32_t v = bitbuf & ((1u << n) - 1);
    bitbuf >>= n;
    bitcount -= n;
    return v;
}

// ---- deflate ---------------------------------------------------------------------

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Huffman {
    uint16_t count[16];
    uint16_t symbol[288];
};

// False when the lengths ask for more codes than there are (an incomplete
// code is allowed: deflate uses one for a single distance).
bool build(Huffman &h, const uint8_t *lengths, int n) {
    uint16_t offset[16];
    pc_memset(h.count, 0, sizeof h.count);
    for (int i = 0; i < n; i++)
        h.count[lengths[i]]++;
    h.count[0] = 0;
    int left = 1;
    for (int len = 1; len < 16; len++) {
        left = left * 2 - h.count[len];
        if (left < 0)
            return false;
    }
    offset[1] = 0;
    for (int len = 1; len < 15; len++)
        offset[len + 1] = (uint16_t)(offset[len] + h.count[len]);
    for (int i = 0; i < n; i++)
        if (lengths[i])
            h.symbol[offset[lengths[i]]++] = (uint16_t)i;
    return true;
}

int decode(const Huffman &h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; len++) {
        code |= (int)bits(1);
        int count = h.count[len];
        if (code - first < count)
            return h.symbol[index + code - first];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

const uint16_t lengthbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lengthextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distextra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

Huffman lit, dist;

// One block of codes: literals, lengths and distances until the end code.
bool codes() {
    for (;;) {
        int sym = decode(lit);
        if (sym < 0 || inbroken)
            return false;
        if (sym < 256) {
            put((uint8_t)sym);
        } else if (sym == 256) {
            return true;
        } else {
            sym -= 257;
            if (sym >= 29)
                return false;
            unsigned len = lengthbase[sym] + bits(lengthextra[sym]);
            int d = decode(dist);
            if (d < 0 || d >= 30)
                return false;
            unsigned back = distbase[d] + bits(distextra[d]);
            if (back > outcount + wpos)
                return false; // before the start of the output
            while (len--)
                put(window[(wpos - back) & (sizeof window - 1)]);
        }
    }
}

bool fixedblock() {
    uint8_t lengths[288];
    for (int i = 0; i < 288; i++)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build(lit, lengths, 288);
    for (int i = 0; i < 30; i++)
        lengths[i] = 5;
    build(dist, lengths, 30);
    return codes();
}

bool dynamicblock() {
    static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[288 + 32];
    int nlit = (int)bits(5) + 257, ndist = (int)bits(5) + 1, ncode = (int)bits(4) + 4;
    if (nlit > 286 || ndist > 30)
        return false;
    pc_memset(lengths, 0, 19);
    for (int i = 0; i < ncode; i++)
        lengths[order[i]] = (uint8_t)bits(3);
    if (!build(lit, lengths, 19))
        return false;
    for (int i = 0; i < nlit + ndist;) {
        int sym = decode(lit);
        if (sym < 0 || inbroken)
            return false;
        if (sym < 16) {
            lengths[i++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + bits(2);
        } else {
            repeat = sym == 17 ? 3 + bits(3) : 11 + bits(7);
        }
        if (i + (int)repeat > nlit + ndist)
            return false;
        while (repeat--)
            lengths[i++] = value;
    }
    if (lengths[256] == 0)
        return false; // no end code
    return build(lit, lengths, nlit) && build(dist, lengths + nlit, ndist) && codes();
}

bool storedblock() {
    bitbuf = 0;
    bitcount = 0; // to the byte boundary
    unsigned len = getbyte();
    len |= (unsigned)getbyte() << 8;
    unsigned nlen = getbyte();
    nlen |= (unsigned)getbyte() << 8;
    if (inbroken || len != (~nlen & 0xFFFF))
        return false;
    while (len--) {
        put((uint8_t)getbyte());
        if (inbroken)
            return false;
    }
    return true;
}

// Unpacks csize bytes of the archive into the output: stored (method 0) or
// deflated (8). Returns the error, or null.
const char *unpack(uint16_t method, uint32_t csize) {
    inleft = csize;
    inpos = inlen = 0;
    bitbuf = 0;
    bitcount = 0;
    inbroken = false;
    wpos = 0;
    outcrc = outcount = 0;
    outfailed = false;
    bool ok = true;
    if (method == 0) {
        while (ok && inleft + (inlen - inpos) > 0) {
            put((uint8_t)getbyte());
            ok = !inbroken;
        }
    } else {
        for (bool last = false; ok && !last;) {
            last = bits(1);
            uint32_t type = bits(2);
            ok = !inbroken && (type == 0   ? storedblock()
                               : type == 1 ? fixedblock()
                               : type == 2 ? dynamicblock()
                                           : false);
        }
    }
    flushwindow();
    if (outfailed)
        return "write failed (disk full?)";
    return ok ? nullptr : "damaged archive (data)";
}

// Checks a member (extracting false) or extracts it.
int member(const uint8_t *central, const char *name, bool extracting) {
    uint16_t method = le16(central + 10);
    uint32_t crc = le32(central + 16);
    uint32_t csize = le32(central + 20), usize = le32(central + 24);
    uint32_t local = le32(central + 42);
    char path[80];
    if (!safename(name, path, sizeof path))
        return fail("member name outside the current directory", name);
    if (path[pc_strlen(path) - 1] == '\\') {
        if (!extracting)
            return 0;
        path[pc_strlen(path) - 1] = 0;
        makedirs(path);
        pc_mkdir(path);
        return 0;
    }
    if (method != 0 && method != 8)
        return fail("compression method not supported", name);
    if (method == 0 && csize != usize)
        return fail("damaged archive (sizes)", name);
    if (!extracting)
        return 0;
    uint8_t head[30];
    if (!seekto(local) || !readexact(head, 30) || le32(head) != 0x04034B50)
        return fail("damaged archive (local header)", name);
    if (!seekto(local + 30 + le16(head + 26) + le16(head + 28)))
        return fail("damaged archive", name);
    makedirs(path);
    pc_printf("  %s: %s\n", method ? "Inflating" : "Extracting", path);
    outfd = pc_open(path, PC_O_CREATE | PC_O_BINARY);
    if (outfd < 0)
        return fail("cannot create", path);
    const char *error = unpack(method, csize);
    if (pc_close(outfd) != 0 && !error)
        error = "write failed (disk full?)";
    if (!error && (outcount != usize || outcrc != crc))
        error = "CRC error";
    if (error) {
        pc_remove(path);
        return fail(error, name);
    }
    return 0;
}

} // namespace

int pc_main(int argc, char *argv[]) {
    if (argc < 2) {
        pc_printf("usage: PKUNZIP ARCHIVE[.ZIP]\n");
        return 1;
    }
    char name[80];
    pc_strlcpy(name, argv[1], sizeof name - 4);
    const char *base = pc_strrchr(name, '\\') ? pc_strrchr(name, '\\') + 1 : name;
    if (!pc_strchr(base, '.'))
        pc_strlcat(name, ".ZIP", sizeof name);
    archive = pc_open(name, PC_O_READ | PC_O_BINARY); // read through raw calls only
    if (archive < 0)
        return fail("cannot find the archive", name);
    pc_printf("Archive: %s\n", name);

    // The end record: its signature within the last 22 + comment bytes.
    uint32_t size = filesize();
    unsigned tailn = size < sizeof buf ? (unsigned)size : (unsigned)sizeof buf;
    if (tailn < 22 || !seekto(size - tailn) || !readexact(buf, tailn))
        return fail("not a ZIP archive", name);
    int end = -1;
    for (int i = (int)tailn - 22; i >= 0 && end < 0; i--)
        if (le32(buf + i) == 0x06054B50)
            end = i;
    if (end < 0)
        return fail("not a ZIP archive", name);
    uint16_t count = le16(buf + end + 10);
    uint32_t start = le32(buf + end + 16);

    for (int pass = 0; pass < 2; pass++) {
        uint32_t pos = start;
        for (uint16_t i = 0; i < count; i++) {
            uint8_t central[46];
            static char membername[260];
            if (!seekto(pos) || !readexact(central, 46) || le32(central) != 0x02014B50)
                return fail("damaged archive (directory)", name);
            uint16_t n = le16(central + 28);
            if (n >= sizeof membername || !readexact(membername, n))
                return fail("damaged archive (directory)", name);
            membername[n] = 0;
            pos += 46 + n + le16(central + 30) + le16(central + 32);
            if (member(central, membername, pass == 1) != 0)
                return 1;
        }
    }
    pc_close(archive);
    return 0;
}
