// Files through DOS handles: the raw calls under the shared buffered file
// layer (platform/common/files.cpp), and the memory for the buffers. The
// handle DOS gives is the program's file number.
//
//   raw calls   3Dh/3Ch open and create, 3Fh read, 40h write, 42h seek, 68h commit, 3Eh close
//   buffers     the free part of the segment, between .bss and the stack
//   standard handles, appending, flushing
#include "platform/common/fileraw.h"
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/process.h"

// 3Fh / 40h: the count moved (a short write means the disk is full; 0 read
// is the end), or -1 with errno set.
int dos_rw(uint16_t ax, int fd, const void *buf, unsigned n) {
    DosRegs r = {};
    r.ax = ax;
    r.bx = (uint16_t)fd;
    r.cx = (uint16_t)n;
    r.dx = (uint16_t)(uintptr_t)buf;
    if (dos_int21(&r))
        return dos_fail(r.ax);
    return r.ax;
}

int dos_close(int fd) {
    DosRegs r = {};
    r.ax = 0x3E00;
    r.bx = (uint16_t)fd;
    return dos_int21(&r) ? dos_fail(r.ax) : 0;
}

// ---- raw calls -------------------------------------------------------------------

int pcfile::rawopen(const char *path, bool create) {
    DosRegs r = {};
    r.dx = (uint16_t)(uintptr_t)path;
    r.ax = create ? 0x3C00 : 0x3D00; // 3Ch with no attributes; 3Dh refuses a directory (error 5)
    if (dos_int21(&r))
        return dos_fail(r.ax);
    if (r.ax < FIRSTHANDLE) {
        // A standard handle the program closed: never taken for a file here.
        dos_close(r.ax);
        pc_seterrno(PC_EMFILE);
        return -1;
    }
    return r.ax;
}

int pcfile::rawread(int handle, void *buf, unsigned n) {
    return dos_rw(0x3F00, handle, buf, n);
}

int pcfile::rawwrite(int handle, const void *buf, unsigned n) {
    return dos_rw(0x4000, handle, buf, n);
}

int pcfile::rawseek(int handle, uint32_t offset) {
    DosRegs r = {};
    r.ax = 0x4200;
    r.bx = (uint16_t)handle;
    r.cx = (uint16_t)(offset >> 16);
    r.dx = (uint16_t)offset;
    return dos_int21(&r) ? dos_fail(r.ax) : 0;
}

// 68h came with DOS 3.3; an earlier DOS refuses it as an unknown function
// (error 1), and its close is what puts the file on the disk.
int pcfile::rawcommit(int handle) {
    DosRegs r = {};
    r.ax = 0x6800;
    r.bx = (uint16_t)handle;
    if (dos_int21(&r) && r.ax != 1)
        return dos_fail(r.ax);
    return 0;
}

int pcfile::rawclose(int handle) {
    return dos_close(handle);
}

unsigned pcfile::rawroom(int, unsigned n) {
    return n;
}

bool pcfile::rawrefused(Op, int) {
    return false;
}

// ---- buffers -----------------------------------------------------------------------

// The segment between the end of .bss and the bottom of the stack is free:
// the buffers of the open files and of standard output are carved from it,
// each given back when its file is closed. A program that leaves much of its
// segment free gets large buffers, one that fills it gets small ones.

extern "C" char __text_end[];
extern "C" char __bss_end[];
extern "C" char STACK_SIZE[]; // com.ld's stack reserve, as a symbol's address

