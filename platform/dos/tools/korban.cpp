// KORBAN.EXE, the placeholder indexer of the DOS test machine.
#include "platform/dos/tools/placeholder.h"
#include "platform/process.h"

int pc_main(int argc, char *argv[]) {
    return placeholder("KORBAN", "index with", argc, argv);
}
