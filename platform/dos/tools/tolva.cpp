// TOLVA.EXE, the placeholder search program of the DOS test machine.
#include "platform/dos/tools/placeholder.h"
#include "platform/process.h"

int pc_main(int argc, char *argv[]) {
    return placeholder("TOLVA", "search with", argc, argv);
}
