// The one-line field editor: a field of fixed width edited in place with the
// cursor keys, Home, End, Ins, Del and Backspace, left by Enter or by the exit
// keys the caller enables; and the Alt-key test it polls while it waits.
#include "installer/fieldedit.h"

#include <cstdarg>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text.h"

int16_t altdown(void) {
    return (pc_shiftflags() & PC_SHIFT_ALT) ? 1 : 0;
}

namespace {

enum { FKEYS = 48, SCREENCOLS = 80 };

void beep() {
    pc_putch(7);
}

// An argument the editor cannot work with: the message on a cleared screen,
// one key read (a single code), exit code -1.
int16_t refuse(int16_t *exitcode, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int16_t refuse(int16_t *exitcode, const char *fmt, ...) {
    pc_clearscreen();
    va_list ap;
    va_start(ap, fmt);
    pc_vprintf(fmt, ap);
    va_end(ap);
    pc_printf("Press any key to continue\n");
    pc_getch();
    *exitcode = -1;
    return 1;
}

// Removes the character at position at: the rest moves one cell left and the
// last cell becomes a blank.
void removeat(char *field, int maxlength, int at) {
    for (int i = at; i < maxlength - 1; i++)
        field[i] = field[i + 1];
    field[maxlength - 1] = ' ';
}

struct Edit {
    char *field;
    int maxlength;
    uint16_t exitkeys;
    const char *fkeys;
    int fkeylen; // entries of fkeys that exist
    int16_t *exitcode;
    int pos;
    bool insert;
    bool done;
};

void finish(Edit &e, int16_t code) {
    *e.exitcode = code;
    e.done = true;
}

// An exit key enabled by its bit of exitkeys leaves with 4000 + that bit.
void exitkey(Edit &e, uint16_t bit) {
    if (e.exitkeys & bit)
        finish(e, (int16_t)(4000 + bit));
    else
        beep();
}

// Function key n (1 to 12) of group g (0 alone, 1 Shift, 2 Ctrl, 3 Alt).
void functionkey(Edit &e, int g, int n) {
    int entry = 12 * g + n - 1;
    if (entry < e.fkeylen && e.fkeys[entry] == 'Y')
        finish(e, (int16_t)(1000 * g + n));
    else
        beep();
}

// F1-F10 of each group have consecutive scan codes; F11 and F12 of all four
// groups follow one another from 85h.
bool asfunctionkey(Edit &e, int s) {
    static const int first[4] = {0x3b, 0x54, 0x5e, 0x68};
    for (int g = 0; g < 4; g++) {
        if (s >= first[g] && s < first[g] + 10) {
            functionkey(e, g, s - first[g] + 1);
            return true;
        }
    }
    if (s >= 0x85 && s <= 0x8c) {
        functionkey(e, (s - 0x85) / 2, 11 + (s - 0x85) % 2);
        return true;
    }
    return false;
}

// The extended keys that leave the field when their bit of exitkeys is set.
const struct {
    uint8_t scan;
    uint16_t bit;
} exitscans[] = {
    {0x0f, GA_SHIFTTAB}, {0x48, GA_UP}, {0x49, GA_PGUP}, {0x50, GA_DOWN}, {0x51, GA_PGDN},
};

void extendedkey(Edit &e, int s) {
    if (asfunctionkey(e, s))
        return;
    for (const auto &x : exitscans) {
        if (x.scan == s) {
            exitkey(e, x.bit);
            return;
        }
    }
    switch (s) {
    case 0x47: // Home
        e.pos = 0;
        break;
    case 0x4b: // Left
        if (e.pos > 0)
            e.pos--;
        else
            beep();
        break;
    case 0x4d: // Right
        if (e.pos < e.maxlength)
            e.pos++;
        else
            beep();
        break;
    case 0x4f: { // End: just after the last character that is not a blank
        int end = e.maxlength;
        while (end > 0 && e.field[end - 1] == ' ')
            end--;
        e.pos = end;
        break;
    }
    case 0x52: // Ins
        e.insert = !e.insert;
        break;
    case 0x53: // Del
        if (e.pos == e.maxlength)
            beep();
        else
            removeat(e.field, e.maxlength, e.pos);
        break;
    default:
        beep();
    }
}

// A typed character goes in at the cursor, pushing the rest right in insert
// mode; it is refused past the field, into a full field in insert mode, and
// below 20h.
void character(Edit &e, int c) {
    if (e.pos == e.maxlength || (e.insert && e.field[e.maxlength - 1] != ' ') || c < 0x20) {
        beep();
        return;
    }
    if (e.insert)
        for (int i = e.maxlength - 1; i > e.pos; i--)
            e.field[i] = e.field[i - 1];
    e.field[e.pos++] = (char)c;
}

void key(Edit &e, int c) {
    switch (c) {
    case 0x08:
        if (e.pos == 0) {
            beep();
        } else {
            removeat(e.field, e.maxlength, e.pos - 1);
            e.pos--;
        }
        break;
    case 0x09:
        exitkey(e, GA_TAB);
        break;
    case 0x0d:
        finish(e, GA_EXIT_ENTER);
        break;
    case 0x1b:
        exitkey(e, GA_ESC);
        break;
    default:
        character(e, c);
    }
}

void forcecase(char *field, int n, char casemode) {
    for (int i = 0; i < n; i++) {
        if (casemode == 'U')
            field[i] = (char)pc_toupper((unsigned char)field[i]);
        else if (casemode == 'L')
            field[i] = (char)pc_tolower((unsigned char)field[i]);
    }
}

// Pads field with blanks to exactly maxlength characters; false when it holds
// a byte outside 20h-7Fh.
bool padfield(char *field, int maxlength) {
    field[maxlength] = 0;
    for (int i = pc_strlen(field); i < maxlength; i++)
        field[i] = ' ';
    for (int i = 0; i < maxlength; i++) {
        unsigned char c = (unsigned char)field[i];
        if (c < 0x20 || c > 0x7f)
            return false;
    }
    return true;
}

// Shows the field at row, startcol and takes keys until one ends the edit;
// with showonly the field is shown once and no key is taken.
void edit(Edit &e, int16_t row, int16_t startcol, char casemode, char showonly) {
    while (!e.done) {
        bool block = e.insert && e.pos < e.maxlength;
        pc_settextcursor(block ? PC_CURSOR_BLOCK : PC_CURSOR_UNDERLINE);
        pc_settextposition(row, startcol);
        pc_outtext(e.field);
        if (showonly)
            break;
        pc_settextposition(row, (int16_t)(startcol + e.pos));
        while (!pc_kbhit()) {
            if (altdown() && (e.exitkeys & GA_ALTHELD)) {
                finish(e, GA_EXIT_ALTHELD);
                break;
            }
        }
        if (e.done)
            break;
        int c = pc_getch();
        if (c == 0) {
            extendedkey(e, pc_getch());
            continue;
        }
        if (casemode == 'U' && c >= 'a' && c <= 'z')
            c -= 32;
        else if (casemode == 'L' && c >= 'A' && c <= 'Z')
            c += 32;
        key(e, c);
    }
}

} // namespace

// Edits field (exactly maxlength characters on return, padded with blanks)
// at row, startcol in textcolor on bkcolor. Returns 0 with the exit key's
// code in *exitcode, or 1 with -1 there when an argument is refused.
int16_t getascii(char *field, int32_t bkcolor, int16_t textcolor, int16_t maxlength, int16_t row,
                 int16_t startcol, uint16_t exitkeys, char *fkeys, int16_t *exitcode, char casemode,
                 char showonly) {
    if (startcol < 1)
        return refuse(exitcode, "function getascii : startcol < 1 : %d\n", startcol);
    if (maxlength < 1)
        return refuse(exitcode, "function getascii : maxlength < 1 : %d\n", maxlength);
    if (startcol + maxlength > SCREENCOLS)
        return refuse(exitcode, "function getascii : field passes column 79 on screen\n");

    pc_strupr(fkeys);
    int fkeylen = 0;
    while (fkeylen < FKEYS && fkeys[fkeylen])
        fkeylen++;
    if (!padfield(field, maxlength))
        return refuse(exitcode, "function getascii : field not ascii : %s\n", field);

    if (casemode >= 'a' && casemode <= 'z')
        casemode = (char)(casemode - 32);
    int32_t savedbk = pc_getbkcolor();
    int16_t savedtext = pc_gettextcolor();
    pc_settextcolor(textcolor);
    pc_setbkcolor(bkcolor);
    forcecase(field, maxlength, casemode);

    Edit e = {field, maxlength, exitkeys, fkeys, fkeylen, exitcode, 0, false, false};
    edit(e, row, startcol, casemode, showonly);

    pc_settextcolor(savedtext);
    pc_setbkcolor(savedbk);
    pc_settextcursor(PC_CURSOR_UNDERLINE);
    return 0;
}
