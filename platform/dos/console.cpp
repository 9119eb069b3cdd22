// The console: standard output held in a buffer and written through DOS
// handle 1 (so that redirection works, with "\n" written as CR LF); the text
// screen through the video BIOS (int 10h: clear, cursor position and shape)
// and video memory (pc_outtext), with a kept text position and colours of its
// own; the keyboard through the BIOS (int 16h) and its flag byte at
// 0040:0017.
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/keyboard.h"
#include "platform/text.h"

// ---- standard output -----------------------------------------------------------

// Standard output is held in a buffer across printf calls, since a DOS call
// costs far more than the bytes it moves: a screenful takes about as long as
// one byte. It is written
// out when full, at exit, before a key is read, before the screen is written
// or the cursor moved directly, and before a child program runs, so that
// everything shows in the order it was written.
namespace {
struct Stdout {
    char *buf;
    unsigned size, len;
    int handle;  // where the held text goes: 1, or 2 while standard error writes
    bool failed; // a write-out failed during the current printf
    char fallback[128];
};
Stdout out;

void flushout() {
    if (out.len == 0)
        return;
    DosRegs r = {};
    r.ax = 0x4000;
    r.bx = (uint16_t)(out.handle ? out.handle : 1);
    r.cx = (uint16_t)out.len;
    r.dx = (uint16_t)(uintptr_t)out.buf;
    if (dos_int21(&r) || r.ax < out.len)
        out.failed = true;
    out.len = 0;
}

void append(const char *s, unsigned n) {
    while (n) {
        if (out.len == out.size)
            flushout();
        unsigned k = out.size - out.len < n ? out.size - out.len : n;
        pc_memcpy(out.buf + out.len, s, k);
        out.len += k;
        s += k;
        n -= k;
    }
}

void tostdout(void *, const char *s, int n) {
    dos_stdout(s, (unsigned)n);
}
} // namespace

int dos_stdout(const char *s, unsigned n) {
    if (!out.buf) {
        out.buf = dos_buffer(16384, &out.size);
        if (!out.buf) {
            out.buf = out.fallback;
            out.size = sizeof out.fallback;
        }
    }
    int count = (int)n;
    while (n) {
        // The text up to the next "\n" goes over in blocks; the "\n" becomes CR LF.
        unsigned run = dos_scan(s, n, '\n');
        append(s, run);
        if (run == n)
            break;
        append("\r\n", 2);
        s += run + 1;
        n -= run + 1;
    }
    return count;
}

void dos_flushstdout() {
    flushout();
}

void dos_stderr(const char *s, unsigned n) {
    flushout();
    out.handle = 2;
    dos_stdout(s, n);
    flushout();
    out.handle = 1;
}

int pc_vprintf(const char *fmt, va_list ap) {
    out.failed = false;
    int n = pc_vformat(tostdout, nullptr, fmt, ap);
    return out.failed ? -1 : n;
}

void pc_putch(int c) {
    flushout();
    DosRegs r = {};
    r.ax = (c & 0xFF) == 0xFF ? 0x0200 : 0x0600; // 06h takes FFh as "read a key"
    r.dx = (uint16_t)(c & 0xFF);
    dos_int21(&r);
}

// ---- the text screen ---------------------------------------------------------

uint16_t dos_videoseg() {
    DosRegs r = {};
    r.ax = 0x0F00;
    dos_int10(&r);
    return (r.ax & 0xFF) == 7 ? 0xB000 : 0xB800; // monochrome or colour
}

namespace {
struct Screen {
    int16_t row, col; // kept text position, from 0
    int16_t textcolor;
    int32_t bkcolor;
    uint16_t videoseg; // 0 until asked
};
Screen scr = {0, 0, 7, 0, 0};

uint8_t attribute() {
    return (uint8_t)(((scr.bkcolor & 0x0F) << 4) | (scr.textcolor & 0x0F));
}

uint16_t videoseg() {
    if (!scr.videoseg)
        scr.videoseg = dos_videoseg();
    return scr.videoseg;
}

void setcursor(int row, int col) {
    flushout();
    DosRegs r = {};
    r.ax = 0x0200;
    r.bx = 0;
    r.dx = (uint16_t)(((row < 0    ? 0
                        : row > 24 ? 24
                                   : row)
                       << 8) |
                      (col < 0    ? 0
                       : col > 79 ? 79
                                  : col));
    dos_int10(&r);
}
} // namespace

