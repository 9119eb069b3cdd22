// The frame, the yes/no and any-key prompts and the user's stop, as they show
// on the screen.
#include <gtest/gtest.h>

#include <string>

#include "installer/frame.h"
#include "platform/console.h"
#include "platform/host/testpc.h"
#include "tests/support/pc.h"

using namespace hostpc;

namespace {

// Draws frames on an emulated screen and compares rows, cursor and cell colours with what the user
// should see. Each test starts from a reset PC, usually fills the work area with letters through
// scribble, calls the function under test and reads the screen back. Rows come back either without
// their trailing blanks or as the full 80 columns, the latter where exact columns matter.
// Functions that may wait or exit go through run, which tells the endings apart: -1 for a plain
// return, 125 for a wait with no key left, otherwise the exit code.
std::string text(int r) {
    return support::row(r);
}

std::pair<int, int> cur() {
    int r, c;
    cursor(&r, &c);
    return {r, c};
}

const char titleline[] = "Tolvara Installation Program 1.4";

struct Frame : ::testing::Test {
    void SetUp() override { reset(); }
    // A frame, then every row under the title block filled with a pattern
    // that the next frame must erase or keep.
    static void scribble() {
        // The first argument clears the screen, the second shows the Esc footer; 'Y' means yes for
        // both.
        drawframe('Y', 'N');
        for (int r = 4; r <= 25; r++) {
            pc_settextposition((int16_t)r, 1);
            // Rows 4 to 25 each get a letter of their own, so a shifted row shows up: row 10 is
            // 'a' + 10 = 'k', row 25 is 'z'.
            pc_outtext(std::string(80, (char)('a' + r % 26)).c_str());
        }
    }
    static void expecttitleblock() {
        EXPECT_EQ(text(1), titleline);
        EXPECT_NE(text(2), "");
        EXPECT_LE(text(2).size(), 80u);
        EXPECT_EQ(text(3), "");
    }
};

TEST_F(Frame, ClearedFrameHasTheTitleBlockAndABlankFooter) {
    scribble();
    drawframe('Y', 'N');
    expecttitleblock();
    for (int r = 4; r <= 25; r++)
        EXPECT_EQ(text(r), "") << "row " << r;
    EXPECT_EQ(cur(), std::make_pair(4, 1));
    int16_t tr, tc;
    pc_gettextposition(&tr, &tc);
    EXPECT_EQ(tr, 4);
    EXPECT_EQ(tc, 1);
    // Two line feeds move the cursor on from row 4, but the kept text position is separate and
    // must stay at 4,1.
    pc_printf("one\ntwo\n");
    pc_gettextposition(&tr, &tc);
    EXPECT_EQ(tr, 4) << "printing leaves the kept text position";
    EXPECT_EQ(text(5), "two");
}

TEST_F(Frame, EscFooterStandsInColumns1To10OfRow25) {
    drawframe('Y', 'Y');
    expecttitleblock();
    EXPECT_EQ(row(25), "ESC = exit" + std::string(70, ' '));
    EXPECT_EQ(text(24), "") << "the footer does not scroll the screen";
}

TEST_F(Frame, OnlyUpperCaseYSelects) {
    scribble();
    drawframe('y', 'y');
    EXPECT_EQ(text(10), std::string(80, 'k')) << "not cleared";
    EXPECT_EQ(row(25).substr(0, 10), std::string(10, ' '));
}

TEST_F(Frame, RedrawWithoutClearKeepsTheWorkAreaAndHomesTheCursor) {
    scribble();
    drawframe('N', 'Y');
    expecttitleblock();
    // Stops at row 24 because the footer overwrites the first ten columns of row 25.
    for (int r = 4; r <= 24; r++)
        EXPECT_EQ(text(r), std::string(80, (char)('a' + r % 26))) << "row " << r;
    EXPECT_EQ(row(25), "ESC = exit" + std::string(70, 'z'));
    EXPECT_EQ(cur(), std::make_pair(4, 1));
    // The next frame without the footer erases exactly its 10 columns.
    drawframe('N', 'N');
    EXPECT_EQ(row(25), std::string(10, ' ') + std::string(70, 'z'));
}

TEST_F(Frame, ClearedFrameAfterAnEscFooterLeavesRow25Blank) {
    drawframe('Y', 'Y');
    drawframe('Y', 'N');
    EXPECT_EQ(text(25), "");
}

struct YesNoCase {
    const char *keys;
    int result;
    unsigned bells;
};

TEST_F(Frame, GetyesnoTakesTheFirstYOrNAndRingsForEveryOtherKey) {
    // 0xD9 is 'Y' with the high bit set, so dropping that bit would wrongly accept it. An extended
    // key arrives as two codes but rings once.
    const YesNoCase cases[] = {
        {"y", 1, 0},
        {"Y", 1, 0},
        {"n", 0, 0},
        {"N", 0, 0},
        {"{Esc}{Enter}7 {0x80}{0xFF}{0xD9}y", 1, 7},
        {"{F1}{Up}{Del}n", 0, 3},
        {"{Shift-F6}n", 0, 1},   // scan code 59h is 'Y': never taken for a letter
        {"{0x00}{0x4E}Y", 1, 1}, // nor 4Eh for 'N'
        {"nY", 0, 0},
    };
    for (const YesNoCase &c : cases) {
        reset();
        drawframe('Y', 'N');
        std::string before = screendump(1);
        keys(c.keys);
        int result = -1;
        EXPECT_EQ(run([&] { result = getyesno(); }), -1) << c.keys;
        EXPECT_EQ(result, c.result) << c.keys;
        EXPECT_EQ(bells(), c.bells) << c.keys;
        EXPECT_EQ(screendump(1), before) << c.keys << ": nothing written";
        // Only "nY" has a key after its answer, and that key must stay queued for the next reader.
        EXPECT_EQ(keysleft(), c.keys == std::string("nY") ? 1 : 0);
    }
}

TEST_F(Frame, GetyesnoWaitsForAnAnswer) {
    keys("x");
    EXPECT_EQ(run([] { getyesno(); }), 125);
    EXPECT_EQ(bells(), 1u);
}

TEST_F(Frame, ReadkeyGivesTheCharacterOrTheScanCode) {
    keys("a{F1}{Enter}{0xE9}");
    EXPECT_EQ(readkey(), 'a');
    // F1 comes back as its bare scan code 3Bh, which is also the code of ';', so a caller cannot
    // tell the two apart.
    EXPECT_EQ(readkey(), 0x3b);
    EXPECT_EQ(readkey(), 0x0d);
    EXPECT_EQ(readkey(), 0xe9);
    EXPECT_EQ(keysleft(), 0);
}

TEST_F(Frame, PressanykeyWritesItsRequestAndTakesAWholeKey) {
    drawframe('Y', 'N');
    pc_printf("Done.\n");
    keys("{PgDn}x");
    pressanykey();
    EXPECT_EQ(row(5).substr(0, 28), "Press any key to continue.  ");
    // The request is 26 characters and one blank, which leaves the cursor in column 28; the last
    // blank compared above is the cleared cell under it.
    EXPECT_EQ(cur(), std::make_pair(5, 28));
    EXPECT_EQ(keysleft(), 1) << "the scan code is not left behind";
    EXPECT_EQ(readkey(), 'x');
}

TEST_F(Frame, AbortinstallEndsOnAClearedFrameWithExitCode0) {
    scribble();
    drawframe('N', 'Y');
    EXPECT_EQ(run([] { abortinstall(); }), 0);
    expecttitleblock();
    EXPECT_EQ(text(4), "Installation aborted.");
    for (int r = 5; r <= 25; r++)
        EXPECT_EQ(text(r), "") << "row " << r;
    EXPECT_EQ(cur(), std::make_pair(5, 1));
}

TEST_F(Frame, ClearedScreenTakesTheConsoleColours) {
    pc_settextcolor(fgcolor);
    pc_setbkcolor(bgcolor);
    EXPECT_EQ(fgcolor, 7);
    EXPECT_EQ(bgcolor, 0);
    drawframe('Y', 'N');
    // The attribute holds the background in the high four bits and the foreground in the low four:
    // 0 and 7 give 07h.
    EXPECT_EQ(cellattr(1, 1), 0x07);
    EXPECT_EQ(cellattr(12, 40), 0x07);
}

} // namespace
