// The one-line field editor and the Alt-key test it polls.
#pragma once
#include <cstdint>

// Bits to be combined in exitkeys; an enabled key leaves with 4000 plus its bit, so GA_PGDN gives
// 4016.
enum {
    GA_ESC = 0x01,
    GA_UP = 0x02,
    GA_DOWN = 0x04,
    GA_PGUP = 0x08,
    GA_PGDN = 0x10,
    GA_TAB = 0x20,
    GA_SHIFTTAB = 0x40,
    GA_ALTHELD = 0x80,
};
enum { GA_EXIT_ENTER = 0, GA_EXIT_ESC = 4001, GA_EXIT_ALTHELD = 4128 };

// field needs maxlength + 1 bytes, and fkeys is converted to upper case in place.
int16_t getascii(char *field, int32_t bkcolor, int16_t textcolor, int16_t maxlength, int16_t row,
                 int16_t startcol, uint16_t exitkeys, char *fkeys, int16_t *exitcode, char casemode,
                 char showonly);
int16_t altdown(void);
