// The console of the emulated PC: a virtual 80 x 25 text screen of characters
// and attributes with a cursor, a kept text position apart from it, colours
// and a cursor shape, and standard output shown on it. A plain host command
// sends standard output to the host's stdout instead.
//
//   the screen      cells, scrolling, the teletype (CR, LF, BS, BEL, TAB)
//   standard output pc_printf, pc_putch; the plain host command's stdout
//   text library    clear, text position, outtext, colours, cursor shape
//   for tests       row, cells, cursor, bells, the screen dump
//
// Every change bumps the screen's version and wakes dospc, which then draws
// it at once: no timer is involved.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/common/screendump.h"
#include "platform/console.h"
#include "platform/host/cp437.h"
#include "platform/host/hostpc.h"
#include "platform/host/internal.h"
#include "platform/host/testpc.h"
#include "platform/text.h"

namespace hostpc {

namespace {

Screen &scr() {
    return pc->screen;
}
void changed() {
    scr().version.fetch_add(1);
    wakelauncher();
}

uint8_t currentattr() {
    return (uint8_t)(((scr().bkcolor & 0x0f) << 4) | (scr().textcolor & 0x0f));
}

// ---- the screen ---------------------------------------------------------------

// Moves every row up by one; the new bottom row is blank in fill.
void scrollup(uint8_t fill) {
    Screen &s = scr();
    std::memmove(s.ch[0], s.ch[1], sizeof s.ch[0] * (PC_ROWS - 1));
    std::memmove(s.attr[0], s.attr[1], sizeof s.attr[0] * (PC_ROWS - 1));
    std::memset(s.ch[PC_ROWS - 1], ' ', PC_COLS);
    std::memset(s.attr[PC_ROWS - 1], fill, PC_COLS);
}

// Line feed as the BIOS teletype does it: down one row, and from the bottom
// row the screen scrolls, the new row taking the attribute under the cursor.
void linefeed() {
    Screen &s = scr();
    if (s.currow < PC_ROWS - 1)
        s.currow++;
    else
        scrollup(s.attr[s.currow][s.curcol]);
}

// One character through the teletype: control codes act, everything else is
// a glyph written at the cursor, keeping the cell's attribute (DOS output does
// not colour text), and a write in the last column wraps to the next row.
void teletype(uint8_t c) {
    Screen &s = scr();
    switch (c) {
    case 7:
        s.bells++;
        return;
    case 8:
        if (s.curcol > 0)
            s.curcol--;
        return;
    case 10:
        linefeed();
        return;
    case 13:
        s.curcol = 0;
        return;
    default:
        s.ch[s.currow][s.curcol] = c;
        if (++s.curcol == PC_COLS) {
            s.curcol = 0;
            linefeed();
        }
    }
}

// ---- standard output ------------------------------------------------------------

// The plain host command's stdout: fully buffered in a large buffer of its
// own (a log dump writes millions of lines), written out when full and at
// exit, short writes and interruptions taken care of.
alignas(4096) char plainbuf[1 << 20];
size_t plainused = 0;
bool plainhooked = false;

void writeout(const char *s, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(1, s + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // nowhere to write to: the output is lost, as DOS would lose it
        done += (size_t)n;
    }
}

void plainflush() {
    writeout(plainbuf, plainused);
    plainused = 0;
}

void plainwrite(const char *s, int n) {
    if (!plainhooked) {
        std::atexit(plainflush);
        plainhooked = true;
    }
    if (n >= 2048) {
        // A block goes out from where it is, after what is held: the buffer
        // is for the many short writes, and a long output touches no more of
        // it than a short one.
        plainflush();
        return writeout(s, (size_t)n);
    }
    while (n > 0) {
        if (plainused == sizeof plainbuf)
            plainflush();
        size_t k = std::min((size_t)n, sizeof plainbuf - plainused);
        std::memcpy(plainbuf + plainused, s, k);
        plainused += k;
        s += k;
        n -= (int)k;
    }
}

// Standard output on the console: "\n" is CR LF, as a DOS C runtime's text
// mode makes it; a tab moves on to the next multiple of 8 with blanks.
void consolewrite(void *, const char *s, int n) {
    for (int i = 0; i < n; i++) {
        uint8_t c = (uint8_t)s[i];
        if (c == '\n') {
            teletype(13);
            teletype(10);
        } else if (c == '\t') {
            do
                teletype(' ');
            while (scr().curcol % 8 != 0);
        } else {
            teletype(c);
        }
    }
}

// What a plain host command writes, on its way out. To a terminal the
// bytes are code page 437 and shown as the PC screen shows them, in UTF-8;
// only the teletype's own controls (BEL, BS, TAB, LF, CR) act, so no byte
// of a program's output can start an escape sequence. To a pipe or a file
// the bytes go as they are.
void plainout(const char *s, int n) {
    static const bool terminal = isatty(1);
    if (!terminal)
        return plainwrite(s, n);
    int run = 0; // bytes that go as they are, not yet written
    for (int i = 0; i < n; i++) {
        uint8_t c = (uint8_t)s[i];
        if ((c >= 0x20 && c < 0x7F) || c == 7 || c == 8 || c == 9 || c == 10 || c == 13) {
            run++;
            continue;
        }
        plainwrite(s + i - run, run);
        run = 0;
        std::string glyph;
        appendcp437(glyph, c);
        plainwrite(glyph.data(), (int)glyph.size());
    }
    plainwrite(s + n - run, run);
}

void plainsink(void *, const char *s, int n) {
    plainout(s, n);
}

} // namespace

void identify(int fd, uint64_t *dev, uint64_t *ino) {
    struct stat st {};
    fstat(fd, &st);
    *dev = (uint64_t)st.st_dev;
    *ino = (uint64_t)st.st_ino;
}

void setwake(int fd) {
    pc->wake.fd = fd;
    identify(fd, &pc->wake.dev, &pc->wake.ino);
}

void armwake(bool on) {
    pc->wake.armed.store(on ? 1 : 0);
}

bool handedfd(int fd, uint64_t dev, uint64_t ino) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && (uint64_t)st.st_dev == dev &&
           (uint64_t)st.st_ino == ino;
}

