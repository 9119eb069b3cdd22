// The installer's screen frame (title block, work area, footer), the yes/no
// and any-key prompts every step shares, the stop at the user's request, and
// the installer-wide screen colours.
#include "installer/frame.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"

int16_t fgcolor = 7;
int32_t bgcolor = 0;

namespace {
const char title[] = "Tolvara Installation Program 1.4\n";
const char copyright[] = "Copyright (C) 1989, 1990 Tolvara Software. All rights reserved.\n";
const char bell = 7;

const char *closingline(closing how) {
    return how == ABORTED ? "Installation aborted.\n" : "Installation aborted\n";
}
} // namespace

// Draws the title block on rows 1 to 3 and the footer on row 25, leaving the
// text position and the cursor at row 4, column 1. With clear 'N' the work
// area keeps what it shows, so a request can be written again over itself.
void drawframe(char clear, char footer) {
    if (clear == 'Y')
        pc_clearscreen();
    pc_settextposition(25, 1);
    pc_printf("%s", footer == 'Y' ? "ESC = exit" : "          ");
    pc_settextposition(1, 1);
    pc_printf("%s", title);
    pc_printf("%s", copyright);
    pc_printf("\n");
    pc_settextposition(4, 1);
}

// Waits for y, Y, n or N, without echo; every other key, an extended key
// counted once for its two codes, sounds the bell.
int16_t getyesno(void) {
    for (;;) {
        while (!pc_kbhit()) {
        }
        int c = pc_getch();
        if (c == 0) {
            pc_getch();
            c = 0;
        }
        if (c >= 'a' && c <= 'z')
            c -= 32;
        if (c == 'N')
            return 0;
        if (c == 'Y')
            return 1;
        pc_putch(bell);
    }
}

// One key: its character code, or for an extended key its scan code.
int16_t readkey(void) {
    int c = pc_getch();
    if (c == 0)
        return (int16_t)pc_getch();
    return (int16_t)c;
}

void pressanykey(void) {
    pc_printf("Press any key to continue. ");
    readkey();
}

void abortinstall(void) {
    drawframe('Y', 'N');
    pc_printf("%s", closingline(ABORTED));
    pc_exit(0);
}

void failhere(const char *message, const char *arg, closing how, int code) {
    pc_printf(message, arg);
    pc_printf("%s", closingline(how));
    pc_exit(code);
}

void failend(const char *message, const char *arg, closing how, int code) {
    drawframe('Y', 'N');
    failhere(message, arg, how, code);
}
