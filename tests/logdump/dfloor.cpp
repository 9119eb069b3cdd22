// DFLOOR.COM, the floor of DRENNO.EXE's DOS benchmark: the least a DOS
// program does to give DRENNO's results with DRENNO's guarantees. It reads
// LOG.DBF in blocks of whole records up to 32 KB, finds each text's end with
// the string instruction, holds the screen lines in 16 KB, writes each
// block's LOG.ASC lines from the block itself and commits LOG.ASC to the
// disk. Then it empties the table as DRENNO does, so that one whole table is
// on the disk at every moment and no log is emptied before LOG.ASC is seen
// whole there: the emptied table is written beside the old one and
// committed, both files are read back (the table whole, LOG.ASC's first and
// last lines and its end), and the new table is swapped in by renames. Only
// DOS calls; nothing checked beyond the header and the read-backs, and only
// tables of the benchmark's kind (at most 30 fields, records up to 512 bytes,
// no padding after the descriptors).
#include "platform/dos/dos.h"
#include "platform/process.h"

namespace {

enum { BLOCK = 32768, SCREEN = 16384, HEAD = 32 + 30 * 32 + 1, LINE = 512 };

// The buffers lie past the 4 KB page that holds the end of the code, as
// DRENNO's do: emulators take each write to a page of code the slow way.
struct Memory {
    uint8_t head[HEAD];   // the header, descriptors and terminator as read
    char firstline[LINE]; // LOG.ASC's first line, to be read back
    char check[HEAD];     // what is read back
    char pastcode[4096 - 2 * HEAD - LINE];
    char block[BLOCK];
    char screen[SCREEN];
};
Memory m;
uint8_t *const head = m.head;
char *const firstline = m.firstline;
char *const check = m.check;
char *const block = m.block;
char *const screen = m.screen;
unsigned used;

uint16_t call(uint16_t ax, uint16_t bx, uint16_t cx, const void *dx, bool *failed = nullptr) {
    DosRegs r = {};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = (uint16_t)(uintptr_t)dx;
    bool cf = dos_int21(&r);
    if (failed)
        *failed = cf;
    return r.ax;
}

void flushscreen() {
    call(0x4000, 1, (uint16_t)used, screen);
    used = 0;
}

void show(const char *p, unsigned n) {
    if (used + n > SCREEN)
        flushscreen();
    __builtin_memcpy(screen + used, p, n);
    used += n;
}

// n in decimal, then more, shown.
void shownumber(uint32_t n, const char *more, unsigned k) {
    char digits[12];
    char *p = digits + sizeof digits;
    do
        *--p = (char)('0' + n % 10);
    while ((n /= 10) != 0);
    show(p, (unsigned)(digits + sizeof digits - p));
    show(more, k);
}

// The n bytes that follow in handle fd are those at want.
bool readsame(uint16_t fd, const char *want, unsigned n) {
    return call(0x3F00, fd, (uint16_t)n, check) == n && __builtin_memcmp(check, want, n) == 0;
}

// The file holds the n bytes at want and nothing more, first (and, when
// last is given, its last n bytes are those at last, at offset at).
bool ondisk(const char *name, const char *want, unsigned n, const char *last, uint32_t at) {
    bool failed;
    uint16_t fd = call(0x3D00, 0, 0, name, &failed);
    if (failed)
        return false;
    bool same = readsame(fd, want, n);
    if (same && last) {
        DosRegs r = {};
        r.ax = 0x4200;
        r.bx = fd;
        r.cx = (uint16_t)(at >> 16);
        r.dx = (uint16_t)at;
        same = !dos_int21(&r) && readsame(fd, last, n);
    }
    same = same && call(0x3F00, fd, 1, check) == 0;
    call(0x3E00, fd, 0, nullptr);
    return same;
}

// DS:DX to ES:DI, and ES is the program's segment.
void rename(const char *from, const char *to) {
    DosRegs r = {};
    r.ax = 0x5600;
    r.dx = (uint16_t)(uintptr_t)from;
    r.di = (uint16_t)(uintptr_t)to;
    dos_int21(&r);
}

} // namespace

