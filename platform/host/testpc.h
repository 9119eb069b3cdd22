// In-process control of the emulated PC, for tests (and the dospc launcher):
// set up drives, diskettes, free space, environment and keys, inject faults,
// run a program or a routine, and look at the screen.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/host/pcstate.h"

namespace hostpc {

// ---- the machine ------------------------------------------------------------

// A new PC: no drives, current drive C:, environment COMSPEC=C:\COMMAND.COM
// only, a blank light-grey-on-black screen with an underline cursor, an empty
// keyboard, no faults, errno 0, no interpreter stand-in.
void reset();

void mapdrive(char letter, const std::string &hostdir);               // a fixed disk
void mapdiskettes(char letter, const std::vector<std::string> &dirs); // "" or "-": no diskette
void swapdiskette(char letter);                                       // next diskette goes in
// Current drive and its directory: "C:\TL"; false (nothing changed) when DOS
// could not hold it as a current directory.
bool setcurrent(const char *dospath);
void setfree(char letter, int64_t bytes);   // -1: from the host again
void failbiosreads(char letter, int32_t n); // the next n diskette reads fail; -1: all
void setdosenv(const char *name, const char *value);
void unsetdosenv(const char *name);

// The host path that a DOS path names, with the case of existing entries
// resolved, also where it is longer than DOS takes (a state a host user can
// make); "" when the path cannot be mapped (no drive, outside it, a name DOS
// refuses or a device).
std::string hostpath(const char *dospath);

// The DOS path that the drives make of path, in full: "C:\TL\SUB\..." is
// "C:\", "sub" with C:\TL current "C:\TL\SUB"; what it names need not
// exist. "" when it cannot be mapped (no such drive or no diskette in it, a
// name or a length DOS refuses).
std::string dosname(const char *path);

// An entry of a directory as DOS lists it.
struct DosEntry {
    std::string name; // "KORBAN.EXE", "." or ".."
    bool dir;
    uint64_t size;
    time_t mtime;
};
// The entries of the directory that dospath names, in the host's order, "."
// and ".." among them where it is no root: each by the name DOS has for it
// and looked at through the drive, so that a host name DOS could not have
// made, a name two host entries share, a link that leaves the drive, and
// what is neither a file nor a directory, are left out. False when dospath
// names no directory that can be read.
bool listdosdir(const char *dospath, std::vector<DosEntry> *out);

// What the stand-ins do to a drive's host files beyond what DOS can say,
// each through the drive like every other call (no link leads off it); the
// PC's errno stays as it was.
// The host status of the file or directory a DOS path names; false when
// there is none.
bool stathostfile(const char *dospath, struct stat *st);
// The file a DOS path names, opened for reading on the host (a descriptor),
// or -1.
int openhostfile(const char *dospath);
// Gives the file open for writing on a PC handle execute bits where it has
// read bits (exec) or none, and the modification time mtime, when it is
// closed, after its last bytes are written out (a rename keeps both); false
// for a handle that is no open file.
bool sethosthandle(int handle, bool exec, time_t mtime);

// ---- faults -----------------------------------------------------------------

// Lets skip calls of op succeed, then makes the next one fail with err (PC_E*
// numbering), once or from then on. With a name, only the calls about a DOS
// name that ends so (letter case ignored: "\\LOG.DBF") count and fail.
void failcall(FaultOp op, int32_t skip, bool sticky, int err, const char *name = nullptr);
// Drive letter may still take bytesleft bytes of writes; then writes come up
// short (errno PC_ENOSPC). -1: no limit.
void diskfull(char letter, int64_t bytesleft);
// Writes to drive letter report full counts and keep nothing, as DOSBox does
// on a FAT image without free clusters: a file's length grows as its
// directory entry would, and what is read back of it is zeros.
void losewrites(char letter, bool on);
void clearfaults();

// The failures the armed faults have given since they were armed, and the
// DOS name the first of them was about (for a directory read, its drive:
// "C:"); "" when none failed.
int32_t faultsfired();
std::string firstfault();

// While one is in scope, no call of this program fails an armed fault or
// counts against it: a harness's own calls stay out of the sweep it runs.
struct HoldFaults {
    HoldFaults();
    ~HoldFaults();
    HoldFaults(const HoldFaults &) = delete;
    HoldFaults &operator=(const HoldFaults &) = delete;
};

// ---- running ----------------------------------------------------------------

// Runs body on this PC. Returns the exit code when the body ends the program
// (pc_exit, or 125 when the keys ran out while it waited for one), or -1 when
// it returned.
int run(const std::function<void()> &body);
// Runs the program's pc_main with argv; returns its exit code
// (tests/support/runmain.cpp; link test_runmain).
int runmain(const std::vector<std::string> &argv);

// The command interpreter stand-in: pc_system hands each command line to it
// (and pc_spawn each program run, its standard output going where asked)
// and returns its result (it may set errno with pc_seterrno, and act on the
// drives through the platform calls). Without one, pc_system fails with -1
// and errno PC_ENOENT.
// pc_spawn hands it the program's path, a blank and its tail, as one line.
struct Command {
    std::string line;    // as given to pc_system, or pc_spawn's program and tail
    std::string cwd;     // the current drive and directory it ran in: "C:\TL"
    bool direct = false; // run by pc_spawn, not through the interpreter
};
void setinterpreter(std::function<int(const std::string &line)> f);
const std::vector<Command> &commands();

// ---- screen and keyboard ----------------------------------------------------

std::string row(int r);         // row r (1-25): its 80 characters
uint8_t cellattr(int r, int c); // background << 4 | foreground
void cursor(int *r, int *c);    // 1-based
uint16_t cursorshape();
uint32_t bells();
// Puts ch in attr at row r, column c (1-based), as a program writing the
// screen memory would.
void setcell(int r, int c, uint8_t ch, uint8_t attr);
// The screen in the dospc screen format, with the given number in its header.
std::string screendump(int n);

// Appends keys in the key-script format ("C:\\TL{Enter}", "{F1}", "{AltHeld}").
void keys(const std::string &script);
// Appends raw key codes, one keystroke each.
void pushcodes(std::initializer_list<int> codes);
// Appends one item to the key queue (a code, KEY_EXT | scan, or an event of
// pcstate.h); false when the queue is full.
bool pushkey(uint32_t item);
// Keys queued and not yet read.
int keysleft();

} // namespace hostpc