void wakelauncher() {
    Wake &w = pc->wake;
    if (w.fd < 0 || !w.armed.load())
        return;
    static int checked = -1; // this program's verdict on w.fd, once
    if (checked < 0)
        checked = handedfd(w.fd, w.dev, w.ino);
    if (!checked || !w.armed.exchange(0))
        return;
    uint64_t one = 1;
    ssize_t n = write(w.fd, &one, sizeof one);
    (void)n; // a full counter already wakes dospc
}

void stdoutwrite(const char *s, unsigned n) {
    if (pc->nulout)
        return;
    if (pc->plain) {
        plainout(s, (int)n);
        return;
    }
    consolewrite(nullptr, s, (int)n);
    changed();
}

void resetscreen() {
    Screen &s = scr();
    std::memset(s.ch, ' ', sizeof s.ch);
    std::memset(s.attr, 0x07, sizeof s.attr);
    s.currow = s.curcol = 0;
    s.textrow = s.textcol = 0;
    s.textcolor = 7;
    s.bkcolor = 0;
    s.cursorshape = PC_CURSOR_UNDERLINE;
    s.bells = 0;
    changed();
}

// ---- for tests --------------------------------------------------------------------

namespace {
bool inside(int r, int c) {
    return r >= 1 && r <= PC_ROWS && c >= 1 && c <= PC_COLS;
}
} // namespace

std::string row(int r) {
    if (r < 1 || r > PC_ROWS)
        return std::string();
    return std::string(reinterpret_cast<const char *>(scr().ch[r - 1]), PC_COLS);
}

uint8_t cellattr(int r, int c) {
    return inside(r, c) ? scr().attr[r - 1][c - 1] : 0;
}

void setcell(int r, int c, uint8_t ch, uint8_t attr) {
    if (!inside(r, c))
        return;
    scr().ch[r - 1][c - 1] = ch;
    scr().attr[r - 1][c - 1] = attr;
    changed();
}

const Screen &screen() {
    return scr();
}

void cursor(int *r, int *c) {
    *r = scr().currow + 1;
    *c = scr().curcol + 1;
}

uint16_t cursorshape() {
    return scr().cursorshape;
}
uint32_t bells() {
    return scr().bells;
}

std::string screendump(int n) {
    char out[screendump::MAXSIZE];
    auto cell = [](const void *s, int r, int c) { return ((const Screen *)s)->ch[r][c]; };
    int len = screendump::format(out, n, scr().currow, scr().curcol, cell, &scr());
    return std::string(out, (size_t)len);
}

} // namespace hostpc

using namespace hostpc;

// ---- standard output --------------------------------------------------------------

int pc_vprintf(const char *fmt, va_list ap) {
    if (pc->nulout)
        return pc_vformat([](void *, const char *, int) {}, nullptr, fmt, ap);
    if (pc->plain)
        return pc_vformat(plainsink, nullptr, fmt, ap);
    int n = pc_vformat(consolewrite, nullptr, fmt, ap);
    changed();
    return n;
}

void pc_putch(int c) {
    char ch = (char)c;
    if (pc->nulout)
        return;
    if (pc->plain) {
        plainout(&ch, 1);
        return;
    }
    teletype((uint8_t)c);
    changed();
}

// ---- the text library ---------------------------------------------------------------

void pc_clearscreen(void) {
    Screen &s = scr();
    std::memset(s.ch, ' ', sizeof s.ch);
    std::memset(s.attr, currentattr(), sizeof s.attr);
    s.currow = s.curcol = s.textrow = s.textcol = 0;
    changed();
}

void pc_settextposition(int16_t row, int16_t col) {
    Screen &s = scr();
    s.textrow = row < 1 ? 0 : row > PC_ROWS ? PC_ROWS - 1 : row - 1;
    s.textcol = col < 1 ? 0 : col > PC_COLS ? PC_COLS - 1 : col - 1;
    s.currow = s.textrow;
    s.curcol = s.textcol;
    changed();
}

void pc_gettextposition(int16_t *row, int16_t *col) {
    *row = (int16_t)(scr().textrow + 1);
    *col = (int16_t)(scr().textcol + 1);
}

// Text that runs past column 80 is cut off; the text position then stays in
// the last column.
void pc_outtext(const char *s) {
    Screen &sc = scr();
    int col = sc.textcol;
    for (; *s && col < PC_COLS; s++, col++) {
        sc.ch[sc.textrow][col] = (uint8_t)*s;
        sc.attr[sc.textrow][col] = currentattr();
    }
    sc.textcol = (int16_t)(col < PC_COLS ? col : PC_COLS - 1);
    sc.currow = sc.textrow;
    sc.curcol = sc.textcol;
    changed();
}

int16_t pc_settextcolor(int16_t color) {
    int16_t old = scr().textcolor;
    scr().textcolor = color;
    return old;
}
int16_t pc_gettextcolor(void) {
    return scr().textcolor;
}

int32_t pc_setbkcolor(int32_t color) {
    int32_t old = scr().bkcolor;
    scr().bkcolor = color;
    return old;
}
int32_t pc_getbkcolor(void) {
    return scr().bkcolor;
}

uint16_t pc_settextcursor(uint16_t shape) {
    uint16_t old = scr().cursorshape;
    scr().cursorshape = shape;
    changed();
    return old;
}
