// The virtual screen: what standard output and the text library put where,
// in which colours, with the cursor and the kept text position apart.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/support/pc.h"

using namespace hostpc;

namespace {

// Fixture whose reset() before each test keeps colours, cursor shape, bell count and cell contents
// of one test out of the next.
struct Screen : ::testing::Test {
    void SetUp() override { reset(); }
    // Drops the blanks at the end of the row, so an empty row compares equal to "". The
    // unqualified row() used in some tests gives all 80 columns.
    static std::string text(int r) { return support::row(r); }
    static std::pair<int, int> cur() {
        int r, c;
        cursor(&r, &c);
        return {r, c};
    }
    static std::pair<int, int> textpos() {
        int16_t r, c;
        pc_gettextposition(&r, &c);
        return {r, c};
    }
};

TEST_F(Screen, StartsBlankLightGreyOnBlackWithAnUnderlineCursor) {
    for (int r = 1; r <= 25; r++)
        EXPECT_EQ(row(r), std::string(80, ' '));
    // An attribute byte is the background times 16 plus the foreground: 0x07 is colour 7 on colour
    // 0.
    EXPECT_EQ(cellattr(1, 1), 0x07);
    EXPECT_EQ(cellattr(25, 80), 0x07);
    EXPECT_EQ(cur(), std::make_pair(1, 1));
    EXPECT_EQ(cursorshape(), PC_CURSOR_UNDERLINE);
    EXPECT_EQ(bells(), 0u);
}

TEST_F(Screen, PrintfMovesTheCursorAndLeavesTheTextPosition) {
    pc_settextposition(4, 1);
    pc_printf("Hello %s\n", "there");
    // The newline has moved the cursor to 5,1, and the two digits take it to 5,3, while the text
    // position keeps the 4,1 it was set to.
    pc_printf("%d", 42);
    EXPECT_EQ(text(4), "Hello there");
    EXPECT_EQ(text(5), "42");
    EXPECT_EQ(cur(), std::make_pair(5, 3));
    EXPECT_EQ(textpos(), std::make_pair(4, 1));
}

TEST_F(Screen, OuttextWritesAtTheTextPositionInTheCurrentColours) {
    pc_printf("x");
    pc_settextcolor(0);
    pc_setbkcolor(7);
    pc_settextposition(7, 3);
    pc_outtext("ab");
    EXPECT_EQ(text(7), "  ab");
    EXPECT_EQ(cellattr(7, 3), 0x70);
    EXPECT_EQ(cellattr(7, 4), 0x70);
    // The cell behind the text keeps its old attribute; pc_outtext colours just the cells it
    // writes.
    EXPECT_EQ(cellattr(7, 5), 0x07);
    EXPECT_EQ(textpos(), std::make_pair(7, 5));
    // Unlike pc_printf, pc_outtext moves the text position and the cursor together, so the next
    // call goes on at 7,5.
    EXPECT_EQ(cur(), std::make_pair(7, 5));
    pc_outtext("cd");
    EXPECT_EQ(text(7), "  abcd");
}

TEST_F(Screen, OuttextIsCutAtColumn80AndShowsControlCodesAsGlyphs) {
    pc_settextposition(2, 78);
    // Of the four characters, x, the line feed and y fill columns 78 to 80 and the tab is dropped.
    // The position stays at column 80 and nothing wraps to row 3. substr(77) counts from 0 and so
    // starts at column 78.
    pc_outtext("x\ny\t");
    EXPECT_EQ(row(2).substr(77), "x\ny");
    EXPECT_EQ(row(3), std::string(80, ' '));
    EXPECT_EQ(textpos(), std::make_pair(2, 80));
}

TEST_F(Screen, PrintfKeepsTheAttributeOfTheCellsItWrites) {
    pc_settextcolor(14);
    pc_setbkcolor(1);
    // The colours just set do not show here: pc_printf leaves attributes alone. They reach the
    // cells through pc_clearscreen, as 1 * 16 + 14 = 0x1e, and later output then inherits that
    // value.
    pc_printf("ab");
    EXPECT_EQ(cellattr(1, 1), 0x07);
    pc_clearscreen();
    EXPECT_EQ(cellattr(1, 1), 0x1e);
    EXPECT_EQ(cellattr(25, 80), 0x1e);
    pc_printf("ab");
    EXPECT_EQ(cellattr(1, 2), 0x1e);
}

TEST_F(Screen, ControlCodesActAsOnADosConsole) {
    pc_printf("abc\rX");
    EXPECT_EQ(text(1), "Xbc");
    // The cursor stands in column 2 behind the X. The first backspace takes it to column 1, the
    // second has no effect, and Y overwrites X; backspace itself erases nothing.
    pc_printf("\b\bY");
    EXPECT_EQ(text(1), "Ybc");
    pc_printf("\a");
    pc_putch(7);
    EXPECT_EQ(bells(), 2u);
    EXPECT_EQ(text(1), "Ybc");
    // The bell code rings without printing a glyph or moving the cursor, which is still where Y
    // left it.
    EXPECT_EQ(cur(), std::make_pair(1, 2));
    pc_putch('\n'); // a lone line feed keeps the column
    pc_putch('Z');
    EXPECT_EQ(text(2), " Z");
    // Z left the cursor in column 3; the tab goes to the next stop, column 9, so six blanks lie
    // between Z and T.
    pc_printf("\tT");
    EXPECT_EQ(text(2), " Z      T");
}

TEST_F(Screen, BackspaceStopsAtColumn1) {
    pc_printf("\b\bA");
    EXPECT_EQ(text(1), "A");
}

TEST_F(Screen, WritingInColumn80WrapsToTheNextRow) {
    pc_printf("%s", std::string(80, 'a').c_str());
    // The wrap comes with the 80th character itself and does not wait for an 81st.
    EXPECT_EQ(cur(), std::make_pair(2, 1));
    pc_printf("b");
    EXPECT_EQ(text(2), "b");
}

TEST_F(Screen, ANewlineOnRow25ScrollsEverythingUpOneRow) {
    // The last line has no newline, so 25 lines fill the screen without scrolling it.
    for (int r = 1; r <= 25; r++)
        pc_printf(r < 25 ? "line %d\n" : "line %d", r);
    EXPECT_EQ(text(1), "line 1");
    EXPECT_EQ(text(25), "line 25");
    pc_printf("\nlast");
    EXPECT_EQ(text(1), "line 2");
    EXPECT_EQ(text(24), "line 25");
    EXPECT_EQ(text(25), "last");
    EXPECT_EQ(cur(), std::make_pair(25, 5));
    // The full last cell wraps and scrolls too.
    pc_settextposition(25, 80);
    pc_printf("z");
    // The scroll has carried the old bottom row, with z in its column 80, up to row 24.
    EXPECT_EQ(text(24).substr(79), "z");
    EXPECT_EQ(text(25), "");
    EXPECT_EQ(cur(), std::make_pair(25, 1));
}

TEST_F(Screen, TheNewBottomRowTakesTheAttributeUnderTheCursor) {
    pc_settextcolor(14);
    pc_setbkcolor(1);
    pc_clearscreen();
    pc_settextposition(25, 1);
    // The whole screen has 0x1e by now, so a row scrolled in with the default 0x07 would show up,
    // in its last column too.
    pc_printf("x\n");
    EXPECT_EQ(text(24), "x");
    EXPECT_EQ(cellattr(24, 1), 0x1e);
    EXPECT_EQ(cellattr(25, 1), 0x1e);
    EXPECT_EQ(cellattr(25, 80), 0x1e);
}

TEST_F(Screen, ClearScreenHomesTextPositionAndCursor) {
    pc_settextposition(10, 10);
    // Printing parts the two positions, cursor at 10,13 and text position at 10,10, so the clear
    // has to bring back each of them.
    pc_printf("abc");
    pc_clearscreen();
    EXPECT_EQ(text(10), "");
    EXPECT_EQ(cur(), std::make_pair(1, 1));
    EXPECT_EQ(textpos(), std::make_pair(1, 1));
}

TEST_F(Screen, ColourAndCursorSettersGiveThePreviousValue) {
    EXPECT_EQ(pc_settextcolor(3), 7);
    EXPECT_EQ(pc_gettextcolor(), 3);
    EXPECT_EQ(pc_setbkcolor(2), 0);
    EXPECT_EQ(pc_getbkcolor(), 2);
    EXPECT_EQ(pc_settextcursor(PC_CURSOR_BLOCK), PC_CURSOR_UNDERLINE);
    EXPECT_EQ(cursorshape(), PC_CURSOR_BLOCK);
}

TEST_F(Screen, EveryChangeBumpsTheVersion) {
    // The version is read again before each step, so each call must raise it by itself. By how
    // much is left open.
    uint32_t v = pc->screen.version.load();
    pc_printf("a");
    EXPECT_GT(pc->screen.version.load(), v);
    v = pc->screen.version.load();
    pc_settextposition(3, 3);
    EXPECT_GT(pc->screen.version.load(), v);
    v = pc->screen.version.load();
    pc_outtext("b");
    EXPECT_GT(pc->screen.version.load(), v);
    v = pc->screen.version.load();
    pc_settextcursor(PC_CURSOR_BLOCK);
    EXPECT_GT(pc->screen.version.load(), v);
}

TEST_F(Screen, DumpHasTheHeaderAnd25RowsWithoutTrailingBlanks) {
    // The blanks behind Title must vanish from the dump, while the empty row 2 and the blanks in
    // front of x must stay.
    pc_printf("Title  \n\n  x");
    pc_settextposition(25, 1);
    pc_printf("ESC = exit");
    // Ten characters from column 1 of row 25 leave the cursor at 25,11. The 3 in the header is the
    // number given to screendump.
    std::string expect = "=== screen 3 cursor 25,11\nTitle\n\n  x\n";
    for (int r = 4; r <= 24; r++)
        expect += "\n";
    expect += "ESC = exit\n";
    EXPECT_EQ(screendump(3), expect);
}

// A plain host command's standard output goes to the host's stdout, bytes as
// written (LF line ends), and is all there after the exit.
TEST_F(Screen, PlainCommandWritesToTheHostStdout) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        pc->plain = 1;
        // About 200 KB, more than a pipe usually holds, so the child can finish only while the
        // parent reads.
        for (int i = 0; i < 20000; i++)
            pc_printf("line %d\n", i);
        // This last byte has no line end behind it, so it arrives only if the exit writes out what
        // is still buffered.
        pc_putch('!');
        pc_exit(0);
    }
    // The parent's copy of the write end must go first: while it is open, read never reports the
    // end and the loop below hangs.
    close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    // Waiting comes after the reading; the other way round, a child blocked on a full pipe would
    // never exit.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string expect;
    for (int i = 0; i < 20000; i++)
        expect += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(out, expect + "!");
    EXPECT_EQ(text(1), ""); // this process's screen is untouched
}

} // namespace
