// Strings and formatting, the same on every back end (platform/common/text.cpp).
#pragma once
#include <cstdarg>
#include <cstddef>

int pc_strlen(const char *s);
int pc_strcmp(const char *a, const char *b);
int pc_strncmp(const char *a, const char *b, int n);
char *pc_strchr(const char *s, int c);
char *pc_strrchr(const char *s, int c);
// Copy or append src into dst of size bytes, always NUL-terminated, never
// writing past dst + size. Both return the length the whole result would have
// had, so a result >= size means the text was cut.
int pc_strlcpy(char *dst, const char *src, int size);
int pc_strlcat(char *dst, const char *src, int size);
// The block functions are the machine's own, called where they are used: the
// C library's on the host, the runtime's string instructions on DOS
// (platform/dos/runtime.cpp).
inline void *pc_memcpy(void *dst, const void *src, size_t n) {
    return __builtin_memcpy(dst, src, n);
}
// Copies n bytes between areas that may overlap.
inline void *pc_memmove(void *dst, const void *src, size_t n) {
    return __builtin_memmove(dst, src, n);
}
inline void *pc_memset(void *dst, int c, size_t n) {
    return __builtin_memset(dst, c, n);
}
// The first of the n bytes at s that is c, or nullptr.
inline const void *pc_memchr(const void *s, int c, size_t n) {
    return __builtin_memchr(s, c, n);
}
int pc_memcmp(const void *a, const void *b, size_t n);
// ASCII only: a to z and A to Z; every other byte is left alone.
int pc_toupper(int c);
int pc_tolower(int c);
char *pc_strupr(char *s);

// printf formatting into dst of size bytes, always NUL-terminated; returns
// the length the whole text would have had. Conversions: %d %i %u %x %X %c
// %s %% and %f, with the flags - 0 + and blank, a width and a precision (or
// *), and the lengths hh, h and l; the text is the C library's for each.
// %f is exact for every double, rounded half to even, inf and nan included.
// Anything else (%o %e %g %p %n, the # flag, ll, z...) is not served: from
// there on the format is written as it stands and no argument is read.
int pc_snprintf(char *dst, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int pc_vsnprintf(char *dst, int size, const char *fmt, va_list ap);

// The formatting engine behind every printf of the platform: hands the text
// to sink in pieces and returns the total length.
typedef void (*pc_sink)(void *ctx, const char *s, int n);
int pc_vformat(pc_sink sink, void *ctx, const char *fmt, va_list ap);
