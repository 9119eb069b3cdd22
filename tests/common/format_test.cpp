// The printf engine against the C library: every conversion, flag, width,
// precision and length it serves gives the C library's text, and a
// conversion it does not serve stops the formatting visibly.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// Formats the same arguments through pc_snprintf and through the C library's std::snprintf and
// expects equal texts. Both helpers build their strings from the returned count, not up to the
// first NUL, so a wrong count or a stray NUL shows as a difference too. The formats helper
// supplies the format strings that the tests combine with lists of edge values. For a null %s and
// for conversions the engine refuses, the expected text is written out instead of asking the C
// library.
template <typename... A> std::string ours(const char *fmt, A... a) {
    static char buf[8192];
    int n = pc_snprintf(buf, sizeof buf, fmt, a...);
    EXPECT_LT(n, (int)sizeof buf) << fmt;
    return std::string(buf, (size_t)n);
}

template <typename... A> std::string theirs(const char *fmt, A... a) {
    static char buf[8192];
    int n = std::snprintf(buf, sizeof buf, fmt, a...);
    return std::string(buf, (size_t)n);
}

// Evaluates its arguments twice, once for each library, so they must have no side effects. It
// needs at least one argument after the format.
#define SAME(fmt, ...) EXPECT_EQ(ours(fmt, __VA_ARGS__), theirs(fmt, __VA_ARGS__)) << (fmt)

// Every combination of the flags (- 0 + and blank, or those given), some
// widths and precisions, around one conversion with the given length.
std::vector<std::string> formats(const std::string &length, char conv,
                                 const std::string &flagset = "-0+ ") {
    std::vector<std::string> out;
    const char *widths[] = {"", "1", "7", "25"};
    // A lone "." is a precision of zero, so it must give the same text as ".0".
    const char *precisions[] = {"", ".", ".0", ".1", ".4", ".12"};
    // Each value of flags is a bit set over flagset: with "-0+ ", 5 (binary 0101) picks "-" and
    // "+", which with width 7, precision .4, length l and d makes "%-+7.4ld". Four flags give 16 *
    // 4 * 6 = 384 formats.
    for (int flags = 0; flags < 1 << flagset.size(); flags++)
        for (const char *w : widths)
            for (const char *p : precisions) {
                std::string s = "%";
                for (size_t b = 0; b < flagset.size(); b++)
                    if (flags >> b & 1)
                        s += flagset[b];
                out.push_back(s + w + p + length + conv);
            }
    return out;
}

TEST(Format, IntegersWithEveryFlagWidthAndPrecision) {
    const int ints[] = {0, 1, -1, 7, -42, 65535, 65536, 123456789, INT_MAX, INT_MIN};
    for (char conv : {'d', 'i', 'u', 'x', 'X'})
        for (const std::string &s : formats("", conv))
            for (int v : ints)
                SAME(s.c_str(), v);
}

TEST(Format, Lengths) {
    const long longs[] = {0, -1, 70000, -70000, LONG_MAX, LONG_MIN, 0x7fffffffL, -0x80000000L};
    // These go in as int, and the length must cut them down: 65536 + 5 prints as 5 under %hd,
    // 32768 as -32768, and -129 as 127 under %hhd.
    const int shorts[] = {0, 1, -1, 32767, -32768, 32768, 65535, 65536 + 5, 127, 128, 255, -129};
    for (char conv : {'d', 'u', 'x', 'X'})
        for (const std::string &s : formats("l", conv))
            for (long v : longs)
                SAME(s.c_str(), v);
    for (const char *length : {"h", "hh"})
        for (char conv : {'d', 'i', 'u', 'x'})
            for (const std::string &s : formats(length, conv))
                for (int v : shorts)
                    SAME(s.c_str(), v);
}

TEST(Format, CharactersAndStrings) {
    // Code 0 puts a real NUL into the text: "%5c" gives four blanks and the NUL, five bytes in
    // all.
    for (const char *s : {"%c", "%5c", "%-5c", "%1c"})
        for (int c : {(int)'A', (int)' ', 0xE9, 0})
            SAME(s, c);
    for (const std::string &f : formats("", 's', "-")) // 0, + and blank: undefined
        for (const char *v : {"", "a", "hello", "C:\\TL\\TOLVA.EXE and more"})
            SAME(f.c_str(), v);
    SAME("%s and %s", "(null)", "x");
    // A null pointer for %s is undefined in C, so this is held against fixed text.
    EXPECT_EQ(ours("%s", (const char *)nullptr), "(null)");
}

