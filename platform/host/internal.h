// What the parts of the host back end offer one another; not for programs.
//
//   machine.cpp   the state (pc), reset, the in-process harness, attaching to
//                 dospc's shared state, environment, errno, exit, pc_system
//   drives.cpp    drives and diskettes, directories, the DOS calls on paths,
//                 the stand-ins' host calls, the BIOS diskette read
//   mapping.cpp   names and mapping: DOS paths to host paths, the one place
//                 that makes them
//   listings.cpp  the listing cache: names matched without regard to case
//   faults.cpp    the fault hooks that tests arm
//   diskfree.cpp  the free space, as DOS says it
//                 (drive.h: what these five share)
//   files.cpp     file handles, binary and text mode, buffering
//   screen.cpp    the virtual screen and standard output
//   keyboard.cpp  the key queue, key scripts, the Alt flag, the trace
//   spawn.cpp     running a DOS program as a host process (under dospc)
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <utility>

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

// What a DOS name stands for besides a file: CON is the screen, NUL and the
// ports (PRN, AUX, COM1-4, LPT1-3, CLOCK$), with nothing attached, swallow
// writes and give nothing to read.
enum Device { NODEVICE, CONSOLE, NULLDEVICE };

// The longest path DOS takes, from the drive's root ("\" and 76 more), and
// the longest directory it can hold as a current directory ("\" and 63).
constexpr size_t DOSPATHMAX = 77;
constexpr size_t DOSDIRMAX = 64;

// A DOS path mapped to the host (mapping.cpp, the one place that does it). The
// entry is reached through dirfd, a descriptor of the directory that holds it,
// never through a host path string.
struct MappedPath {
    int drive = 0;            // 1 = A:
    std::string dos;          // from the drive's root, upper case: "\" or "\TL\LOG.DBF"
    bool exists = true;       // the whole path names an existing entry (or a device)
    bool isdir = true;        // ... and it is a directory
    bool readonly = false;    // ... and it lacks the owner-write bit
    bool parentexists = true; // the directory that would hold it exists
    Device device = NODEVICE; // the name is a device's
    int dirfd = -1;           // the holding directory (-1 for the root itself)
    bool owndir = false;      // dirfd is open for this mapping (else it is the root's)
    std::string name;         // the entry's host name in dirfd
    std::string rel;          // its host path from the drive's root (of what exists)
    std::string tail;         // and what follows the last existing directory: "/NEW/F"
    bool link = false;        // the entry is a link that stays on the drive
    // The name is held by an entry that is neither a file nor a directory (a
    // FIFO, a socket, a device node): it does not exist for DOS, and nothing
    // can be made in its place.
    bool special = false;
    struct stat st = {};    // an existing entry's status (a link's: of what it leads to)
    int rootfd = -1;        // the drive's root (kept open by mapping.cpp)
    timespec dirctime = {}; // dirfd's change time when mapped
    std::pair<dev_t, ino_t> dirid = {}; // and its identity
    timespec mappedat = {};             // when it was mapped (the coarse clock)

    MappedPath() = default;
    MappedPath(const MappedPath &) = delete;
    MappedPath &operator=(const MappedPath &) = delete;
    ~MappedPath();
    void clear(); // closes dirfd and starts afresh
    // The host path, existing entries in their own case, new ones upper case.
    std::string hostname() const;
};
// Maps path (drive letter or the current drive, relative to that drive's
// current directory), as DOS makes names (8.3, no forbidden characters, DOS's
// length limits). False with errno set when it cannot be mapped: no such
// drive, a name or length DOS refuses, a link leaving the drive (PC_ENOENT);
// no diskette, a name that matches more than one host entry (PC_EACCES).
// Without limits, paths longer than DOS takes are mapped too (for hostpath).
bool mappath(const char *path, MappedPath *out, bool limits = true);

// Opens the file m names (open flags; O_NOFOLLOW and O_CLOEXEC are added):
// a host descriptor of a regular file, or -1 with the host errno. Nothing
// else is opened in a way that can block: a FIFO or a device swapped in
// since the mapping is refused as missing (EACCES when creating).
int openmapped(const MappedPath &m, int flags, mode_t mode);

// After this process added or removed an entry of the directory that holds
// m's entry (removed, added: host names, either ""), that directory's kept
// listing is brought up to date.
void notechange(const MappedPath &m, const std::string &removed, const std::string &added);

// Drops every kept directory listing: another process may have changed the
// drives (after a child program ends).
void forgetlistings();

// A host errno as the PC_E* number a DOS C runtime would give.
int errnofromhost(int hosterrno);
// Sets errno (PC_E* numbering) and gives -1, the failure result of the DOS calls.
int fail(int err);

// Start a DOS program (a host executable on a mapped drive) with the machine
// state handed down and wait for it: the command interpreter with a command
// line (pc_system), or a program itself with its command tail (pc_spawn). Set
// by the program's start-up when it runs under dospc; null otherwise.
extern int (*spawnsystem)(const char *cmdline);
extern int (*spawndirect)(const char *path, const char *args);

// Host programs' start-up (main.cpp): takes the state from dospc when the
// host environment names it (DOSPC_STATE), else sets up a plain host command
// PC (C: is the host's current directory). Returns false with a message on
// standard error when the shared state cannot be used.
bool startup();

} // namespace hostpc
