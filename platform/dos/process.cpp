// Child programs through DOS EXEC: the command interpreter (COMSPEC, else
// COMMAND.COM) with /C and the command line, as a DOS C runtime's system()
// does it, and a program run itself, its standard output sent to NUL when
// asked (handle 1 duplicated aside with 45h, NUL forced onto it with 46h and
// the old one put back after).
#include "platform/process.h"
#include "platform/disk.h"
#include "platform/dos/dos.h"
#include "platform/text.h"

namespace {
struct __attribute__((packed)) FarPtr {
    uint16_t off, seg;
};
struct __attribute__((packed)) ExecBlock {
    uint16_t envseg; // 0: a copy of ours
    FarPtr tail, fcb1, fcb2;
};

const char *interpreter() {
    const char *comspec = pc_getenv("COMSPEC");
    return comspec && *comspec ? comspec : "COMMAND.COM";
}
} // namespace

uint16_t dos_shrink() {
    DosRegs r = {};
    r.ax = 0x4A00;
    r.bx = 0x1000;
    return dos_int21(&r) ? r.ax : 0;
}

int dos_spawn(const char *path, const char *tail) {
    static char fcb[37] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    uint16_t seg = dos_psp();
    ExecBlock block = {0,
                       {(uint16_t)(uintptr_t)tail, seg},
                       {(uint16_t)(uintptr_t)fcb, seg},
                       {(uint16_t)(uintptr_t)fcb, seg}};
    return dos_exec(path, &block);
}

uint16_t dos_exitword() {
    DosRegs r = {};
    r.ax = 0x4D00;
    dos_int21(&r);
    return r.ax;
}

namespace {

// The command tail: its count, a blank, what precedes the text (" /C" or
// nothing), the text, CR; DOS takes at most 126 characters. False with
// errno E2BIG when it would be longer.
bool maketail(char tail[128], const char *lead, const char *text) {
    int l = pc_strlen(lead), n = pc_strlen(text);
    if (l + 1 + n > 126) {
        pc_seterrno(PC_E2BIG);
        return false;
    }
    tail[0] = (char)(l + 1 + n);
    pc_memcpy(tail + 1, lead, (size_t)l);
    tail[1 + l] = ' ';
    pc_memcpy(tail + 2 + l, text, (size_t)n);
    tail[2 + l + n] = '\r';
    return true;
}

// One 45h (duplicate) or 46h (force onto handle to) call: the new handle,
// or -1 with errno set.
int duphandle(uint16_t ax, int handle, int to) {
    DosRegs r = {};
    r.ax = ax;
    r.bx = (uint16_t)handle;
    r.cx = (uint16_t)to;
    if (dos_int21(&r))
        return dos_fail(r.ax);
    return ax == 0x4500 ? r.ax : to;
}

// Standard output sent to NUL: handle 1 duplicated aside (returned) and
// NUL forced onto it; -1 with errno set when it cannot be.
int quietstdout() {
    DosRegs r = {};
    r.ax = 0x3D01;
    r.dx = (uint16_t)(uintptr_t) "NUL";
    if (dos_int21(&r))
        return dos_fail(r.ax);
    int nul = r.ax;
    int saved = duphandle(0x4500, 1, 0);
    if (saved >= 0 && duphandle(0x4600, nul, 1) < 0) {
        dos_close(saved);
        saved = -1;
    }
    dos_close(nul);
    return saved;
}

// Runs the program at path with the tail made, standard output where it is
// or, with PC_OUT_NUL, on NUL for the run and put back on handle 1 after.
int runchild(const char *path, const char *tail, int output) {
    if (uint16_t e = dos_shrink())
        return dos_fail(e);
    dos_flushall(); // the child may read what was written
    int saved = output == PC_OUT_NUL ? quietstdout() : -1;
    if (output == PC_OUT_NUL && saved < 0)
        return -1;
    int e = dos_spawn(path, tail);
    if (saved >= 0) {
        duphandle(0x4600, saved, 1);
        dos_close(saved);
    }
    if (e < 0)
        return dos_fail((uint16_t)-e);
    // AH tells how the child ended: a child stopped by Ctrl-C or a critical
    // error is a failure even though its exit code reads 0.
    uint16_t w = dos_exitword();
    return (w >> 8) ? w : (w & 0xFF);
}

} // namespace

int pc_system(const char *cmdline) {
    const char *shell = interpreter();
    if (!cmdline) {
        uint16_t attr;
        if (pc_getattr(shell, &attr) == 0)
            return 1;
        pc_seterrno(PC_ENOENT);
        return 0;
    }
    static char tail[128];
    if (!maketail(tail, " /C", cmdline))
        return -1;
    return runchild(shell, tail, PC_OUT_KEEP);
}

int pc_spawn(const char *path, const char *args, int output) {
    static char tail[128];
    if (!maketail(tail, "", args))
        return -1;
    return runchild(path, tail, output);
}
