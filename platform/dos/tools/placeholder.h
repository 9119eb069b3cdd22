// The placeholder package programs (KORBAN.EXE, TOLVA.EXE): each prints one
// line saying what it was asked to do, and succeeds.
#pragma once
#include "platform/console.h"

inline int placeholder(const char *program, const char *job, int argc, char *argv[]) {
    pc_printf("%s (placeholder): asked to %s", program, job);
    for (int i = 1; i < argc; i++)
        pc_printf(" %s", argv[i]);
    pc_printf("\n");
    return 0;
}
