// A placeholder for one of the package's own programs (the indexer, the
// search program, the utilities, the updater), which the kit installs but
// does not contain: it says in one line what it was asked to do and succeeds.
// The same source on both machines; PROGNAME and PROGWHAT come from the build.
#include "platform/console.h"
#include "platform/process.h"

int pc_main(int argc, char *argv[]) {
    pc_printf("%s (placeholder %s): asked to run with", PROGNAME, PROGWHAT);
    if (argc < 2)
        pc_printf(" no arguments");
    for (int i = 1; i < argc; i++)
        pc_printf(" %s", argv[i]);
    pc_printf("\n");
    return 0;
}
