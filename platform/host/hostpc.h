// What the kit's host tools ask of the shared PC besides the platform calls
// and testpc.h: dospc, the launcher of a run, sets where the keys come from,
// the files the run is traced to and the descriptor that programs wake it
// through, reads the screen and the key queue, and turns the diskettes; the
// command interpreter lists the environment. The back end owns this state;
// the tools only call these.
#pragma once
#include <string>
#include <vector>

#include "platform/host/pcstate.h"

namespace hostpc {

// ---- for the launcher -----------------------------------------------------------

// The host environment variable that hands the state file to every program
// of the run: the number of the descriptor, open on it, that they inherit.
constexpr const char *STATE_ENV = "DOSPC_STATE";

// Makes memory (sizeof(PcState) bytes, the file that the programs of the run
// map) this program's PC, new and reset.
void makestate(void *memory);

// Keys come from the key queue alone (a key script, or no keyboard at all):
// a program that waits for a key when the queue is empty ends the run (125).
void usekeyscript();
// The trace: the screen before each keystroke, and the final one, appended
// to the file open (for appending) as fd, which every program inherits.
void settrace(int fd);
// The descriptor that the screens of the pictures' trace go to, inherited
// by every program of the run.
void setpicturetrace(int fd);
// The eventfd that programs wake the launcher through, inherited by them.
void setwake(int fd);
// Armed while the launcher sleeps: the next change wakes it, once.
void armwake(bool on);
// While paused (the terminal too small to show the screen) the PC takes no
// keys; those in its buffer stay there.
void pausekeys(bool on);
// Keys in the queue that no program has taken yet.
unsigned keysqueued();
// The key script was used up: a program waited for a key past its end.
bool keyscriptdone();

// The PC's screen as its programs leave it, for the launcher to draw; its
// version changes with every change.
const Screen &screen();

// Whether drive letter is mapped, a fixed disk or a diskette drive.
bool hasdrive(char letter);
// The host directories of every drive: each fixed disk and every diskette
// queued for a diskette drive.
std::vector<std::string> drivedirs();
// The next diskette of a drive that queues more than one goes in, the first
// again after the last; false, nothing changed, for any other drive. index
// (from 0) and count say which one it is, dir is its host directory ("":
// no diskette).
bool rotatediskette(char letter, int *index, int *count, std::string *dir);
// The diskette queued behind the one in the drive, which the next swap puts
// in: its index, the count and its host directory; false when the drive
// holds its last diskette (or queues none).
bool queueddiskette(char letter, int *index, int *count, std::string *dir);
// Whether a program of the run is waiting for a key now (asleep on an empty
// keyboard, or polling it).
bool waitingforkey();

// ---- for the command interpreter -------------------------------------------------

// The DOS environment's NAME=value strings, in their order.
std::vector<std::string> dosenvironment();

} // namespace hostpc
