// The screen dump of both machines, from a screen held in an array: raw
// bytes kept (NUL and FFh too), blanks cut only at the end of a row, and a
// dump of the longest header and 25 full rows fits its buffer.
#include "platform/common/screendump.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

struct Cells {
    uint8_t ch[PC_ROWS][PC_COLS];
};

uint8_t readcell(const void *s, int r, int c) {
    return static_cast<const Cells *>(s)->ch[r][c];
}

std::string dump(const Cells &s, int n, int row, int col) {
    char out[screendump::MAXSIZE + 1];
    out[screendump::MAXSIZE] = 'x';
    int len = screendump::format(out, n, row, col, readcell, &s);
    EXPECT_EQ(out[screendump::MAXSIZE], 'x');
    return std::string(out, (size_t)len);
}

TEST(ScreenDump, RowsAsRawBytesWithTheirTrailingBlanksCut) {
    Cells s;
    std::memset(s.ch, ' ', sizeof s.ch);
    std::memcpy(s.ch[0], "  Title  ", 9);
    s.ch[1][79] = 'z';                    // the last column alone
    std::memcpy(s.ch[2], "a\0 \xFF", 4);  // NUL and FFh are no blanks
    std::memset(s.ch[24], 0xDB, PC_COLS); // a full row
    std::string want = "=== screen 7 cursor 25,80\n  Title\n" + std::string(79, ' ') + "z\n" +
                       std::string("a\0 \xFF\n", 5) + std::string(21, '\n') +
                       std::string(PC_COLS, '\xDB') + "\n";
    EXPECT_EQ(dump(s, 7, 24, 79), want);
}

TEST(ScreenDump, TheLongestDumpFitsItsBuffer) {
    Cells s;
    std::memset(s.ch, '#', sizeof s.ch);
    std::string d = dump(s, INT_MIN, INT_MIN, INT_MIN);
    EXPECT_EQ(d.size(),
              std::string("=== screen -2147483648 cursor -2147483647,-2147483647\n").size() +
                  PC_ROWS * (PC_COLS + 1));
}

} // namespace