namespace {

enum {
    NBLOCKS = pcfile::NSLOTS + 1,
    ALIGNMENT = 16,
    LEAST = 64,     // no block is smaller
    MOST = 32768,   // nor larger: DOS moves at most 64 KB a call, and a block
                    // beyond 32 KB gains little
    BESIDE = 12288, // left beside a file read in large blocks, for the rest
    LITTLE = 2048,  // left beside a program's own block, for the files to come
};

// The blocks lie one above the other from the end of .bss up, like a stack:
// a block given back is taken off once every block above it is given back
// too, which is the order in which a program closes its files.
struct Arena {
    uint16_t top; // where the next block starts; 0 until first used
    uint8_t depth;
    uint16_t start[NBLOCKS];
    bool used[NBLOCKS];
};
Arena arena;

unsigned aligned(unsigned n) {
    return n & ~(ALIGNMENT - 1);
}

// Of free bytes, what a block of the share takes: half of them, so that
// files opened later find room too; or, where that leaves more than needed,
// all but what is kept for the rest.
unsigned takes(unsigned free, pcfile::Share share) {
    unsigned half = free / 2 < LEAST ? free : aligned(free / 2);
    unsigned keep = free;
    if (share == pcfile::LARGEST)
        keep = BESIDE;
    else if (share == pcfile::REST)
        keep = LITTLE;
    return free > keep && free - keep > half ? aligned(free - keep) : half;
}

// The end of the free part: the stack's reserve lies above it.
unsigned limit() {
    return aligned(0xFFFE - (unsigned)(uintptr_t)STACK_SIZE);
}

// Where the first block starts: past .bss, and past the last 4 KB page of
// memory that holds the program's code when the segment has room for that.
// Emulators (DOSBox's dynamic core, QEMU) translate code a page at a time
// and take every write to such a page the slow way, as one that may change
// the code: a buffer there would make each byte read into it or put together
// in it such a write.
unsigned firstblock() {
    uint32_t base = (uint32_t)dos_psp() << 4;
    uint32_t page = (base + (uint32_t)(uintptr_t)__text_end + 4095) & ~(uint32_t)4095;
    uint32_t pastcode = page - base;
    unsigned pastbss = aligned((unsigned)(uintptr_t)__bss_end + ALIGNMENT - 1);
    return pastcode > pastbss && pastcode < limit() ? (unsigned)pastcode : pastbss;
}

} // namespace

char *dos_buffer(unsigned most, unsigned *size, pcfile::Share share) {
    if (!arena.top)
        arena.top = (uint16_t)firstblock();
    unsigned take = takes(limit() - arena.top, share);
    if (take > most)
        take = most;
    if (arena.depth == NBLOCKS || take < LEAST)
        return nullptr;
    char *p = reinterpret_cast<char *>((uintptr_t)arena.top);
    arena.start[arena.depth] = arena.top;
    arena.used[arena.depth++] = true;
    arena.top = (uint16_t)(arena.top + take);
    *size = take;
    return p;
}

char *pcfile::rawbuffer(unsigned *size, Share share) {
    return dos_buffer(MOST, size, share);
}

void pcfile::rawunbuffer(char *buf) {
    for (int i = 0; i < arena.depth; i++)
        if (arena.start[i] == (uint16_t)(uintptr_t)buf)
            arena.used[i] = false;
    while (arena.depth && !arena.used[arena.depth - 1])
        arena.top = arena.start[--arena.depth];
}

// ---- standard handles, appending, flushing -------------------------------------------

int pcfile::stdread(int handle, void *buf, unsigned n) {
    dos_flushstdout(); // the console shows what was written before it takes a line
    return dos_rw(0x3F00, handle, buf, n);
}

// Standard output and error are text, as in C: "\n" goes out as CR LF.
// Standard output is held in the console's buffer; the other handles are
// written at once, after it.
int pcfile::stdwrite(int handle, const void *buf, unsigned size) {
    const char *s = static_cast<const char *>(buf);
    if (handle == 1)
        return dos_stdout(s, size);
    if (handle == 2) {
        dos_stderr(s, size);
        return (int)size;
    }
    dos_flushstdout();
    return dos_rw(0x4000, handle, buf, size);
}

const char *pc_lineend() {
    return "\r\n";
}

// After what standard output holds, from where the text is: one write.
int pc_putlines(const char *text, unsigned size) {
    dos_flushstdout();
    return size == 0 || dos_rw(0x4000, 1, text, size) == (int)size ? (int)size : -1;
}

int dos_appendfile(const char *path, const void *data, unsigned n) {
    DosRegs r = {};
    r.ax = 0x3D01;
    r.dx = (uint16_t)(uintptr_t)path;
    if (dos_int21(&r)) {
        r.ax = 0x3C00;
        r.cx = 0;
        if (dos_int21(&r))
            return dos_fail(r.ax);
    }
    int fd = r.ax;
    r = DosRegs{};
    r.ax = 0x4202;
    r.bx = (uint16_t)fd;
    dos_int21(&r);
    int w = dos_rw(0x4000, fd, data, n);
    return dos_close(fd) == 0 && w == (int)n ? 0 : -1;
}

void dos_flushall() {
    dos_flushstdout();
    pcfile::flushall();
}

// 42h with a distance of 0 from the end: the length, from the handle's
// directory entry.
int pc_filesize(const char *path, uint32_t *size) {
    int fd = pcfile::rawopen(path, false);
    if (fd < 0)
        return -1;
    DosRegs r = {};
    r.ax = 0x4202;
    r.bx = (uint16_t)fd;
    int failed = dos_int21(&r);
    *size = (uint32_t)r.dx << 16 | r.ax;
    pcfile::rawclose(fd);
    return failed ? dos_fail(r.ax) : 0;
}
