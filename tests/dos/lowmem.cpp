// LOWMEM.COM: runs a program on a DOS with little memory left, for the
// unpacker's refusal of an archive whose table of names would not fit.
//
//   LOWMEM N PROGRAM ARGS...   all free memory but 64 KiB and N paragraphs
//                              taken, PROGRAM run directly with ARGS; exit
//                              code the program's, 99 when it cannot start
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/text.h"

int pc_main(int argc, char *argv[]) {
    if (argc < 3 || dos_shrink() != 0)
        return 99;
    unsigned keep = 0;
    for (const char *p = argv[1]; *p >= '0' && *p <= '9'; p++)
        keep = keep * 10 + (unsigned)(*p - '0');
    // 48h for more than there is answers with the largest block in BX.
    DosRegs r = {};
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    dos_int21(&r);
    unsigned largest = r.bx, take = largest > 0x1000 + keep ? largest - 0x1000 - keep : 0;
    if (take) {
        r = DosRegs{};
        r.ax = 0x4800;
        r.bx = (uint16_t)take;
        if (dos_int21(&r))
            return 99;
    }
    char args[128] = "";
    for (int i = 3; i < argc; i++) {
        pc_strlcat(args, i > 3 ? " " : "", sizeof args);
        pc_strlcat(args, argv[i], sizeof args);
    }
    int code = pc_spawn(argv[2], args, PC_OUT_KEEP);
    return code < 0 ? 99 : code;
}
