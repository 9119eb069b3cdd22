// Strings and printf formatting for every back end. Written for a
// freestanding build: no library calls, no heap, 32-bit arithmetic only
// (%f takes the double apart and works on its bits).
#include "platform/text.h"

#include <climits>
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

// One conversion as the format spells it.
struct Conversion {
    bool left, zero;
    char sign;     // what a number that is not negative starts with: '+', ' ' or 0
    int width;     // 0: none
    int precision; // -1: none
    char length;   // 0, 'h' (short), 'H' (hh: char), 'l' (long)
    char conv;
};

// A width or a precision: its digits, or for * the next int argument.
int number(const char *&fmt, va_list *args) {
    if (*fmt == '*') {
        fmt++;
        return va_arg(*args, int);
    }
    int n = 0;
    while (*fmt >= '0' && *fmt <= '9')
        n = n * 10 + (*fmt++ - '0');
    return n;
}

// Reads what follows a '%': flags, width, precision, length and the
// conversion letter, taking the values of * from args. Returns where the
// format goes on.
const char *parse(const char *fmt, Conversion &cv, va_list *args) {
    cv = Conversion{false, false, 0, 0, -1, 0, 0};
    for (;; fmt++) {
        if (*fmt == '-')
            cv.left = true;
        else if (*fmt == '0')
            cv.zero = true;
        else if (*fmt == '+')
            cv.sign = '+';
        else if (*fmt == ' ')
            cv.sign = cv.sign ? cv.sign : ' ';
        else
            break;
    }
    int w = number(fmt, args);
    if (w < 0) { // a negative * width is the - flag
        cv.left = true;
        w = w < -INT_MAX ? INT_MAX : -w;
    }
    cv.width = w;
    if (*fmt == '.') {
        fmt++;
        int p = number(fmt, args);
        cv.precision = p < 0 ? -1 : p; // a negative one counts as none
    }
    if (*fmt == 'h' || *fmt == 'l') {
        cv.length = *fmt++;
        if (cv.length == 'h' && *fmt == 'h') {
            cv.length = 'H';
            fmt++;
        }
    }
    cv.conv = *fmt;
    if (cv.conv)
        fmt++;
    if (cv.left)
        cv.zero = false;
    return fmt;
}

// Where the text goes, and how much of it there was.
struct Out {
    pc_sink sink;
    void *ctx;
    int total;
};

void put(Out &o, const char *s, int n) {
    if (n > 0) {
        o.sink(o.ctx, s, n);
        o.total += n;
    }
}

// n copies of c, handed on in runs rather than a call a character.
void repeat(Out &o, char c, int n) {
    char run[16];
    pc_memset(run, c, sizeof run);
    for (; n > 0; n -= (int)sizeof run)
        put(o, run, n < (int)sizeof run ? n : (int)sizeof run);
}

// One field: the sign (0 for none), zeros leading zeros, the n characters
// of body and tail trailing zeros, padded to the width with blanks (or,
// under the 0 flag, with more leading zeros).
void field(Out &o, const Conversion &cv, char sign, int zeros, const char *body, int n,
           int tail = 0) {
    int pad = cv.width - (sign != 0) - zeros - n - tail;
    if (pad > 0 && cv.zero) {
        zeros += pad;
        pad = 0;
    }
    if (!cv.left)
        repeat(o, ' ', pad);
    if (sign)
        put(o, &sign, 1);
    repeat(o, '0', zeros);
    put(o, body, n);
    repeat(o, '0', tail);
    if (cv.left)
        repeat(o, ' ', pad);
}

// The sign a number is written with: -, or + or a blank as the flags ask.
char sign(const Conversion &cv, bool negative) {
    return negative ? '-' : cv.sign;
}

// Numbers of any size as arrays of 16-bit limbs, lowest first, so that
// 32-bit arithmetic serves every step.
typedef uint16_t Limb;

// Divides the n limbs at a by d (2 to 16) and returns the remainder.
unsigned divide(Limb *a, int n, unsigned d) {
    uint32_t r = 0;
    while (n-- > 0) {
        r = r << 16 | a[n];
        a[n] = (Limb)(r / d);
        r %= d;
    }
    return r;
}

// Multiplies the n limbs at a by m and adds carry; returns what carries out.
__attribute__((noinline)) unsigned multiply(Limb *a, int n, unsigned m, unsigned carry) {
    for (int i = 0; i < n; i++) {
        uint32_t t = (uint32_t)a[i] * m + carry;
        a[i] = (Limb)t;
        carry = t >> 16;
    }
    return carry;
}

bool iszero(const Limb *a, int n) {
    while (n-- > 0)
        if (a[n])
            return false;
    return true;
}

char digit(unsigned d, bool upper) {
    char c = "0123456789abcdef"[d];
    return upper && d > 9 ? (char)(c - 32) : c;
}

// A double in full: 1024 bits before the point and 1088 after hold every
// finite value exactly, so the digits are those of the exact binary value,
// rounded half to even as the C library rounds it. After 1088 decimals the
// rest of an exact expansion is zeros. The number and its digits take about
// 1.7 KB of stack while a %f is formatted.
constexpr int FRAC = 68, WHOLE = 64;

