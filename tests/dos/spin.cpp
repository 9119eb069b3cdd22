// SPIN.COM: a wait of the DOS benchmarks in DOSBox, whose time runs with the
// instructions it emulates: N thousand turns of an empty loop (about 0.1 ms
// each at the tests' 200,000 cycles a millisecond). Run before a measure
// with a different N each round, it starts the measure at a different point
// of the emulated machine's timer and video events, which otherwise fall
// alike in every round and can move a program's time by a fifth.
//
//   SPIN N     exit code 0
#include "platform/process.h"

int pc_main(int argc, char *argv[]) {
    unsigned long n = 0;
    for (const char *p = argc > 1 ? argv[1] : "0"; *p >= '0' && *p <= '9'; p++)
        n = n * 10 + (unsigned long)(*p - '0');
    for (volatile unsigned long i = n * 1000; i; i = i - 1)
        ;
    return 0;
}
