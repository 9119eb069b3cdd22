// The small C runtime of the .COM programs: what g++ expects of a library
// (memory functions, C++ start-up hooks), the argument vector and the
// environment from the PSP, errno and its map from DOS error codes, exit.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/text.h"

// ---- what g++ emits calls to --------------------------------------------------

extern "C" {

void *memcpy(void *dst, const void *src, size_t n) {
    void *d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void *memmove(void *dst, const void *src, size_t n) {
    if (dst <= src || (const char *)src + n <= (char *)dst)
        return memcpy(dst, src, n);
    char *d = (char *)dst + n - 1;
    const char *s = (const char *)src + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    void *d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

void *memchr(const void *s, int c, size_t n) {
    unsigned k = dos_scan(static_cast<const char *>(s), (unsigned)n, (char)c);
    return k == n ? nullptr : (char *)s + k;
}

int memcmp(const void *a, const void *b, size_t n) {
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    for (; n; n--, p++, q++)
        if (*p != *q)
            return *p - *q;
    return 0;
}

size_t strlen(const char *s) {
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// Destructors of statics never run: a DOS program simply ends.
void *__dso_handle = nullptr;
int __cxa_atexit(void (*)(void *), void *, void *) {
    return 0;
}
int atexit(void (*)(void)) {
    return 0;
}
void __cxa_pure_virtual() {
    pc_exit(255);
}

extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
}

void operator delete(void *) noexcept {}
void operator delete(void *, unsigned) noexcept {}

// ---- errno -----------------------------------------------------------------------

namespace {
int errnovalue;
}

int pc_geterrno(void) {
    return errnovalue;
}
void pc_seterrno(int e) {
    errnovalue = e;
}

// DOS error code -> errno, as the DOS C runtimes map it; anything not listed
// (and not a critical, sharing or lock error) is EINVAL.
int dos_errnofromcode(uint16_t e) {
    static const uint8_t map[][2] = {
        {0x02, PC_ENOENT}, {0x03, PC_ENOENT}, {0x0F, PC_ENOENT},  {0x12, PC_ENOENT},
        {0x04, PC_EMFILE}, {0x05, PC_EACCES}, {0x10, PC_EACCES},  {0x52, PC_EACCES},
        {0x53, PC_EACCES}, {0x06, PC_EBADF},  {0x07, PC_ENOMEM},  {0x08, PC_ENOMEM},
        {0x09, PC_ENOMEM}, {0x0A, PC_E2BIG},  {0x0B, PC_ENOEXEC}, {0x11, PC_EXDEV},
        {0x50, PC_EEXIST}, {0x59, PC_EAGAIN}, {0x70, PC_ENOSPC},  {0x80, PC_ECHILD},
        {0x81, PC_ECHILD},
    };
    for (const auto &m : map)
        if (m[0] == e)
            return m[1];
    return e >= 0x13 && e <= 0x24 ? PC_EACCES : PC_EINVAL;
}

int dos_fail(uint16_t e) {
    errnovalue = dos_errnofromcode(e);
    return -1;
}

// ---- the environment and the argument vector ----------------------------------

namespace {
// The environment block is copied into the program's segment when pc_getenv
// is first called, so that it can hand out near pointers; a program that
// never asks keeps the memory for its buffers. A block larger than the copy
// keeps its first variables only. The program's path behind the variables
// is read in place at start-up.
enum { ENVCOPY = 2048, MAXARGS = 16 };
char ownpath[128];
char tail[128];
char *argvector[MAXARGS + 1];

uint16_t envsegment() {
    return dos_peekw(dos_psp(), 0x2C);
}

void loadownpath() {
    uint16_t seg = envsegment();
    // NAME=value\0 ... \0, then (DOS 3+) a word count and the program's path.
    unsigned off = 0; // onto the block's closing zero
    if (dos_peekb(seg, 0)) {
        while (off < 0x7FFF &&
               (dos_peekb(seg, (uint16_t)off) || dos_peekb(seg, (uint16_t)(off + 1))))
            off++;
        off++;
    }
    if (dos_peekw(seg, (uint16_t)(off + 1)) >= 1) {
        dos_farcopy(ownpath, seg, (uint16_t)(off + 3), sizeof ownpath - 1);
        ownpath[sizeof ownpath - 1] = 0;
    }
}

// The variables, copied on first use.
const char *environment() {
    static char envcopy[ENVCOPY];
    static bool loaded;
    if (!loaded) {
        loaded = true;
        dos_farcopy(envcopy, envsegment(), 0, ENVCOPY);
        // Whole strings only, and the closing zero.
        unsigned off = 0, kept = 0;
        while (off < ENVCOPY && envcopy[off]) {
            while (off < ENVCOPY && envcopy[off])
                off++;
            if (off < ENVCOPY)
                kept = ++off;
        }
        if (off >= ENVCOPY)
            envcopy[kept] = 0;
    }
    return envcopy;
}

// The command tail at PSP:80h, split at blanks and tabs. It is copied first:
// 80h is also the default DTA.
int splittail() {
    unsigned n = dos_peekb(dos_psp(), 0x80);
    pc_memcpy(tail, reinterpret_cast<const char *>(0x81), n > 126 ? 126 : n);
    tail[n > 126 ? 126 : n] = 0;
    int argc = 1;
    argvector[0] = ownpath;
    for (char *p = tail; *p && argc < MAXARGS;) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            *p++ = 0;
        if (!*p)
            break;
        argvector[argc++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r')
            p++;
    }
    argvector[argc] = nullptr;
    return argc;
}
} // namespace

const char *pc_getenv(const char *name) {
    for (const char *p = environment(); *p;) {
        const char *n = name;
        const char *q = p;
        while (*n && *q == *n)
            q++, n++;
        if (!*n && *q == '=')
            return q + 1;
        while (*p)
            p++;
        p++;
    }
    return nullptr;
}

// ---- start and exit -------------------------------------------------------------

extern "C" [[noreturn]] void dos_start() {
    // A drive without a diskette, or one that fails, gives the call an error
    // instead of DOS's "Abort, Retry, Ignore, Fail?" over the program's
    // screen; Ctrl-C and Ctrl-Break never end the program halfway through
    // a step. DOS puts int 23h and 24h back from the PSP at exit, the
    // program's terminate address int 1Bh.
    uint16_t psp = dos_psp();
    dos_setvector(0x24, (uint16_t)(uintptr_t)&dos_failcritical, psp);
    dos_setvector(0x23, (uint16_t)(uintptr_t)&dos_ignorebreak, psp);
    dos_oldterminate[0] = dos_peekw(psp, 0x0A);
    dos_oldterminate[1] = dos_peekw(psp, 0x0C);
    dos_getvector(0x1B, dos_old1b);
    dos_pokew(psp, 0x0A, (uint16_t)(uintptr_t)&dos_onterminate);
    dos_pokew(psp, 0x0C, psp);
    dos_setvector(0x1B, (uint16_t)(uintptr_t)&dos_ignorebiosbreak, psp);
    loadownpath();
    int argc = splittail();
    for (void (**f)(void) = __init_array_start; f < __init_array_end; f++)
        (*f)();
    pc_exit(pc_main(argc, argvector));
}

void pc_exit(int code) {
    dos_flushall();
    DosRegs r = {};
    for (;;) {
        r.ax = (uint16_t)(0x4C00 | (code & 0xFF));
        dos_int21(&r);
    }
}
