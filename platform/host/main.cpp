// main() of every host program: attach to the emulated PC, run the program's
// pc_main, end through pc_exit so that open files are written out.
#include "platform/host/internal.h"
#include "platform/host/spawn.h"
#include "platform/process.h"

// The mark of a program built for the emulated PC, which every host program
// carries: an ELF note that the PC looks for before it runs a file on a
// drive as a DOS program (spawn.cpp).
__asm__(".pushsection .note.dospc.program,\"a\",@note\n"
        ".balign 4\n"
        ".long " DOSPC_NOTE_NAMESZ "\n"
        ".long 4\n"
        ".long " DOSPC_NOTE_TYPE "\n"
        ".asciz \"" DOSPC_NOTE_NAME "\"\n"
        ".balign 4\n"
        ".long 1\n"
        ".popsection\n");

int main(int argc, char *argv[]) {
    if (!hostpc::startup())
        return 126;
    pc_exit(pc_main(argc, argv));
}
