// PKUNZIP.EXE on DOS: the archive and the member files through raw int 21h
// calls (the archive needs seeking; a member is written a whole 32 KiB window
// per call), a 256-entry CRC table, and inflate with table-driven Huffman
// decoding; the rest is unzip.cpp.
//
//   DOS calls    open, seek, read, create, write, close
//   names seen   the table in a block of memory from DOS
//   CRC-32       the table and the loop
//   input        the member's bytes and bits
//   output       the 32 KiB window that every byte passes
//   Huffman      canonical codes, lookup tables (lengths with their extra bits), the long way
//   deflate      the three block types
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tools/pkunzip/unzip.h"

namespace {

// ---- DOS calls --------------------------------------------------------------------

int archhandle = -1, outhandle = -1;
uint32_t archpos, archbytes; // where the archive's file pointer is; its size
uint16_t outtime, outdate;

bool seekto(int handle, uint32_t pos, uint8_t origin, uint32_t *result) {
    DosRegs r = {};
    r.ax = (uint16_t)(0x4200 | origin);
    r.bx = (uint16_t)handle;
    r.cx = (uint16_t)(pos >> 16);
    r.dx = (uint16_t)pos;
    if (dos_int21(&r))
        return false;
    *result = (uint32_t)r.dx << 16 | r.ax;
    return true;
}

} // namespace

bool archopen(const char *dosname) {
    DosRegs r = {};
    r.ax = 0x3D00;
    r.dx = (uint16_t)(uintptr_t)dosname;
    if (dos_int21(&r))
        return false;
    archhandle = r.ax;
    uint32_t zero;
    if (!seekto(archhandle, 0, 2, &archbytes) || !seekto(archhandle, 0, 0, &zero)) {
        dos_close(archhandle);
        return false;
    }
    archpos = 0;
    return true;
}

uint32_t archsize() {
    return archbytes;
}

bool archread(uint32_t pos, void *buf, unsigned n) {
    if (pos != archpos && !seekto(archhandle, pos, 0, &archpos)) {
        archpos = 0xFFFFFFFF;
        return false;
    }
    int got = dos_rw(0x3F00, archhandle, buf, n);
    if (got != (int)n) {
        archpos = 0xFFFFFFFF;
        return false;
    }
    archpos += n;
    return true;
}

void archclose() {
    dos_close(archhandle);
}

int outcreate(const char *name) {
    DosRegs r = {};
    r.ax = 0x3C00;
    r.dx = (uint16_t)(uintptr_t)name;
    if (dos_int21(&r))
        return dos_fail(r.ax);
    outhandle = r.ax;
    return 0;
}

int outwrite(const void *buf, unsigned n) {
    int w = dos_rw(0x4000, outhandle, buf, n);
    if (w < 0)
        return -1;
    if (w != (int)n) {
        pc_seterrno(PC_ENOSPC); // DOS says a disk is full by writing less
        return -1;
    }
    return 0;
}

int outclose() {
    // The member's own date and time (function 5701h), then the close.
    DosRegs r = {};
    r.ax = 0x5701;
    r.bx = (uint16_t)outhandle;
    r.cx = outtime;
    r.dx = outdate;
    dos_int21(&r);
    return dos_close(outhandle);
}

// DOS keeps only the date and time, set by outclose.
void keepattributes(const ZipMember &m, const char *) {
    outtime = m.time;
    outdate = m.date;
}

// ---- the names seen --------------------------------------------------------------

// The table lies in a block of its own from DOS (48h), past the program's
// 64 KiB segment, which has no room left beside the window: the start gives
// the rest of memory back first (4Ah). Slot n is 8 bytes at segment
// seenseg + n / 2, offset n % 2 * 8: the hash, then the position.
namespace {
uint16_t seenseg;
}

bool seenroom(uint32_t slots) {
    uint32_t paragraphs = slots / 2 ? slots / 2 : 1;
    if (paragraphs > 0xFFFF || dos_shrink() != 0)
        return false;
    DosRegs r = {};
    r.ax = 0x4800;
    r.bx = (uint16_t)paragraphs;
    if (dos_int21(&r))
        return false;
    seenseg = r.ax;
    for (uint32_t p = 0; p < paragraphs; p++)
        for (uint16_t off = 0; off < 16; off += 2)
            dos_pokew((uint16_t)(seenseg + p), off, 0);
    return true;
}