int pc_main(int, char **) {
    uint16_t in = call(0x3D00, 0, 0, "LOG.DBF");
    call(0x3F00, in, 32, head);
    uint32_t count = head[4] | head[5] << 8 | (uint32_t)head[6] << 16 | (uint32_t)head[7] << 24;
    unsigned d = (unsigned)((int16_t)(head[8] | head[9] << 8) / 32 - 1);
    unsigned length = head[10] | head[11] << 8;
    unsigned start = 33 + 32 * d;
    if (start > HEAD || length > LINE || count == 0)
        return 1;
    call(0x3F00, in, (uint16_t)(start - 32), head + 32);
    show("\r\nCopying ", 10);
    shownumber(count, " records to LOG.ASC\r\n\r\n", 23);

    // Room for LOG.ASC: the free space, and the size of an old LOG.ASC.
    bool failed;
    call(0x3600, 0, 0, nullptr);
    uint16_t old = call(0x3D00, 0, 0, "LOG.ASC", &failed);
    if (!failed) {
        call(0x4202, old, 0, nullptr);
        call(0x3E00, old, 0, nullptr);
    }
    uint16_t out = call(0x3C00, 0, 0, "LOG.ASC");
    unsigned per = BLOCK / length;
    uint32_t n = 0;
    while (n < count) {
        unsigned want = count - n < per ? (unsigned)(count - n) : per;
        unsigned got = call(0x3F00, in, (uint16_t)(want * length), block) / length;
        // The LOG.ASC lines of a block are its bytes from the first text on:
        // each record's first two bytes become the CR LF of the line before,
        // and the last CR LF follows. The screen line is taken first.
        for (unsigned i = 0; i < got; i++) {
            char *r = block + i * length;
            shownumber(++n, ". ", 2);
            show(r + 2, dos_scan(r + 2, length - 2, 0));
            show("\r\n", 2);
            if (i) {
                r[0] = '\r';
                r[1] = '\n';
            }
        }
        if (n == got) {
            __builtin_memcpy(firstline, block + 2, length - 2);
            firstline[length - 2] = '\r';
            firstline[length - 1] = '\n';
        }
        if (got) {
            call(0x4000, out, (uint16_t)(got * length - 2), block + 2);
            call(0x4000, out, 2, "\r\n");
            // The last line, for the read-back, at the front of the block.
            __builtin_memmove(block, block + (got - 1) * length + 2, length - 2);
            block[length - 2] = '\r';
            block[length - 1] = '\n';
        }
        if (got < want)
            return 1;
    }
    flushscreen();
    call(0x6800, out, 0, nullptr); // the disk keeps LOG.ASC
    call(0x3E00, out, 0, nullptr);
    call(0x3E00, in, 0, nullptr);

    // No LOG.$$O of the user's, and LOG.DBF not read-only, as DRENNO checks.
    call(0x4300, 0, 0, "LOG.$$O", &failed);
    if (!failed)
        return 2;
    call(0x4300, 0, 0, "LOG.DBF");
    head[4] = head[5] = head[6] = head[7] = 0;
    uint16_t t = call(0x3C00, 0, 0, "LOG.$$N");
    call(0x4000, t, (uint16_t)start, head);
    call(0x6800, t, 0, nullptr);
    call(0x3E00, t, 0, nullptr);
    if (!ondisk("LOG.$$N", (const char *)head, start, nullptr, 0) ||
        !ondisk("LOG.ASC", firstline, length, block, (count - 1) * length))
        return 1;
    rename("LOG.DBF", "LOG.$$O");
    rename("LOG.$$N", "LOG.DBF");
    call(0x4100, 0, 0, "LOG.$$O");
    return 0;
}
