// The field editor: tables of keys against the field, the exit code, the
// cursor and the bells; the field on the screen; the argument refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/fieldedit.h"
#include "platform/console.h"
#include "platform/host/testpc.h"

using namespace hostpc;

namespace {

// Drives getascii on the emulated PC with scripted keys and checks what it leaves behind: the
// buffer, the return value, the exit code, the cursor, the colours, the bells and the unread keys.
// Table rows are Field values; edit() resets the PC, queues the row's keys, runs the editor and
// gathers an Outcome for the test to compare. Screen, cursor shape and key queue stay in the
// shared emulated PC after edit() returns, so a test must look at them before the next reset().
// Tests of the screen colours and of the refusals call getascii directly, because they need other
// console settings first.
const char nofkeys[] = "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN";
// Must be at least 2, since the colour test also looks at the row above the field. The refusal
// messages are read from rows 1 and 2 instead.
constexpr int ROW = 7;

// The result means something only when run is -1. If the keys ran out, the assignment never
// happened and result keeps the 0 it was initialised with.
struct Outcome {
    int run;    // -1 returned; 125 the keys ran out while it waited
    int result; // getascii's result
    int16_t exitcode;
    std::string field; // the buffer, up to its NUL
    int pos;           // cursor column - startcol
    unsigned bells;
};

// The tables fill this by position, so reordering members would change the meaning of their rows.
// For example, {"AB", "{Esc}", 10, GA_ESC} sets maxlength and exitkeys and leaves the rest at
// their defaults. The pointers are borrowed and must stay valid until edit() returns.
struct Field {
    const char *initial;
    const char *keys;
    int maxlength = 10;
    uint16_t exitkeys = 0;
    char casemode = 0;
    int startcol = 1;
    const char *fkeys = nofkeys;
    char showonly = 0;
};

// fkeysout, when given, receives the function key table as getascii left it and must have room for
// 49 bytes.
Outcome edit(const Field &f, char *fkeysout = nullptr) {
    reset();
    pc_settextcolor(7);
    pc_setbkcolor(0);
    char buf[160];
    // The filler exposes a missing terminator: the editor pads the field with blanks over the
    // initial NUL, and without a new NUL at maxlength the '#' bytes would show up in the field
    // compared.
    std::memset(buf, '#', sizeof buf);
    std::snprintf(buf, sizeof buf, "%s", f.initial);
    char fk[49];
    // The editor changes this table in place, so it gets a writable copy and the shared constant
    // stays as it is.
    std::snprintf(fk, sizeof fk, "%s", f.fkeys);
    keys(f.keys);
    Outcome o{};
    // A marker value, so that a test can tell an exit code that was never written from a real one.
    o.exitcode = 1234;
    o.run = run([&] {
        o.result = getascii(buf, 7, 0, (int16_t)f.maxlength, ROW, (int16_t)f.startcol, f.exitkeys,
                            fk, &o.exitcode, f.casemode, f.showonly);
    });
    o.field = buf;
    int r, c;
    cursor(&r, &c);
    // Zero-based within the field: 0 is the first cell, and maxlength is the position just past
    // the last one.
    o.pos = c - f.startcol;
    o.bells = bells();
    if (fkeysout)
        std::memcpy(fkeysout, fk, sizeof fk);
    return o;
}

// s must not be longer than n: the subtraction is unsigned and would wrap to a huge count.
std::string pad(const std::string &s, int n = 10) {
    return s + std::string(n - s.size(), ' ');
}

struct EditCase {
    Field in;
    std::string field;
    int exitcode;
    int pos;
    unsigned bells;
};

// The expected field has its full width, blanks included, so "ABC" in ten cells is pad("ABC").
// Exit keys give 4000 plus a power of two, from 4001 for Esc to 4128 for held Alt, and Enter gives
// 0. Inserting needs a blank last cell: with nine letters in ten cells, x goes in and y then
// beeps, leaving one bell and the cursor at 1.
TEST(Getascii, KeysAgainstFieldCursorExitCodeAndBells) {
    const EditCase cases[] = {
        // preparing the field
        {{"", "{Enter}"}, pad(""), 0, 0, 0},
        {{"ABCDEFGHIJKLMN", "{Enter}"}, "ABCDEFGHIJ", 0, 0, 0},
        {{"abc", "{Enter}", 10, 0, 'U'}, pad("ABC"), 0, 0, 0},
        {{"abc", "x{Enter}", 10, 0, 'u'}, pad("XBC"), 0, 1, 0},
        {{"ABC", "X{Enter}", 10, 0, 'L'}, pad("xbc"), 0, 1, 0},
        {{"aBc", "xY{Enter}", 10, 0, 'Q'}, pad("xYc"), 0, 2, 0},
        // typing: overwrite, insert, refused characters
        {{"ABC", "xy{Enter}"}, pad("xyC"), 0, 2, 0},
        {{"ABC", "{Ins}xy{Enter}"}, pad("xyABC"), 0, 2, 0},
        {{"ABC", "{Ins}{Ins}x{Enter}"}, pad("xBC"), 0, 1, 0},
        {{"ABCDEFGHIJ", "{Ins}x{Right}y{Enter}"}, "ABCDEFGHIJ", 0, 1, 2},
        {{"ABCDEFGHI", "{Ins}xy{Enter}"}, "xABCDEFGHI", 0, 1, 1},
        {{"", "{0x01}{0x1F}{0x7F}{0xE9}{0x80}{0xFF}{Enter}", 10, 0, 'U'},
         pad("\x7f\xe9\x80\xff"),
         0,
         4,
         2},
        {{"", "\xe9{Enter}", 10, 0, 'U'}, pad("\xe9"), 0, 1, 0},
        // moving
        {{"ABC", "{Left}{Right}{Right}{Home}{Enter}"}, pad("ABC"), 0, 0, 1},
        {{"AB", "{End}{Enter}"}, pad("AB"), 0, 2, 0},
        {{"", "{Right}{End}{Enter}"}, pad(""), 0, 0, 0},
        {{"A C", "{End}{Enter}"}, pad("A C"), 0, 3, 0},
        {{"ABC", "{Right}{Right}{Right}{Right}{Enter}", 3}, "ABC", 0, 3, 1},
        // past the last cell: an underline, typing and Del beep, Backspace works
        {{"ABC", "{End}x{Del}{Backspace}{Enter}", 3}, "AB ", 0, 2, 2},
        {{"ABC", "{End}{Ins}x{Enter}", 3}, "ABC", 0, 3, 1},
        // removing
        {{"ABCD", "{Backspace}{Right}{Right}{Backspace}{Enter}"}, pad("ACD"), 0, 1, 1},
        {{"ABCD", "{Right}{Del}{Del}{Enter}"}, pad("AD"), 0, 1, 0},
        {{"ABCDEFGHIJ", "{Ins}{Del}{End}{Enter}"}, "BCDEFGHIJ ", 0, 9, 0},
        // exit keys, enabled and not
        {{"AB", "{Esc}{Tab}{Shift-Tab}{Up}{Down}{PgUp}{PgDn}{Enter}"}, pad("AB"), 0, 0, 7},
        {{"AB", "{Esc}", 10, GA_ESC}, pad("AB"), 4001, 0, 0},
        {{"AB", "{Up}", 10, GA_UP}, pad("AB"), 4002, 0, 0},
        {{"AB", "{Down}", 10, GA_DOWN}, pad("AB"), 4004, 0, 0},
        {{"AB", "{PgUp}", 10, GA_PGUP}, pad("AB"), 4008, 0, 0},
        {{"AB", "{PgDn}", 10, GA_PGDN}, pad("AB"), 4016, 0, 0},
        {{"AB", "{Tab}", 10, GA_TAB}, pad("AB"), 4032, 0, 0},
        {{"AB", "x{Shift-Tab}", 10, GA_SHIFTTAB}, pad("xB"), 4064, 1, 0},
        {{"AB", "{Up}{Esc}", 10, 0xff & ~GA_UP}, pad("AB"), 4001, 0, 1},
        // unknown keys beep
        {{"AB", "{0x00}{0x10}{0x00}{0x00}{Ctrl-Left}{Enter}"}, pad("AB"), 0, 0, 3},
        // Alt held while no key waits; a waiting key is read first
        {{"AB", "{AltHeld}", 10, GA_ALTHELD}, pad("AB"), 4128, 0, 0},
        {{"AB", "x{AltHeld}", 10, GA_ALTHELD}, pad("xB"), 4128, 1, 0},
        {{"AB", "{AltHeld}{Enter}", 10, 0x7f}, pad("AB"), 0, 0, 0},
        // the widest field: startcol 1, 79 cells
        {{"", "{End}{Right}{Enter}", 79}, std::string(79, ' '), 0, 1, 0},
    };
    for (const EditCase &c : cases) {
        Outcome o = edit(c.in);
        std::string what = std::string(c.in.initial) + " / " + c.in.keys;
        // Checked first because 125 would mean that the editor was still waiting for a key, which
        // makes the later values meaningless.
        EXPECT_EQ(o.run, -1) << what;
        EXPECT_EQ(o.result, 0) << what;
        EXPECT_EQ(o.field, c.field) << what;
        EXPECT_EQ(o.exitcode, c.exitcode) << what;
        EXPECT_EQ(o.pos, c.pos) << what;
        EXPECT_EQ(o.bells, c.bells) << what;
        // The closing key must be the last one read; a key left over means that the editor
        // returned too early.
        EXPECT_EQ(keysleft(), 0) << what;
    }
}

// Every one of the 48 function keys exits with its code when, and only when,
// its own entry of the table is 'Y' (or 'y').
TEST(Getascii, FunctionKeysFollowTheirTableEntries) {
    const char *groups[] = {"F", "Shift-F", "Ctrl-F", "Alt-F"};
    for (int entry = 0; entry < 48; entry++) {
        char fk[49];
        std::memcpy(fk, nofkeys, sizeof fk);
        fk[entry] = entry % 2 ? 'y' : 'Y';
        std::string all;
        // The 47 disabled keys go first and each must beep without ending the edit. The enabled
        // key has to come last, since it ends it.
        for (int g = 0; g < 4; g++)
            for (int n = 1; n <= 12; n++)
                if (12 * g + n - 1 != entry)
                    all += std::string("{") + groups[g] + std::to_string(n) + "}";
        // Entry 14, for instance, gives g = 1 and n = 3, which is Shift-F3 with exit code 1003.
        int g = entry / 12, n = entry % 12 + 1;
        all += std::string("{") + groups[g] + std::to_string(n) + "}";
        Field f{"AB", ""};
        f.fkeys = fk;
        // Taken only once the string is complete, because appending to it could move its
        // characters and leave the pointer dangling.
        f.keys = all.c_str();
        char after[49];
        Outcome o = edit(f, after);
        EXPECT_EQ(o.exitcode, 1000 * g + n) << "entry " << entry;
        EXPECT_EQ(o.bells, 47u) << "entry " << entry;
        // The odd entries, set to 'y', are the ones that prove the change of case.
        EXPECT_EQ(after[entry], 'Y') << "the table is upper-cased in place";
    }
}

// The table covers F1 and F2 alone. F3 lies past its NUL and must beep, then F2 exits with code 2.
TEST(Getascii, ShortFunctionKeyTableEnablesNothingPastItsEnd) {
    Field f{"AB", "{F3}{F2}"};
    f.fkeys = "nY";
    Outcome o = edit(f);
    EXPECT_EQ(o.exitcode, 2);
    EXPECT_EQ(o.bells, 1u);
}

TEST(Getascii, FieldShowsInItsColoursAtItsPlace) {
    reset();
    pc_settextcolor(7);
    pc_setbkcolor(0);
    // Set to a block beforehand, so that the underline found at the end must come from the editor.
    pc_settextcursor(PC_CURSOR_BLOCK);
    char buf[64] = "C:\\TL";
    char fk[49];
    std::memcpy(fk, nofkeys, sizeof fk);
    int16_t code = 99;
    keys("{End}{Enter}");
    // The 7 is the background and the 0 the text colour, which gives the attribute 0x70 checked
    // below. The buffer has to hold 60 cells and a NUL.
    EXPECT_EQ(getascii(buf, 7, 0, 60, ROW, 1, GA_ESC, fk, &code, 'U', 0), 0);
    EXPECT_EQ(row(ROW), pad("C:\\TL", 60) + std::string(20, ' '));
    for (int c = 1; c <= 60; c++)
        EXPECT_EQ(cellattr(ROW, c), 0x70) << "black on light grey, column " << c;
    EXPECT_EQ(cellattr(ROW, 61), 0x07);
    EXPECT_EQ(cellattr(ROW - 1, 1), 0x07);
    EXPECT_EQ(pc_gettextcolor(), 7) << "colours restored";
    EXPECT_EQ(pc_getbkcolor(), 0);
    EXPECT_EQ(cursorshape(), PC_CURSOR_UNDERLINE);
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(r, ROW);
    // End puts the cursor after the last character: five characters from column 1 lead to column
    // 6.
    EXPECT_EQ(c, 6);
}

// What the user sees while the editor waits for the next key: the cursor's
// place and shape (the run ends there when the keys run out).
TEST(Getascii, CursorWhileWaiting) {
    // None of these scripts has a key that ends the edit. The fifth reaches position 10, past the
    // last cell, where the cursor is an underline even in insert mode.
    struct {
        const char *keys;
        int pos;
        uint16_t shape;
    } cases[] = {
        {"", 0, PC_CURSOR_UNDERLINE},
        {"ab", 2, PC_CURSOR_UNDERLINE},
        {"{Ins}", 0, PC_CURSOR_BLOCK},
        {"{Ins}{End}", 5, PC_CURSOR_BLOCK},
        {"{Ins}{End}{Right}{Right}{Right}{Right}{Right}", 10, PC_CURSOR_UNDERLINE},
        {"{Ins}{Ins}", 0, PC_CURSOR_UNDERLINE},
    };
    for (const auto &c : cases) {
        // Starting at column 20 also checks that positions count from the field and not from the
        // screen's edge.
        Field f{"HELLO", c.keys, 10, 0, 0, 20};
        Outcome o = edit(f);
        EXPECT_EQ(o.run, 125) << c.keys;
        EXPECT_EQ(o.pos, c.pos) << c.keys;
        EXPECT_EQ(cursorshape(), c.shape) << c.keys;
    }
}

// Thirteen letters are cut to ten and upper-cased as in a normal edit, but the waiting x must stay
// unread.
TEST(Getascii, ShowOnlyPreparesShowsAndReturnsWithoutAKey) {
    Field f{"abcdefghijklm", "x", 10, GA_ESC, 'U', 5};
    f.showonly = 1;
    Outcome o = edit(f);
    EXPECT_EQ(o.run, -1);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.field, "ABCDEFGHIJ");
    EXPECT_EQ(o.exitcode, 1234) << "exitcode not written";
    EXPECT_EQ(keysleft(), 1);
    EXPECT_EQ(row(ROW).substr(4, 10), "ABCDEFGHIJ");
    EXPECT_EQ(o.pos, 10) << "the text position after the last cell";
    int16_t tr, tc;
    pc_gettextposition(&tr, &tc);
    EXPECT_EQ(tr, ROW);
    // Start column 5 plus ten cells.
    EXPECT_EQ(tc, 15);
    EXPECT_EQ(pc_gettextcolor(), 7);
    EXPECT_EQ(pc_getbkcolor(), 0);
    EXPECT_EQ(cursorshape(), PC_CURSOR_UNDERLINE);
}