uint32_t seenat(uint32_t slot, uint32_t *hash) {
    uint16_t seg = (uint16_t)(seenseg + slot / 2), off = (uint16_t)(slot % 2 * 8);
    *hash = dos_peekw(seg, off) | (uint32_t)dos_peekw(seg, (uint16_t)(off + 2)) << 16;
    return dos_peekw(seg, (uint16_t)(off + 4)) | (uint32_t)dos_peekw(seg, (uint16_t)(off + 6))
                                                     << 16;
}

void seenput(uint32_t slot, uint32_t hash, uint32_t pos) {
    uint16_t seg = (uint16_t)(seenseg + slot / 2), off = (uint16_t)(slot % 2 * 8);
    dos_pokew(seg, off, (uint16_t)hash);
    dos_pokew(seg, (uint16_t)(off + 2), (uint16_t)(hash >> 16));
    dos_pokew(seg, (uint16_t)(off + 4), (uint16_t)pos);
    dos_pokew(seg, (uint16_t)(off + 6), (uint16_t)(pos >> 16));
}

// ---- CRC-32 --------------------------------------------------------------------

namespace {

// 256 entries, in pc_main's frame: the stack the segment keeps for the
// program is mostly unused, and the image has no room to spare beside the
// 32 KiB window.
const uint32_t *crctable;

void makecrctable(uint32_t *table) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    crctable = table;
}

} // namespace

// A string load and three more instructions a byte, four bytes a round.
uint32_t crcupdate(uint32_t crc, const void *buf, unsigned n) {
    uint32_t c = ~crc, index = 0, rounds = n / 4, rest = n % 4;
    const void *p = buf;
#define CRCBYTE                                                                                    \
    "lodsb\n\t"                                                                                    \
    "xorb %%dl, %%al\n\t"                                                                          \
    "shrl $8, %%edx\n\t"                                                                           \
    "xorl (%%ebx,%%eax,4), %%edx\n\t"
    if (rounds)
        asm volatile("1:\n\t" CRCBYTE CRCBYTE CRCBYTE CRCBYTE "decl %%ecx\n\t"
                     "jnz 1b"
                     : "+d"(c), "+S"(p), "+c"(rounds), "+a"(index)
                     : "b"(crctable)
                     : "memory", "cc");
    if (rest)
        asm volatile("1:\n\t" CRCBYTE "decl %%ecx\n\t"
                     "jnz 1b"
                     : "+d"(c), "+S"(p), "+c"(rest), "+a"(index)
                     : "b"(crctable)
                     : "memory", "cc");
#undef CRCBYTE
    return ~c;
}

namespace {

// ---- input: the member's bytes, then its bits (deflate reads them LSB first) ----

uint8_t inbuf[512];
uint32_t inleft;       // member bytes not yet read into inbuf
unsigned inpos, inlen; // inbuf[inpos..inlen) unread
uint32_t inat;         // where the next read of the archive starts
uint32_t bitbuf;
unsigned bitcount;
unsigned padding; // zero bytes put in the bit buffer past the member's data
bool readfailed;

void fill() {
    unsigned n = inleft < sizeof inbuf ? (unsigned)inleft : (unsigned)sizeof inbuf;
    inpos = inlen = 0;
    if (n == 0)
        return;
    if (!archread(inat, inbuf, n)) {
        readfailed = true;
        inleft = 0;
        return;
    }
    inat += n;
    inleft -= n;
    inlen = n;
}

// At least 25 bits in the buffer (zeros past the end, counted in padding).
inline void need() {
    while (bitcount <= 24) {
        if (inpos == inlen)
            fill();
        uint32_t b = 0;
        if (inpos < inlen)
            b = inbuf[inpos++];
        else
            padding++;
        bitbuf |= b << bitcount;
        bitcount += 8;
    }
}

inline uint32_t bits(unsigned n) {
    need();
    uint32_t v = bitbuf & ((1u << n) - 1);
    bitbuf >>= n;
    bitcount -= n;
    return v;
}

// Read past the member's data: more zero bits taken than were padded in.
inline bool overrun() {
    return readfailed || padding * 8 > bitcount;
}

// ---- output: every byte goes through the 32 KiB window of deflate --------------

// A match may run up to 258 bytes past the window's end (the decoding loop
// flushes after it and moves those bytes to the front).
enum { WSIZE = 32768, MAXMATCH = 258 };
uint8_t window[WSIZE + MAXMATCH];
unsigned wpos;
uint32_t flushed; // bytes of the member written out before the window's
int outstatus;

bool flushwindow() {
    if (wpos && outstatus == UNZIP_OK)
        outstatus = unzipemit(window, wpos);
    flushed += wpos;
    wpos = 0;
    return outstatus == UNZIP_OK;
}

// The whole window written out, and what a match put past its end moved to
// the front, where the window goes on.
bool flushpast() {
    unsigned past = wpos - WSIZE;
    wpos = WSIZE;
    if (!flushwindow())
        return false;
    pc_memcpy(window, window + WSIZE, past);
    wpos = past;
    return true;
}

// The low x bits, for x extra bits.
const uint16_t masks[14] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191};

