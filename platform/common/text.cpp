// Strings and printf formatting for every back end. Written for a
// freestanding build: no library calls, no heap, 32-bit arithmetic only
// (except %f, which rounds through a double).
#include "platform/text.h"

#include <cstdint>

int pc_strlen(const char *s) {
#if __STDC_HOSTED__
    return (int)__builtin_strlen(s); // the host's library scans a word at a time
#else
    int n = 0;
    while (s[n])
        n++;
    return n;
#endif
}

int pc_strcmp(const char *a, const char *b) {
    while (*a && *a == *b)
        a++, b++;
    return (unsigned char)*a - (unsigned char)*b;
}

int pc_strncmp(const char *a, const char *b, int n) {
    for (; n > 0; n--, a++, b++) {
        if (*a != *b)
            return (unsigned char)*a - (unsigned char)*b;
        if (!*a)
            return 0;
    }
    return 0;
}

char *pc_strchr(const char *s, int c) {
    for (;; s++) {
        if (*s == (char)c)
            return const_cast<char *>(s);
        if (!*s)
            return nullptr;
    }
}

char *pc_strrchr(const char *s, int c) {
    const char *found = nullptr;
    for (;; s++) {
        if (*s == (char)c)
            found = s;
        if (!*s)
            return const_cast<char *>(found);
    }
}

char *pc_strstr(const char *hay, const char *needle) {
    int n = pc_strlen(needle);
    for (; *hay; hay++)
        if (pc_strncmp(hay, needle, n) == 0)
            return const_cast<char *>(hay);
    return n == 0 ? const_cast<char *>(hay) : nullptr;
}

int pc_strlcpy(char *dst, const char *src, int size) {
    int n = pc_strlen(src);
    if (size > 0) {
        int k = n < size - 1 ? n : size - 1;
        pc_memcpy(dst, src, k);
        dst[k] = 0;
    }
    return n;
}

int pc_strlcat(char *dst, const char *src, int size) {
    int d = 0;
    while (d < size && dst[d])
        d++;
    if (d == size)
        return size + pc_strlen(src);
    return d + pc_strlcpy(dst + d, src, size - d);
}

void *pc_memcpy(void *dst, const void *src, size_t n) {
    char *d = static_cast<char *>(dst);
    const char *s = static_cast<const char *>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}

void *pc_memmove(void *dst, const void *src, size_t n) {
    char *d = static_cast<char *>(dst);
    const char *s = static_cast<const char *>(src);
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dst;
}

void *pc_memset(void *dst, int c, size_t n) {
    char *d = static_cast<char *>(dst);
    while (n--)
        *d++ = (char)c;
    return dst;
}

int pc_memcmp(const void *a, const void *b, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(a);
    const unsigned char *q = static_cast<const unsigned char *>(b);
    for (; n; n--, p++, q++)
        if (*p != *q)
            return *p - *q;
    return 0;
}