void fixed(Out &o, Conversion &cv, double v) {
    Limb m[4]; // the double's bits, lowest first: 52 of fraction, 11 of exponent, the sign
    pc_memcpy(m, &v, sizeof m);
    char pre = sign(cv, m[3] >> 15);
    int exp = m[3] >> 4 & 0x7FF;
    m[3] &= 0xF;
    if (exp == 0x7FF) {
        cv.zero = false;
        field(o, cv, pre, 0, m[0] | m[1] | m[2] | m[3] ? "nan" : "inf", 3);
        return;
    }
    if (exp)
        m[3] |= 0x10;
    else
        exp = 1;
    // v is the 53-bit m times 2 to the power exp - 1075.
    Limb n[FRAC + WHOLE + 1] = {};
    int at = exp - 1075 + FRAC * 16;
    for (int k = 0; k < 4; k++) {
        uint32_t t = (uint32_t)m[k] << (at & 15);
        n[(at >> 4) + k] |= (Limb)t;
        n[(at >> 4) + k + 1] |= (Limb)(t >> 16);
    }
    int prec = cv.precision < 0 ? 6 : cv.precision;

    // The whole part's digits end at the point; the decimals follow until
    // the precision or the end of the expansion.
    char buf[1 + 309 + 1 + FRAC * 16];
    char *p = buf + 310, *q = p;
    do
        *--p = digit(divide(n + FRAC, WHOLE, 10), false);
    while (!iszero(n + FRAC, WHOLE));
    if (prec)
        *q++ = '.';
    int got = 0;
    for (; got < prec && !iszero(n, FRAC); got++)
        *q++ = (char)('0' + multiply(n, FRAC, 10, 0));
    // What is left decides: above a half rounds up, a half to an even digit.
    Limb top = n[FRAC - 1];
    if (top > 0x8000 ||
        (top == 0x8000 && (!iszero(n, FRAC - 1) || (q[q[-1] == '.' ? -2 : -1] & 1)))) {
        char *r = q;
        while (--r >= p && (*r == '.' || *r == '9'))
            if (*r == '9')
                *r = '0';
        if (r < p)
            *--p = '1';
        else
            ++*r;
    }
    field(o, cv, pre, 0, p, (int)(q - p), prec - got);
}

// Writes one conversion; false for one that is not served.
bool convert(Out &o, Conversion &cv, va_list *args) {
    char c = cv.conv;
    if (c == 'f') {
        fixed(o, cv, va_arg(*args, double));
        return true;
    }
    if (c == '%') {
        put(o, "%", 1);
        return true;
    }
    if (c == 'c' || c == 's') {
        char ch;
        const char *s = &ch;
        int n = 1;
        if (c == 'c') {
            ch = (char)va_arg(*args, int);
        } else {
            s = va_arg(*args, const char *);
            if (!s)
                s = "(null)";
            for (n = 0; (cv.precision < 0 || n < cv.precision) && s[n]; n++) {
            }
        }
        cv.zero = false;
        field(o, cv, 0, 0, s, n);
        return true;
    }
    bool issigned = c == 'd' || c == 'i';
    if (!issigned && c != 'u' && c != 'x' && c != 'X')
        return false;
    unsigned long v = cv.length == 'l' ? va_arg(*args, unsigned long) : va_arg(*args, unsigned);
    // The value's own bits at the top of a long, so that its sign is the
    // long's; shifted back down as a magnitude.
    int drop = 8 * (int)(sizeof(long) - (cv.length == 'l'   ? sizeof(long)
                                         : cv.length == 'h' ? sizeof(short)
                                         : cv.length == 'H' ? 1
                                                            : sizeof(int)));
    v <<= drop;
    bool negative = issigned && (long)v < 0;
    if (negative)
        v = 0 - v;
    v >>= drop;
    unsigned base = c == 'x' || c == 'X' ? 16 : 10;
    char buf[24];
    char *end = buf + sizeof buf, *p = end;
    if (v || cv.precision != 0)
        do {
            *--p = digit((unsigned)(v % base), c == 'X');
            v /= base;
        } while (v);
    int len = (int)(end - p);
    if (cv.precision >= 0)
        cv.zero = false;
    if (!issigned)
        cv.sign = 0;
    field(o, cv, sign(cv, negative), cv.precision > len ? cv.precision - len : 0, p, len);
    return true;
}

} // namespace

int pc_vformat(pc_sink sink, void *ctx, const char *fmt, va_list ap) {
    Out o = {sink, ctx, 0};
    va_list args;
    va_copy(args, ap);
    while (*fmt) {
        const char *run = fmt;
        while (*fmt && *fmt != '%')
            fmt++;
        put(o, run, (int)(fmt - run));
        if (!*fmt)
            break;
        Conversion cv;
        const char *next = parse(fmt + 1, cv, &args);
        if (!convert(o, cv, &args)) {
            // Not served: this and the rest go out as they stand, and no
            // argument is read that the format may not have meant.
            put(o, fmt, pc_strlen(fmt));
            break;
        }
        fmt = next;
    }
    va_end(args);
    return o.total;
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
