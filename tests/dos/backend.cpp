#include "platform/console.h"
#include "platform/process.h"
int pc_main(int argc, char *argv[]) {
    pc_printf("argc %d argv0 [%s] %8.2f [%ld]\n", argc, argv[0], 1234.567, (long)-70000);
    for (int i = 1; i < argc; i++)
        pc_printf("arg %d [%s]\n", i, argv[i]);
    const char *c = pc_getenv("COMSPEC");
    pc_printf("COMSPEC=%s\n", c ? c : "(none)");
    return 7;
}
