// The emulated PC's whole state in one plain struct with fixed arrays and no
// pointers, so that all programs of one run can share it: dospc maps one
// instance into every program it starts (TLSETUP and its children alike), and
// in-process tests and plain host commands use a private one.
//
// Each area of the back end owns its own part; outside platform/host only
// its types are used (tools and tests reach the state through hostpc.h and
// testpc.h), and the back end's own tests look into it.
#pragma once
#include <atomic>
#include <cstdint>

namespace hostpc {

enum {
    MAXDISKETTES = 8, // diskettes queued for one drive
    HOSTPATH = 1024,  // a host directory
    DOSCWD = 320,     // a drive's current directory, "\" or "\TL\SAMPLE"
    ENVSIZE = 4096,   // the DOS environment block
    KEYQ = 65536,     // keystrokes queued (script or terminal)
};

enum DriveKind : uint8_t { NODRIVE = 0, FIXED = 1, DISKETTE = 2 };

struct Drive {
    DriveKind kind;
    uint8_t ndiskettes; // diskettes queued
    uint8_t inserted;   // index of the diskette in the drive; == ndiskettes: none left
    char dirs[MAXDISKETTES]
             [HOSTPATH]; // host directory of each diskette ("" = empty drive); FIXED: dirs[0]
    char cwd[DOSCWD];    // current directory of the drive, from its root: "\" or "\TL"
    int64_t freebytes;   // -1: from the host, capped as DOS reports it
    int32_t biosfails;   // diskette reads still to fail; -1: every read fails
    int64_t writable;    // bytes that may still be written; -1: no limit (full-disk fault)
    uint8_t losewrites;  // writes report full counts and keep nothing (full-disk fault)
};

// One operation of the back end that tests can make fail.
enum FaultOp : uint8_t {
    F_OPEN,
    F_CREATE,
    F_READ,
    F_WRITE,
    F_CLOSE,
    F_RENAME,
    F_REMOVE,
    F_MKDIR,
    F_CHDIR,
    F_GETCWD,
    F_NOPS
};

struct Fault {
    int32_t skip;   // calls still to succeed before the failure; -1: disarmed
    uint8_t sticky; // 0: fail once, 1: fail from then on
    int16_t err;    // PC_E* error number given to the failing call
    int32_t fired;  // failures given since it was armed
    char name[80];  // only calls about a DOS name ending so count ("": all)
};

struct Screen {
    uint8_t ch[25][80];
    uint8_t attr[25][80];     // background << 4 | foreground
    int16_t currow, curcol;   // hardware cursor, 0-based
    int16_t textrow, textcol; // kept text position, 0-based
    int16_t textcolor;
    int32_t bkcolor;
    uint16_t cursorshape;
    uint32_t bells;
    std::atomic<uint32_t> version; // bumped on every change, for the terminal renderer
};

// A screen with its colours and cursor as a trace keeps it for dospc's
// pictures (--png-trace): one after another in a file.
struct Snapshot {
    uint8_t ch[25][80];
    uint8_t attr[25][80];
    int16_t currow, curcol;
    uint16_t cursorshape;
};

// A keystroke in the queue: a plain code (0 to 255), an extended key
// (KEY_EXT | scan code: delivered as 0, then the scan code), or an event.
enum : uint32_t {
    KEY_EXT = 0x100,
    KEY_ALTHELD = 0x200, // the next Alt poll finds Alt held, no key waiting
    KEY_SWAP = 0x300,    // KEY_SWAP | drive letter: next diskette into that drive
};

struct Keyboard {
    uint32_t keys[KEYQ];
    std::atomic<uint32_t> head, tail; // keys[head % KEYQ] is next; head == tail: empty
    // Bumped when a key arrives or the pause ends; a program waiting for a
    // key sleeps on it (a futex), counted in sleepers so that dospc wakes
    // it only when someone sleeps.
    std::atomic<uint32_t> arrivals, sleepers;
    std::atomic<uint8_t> paused; // dospc cannot show the screen: no key is taken
    int16_t pendingscan;         // second code of an extended key, -1: none
    uint8_t altheld;             // Alt found held at the next poll
    uint8_t scripted;            // keys come from a key script (end of keys ends the run)
    uint8_t scriptdone;          // the script was used up: the run is ending with 125
    int32_t tracefd;             // where the trace's screens go as text; -1: nowhere
    uint64_t tracedev, traceino; // ... the file it must be (see handedfd)
    int32_t picfd;               // where the trace's screens go as Snapshots; -1: nowhere
    uint64_t picdev, picino;     // ... the file it must be (see handedfd)
    uint32_t screensdumped;      // screens written to the trace so far
};

// How a program tells dospc that there is news (the screen changed, a key
// was taken): dospc arms the flag before it sleeps in poll, and the first
// program to find it armed writes to dospc's eventfd. fd is -1 when no dospc
// listens (in-process tests, plain host commands, dospc --keys).
struct Wake {
    int32_t fd;
    uint64_t dev, ino; // the eventfd it must be (see handedfd)
    std::atomic<uint32_t> armed;
};

// A descriptor that dospc hands down to every program by its number. A
// program uses it only when the number is still that file (device and
// inode as dospc recorded them), so that a descriptor closed on the way and
// its number taken by another file is never written to.
bool handedfd(int fd, uint64_t dev, uint64_t ino);
// Records what fd is, for handedfd (screen.cpp).
void identify(int fd, uint64_t *dev, uint64_t *ino);

// Tells dospc there is news; cheap when it does not sleep (screen.cpp).
void wakelauncher();
// Appends the screen to the trace and the pictures' trace, as before each
// key and at the end (keyboard.cpp).
void tracescreen();
// Wakes the programs that sleep waiting for a key: after a key is queued,
// or when the keyboard's pause ends (keyboard.cpp).
void keysarrived();

struct PcState {
    uint32_t magic;   // PCSTATE_MAGIC
    uint32_t size;    // sizeof(PcState), checked by every program at start
    int16_t curdrive; // 1 = A:
    Drive drives[26];
    char env[ENVSIZE]; // NAME=value\0 ... \0
    Screen screen;
    Keyboard kbd;
    Wake wake;
    Fault faults[F_NOPS];
    int32_t doserrno; // errno, PC_E* numbering
    uint8_t plain;    // a plain host command: files in the host's cwd, stdout to the host's
    uint8_t nulout;   // standard output goes to NUL: a parent ran its child so
};

constexpr uint32_t PCSTATE_MAGIC = 0x50434b32; // "PCK2"

static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
              "the key counters are futex words");

// The state of this program's PC.
extern PcState *pc;

} // namespace hostpc
