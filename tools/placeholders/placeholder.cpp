// A placeholder for one of the package's own programs (the indexer, the
// search program, the utilities, the updater), which the kit installs but
// does not contain: it says in one line what it was asked to do and succeeds.
// PROGNAME and PROGWHAT are given by the build.
#include <string>

#include "platform/console.h"
#include "platform/process.h"

int pc_main(int argc, char *argv[]) {
    std::string args;
    for (int i = 1; i < argc; i++)
        args += std::string(i > 1 ? " " : "") + argv[i];
    pc_printf("%s (placeholder %s): asked to run with %s\n", PROGNAME, PROGWHAT,
              args.empty() ? "no arguments" : args.c_str());
    return 0;
}