void pc_clearscreen(void) {
    flushout();
    DosRegs r = {};
    r.ax = 0x0600;
    r.bx = (uint16_t)(attribute() << 8);
    r.cx = 0;
    r.dx = 0x184F;
    dos_int10(&r);
    scr.row = scr.col = 0;
    setcursor(0, 0);
}

void pc_settextposition(int16_t row, int16_t col) {
    scr.row = (int16_t)(row < 1 ? 0 : row > PC_ROWS ? PC_ROWS - 1 : row - 1);
    scr.col = (int16_t)(col < 1 ? 0 : col > PC_COLS ? PC_COLS - 1 : col - 1);
    setcursor(scr.row, scr.col);
}

void pc_gettextposition(int16_t *row, int16_t *col) {
    *row = (int16_t)(scr.row + 1);
    *col = (int16_t)(scr.col + 1);
}

void pc_outtext(const char *s) {
    flushout();
    uint16_t seg = videoseg();
    uint16_t cell = (uint16_t)(attribute() << 8);
    int col = scr.col;
    for (; *s && col < PC_COLS; s++, col++)
        dos_pokew(seg, (uint16_t)((scr.row * PC_COLS + col) * 2),
                  (uint16_t)(cell | (unsigned char)*s));
    // Past the last column the position stays on it, as the cursor does.
    scr.col = (int16_t)(col < PC_COLS ? col : PC_COLS - 1);
    setcursor(scr.row, scr.col);
}

int16_t pc_settextcolor(int16_t color) {
    int16_t old = scr.textcolor;
    scr.textcolor = color;
    return old;
}
int16_t pc_gettextcolor(void) {
    return scr.textcolor;
}

int32_t pc_setbkcolor(int32_t color) {
    int32_t old = scr.bkcolor;
    scr.bkcolor = color;
    return old;
}
int32_t pc_getbkcolor(void) {
    return scr.bkcolor;
}

uint16_t pc_settextcursor(uint16_t shape) {
    flushout();
    DosRegs r = {};
    r.ax = 0x0300;
    dos_int10(&r);
    uint16_t old = r.cx;
    r = DosRegs{};
    r.ax = 0x0100;
    r.cx = shape;
    dos_int10(&r);
    return old;
}

// ---- the keyboard --------------------------------------------------------------

// The keys come from the BIOS, not from DOS: DOS takes Ctrl-C out of its
// console input itself (and, since the program's Ctrl-C handler lets it go
// on, restarts the read, so that the key is lost), where the BIOS gives it as
// any other key (2E03h). Ctrl-Break leaves 0000h in the BIOS buffer (measured
// on SeaBIOS and in DOSBox), taken as Ctrl-C's code 03h too. An extended key
// (AL 0) is given as 0, then its scan code, as DOS gives it.
namespace {
int pendingscan = -1;

uint16_t biosread(uint16_t ax, bool *none) {
    DosRegs r = {};
    r.ax = ax;
    dos_int16(&r);
    *none = (r.flags & 0x40) != 0; // ZF: no key waiting (function 01h)
    return r.ax;
}
} // namespace

int pc_kbhit(void) {
    flushout();
    if (pendingscan >= 0)
        return 1;
    bool none;
    biosread(0x0100, &none);
    return !none;
}

int pc_getch(void) {
    flushout();
    if (pendingscan >= 0) {
        int c = pendingscan;
        pendingscan = -1;
        return c;
    }
    bool none;
    uint16_t k = biosread(0x0000, &none);
    if (k == 0)
        return 3; // Ctrl-Break
    if ((k & 0xFF) == 0)
        pendingscan = k >> 8;
    return k & 0xFF;
}

uint8_t pc_shiftflags(void) {
    flushout();
    return dos_peekb(0x40, 0x17);
}