TEST(Format, StarWidthAndPrecision) {
    // A negative width from * means left-justified in its absolute value, and a negative precision
    // counts as none given: with w = -12 and p = -1, 2.5 comes out as "2.500000" followed by four
    // blanks.
    for (int w : {0, 3, 12, -3, -12})
        for (int p : {-1, 0, 2, 8}) {
            SAME("[%*.*d]", w, p, 42);
            SAME("[%*.*s]", w, p, "abcdef");
            SAME("[%*.*f]", w, p, 2.5);
            SAME("[%-*d]", w, -7);
        }
}

TEST(Format, FixedPointRoundsTheExactValue) {
    // Chosen for ties and carries: under %.0f, 0.5 gives 0 and 2.5 gives 2 (half to even), while
    // 9.5 gives 10 and gains a digit. 2.675 and 1.005 have no exact double, so rounding must work
    // on the stored value.
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             -2.5,
                             0.125,
                             0.375,
                             1.115,
                             2.675,
                             1.005,
                             0.1,
                             1.0 / 3,
                             -2.0 / 3,
                             9.5,
                             99.995,
                             999999.9999999,
                             0.9999999,
                             1e-7,
                             5e-5,
                             123456.789,
                             4294967295.0,
                             4294967296.5,
                             1e10,
                             -1e15,
                             9007199254740993.0,
                             1e22,
                             1e100,
                             DBL_MAX,
                             -DBL_MAX,
                             DBL_MIN,
                             DBL_TRUE_MIN,
                             2147483.647};
    for (const std::string &s : formats("", 'f'))
        for (double v : values)
            SAME(s.c_str(), v);
    // DBL_TRUE_MIN has 1074 decimals, so only "%.1100f" shows it whole. The longest text here,
    // -DBL_MAX in that format, takes 1 + 309 + 1 + 1100 = 1411 bytes and fits the helpers'
    // buffers.
    for (const char *s : {"%.30f", "%.60f", "%.400f", "%.1100f", "%-8.17f|", "%+.20f"})
        for (double v : values)
            SAME(s, v);
}

TEST(Format, InfinityAndNan) {
    // The 0 flag does not apply to inf and nan: "%08f" pads them with blanks.
    for (const char *s : {"%f", "%8f", "%-8f|", "%08f", "%+f", "% .3f"})
        for (double v : {INFINITY, -INFINITY, NAN})
            SAME(s, v);
}

TEST(Format, TextAroundAndBetween) {
    SAME("%d%% of %s, %c%c", 50, "C:", 'o', 'k');
    SAME("Free space       : %8.2f KB.\n", 123456.789);
    SAME("%lu. %s\n", 4000000000ul, "record");
    // The 0 is there only because SAME needs an argument; the format reads none.
    SAME("no conversions at all", 0);
}

TEST(Format, ConversionsNotServedEndTheFormatting) {
    struct Case {
        const char *fmt;
        const char *want;
    } cases[] = {
        {"%d %o %s", "1 %o %s"},
        {"a%#x b%d", "a%#x b%d"},
        {"%5e|%d", "%5e|%d"},
        {"%lld %d", "%lld %d"},
        {"%p", "%p"},
        {"%n%d", "%n%d"},
        {"%zu %s", "%zu %s"},
        {"%", "%"},
        {"x%5", "x%5"},
    };
    for (const Case &c : cases) {
        char buf[64];
        // The stray arguments are never read: a %s after the refusal would
        // otherwise take the int for a pointer.
        int n = pc_snprintf(buf, sizeof buf, c.fmt, 1, 2, 3);
        EXPECT_EQ(std::string(buf), c.want) << c.fmt;
        // The count includes the part copied as it stands: "1 %o %s" returns 7.
        EXPECT_EQ(n, (int)std::string(c.want).size()) << c.fmt;
    }
}

TEST(Format, SmallBuffersCutAndCount) {
    // The whole text is "abc-00042", 9 characters, and that count must come back for each size.
    // Size 5 keeps "abc-", size 1 only the NUL, and size 0 must write nothing, which the
    // "untouched" filling shows.
    for (int size : {0, 1, 2, 5, 11, 12, 13}) {
        char a[16] = "untouched", b[16] = "untouched";
        int n = pc_snprintf(a, size, "%s-%05d", "abc", 42);
        int m = std::snprintf(b, (size_t)size, "%s-%05d", "abc", 42);
        EXPECT_EQ(n, m) << size;
        EXPECT_STREQ(a, b) << size;
    }
}

} // namespace
