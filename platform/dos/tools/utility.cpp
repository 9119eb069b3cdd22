// The package's utilities and its updater (VELTRI, MORVEL, PARIDO, FERNIK) on
// the DOS diskette: one placeholder, copied under each name, that takes its
// name from its own path.
#include "platform/dos/tools/placeholder.h"
#include "platform/process.h"
#include "platform/text.h"

int pc_main(int argc, char *argv[]) {
    static char name[13];
    const char *base = argv[0];
    for (const char *p = argv[0]; *p; p++)
        if (*p == '\\' || *p == ':')
            base = p + 1;
    int n = 0;
    while (base[n] && base[n] != '.' && n < 8)
        n++;
    pc_memcpy(name, base, (size_t)n);
    name[n] = 0;
    return placeholder(n ? name : "UTILITY", "run with", argc, argv);
}
