// TICKS.COM: the clock of the DOS benchmarks on a real DOS, whose file times
// step by 2 s: appends the BIOS's tick count (0040:006C, about 18.2 a
// second, counted from midnight) to a file as four bytes, low byte first.
//
//   TICKS FILE     exit code 0, or 1 when the file could not be written
#include "platform/dos/dos.h"
#include "platform/process.h"

int pc_main(int argc, char *argv[]) {
    if (argc != 2)
        return 1;
    // The timer's interrupt may come between the two words: read until two
    // readings agree.
    uint32_t t, again;
    do {
        t = dos_peekw(0x40, 0x6C) | (uint32_t)dos_peekw(0x40, 0x6E) << 16;
        again = dos_peekw(0x40, 0x6C) | (uint32_t)dos_peekw(0x40, 0x6E) << 16;
    } while (t != again);
    uint8_t b[4] = {(uint8_t)t, (uint8_t)(t >> 8), (uint8_t)(t >> 16), (uint8_t)(t >> 24)};
    return dos_appendfile(argv[1], b, sizeof b) == 0 ? 0 : 1;
}
