// DFLOOR.COM, the floor of DRENNO.EXE's DOS benchmark: the least a DOS
// program does to give DRENNO's results. It reads LOG.DBF in blocks of whole
// records up to 32 KB, finds each text's end with the string instruction,
// holds the screen lines in 16 KB, writes each block's LOG.ASC lines from
// the block itself, commits LOG.ASC to the disk as DRENNO does, and cuts the
// table back to its header with a record count of 0. Only DOS calls, nothing
// checked beyond the header.
#include "platform/dos/dos.h"
#include "platform/process.h"

namespace {

enum { BLOCK = 32768, SCREEN = 16384 };

char block[BLOCK];
char screen[SCREEN];
unsigned used;

uint16_t call(uint16_t ax, uint16_t bx, uint16_t cx, const void *dx) {
    DosRegs r = {};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = (uint16_t)(uintptr_t)dx;
    dos_int21(&r);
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

} // namespace

int pc_main(int, char **) {
    uint16_t in = call(0x3D02, 0, 0, "LOG.DBF");
    uint8_t h[32];
    call(0x3F00, in, 32, h);
    uint32_t count = h[4] | h[5] << 8 | (uint32_t)h[6] << 16 | (uint32_t)h[7] << 24;
    unsigned d = (unsigned)((int16_t)(h[8] | h[9] << 8) / 32 - 1);
    unsigned length = h[10] | h[11] << 8;
    uint16_t start = (uint16_t)(33 + 32 * d);
    call(0x4200, in, 0, (const void *)(uintptr_t)start);
    show("\r\nCopying ", 10);
    shownumber(count, " records to LOG.ASC\r\n\r\n", 23);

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
        if (got) {
            call(0x4000, out, (uint16_t)(got * length - 2), block + 2);
            call(0x4000, out, 2, "\r\n");
        }
        if (got < want)
            break;
    }
    flushscreen();
    call(0x6800, out, 0, nullptr); // the disk keeps LOG.ASC, as DRENNO has it
    call(0x3E00, out, 0, nullptr);
    h[4] = h[5] = h[6] = h[7] = 0;
    call(0x4200, in, 0, nullptr);
    call(0x4000, in, 32, h);
    call(0x4200, in, 0, (const void *)(uintptr_t)start);
    call(0x4000, in, 0, block); // a write of 0 bytes cuts the file here
    call(0x3E00, in, 0, nullptr);
    return 0;
}
