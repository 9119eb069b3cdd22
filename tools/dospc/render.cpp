// The terminal renderer. Cells are compared with the last flush; a changed
// cell is reached with a cursor move unless rewriting the few unchanged cells
// before it (in the attribute already set) is shorter. Autowrap is off while
// dospc runs, so writing the last column never scrolls.
#include "tools/dospc/render.h"

#include <cstdio>

#include "platform/host/cp437.h"

namespace dospc {

namespace {
// PC colour numbers to ANSI colour numbers: the PC counts blue, green, cyan,
// red; ANSI red, green, yellow, blue.
const int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Cursor shape to what the terminal can show: 0 hidden, 1 underline, 2 block.
int cursorkind(uint16_t shape) {
    int first = shape >> 8 & 0x1F, last = shape & 0x1F;
    if ((shape & 0x2000) || first > last)
        return 0;
    return first <= 4 ? 2 : 1;
}

// Unchanged cells rewritten rather than jumped over, at most.
constexpr int MAXGAP = 6;
} // namespace

std::string sgr(uint8_t attr) {
    int fg = attr & 7, bright = attr & 8, bg = attr >> 4 & 7, blink = attr & 0x80;
    char buf[40];
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%d%sm", (bright ? 90 : 30) + ANSI[fg], 40 + ANSI[bg],
                  blink ? ";5" : "");
    return buf;
}

void Renderer::moveto(std::string &out, int r, int c) {
    if (r == termrow_ && c == termcol_)
        return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1);
    out += buf;
    termrow_ = r;
    termcol_ = c;
}

void Renderer::setattr(std::string &out, uint8_t a) {
    if (termattr_ == a)
        return;
    out += sgr(a);
    termattr_ = a;
}

std::string Renderer::flush(const Frame &now) {
    std::string out;
    if (!valid_) {
        termrow_ = termcol_ = termattr_ = shown_ = -1;
        out += "\x1b[?7l";
    }
    for (int r = 0; r < rows_; r++) {
        for (int c = 0; c < 80; c++) {
            uint8_t ch = now.ch[r][c], at = now.attr[r][c];
            if (valid_ && ch == last_.ch[r][c] && at == last_.attr[r][c])
                continue;
            if (termrow_ == r && termcol_ < c && c - termcol_ <= MAXGAP) {
                // Fill the gap when its cells are in the current attribute.
                bool fill = true;
                for (int g = termcol_; g < c; g++)
                    if (now.attr[r][g] != termattr_)
                        fill = false;
                if (fill) {
                    for (int g = termcol_; g < c; g++)
                        hostpc::appendcp437(out, now.ch[r][g]);
                    termcol_ = c;
                }
            }
            moveto(out, r, c);
            setattr(out, at);
            hostpc::appendcp437(out, ch);
            termcol_ = c + 1;
            if (termcol_ == 80) // the cursor stays at the last column
                termrow_ = termcol_ = -1;
        }
    }
    int kind = cursorkind(now.cursorshape);
    if (kind != shown_) {
        if (kind == 0)
            out += "\x1b[?25l";
        else
            out += kind == 2 ? "\x1b[1 q" : "\x1b[3 q";
        if (kind != 0 && shown_ <= 0)
            out += "\x1b[?25h";
        shown_ = kind;
    }
    int cr = now.currow, cc = now.curcol;
    if (cr < 0 || cr > rows_ - 1)
        cr = rows_ - 1;
    if (cc < 0 || cc > 79)
        cc = 79;
    moveto(out, cr, cc);
    if (valid_ && now.bells != last_.bells)
        out += '\a';
    last_ = now;
    valid_ = true;
    return out;
}

} // namespace dospc
