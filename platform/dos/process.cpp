// The command interpreter: COMSPEC (else COMMAND.COM) run with /C and the
// command line through DOS EXEC, as a DOS C runtime's system() does it.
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

int pc_system(const char *cmdline) {
    const char *shell = interpreter();
    if (!cmdline) {
        uint16_t attr;
        if (pc_getattr(shell, &attr) == 0)
            return 1;
        pc_seterrno(PC_ENOENT);
        return 0;
    }
    // The command tail: a count, " /C line", CR; DOS takes at most 126 characters.
    static char tail[128];
    int n = pc_strlen(cmdline);
    if (n + 4 > 126) {
        pc_seterrno(PC_E2BIG);
        return -1;
    }
    tail[0] = (char)(n + 4);
    pc_memcpy(tail + 1, " /C ", 4);
    pc_memcpy(tail + 5, cmdline, (size_t)n);
    tail[5 + n] = '\r';

    if (uint16_t e = dos_shrink())
        return dos_fail(e);
    dos_flushall(); // the child may read what was written
    int e = dos_spawn(shell, tail);
    if (e < 0)
        return dos_fail((uint16_t)-e);
    // AH tells how the child ended: a child stopped by Ctrl-C or a critical
    // error is a failure even though its exit code reads 0.
    uint16_t w = dos_exitword();
    return (w >> 8) ? w : (w & 0xFF);
}
