// The text console: an 80 x 25 colour text screen with a kept text position,
// and standard output, which the console shows at its cursor.
#pragma once
#include <cstdarg>
#include <cstdint>

enum { PC_ROWS = 25, PC_COLS = 80 };

// Cursor shapes: high byte first scan line, low byte last, in the 8-line cell.
enum { PC_CURSOR_UNDERLINE = 0x0707, PC_CURSOR_BLOCK = 0x0007 };

// Formatted write to standard output (the console under DOS). It shows at
// once at the console cursor and moves the cursor; the kept text position
// stays where it was. "\n" goes to column 1 of the next row, scrolling the
// screen at row 25. Formats: see platform/text.h. Returns the count of bytes
// written, or -1.
int pc_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int pc_vprintf(const char *fmt, va_list ap);

// One character straight to the console, as DOS function 06h does: BEL (7)
// sounds the bell and moves nothing.
void pc_putch(int c);

// Clears the whole screen in the current text and background colours; the
// text position and the cursor go to row 1, column 1.
void pc_clearscreen(void);

// The kept text position, rows and columns from 1. Setting it also moves the
// cursor there.
void pc_settextposition(int16_t row, int16_t col);
void pc_gettextposition(int16_t *row, int16_t *col);

// Writes s at the kept text position in the current colours, advancing the
// text position (and the cursor with it) along the row; no control codes are
// interpreted. Text past column 80 is cut off.
void pc_outtext(const char *s);

// Colours of the 16-colour palette (0 black ... 7 light grey ... 15 white).
// The setters return the previous colour.
int16_t pc_settextcolor(int16_t color);
int16_t pc_gettextcolor(void);
int32_t pc_setbkcolor(int32_t color);
int32_t pc_getbkcolor(void);

// Sets the cursor shape (PC_CURSOR_*); returns the previous shape.
uint16_t pc_settextcursor(uint16_t shape);
