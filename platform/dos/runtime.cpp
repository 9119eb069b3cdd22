// The small C runtime of the .COM programs: what g++ expects of a library
// (memory functions, C++ start-up hooks), the argument vector and the
// environment from the PSP, errno and its map from DOS error codes, exit.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/process.h"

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

int dos_errno(uint16_t e) {
    switch (e) {
    case 0x02:
    case 0x03:
    case 0x0F:
    case 0x12:
        return PC_ENOENT;
    case 0x04:
        return PC_EMFILE;
    case 0x05:
    case 0x10:
    case 0x52:
    case 0x53:
        return PC_EACCES;
    case 0x06:
        return PC_EBADF;
    case 0x07:
    case 0x08:
    case 0x09:
        return PC_ENOMEM;
    case 0x0A:
        return PC_E2BIG;
    case 0x0B:
        return PC_ENOEXEC;
    case 0x11:
        return PC_EXDEV;
    case 0x50:
        return PC_EEXIST;
    case 0x59:
        return PC_EAGAIN;
    case 0x70:
        return PC_ENOSPC;
    case 0x80:
    case 0x81:
        return PC_ECHILD;
    default:
        return e >= 0x13 && e <= 0x24 ? PC_EACCES : PC_EINVAL;
    }
}

int dos_fail(uint16_t e) {
    errnovalue = dos_errno(e);
    return -1;
}

// ---- the environment and the argument vector ----------------------------------

namespace {
// The environment block is copied into the program's segment once, so that
// pc_getenv can hand out near pointers. A block larger than this keeps its
// first variables only; the program's path behind it is read separately.
enum { ENVCOPY = 2048, MAXARGS = 16 };
char envcopy[ENVCOPY];
char ownpath[128];
char tail[128];
char *argvector[MAXARGS + 1];

void loadenvironment() {
    uint16_t seg = dos_peekw(dos_psp(), 0x2C);
    unsigned off = 0, kept = 0;
    // NAME=value\0 ... \0, then (DOS 3+) a word count and the program's path.
    while (off < 0x8000 && dos_peekb(seg, off)) {
        unsigned start = off;
        while (off < 0x8000 && dos_peekb(seg, off))
            off++;
        unsigned len = off - start + 1;
        if (kept + len + 1 <= ENVCOPY) {
            for (unsigned i = 0; i < len; i++)
                envcopy[kept + i] = (char)dos_peekb(seg, start + i);
            kept += len;
        }
        off++;
    }
    envcopy[kept] = 0;
    off++;
    if (dos_peekw(seg, off) >= 1) {
        off += 2;
        for (unsigned i = 0; i + 1 < sizeof ownpath && dos_peekb(seg, off + i); i++)
            ownpath[i] = (char)dos_peekb(seg, off + i);
    }
}

// The command tail at PSP:80h, split at blanks and tabs. It is copied first:
// 80h is also the default DTA.
int splittail() {
    unsigned n = dos_peekb(dos_psp(), 0x80);
    if (n > 126)
        n = 126;
    for (unsigned i = 0; i < n; i++)
        tail[i] = (char)dos_peekb(dos_psp(), 0x81 + i);
    tail[n] = 0;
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
    for (char *p = envcopy; *p;) {
        const char *n = name;
        char *q = p;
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
    for (void (**f)(void) = __init_array_start; f < __init_array_end; f++)
        (*f)();
    loadenvironment();
    int argc = splittail();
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
