// The keyboard, as DOS and the BIOS present it: key codes without echo, an
// extended key as 0 followed by its scan code, and the shift-flag byte.
#pragma once
#include <cstdint>

// Nonzero when a key code is waiting (DOS function 0Bh).
int pc_kbhit(void);

// Reads one key code without echo, waiting for it (DOS function 08h). An
// extended key gives 0 on one call and its scan code on the next.
int pc_getch(void);

// The BIOS keyboard flag byte at 0040:0017.
uint8_t pc_shiftflags(void);
enum { PC_SHIFT_RSHIFT = 0x01, PC_SHIFT_LSHIFT = 0x02, PC_SHIFT_CTRL = 0x04, PC_SHIFT_ALT = 0x08 };
