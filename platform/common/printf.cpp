// pc_printf, the same on every back end: each back end supplies pc_vprintf,
// which sends the text to its standard output.
#include "platform/console.h"

int pc_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = pc_vprintf(fmt, ap);
    va_end(ap);
    return n;
}
