// What the parts of the DOS back end offer one another; not for programs.
//
//   crt0.S        start-up, the interrupt calls, EXEC
//   runtime.cpp   what g++ expects of a C library, argv, environment, errno, exit
//   files.cpp     file handles, text mode, buffering
//   disk.cpp      drives, directories, free space, the BIOS diskette read
//   console.cpp   the text screen, standard output, the keyboard
//   process.cpp   the command interpreter
#pragma once
#include <cstdint>

#include "platform/common/fileraw.h"

// Register block of the interrupt calls: loaded before, stored after.
struct DosRegs {
    uint16_t ax, bx, cx, dx, si, di;
    uint16_t flags;
};

// The entries written in assembly (crt0.S) take their arguments on the stack.
#define DOS_ASM extern "C" __attribute__((regparm(0)))

// Each returns the carry flag (1: DOS or the BIOS reports an error in AX/AH).
DOS_ASM int dos_int21(DosRegs *r);
DOS_ASM int dos_int10(DosRegs *r);
DOS_ASM int dos_int13(DosRegs *r);
DOS_ASM int dos_int16(DosRegs *r);
// DOS 4B00h with the program path and the parameter block: 0 or -(DOS error).
DOS_ASM int dos_exec(const char *path, const void *paramblock);
// int 25h: logical sector 0 of a drive (0 = A:) into a 512-byte buffer; 0
// or minus DOS's error code. DOS raises no critical error for it.
DOS_ASM int dos_absread(int drive, void *sector);
// The handlers that every program installs for its whole run: int 24h (a
// critical error) answers Fail, int 23h (Ctrl-C) and int 1Bh (the BIOS's
// Ctrl-Break) let the program go on. DOS restores int 23h and 24h at exit,
// the program's terminate address int 1Bh.
DOS_ASM void dos_failcritical();
DOS_ASM void dos_ignorebreak();
DOS_ASM void dos_ignorebiosbreak();
// The program's terminate address, which puts int 1Bh back from dos_old1b
// and goes on to dos_oldterminate (offset, segment each).
DOS_ASM void dos_onterminate();
extern "C" uint16_t dos_old1b[2], dos_oldterminate[2];

// Memory outside the program's segment, through FS (g++ never uses it).
inline uint8_t dos_peekb(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(v)
                 : "r"(seg), "r"((uint32_t)off)
                 : "memory");
    return v;
}
inline uint16_t dos_peekw(uint16_t seg, uint16_t off) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(v)
                 : "r"(seg), "r"((uint32_t)off)
                 : "memory");
    return v;
}
inline void dos_pokeb(uint16_t seg, uint16_t off, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %1, %%fs:(%2)"
                 :
                 : "r"(seg), "q"(v), "r"((uint32_t)off)
                 : "memory");
}
inline void dos_pokew(uint16_t seg, uint16_t off, uint16_t v) {
    asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
                 :
                 : "r"(seg), "r"(v), "r"((uint32_t)off)
                 : "memory");
}
// Points interrupt vector n at seg:off (DOS restores 22h-24h at exit).
inline void dos_setvector(uint8_t n, uint16_t off, uint16_t seg) {
    asm volatile("cli");
    dos_pokew(0, (uint16_t)(n * 4), off);
    dos_pokew(0, (uint16_t)(n * 4 + 2), seg);
    asm volatile("sti");
}
// Interrupt vector n into vec: its offset, then its segment (the order of
// a far pointer, which an ljmp through vec takes).
inline void dos_getvector(uint8_t n, uint16_t vec[2]) {
    asm volatile("cli");
    vec[0] = dos_peekw(0, (uint16_t)(n * 4));
    vec[1] = dos_peekw(0, (uint16_t)(n * 4 + 2));
    asm volatile("sti");
}
// Copies n bytes from seg:off into the program's segment.
inline void dos_farcopy(void *dst, uint16_t seg, uint16_t off, unsigned n) {
    uint32_t src = off;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(dst), "+S"(src), "+c"(n)
                 : "r"(seg)
                 : "memory");
}

// The count of the n bytes at s before the first c (n when there is none),
// found by the string instruction rather than a loop.
inline unsigned dos_scan(const char *s, unsigned n, char c) {
    if (n == 0)
        return 0;
    const char *p = s;
    unsigned left = n;
    bool found;
    asm("repne scasb" : "+D"(p), "+c"(left), "=@ccz"(found) : "a"(c) : "memory");
    return found ? (unsigned)(p - s) - 1 : n;
}

// The program's own segment (CS = DS = ES = SS = the PSP).
inline uint16_t dos_psp() {
    uint16_t s;
    asm volatile("movw %%cs, %0" : "=r"(s));
    return s;
}

// Sets errno from a DOS error code, as a DOS C runtime maps it; returns -1.
int dos_fail(uint16_t doserror);

// One 3Fh (read) or 40h (write) call on a handle: the count moved (a short
// write means the disk is full; 0 read is the end), or -1 with errno set.
int dos_rw(uint16_t ax, int handle, const void *buf, unsigned n);
// 3Eh: 0, or -1 with errno set.
int dos_close(int handle);
// The errno number (PC_E*) for a DOS error code, as a DOS C runtime maps it.
int dos_errnofromcode(uint16_t doserror);

// Appends n bytes to a file (made when missing) through a handle of its own,
// opened and closed here. Returns 0 or -1. For the tools.
int dos_appendfile(const char *path, const void *data, unsigned n);

// Writes out every file's buffer (before EXEC and at exit).
void dos_flushall();

// Running a child (process.cpp), in three steps so that a caller can act
// between them. dos_shrink gives back the memory past this program's 64 KiB
// segment (a .COM owns all free memory, leaving none for a child): 0 or a DOS
// error code. dos_spawn runs the program at path with the command tail (its
// count, the text, CR), a copy of the environment and blank FCBs: 0 or minus
// a DOS error code. dos_exitword is the last child's exit word: AH how it
// ended (0 normally), AL its exit code.
uint16_t dos_shrink();
int dos_spawn(const char *path, const char *tail);
uint16_t dos_exitword();
// Standard output (console.cpp): n bytes of the program's text, "\n" going
// out as CR LF, held until dos_flushstdout or one of the console calls that
// write it out. Returns n.
int dos_stdout(const char *s, unsigned n);
void dos_flushstdout();
// Standard error: the same text, written at once, after what standard
// output holds.
void dos_stderr(const char *s, unsigned n);
// The segment of the text screen's video memory in the present video mode:
// B000h for the monochrome mode 7, else B800h (console.cpp).
uint16_t dos_videoseg();

// Memory for a buffer from the free part of the segment (files.cpp): at most
// most bytes, *size of them, or nullptr when none is left; share as for a
// file's buffer (platform/common/fileraw.h).
char *dos_buffer(unsigned most, unsigned *size, pcfile::Share share = pcfile::EVEN);
