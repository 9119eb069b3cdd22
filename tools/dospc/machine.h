// dospc's PC: the state file that every program of the run maps, set up from
// the options, and what dospc keeps of it for the end of the run.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tools/dospc/options.h"

namespace dospc {

// What DOSPC_STATE holds: the number of the descriptor of the state file
// that every program of the run inherits and maps. The file itself is
// removed as soon as it is made, so nothing is left behind however dospc
// ends.
extern std::string statefile;
// The program's process group, once started (0: none).
extern volatile pid_t childgroup;
// The descriptor of the pictures' trace (--png-trace), -1: none.
extern int pictrace;

// Ends the program's process group. Async-signal-safe: used from the
// fatal-signal handler as well.
void cleanup();

// Creates the state file and maps it as this program's PC, reset.
// A new file in TMPDIR (or /tmp) that nobody else sees: made and unlinked at
// once, reached only through the descriptor returned (-1 when it cannot be).
int hiddenfile(const char *prefix);

void makepc();
// Unmaps the state file at the end of the run.
void droppc();
// The drives, environment, free space, current directory, key script and
// output files of the options. Exits with EXIT_USAGE when the PC cannot hold
// what they ask for or an output file cannot be written.
void setuppc(const Options &o);

} // namespace dospc
