// The screen dump that dospc's --screen and --trace write and KEYRUN writes
// on DOS: a header line "=== screen N cursor ROW,COL" (N from 1, row and
// column from 1), then the 25 rows of the screen, each its 80 characters as
// raw bytes with the trailing blanks cut, LF after each. Both machines read
// their screens through a cell reader of their own and format them here, so
// the dumps of the two compare byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace screendump {

// The character at row, col (from 0) of the screen that screen stands for.
typedef uint8_t (*CellReader)(const void *screen, int row, int col);

// The longest dump: the header and 25 full rows.
enum { MAXSIZE = 64 + PC_ROWS * (PC_COLS + 1) };

// Writes the dump of screen number n, its cursor at row, col (from 0), into
// out (MAXSIZE bytes, no terminating NUL); its length.
int format(char *out, int n, int row, int col, CellReader cell, const void *screen);

} // namespace screendump
