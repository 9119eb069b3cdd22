// BLKCOPY.COM: the yardstick of the DOS unpacker's bench, a plain copy in
// 32 KiB blocks through raw int 21h calls, each file into a directory under
// its own last name.
//
//   BLKCOPY FILE... DIR      exit code 0, or 1 when a file could not be copied
//
// A FILE of the form @LIST names a text file of the files to copy, one a line
// (for more of them than a command line holds).
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

uint8_t block[32768];

// Function ah with DS:DX = path (open for reading, create): the handle or -1.
int openpath(uint16_t ax, const char *path) {
    DosRegs r = {};
    r.ax = ax;
    r.dx = (uint16_t)(uintptr_t)path;
    return dos_int21(&r) ? -1 : r.ax;
}

// Read (3Fh) or write (40h) of n bytes: the count moved, or -1.
int transfer(uint16_t ax, int handle, unsigned n) {
    DosRegs r = {};
    r.ax = ax;
    r.bx = (uint16_t)handle;
    r.cx = (uint16_t)n;
    r.dx = (uint16_t)(uintptr_t)block;
    return dos_int21(&r) ? -1 : r.ax;
}

void closehandle(int handle) {
    DosRegs r = {};
    r.ax = 0x3E00;
    r.bx = (uint16_t)handle;
    dos_int21(&r);
}

bool copy(const char *from, const char *dir) {
    const char *base = from;
    for (const char *p = from; *p; p++)
        if (*p == '\\' || *p == ':')
            base = p + 1;
    char to[128];
    pc_snprintf(to, sizeof to, "%s\\%s", dir, base);
    int in = openpath(0x3D00, from), out = in < 0 ? -1 : openpath(0x3C00, to);
    bool ok = in >= 0 && out >= 0;
    for (int n = 1; ok && n > 0;) {
        n = transfer(0x3F00, in, sizeof block);
        ok = n >= 0 && (n == 0 || transfer(0x4000, out, (unsigned)n) == n);
    }
    if (in >= 0)
        closehandle(in);
    if (out >= 0)
        closehandle(out);
    return ok;
}

} // namespace

namespace {

int status = 0;

void copyone(const char *from, const char *dir) {
    if (!copy(from, dir)) {
        pc_printf("BLKCOPY: cannot copy %s\n", from);
        status = 1;
    }
}

} // namespace

int pc_main(int argc, char *argv[]) {
    for (int i = 1; i + 1 < argc; i++) {
        if (argv[i][0] != '@') {
            copyone(argv[i], argv[argc - 1]);
            continue;
        }
        int list = pc_open(argv[i] + 1, PC_O_READ | PC_O_TEXT);
        char name[128];
        while (list >= 0 && pc_gets(list, name, sizeof name) > 0) {
            int n = pc_strlen(name);
            while (n > 0 && (name[n - 1] == '\n' || name[n - 1] == '\r'))
                name[--n] = 0;
            if (n > 0)
                copyone(name, argv[argc - 1]);
        }
        if (list < 0)
            copyone(argv[i], argv[argc - 1]);
        else
            pc_close(list);
    }
    return status;
}
