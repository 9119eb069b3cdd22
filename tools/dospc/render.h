// The PC's text screen drawn in an ANSI terminal: each flush compares the
// screen with what the last flush sent and sends only the cells that changed,
// then the cursor position, shape and visibility, and a bell when one rang.
#pragma once
#include <cstdint>
#include <string>

namespace dospc {

struct Frame {
    uint8_t ch[25][80];
    uint8_t attr[25][80];   // background << 4 | foreground; bit 7: blink
    int16_t currow, curcol; // 0-based
    uint16_t cursorshape;   // first scan line << 8 | last; bit 13 hides it
    uint32_t bells;
};

class Renderer {
  public:
    // The bytes that bring the terminal from the last flush to now. The first
    // flush, and the first after invalidate(), repaints every cell.
    std::string flush(const Frame &now);
    // Forgets what the terminal shows (after a resize or a message over it).
    void invalidate() { valid_ = false; }
    // Forgets where the terminal's cursor is and its attribute (after
    // something else was written to the terminal); the cells stay known.
    void moved() { termrow_ = termcol_ = termattr_ = -1; }
    // Draws only the first n rows of a frame (a terminal of 24 lines);
    // a change of n repaints.
    void setrows(int n) {
        if (n != rows_)
            valid_ = false;
        rows_ = n;
    }
    // The frame of the last flush.
    const Frame &last() const { return last_; }

  private:
    void moveto(std::string &out, int r, int c);
    void setattr(std::string &out, uint8_t a);
    Frame last_{};
    bool valid_ = false;
    int rows_ = 25;
    int termrow_ = -1, termcol_ = -1; // where the terminal's cursor is, -1: unknown
    int termattr_ = -1;               // the terminal's current attribute, -1: unknown
    int shown_ = -1;                  // cursor: 0 hidden, 1 underline, 2 block; -1 unknown
};

// The escape sequence that sets a PC attribute (16 foreground colours, 8
// background colours, blink) in a terminal.
std::string sgr(uint8_t attr);

} // namespace dospc