int pc_toupper(int c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}
int pc_tolower(int c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

char *pc_strupr(char *s) {
    for (char *p = s; *p; p++)
        *p = (char)pc_toupper((unsigned char)*p);
    return s;
}

// ---- formatting ---------------------------------------------------------

namespace {

struct Conversion {
    bool left, zero, plus, blank;
    int width;     // -1: none
    int precision; // -1: none
};

// Emits body (with its sign or prefix in pre) padded to the conversion's width.
int emit(pc_sink sink, void *ctx, const Conversion &cv, const char *pre, const char *body, int n) {
    int npre = pc_strlen(pre);
    int pad = cv.width > npre + n ? cv.width - npre - n : 0;
    static const char blanks[] = "                ";
    static const char zeros[] = "0000000000000000";
    auto fill = [&](const char *with) {
        for (int left = pad; left > 0; left -= 16)
            sink(ctx, with, left < 16 ? left : 16);
    };
    if (!cv.left && !cv.zero)
        fill(blanks);
    if (npre)
        sink(ctx, pre, npre);
    if (!cv.left && cv.zero)
        fill(zeros);
    if (n)
        sink(ctx, body, n);
    if (cv.left)
        fill(blanks);
    return npre + n + pad;
}

// The sign a number is written with: "-", or "+" or " " as the flags ask.
const char *sign(const Conversion &cv, bool negative) {
    return negative ? "-" : cv.plus ? "+" : cv.blank ? " " : "";
}

// Digits of v in base into the end of buf; returns the start.
char *digits(char *end, uint32_t v, unsigned base, bool upper) {
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *p = end;
    do {
        *--p = set[v % base];
        v /= base;
    } while (v);
    return p;
}

int integer(pc_sink sink, void *ctx, Conversion cv, bool negative, uint32_t mag, unsigned base,
            bool upper) {
    char buf[40];
    char *end = buf + sizeof buf;
    char *p = (cv.precision == 0 && mag == 0) ? end : digits(end, mag, base, upper);
    while (cv.precision > end - p && p > buf)
        *--p = '0';
    if (cv.precision >= 0)
        cv.zero = false;
    return emit(sink, ctx, cv, sign(cv, negative), p, (int)(end - p));
}

int fixed(pc_sink sink, void *ctx, Conversion cv, double v) {
    int prec = cv.precision < 0 ? 6 : cv.precision > 9 ? 9 : cv.precision;
    bool negative = v < 0;
    if (negative)
        v = -v;
    uint32_t scale = 1;
    for (int i = 0; i < prec; i++)
        scale *= 10;
    // Whole and fractional parts rounded together, so 0.999 prints 1.00.
    double scaled = v * scale + 0.5;
    if (scaled > 4294967295.0 * scale)
        scaled = 4294967295.0 * scale;
    uint32_t whole = (uint32_t)(scaled / scale);
    uint32_t frac = (uint32_t)(scaled - (double)whole * scale);
    if (frac >= scale) {
        whole++;
        frac -= scale;
    }
    char buf[40];
    char *end = buf + sizeof buf;
    char *p = end;
    if (prec > 0) {
        for (int i = 0; i < prec; i++) {
            *--p = (char)('0' + frac % 10);
            frac /= 10;
        }
        *--p = '.';
    }
    p = digits(p, whole, 10, false);
    return emit(sink, ctx, cv, sign(cv, negative), p, (int)(end - p));
}

} // namespace

int pc_vformat(pc_sink sink, void *ctx, const char *fmt, va_list ap) {
    int total = 0;
    while (*fmt) {
        const char *run = fmt;
        while (*fmt && *fmt != '%')
            fmt++;
        if (fmt > run) {
            sink(ctx, run, (int)(fmt - run));
            total += (int)(fmt - run);
        }
        if (!*fmt)
            break;
        fmt++; // the '%'
        Conversion cv = {false, false, false, false, -1, -1};
        for (;; fmt++) {
            if (*fmt == '-')
                cv.left = true;
            else if (*fmt == '0')
                cv.zero = true;
            else if (*fmt == '+')
                cv.plus = true;
            else if (*fmt == ' ')
                cv.blank = true;
            else
                break;
        }
        if (*fmt == '*') {
            cv.width = va_arg(ap, int);
            if (cv.width < 0) {
                cv.left = true;
                cv.width = -cv.width;
            }
            fmt++;
        } else {
            while (*fmt >= '0' && *fmt <= '9')
                cv.width = (cv.width < 0 ? 0 : cv.width * 10) + (*fmt++ - '0');
        }
        if (*fmt == '.') {
            fmt++;
            cv.precision = 0;
            if (*fmt == '*') {
                cv.precision = va_arg(ap, int);
                fmt++;
            } else {
                while (*fmt >= '0' && *fmt <= '9')
                    cv.precision = cv.precision * 10 + (*fmt++ - '0');
            }
        }
        if (cv.left)
            cv.zero = false;
        bool islong = false;
        while (*fmt == 'l' || *fmt == 'h') {
            islong = islong || *fmt == 'l';
            fmt++;
        }
        char conv = *fmt;
        if (conv)
            fmt++;
        switch (conv) {
        case 'd':
        case 'i': {
            long v = islong ? va_arg(ap, long) : va_arg(ap, int);
            bool neg = v < 0;
            uint32_t mag = neg ? 0u - (uint32_t)v : (uint32_t)v;
            total += integer(sink, ctx, cv, neg, mag, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long v = islong ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
            cv.plus = cv.blank = false;
            total += integer(sink, ctx, cv, false, (uint32_t)v, conv == 'u' ? 10 : 16, conv == 'X');
            break;
        }
        case 'c': {
            char c = (char)va_arg(ap, int);
            cv.zero = false;
            total += emit(sink, ctx, cv, "", &c, 1);
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (!s)
                s = "(null)";
            int n = 0;
            if (cv.precision < 0)
                n = pc_strlen(s);
            else
                while (n < cv.precision && s[n])
                    n++;
            cv.zero = false;
            total += emit(sink, ctx, cv, "", s, n);
            break;
        }
        case 'f':
            total += fixed(sink, ctx, cv, va_arg(ap, double));
            break;
        case '%':
            sink(ctx, "%", 1);
            total++;
            break;
        default: // unknown conversion: shown as it stands
            sink(ctx, "%", 1);
            total++;
            if (conv) {
                sink(ctx, &conv, 1);
                total++;
            }
            break;
        }
    }
    return total;
}

namespace {
struct Buffer {
    char *dst;
    int size;
    int used;
};
void tobuffer(void *ctx, const char *s, int n) {
    Buffer *b = static_cast<Buffer *>(ctx);
    for (int i = 0; i < n; i++, b->used++)
        if (b->used < b->size - 1)
            b->dst[b->used] = s[i];
}
} // namespace

int pc_vsnprintf(char *dst, int size, const char *fmt, va_list ap) {
    Buffer b = {dst, size, 0};
    int n = pc_vformat(tobuffer, &b, fmt, ap);
    if (size > 0)
        dst[b.used < size - 1 ? b.used : size - 1] = 0;
    return n;
}

int pc_snprintf(char *dst, int size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = pc_vsnprintf(dst, size, fmt, ap);
    va_end(ap);
    return n;
}
