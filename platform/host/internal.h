// What the parts of the host back end offer one another; not for programs.
//
//   machine.cpp   the state (pc), reset, the in-process harness, attaching to
//                 dospc's shared state, environment, errno, exit, pc_system
//   drives.cpp    DOS paths to host paths, drives, directories, free space,
//                 the BIOS diskette read, faults
//   files.cpp     file handles, binary and text mode, buffering
//   screen.cpp    the virtual screen and standard output
//   keyboard.cpp  the key queue, key scripts, the Alt flag, the trace
//   spawn.cpp     running a DOS program as a host process (under dospc)
#pragma once
#include <string>

#include "platform/host/pcstate.h"

namespace hostpc {

// Thrown by pc_exit inside run()/runmain(), so that a test survives the end
// of the program it runs.
struct ExitRequest {
    int code;
};

// True while run()/runmain() is on the stack (the in-process harness).
bool inprocess();

// Ends the run because a key was wanted and the key script is used up: 125.
[[noreturn]] void keysusedup();

// Appends one item to the key queue (pcstate.h); false when it is full.
bool pushkey(uint32_t item);

// Parts of reset(), one per area; each puts its own part of *pc in order.
void resetscreen();
void resetkeyboard();

// Writes out and releases every open file handle (at exit).
void closeallfiles();

// Bytes of standard output, shown as pc_printf shows its text (screen.cpp).
void stdoutwrite(const char *s, unsigned n);

// A fault armed for op: true when this call, about the DOS name given (a
// path, or the name a handle was opened with), is to fail; errno is then set.
bool faulted(FaultOp op, const char *name);

// A DOS path mapped to the host (drives.cpp, the one place that does it).
struct MappedPath {
    int drive;         // 1 = A:
    std::string host;  // host path, existing entries in their own case, new ones upper case
    std::string dos;   // from the drive's root, upper case: "\\" or "\\TL\\LOG.DBF"
    bool exists;       // the whole path names an existing entry
    bool isdir;        // ... and it is a directory
    bool readonly;     // ... and it lacks the owner-write bit
    bool parentexists; // the directory that would hold it exists
};
// Maps path (drive letter or the current drive, relative to that drive's
// current directory). False with errno set when it cannot be mapped: no such
// drive (PC_ENOENT), no diskette (PC_EACCES), outside the drive (PC_ENOENT).
bool mappath(const char *path, MappedPath *out);

// A host errno as the PC_E* number a DOS C runtime would give.
int doserror(int hosterrno);
// Sets errno (PC_E* numbering) and gives -1, the failure result of the DOS calls.
int fail(int err);

// Starts a DOS program (a host executable on a mapped drive) with the machine
// state handed down and waits for it; the result of pc_system. Set by the
// program's start-up when it runs under dospc; null otherwise.
extern int (*spawnsystem)(const char *cmdline);

// Host programs' start-up (main.cpp): takes the state from dospc when the
// host environment names it (DOSPC_STATE), else sets up a plain host command
// PC (C: is the host's current directory). Returns false with a message on
// standard error when the shared state cannot be used.
bool startup();
constexpr const char *STATE_ENV = "DOSPC_STATE";

} // namespace hostpc