struct RefusalCase {
    Field in;
    const char *message;
};

// F1 is used because it arrives as two reads, so a single read leaves one waiting. The widest
// field allowed ends in column 79: 1 + 79 = 80 passes, while 2 + 79 = 81 is refused. Bytes such as
// 0x80 and 0xFF are refused when already in the field, though the key table above accepts them
// when typed.
TEST(Getascii, RefusesBadArgumentsWithAMessageAndOneRead) {
    const RefusalCase cases[] = {
        {{"AB", "{F1}", 10, 0, 0, 0}, "function getascii : startcol < 1 : 0"},
        {{"AB", "{F1}", 10, 0, 0, -3}, "function getascii : startcol < 1 : -3"},
        {{"AB", "{F1}", 0, 0, 0, 1}, "function getascii : maxlength < 1 : 0"},
        {{"AB", "{F1}", 79, 0, 0, 2}, "function getascii : field passes column 79 on screen"},
        {{"AB\x01", "{F1}", 6}, "function getascii : field not ascii : AB\x01   "},
        {{"\x80", "{F1}", 3, 0, 'U'}, "function getascii : field not ascii : \x80  "},
        {{"ab\x7f\xff", "{F1}", 4, 0, 'U'}, "function getascii : field not ascii : ab\x7f\xff"},
    };
    for (const RefusalCase &c : cases) {
        reset();
        // Unusual colours and a block cursor, so that the checks below can tell restored settings
        // from defaults.
        pc_settextcolor(3);
        pc_setbkcolor(1);
        pc_settextcursor(PC_CURSOR_BLOCK);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s", c.in.initial);
        std::string before = buf;
        char fk[49];
        std::memcpy(fk, nofkeys, sizeof fk);
        int16_t code = 5;
        keys(c.in.keys);
        int16_t result = getascii(buf, 7, 0, (int16_t)c.in.maxlength, ROW, (int16_t)c.in.startcol,
                                  0, fk, &code, c.in.casemode, 0);
        std::string what = c.message;
        EXPECT_EQ(result, 1) << what;
        EXPECT_EQ(code, -1) << what;
        std::string r1 = row(1);
        EXPECT_EQ(r1.substr(0, what.size()), what);
        EXPECT_EQ(r1.substr(what.size()), std::string(80 - what.size(), ' ')) << what;
        EXPECT_EQ(row(2).substr(0, 26), "Press any key to continue ");
        EXPECT_EQ(keysleft(), 1) << what << ": the scan code stays waiting";
        EXPECT_EQ(pc_gettextcolor(), 3) << what;
        EXPECT_EQ(pc_getbkcolor(), 1) << what;
        EXPECT_EQ(cursorshape(), PC_CURSOR_BLOCK) << what;
        EXPECT_EQ(cellattr(1, 1), 0x13) << what << ": cleared in the console's colours";
        // The field's content is checked only after it has been padded, as the blanks in those
        // messages show, so an unchanged buffer is expected just for the refusals of startcol and
        // maxlength.
        if (c.in.startcol < 1 || c.in.maxlength < 1 || c.in.startcol + c.in.maxlength > 80) {
            EXPECT_EQ(buf, before) << what << ": field untouched";
        }
    }
}

} // namespace