// Base and extra bits of each length code (base | extra << 9) and each
// distance code (base | extra << 16), one load each.
// clang-format off
const uint16_t matchlengths[29] = {
    3, 4, 5, 6,
    7, 8, 9, 10,
    11 | 1 << 9, 13 | 1 << 9, 15 | 1 << 9, 17 | 1 << 9,
    19 | 2 << 9, 23 | 2 << 9, 27 | 2 << 9, 31 | 2 << 9,
    35 | 3 << 9, 43 | 3 << 9, 51 | 3 << 9, 59 | 3 << 9,
    67 | 4 << 9, 83 | 4 << 9, 99 | 4 << 9, 115 | 4 << 9,
    131 | 5 << 9, 163 | 5 << 9, 195 | 5 << 9, 227 | 5 << 9,
    258};
const uint32_t distances[30] = {
    1, 2, 3, 4,
    5 | 1u << 16, 7 | 1u << 16, 9 | 2u << 16, 13 | 2u << 16,
    17 | 3u << 16, 25 | 3u << 16, 33 | 4u << 16, 49 | 4u << 16,
    65 | 5u << 16, 97 | 5u << 16, 129 | 6u << 16, 193 | 6u << 16,
    257 | 7u << 16, 385 | 7u << 16, 513 | 8u << 16, 769 | 8u << 16,
    1025 | 9u << 16, 1537 | 9u << 16, 2049 | 10u << 16, 3073 | 10u << 16,
    4097 | 11u << 16, 6145 | 11u << 16, 8193 | 12u << 16, 12289 | 12u << 16,
    16385 | 13u << 16, 24577 | 13u << 16};
// clang-format on

// ---- Huffman -----------------------------------------------------------------------

// A canonical code: a table of the codes up to bits long, indexed by the
// next bits of input, and the counts per length and the symbols in code
// order for the others. A table entry holds the bits it takes (<< 12) and
// either a symbol, or (LENGTH) a match length with its extra bits taken
// too, or (LONGWAY) nothing: a longer code, a length whose extra bits do
// not fit, the end code, or no code.
enum : uint16_t { LENGTH = 0x200, LONGWAY = 0x400 };
struct Huffman {
    uint16_t *fast;
    unsigned bits;
    uint16_t count[16];
    uint16_t *symbol;
    unsigned invalid; // the first symbol that is no code of this alphabet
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
    // The short codes into the table: each code's bits reversed (deflate
    // sends a code's first bit first), repeated for every longer index.
    unsigned size = 1u << h.bits;
    pc_memset(h.fast, 0x04, size * sizeof *h.fast); // 0404h: LONGWAY
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len <= h.bits; len++) {
        for (unsigned k = 0; k < h.count[len]; k++, code++) {
            unsigned rev = 0;
            for (unsigned b = 0; b < len; b++)
                rev |= ((code >> b) & 1) << (len - 1 - b);
            unsigned sym = h.symbol[index++];
            // Symbols no data may use (lengths 286 and 287, distances 30
            // and 31) stay out of the table: the long way refuses them.
            if (sym >= h.invalid || (h.invalid == 286 && sym == 256))
                continue;
            if (h.invalid == 286 && sym > 256) {
                // A length: an entry for each value of its extra bits,
                // when they fit beside the code.
                unsigned lx = matchlengths[sym - 257], x = lx >> 9, all = len + x;
                if (all > h.bits)
                    continue;
                for (unsigned v = 0; v < 1u << x; v++)
                    for (unsigned j = rev | v << len; j < size; j += 1u << all)
                        h.fast[j] = (uint16_t)(all << 12 | LENGTH | ((lx & 511) + v));
                continue;
            }
            for (unsigned j = rev; j < size; j += 1u << len)
                h.fast[j] = (uint16_t)(len << 12 | sym);
        }
        code <<= 1;
    }
    return true;
}

// The next symbol, or -1 for a code that is not there: the long way, bit by
// bit through the counts, unless the table gives the symbol itself.
inline int decode(const Huffman &h) {
    need();
    unsigned e = h.fast[bitbuf & ((1u << h.bits) - 1)];
    if (!(e & (LENGTH | LONGWAY))) {
        bitbuf >>= e >> 12;
        bitcount -= e >> 12;
        return (int)(e & 511);
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; len++) {
        code |= (int)(bitbuf & 1);
        bitbuf >>= 1;
        bitcount--;
        int count = h.count[len];
        if (code - first < count)
            return h.symbol[index + code - first];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// ---- deflate ---------------------------------------------------------------------

// Literals and lengths (and the code lengths' code) look up 10 bits at once,
// distances 8: few codes are longer. The tables live in unpackdata's frame:
// the segment's stack has room that the image and its data do not.
enum { LITBITS = 10, DISTBITS = 8 };
Huffman lit = {nullptr, LITBITS, {}, nullptr, 286}, dist = {nullptr, DISTBITS, {}, nullptr, 30};

// Forward byte by byte, as an overlapping match needs (rep movsb copies so).
inline void copybytes(uint8_t *d, const uint8_t *from, unsigned n) {
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
}

// Copies len bytes from back bytes behind into the window, a run at a time
// where either end wraps.
bool copymatch(unsigned back, unsigned len) {
    while (len) {
        unsigned from = (wpos - back) & (WSIZE - 1);
        unsigned run = len;
        if (run > WSIZE - wpos)
            run = WSIZE - wpos;
        if (run > WSIZE - from)
            run = WSIZE - from;
        copybytes(window + wpos, window + from, run);
        wpos += run;
        len -= run;
        if (wpos == WSIZE && !flushwindow())
            return false;
    }
    return true;
}

// codes()'s pieces are inlined into its loop whatever -Os thinks of them:
// split into calls, the loop's state would go to memory.
#define LOOPPART inline __attribute__((always_inline))

// The state codes() keeps in locals: the bit buffer, the input and the
// window position (a store into the window could be a store into any
// global), put back around every call that uses them.
struct Inflate {
    uint32_t bb;
    unsigned bc, wp;
    // last: the input block's last byte (the first when it is empty).
    const uint8_t *ip, *last;

    LOOPPART void load() {
        bb = bitbuf, bc = bitcount, wp = wpos, ip = inbuf + inpos;
        last = inbuf + (inlen ? inlen - 1 : 0);
    }
    LOOPPART void save() { bitbuf = bb, bitcount = bc, wpos = wp, inpos = (unsigned)(ip - inbuf); }
    LOOPPART void take(unsigned n) {
        bb >>= n;
        bc -= n;
    }
    // At least 17 bits: two bytes at a time while the input block lasts,
    // else the slow way (the next block, zeros past the member's end).
    LOOPPART void refill() {
        const uint8_t *p = ip; // a copy the compiler keeps in a register
        while (bc <= 16) {
            if (p < last) {
                bb |= (uint32_t)(p[0] | p[1] << 8) << bc;
                p += 2;
                bc += 16;
            } else {
                ip = p;
                save();
                need();
                load();
                p = ip;
                break;
            }
        }
        ip = p;
    }
    // The next symbol of code h the long way: -1 for no code or a symbol
    // from limit on.
    LOOPPART int longway(Huffman &h, int limit) {
        save();
        int sym = decode(h);
        load();
        return sym < 0 || sym >= limit ? -1 : sym;
    }
    // A literal into the window; false when a full window cannot be written.
    LOOPPART bool put(unsigned byte) {
        window[wp++] = (uint8_t)byte;
        if (wp != WSIZE)
            return true;
        save();
        bool flushedok = flushwindow();
        load();
        return flushedok;
    }
    // The length of length symbol sym (from 257), decoded the long way:
    // the code took at most 15 of at least 25 bits, so its extra 5 bits
    // are there.
    LOOPPART unsigned length(int sym) {
        unsigned lx = matchlengths[sym - 257], x = lx >> 9;
        unsigned len = (lx & 511) + (bb & masks[x]);
        take(x);
        return len;
    }
    // The distance that follows a length into *back; false when it has no
    // code or reaches before the start of the member.
    LOOPPART bool distance(const uint16_t *distfast, unsigned *back) {
        refill();
        unsigned de = distfast[bb & ((1u << DISTBITS) - 1)];
        int d;
        if (!(de & LONGWAY)) {
            take(de >> 12);
            d = (int)(de & 511);
        } else if ((d = longway(dist, 30)) < 0) {
            return false;
        }
        uint32_t dx = distances[d];
        unsigned x = dx >> 16;
        if (bc < x)
            refill();
        *back = (dx & 0xFFFF) + (bb & masks[x]);
        take(x);
        return *back <= wp || flushed != 0;
    }
    // The match of len bytes from back bytes behind; false when a window
    // cannot be written.
    LOOPPART bool copy(unsigned back, unsigned len) {
        unsigned from = (wp - back) & (WSIZE - 1);
        if (from + len <= WSIZE) {
            // The common case: the source does not wrap; the copy may run
            // past the window's end.
            copybytes(window + wp, window + from, len);
            wp += len;
            if (wp < WSIZE)
                return true;
            save();
            bool flushedok = flushpast();
            load();
            return flushedok;
        }
        save();
        bool copied = copymatch(back, len);
        load();
        return copied;
    }
};

// One block of codes: literals, lengths and distances until the end code.
bool codes() {
    Inflate s;
    s.load();
    const uint16_t *litfast = lit.fast, *distfast = dist.fast;
    bool ok = false;
    for (;;) {
        unsigned e, len, back;
        s.refill();
        e = litfast[s.bb & ((1u << LITBITS) - 1)];
        if (!(e & (LENGTH | LONGWAY))) {
            s.take(e >> 12);
        literal: // e holds the byte
            if (!s.put(e))
                break;
            continue;
        }
        if (e & LONGWAY) {
            int sym = s.longway(lit, 286);
            if (sym < 0)
                break;
            if (sym < 256) {
                e = (unsigned)sym;
                goto literal;
            }
            if (sym == 256) {
                s.save();
                ok = !overrun(); // the end code may not be made of the zeros past the end
                break;
            }
            len = s.length(sym);
        } else {
            s.take(e >> 12); // a length, its extra bits taken too
            len = e & 511;
        }
        if (!s.distance(distfast, &back) || !s.copy(back, len))
            break;
    }
    s.save();
    return ok;
}

#undef LOOPPART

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
        if (sym < 0 || overrun())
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

// A stored block: the bit buffer's whole bytes first, then the input.
bool storedblock() {
    bits(bitcount & 7); // to the byte boundary
    unsigned len = bits(16), nlen = bits(16);
    if (overrun() || len != (~nlen & 0xFFFF))
        return false;
    // Whole bytes still in the bit buffer (not the zeros padded in) first.
    unsigned held = bitcount / 8 > padding ? bitcount / 8 - padding : 0;
    while (len && held) {
        window[wpos++] = (uint8_t)bitbuf;
        bitbuf >>= 8;
        bitcount -= 8;
        held--;
        len--;
        if (wpos == WSIZE && !flushwindow())
            return false;
    }
    if (len == 0)
        return true;
    bitbuf = 0; // only padding is left in it
    bitcount = 0;
    padding = 0;
    while (len) {
        if (inpos == inlen) {
            fill();
            if (inpos == inlen)
                return false;
        }
        unsigned run = inlen - inpos;
        if (run > len)
            run = len;
        if (run > WSIZE - wpos)
            run = WSIZE - wpos;
        pc_memcpy(window + wpos, inbuf + inpos, run);
        inpos += run;
        wpos += run;
        len -= run;
        if (wpos == WSIZE && !flushwindow())
            return false;
    }
    return true;
}

} // namespace

int unpackdata(const ZipMember &m) {
    uint16_t lf[1 << LITBITS], ls[288], df[1 << DISTBITS], ds[30];
    lit.fast = lf;
    lit.symbol = ls;
    dist.fast = df;
    dist.symbol = ds;
    inleft = m.csize;
    inat = m.data;
    inpos = inlen = 0;
    bitbuf = 0;
    bitcount = 0;
    padding = 0;
    readfailed = false;
    wpos = 0;
    flushed = 0;
    outstatus = UNZIP_OK;
    bool ok = true;
    if (m.method == 0) {
        // Stored: the archive's bytes straight into the window.
        while (ok && inleft > 0) {
            unsigned n = WSIZE - wpos;
            if (n > inleft)
                n = (unsigned)inleft;
            ok = archread(inat, window + wpos, n);
            inat += n;
            inleft -= n;
            wpos += n;
            if (ok && wpos == WSIZE)
                ok = flushwindow();
        }
    } else {
        for (bool last = false; ok && !last;) {
            last = bits(1);
            uint32_t type = bits(2);
            ok = !overrun() && (type == 0   ? storedblock()
                                : type == 1 ? fixedblock()
                                : type == 2 ? dynamicblock()
                                            : false);
        }
        ok = ok && !overrun();
    }
    if (ok)
        ok = flushwindow();
    if (outstatus != UNZIP_OK)
        return outstatus;
    return ok ? UNZIP_OK : UNZIP_DAMAGED;
}

int pc_main(int argc, char *argv[]) {
    uint32_t table[256];
    makecrctable(table);
    return unzipmain(argc, argv);
}
