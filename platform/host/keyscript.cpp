// The key-script parser and the table of key names behind it: one row per key
// with the queue items of its Shift, Ctrl and Alt variants (PC scan codes).
#include "platform/host/keyscript.h"

#include <strings.h>

#include <cstring>

#include "platform/host/pcstate.h"

namespace hostpc {

namespace {

constexpr uint32_t X(uint32_t scan) {
    return KEY_EXT | scan;
}

struct KeyRow {
    const char *name;
    uint32_t plain, shift, ctrl, alt; // 0: no such variant
};

const KeyRow keytable[] = {
    {"Enter", 0x0d, 0, 0, 0},
    {"Esc", 0x1b, 0, 0, 0},
    {"Tab", 0x09, X(0x0f), 0, 0},
    {"Backspace", 0x08, 0, 0, 0},
    {"Space", 0x20, 0, 0, 0},
    {"Up", X(0x48), 0, 0, 0},
    {"Down", X(0x50), 0, 0, 0},
    {"Left", X(0x4b), 0, X(0x73), 0},
    {"Right", X(0x4d), 0, X(0x74), 0},
    {"Home", X(0x47), 0, X(0x77), 0},
    {"End", X(0x4f), 0, X(0x75), 0},
    {"PgUp", X(0x49), 0, X(0x84), 0},
    {"PgDn", X(0x51), 0, X(0x76), 0},
    {"Ins", X(0x52), 0, 0, 0},
    {"Del", X(0x53), 0, 0, 0},
    {"F1", X(0x3b), X(0x54), X(0x5e), X(0x68)},
    {"F2", X(0x3c), X(0x55), X(0x5f), X(0x69)},
    {"F3", X(0x3d), X(0x56), X(0x60), X(0x6a)},
    {"F4", X(0x3e), X(0x57), X(0x61), X(0x6b)},
    {"F5", X(0x3f), X(0x58), X(0x62), X(0x6c)},
    {"F6", X(0x40), X(0x59), X(0x63), X(0x6d)},
    {"F7", X(0x41), X(0x5a), X(0x64), X(0x6e)},
    {"F8", X(0x42), X(0x5b), X(0x65), X(0x6f)},
    {"F9", X(0x43), X(0x5c), X(0x66), X(0x70)},
    {"F10", X(0x44), X(0x5d), X(0x67), X(0x71)},
    {"F11", X(0x85), X(0x87), X(0x89), X(0x8b)},
    {"F12", X(0x86), X(0x88), X(0x8a), X(0x8c)},
};

bool sameword(const char *a, size_t alen, const char *b) {
    return alen == std::strlen(b) && strncasecmp(a, b, alen) == 0;
}

// Takes the modifier prefix off name; returns which column of the table it selects.
int modifier(const char *&name, size_t &len) {
    static const char *const prefixes[] = {"Shift-", "Ctrl-", "Alt-"};
    for (int m = 0; m < 3; m++) {
        size_t n = std::strlen(prefixes[m]);
        if (len > n && strncasecmp(name, prefixes[m], n) == 0) {
            name += n;
            len -= n;
            return m + 1;
        }
    }
    return 0;
}

int hexdigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The item of one {...} name, or false when it names nothing.
bool nameditem(const char *name, size_t len, uint32_t &item) {
    if (sameword(name, len, "AltHeld")) {
        item = KEY_ALTHELD;
        return true;
    }
    if (len == 6 && strncasecmp(name, "Swap ", 5) == 0) {
        char d = name[5];
        if (d >= 'a' && d <= 'z')
            d = (char)(d - 32);
        if (d < 'A' || d > 'Z')
            return false;
        item = KEY_SWAP | (uint32_t)d;
        return true;
    }
    if ((len == 3 || len == 4) && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        int v = 0;
        for (size_t i = 2; i < len; i++) {
            int d = hexdigit(name[i]);
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        item = (uint32_t)v;
        return true;
    }
    item = keybyname(name, len);
    return item != 0;
}

} // namespace

uint32_t keybyname(const char *name, size_t len) {
    int m = modifier(name, len);
    for (const KeyRow &k : keytable) {
        if (!sameword(name, len, k.name))
            continue;
        const uint32_t variants[] = {k.plain, k.shift, k.ctrl, k.alt};
        return variants[m];
    }
    return 0;
}

bool parsekeyscript(const std::string &script, std::vector<uint32_t> &out, std::string &error) {
    std::vector<uint32_t> items;
    int line = 1;
    size_t linestart = 0;
    for (size_t i = 0; i < script.size(); i++) {
        char c = script[i];
        if (c == '\n') {
            line++;
            linestart = i + 1;
            continue;
        }
        if (c == '\r')
            continue;
        if (c != '{') {
            items.push_back((uint8_t)c);
            continue;
        }
        std::string where =
            "line " + std::to_string(line) + ", column " + std::to_string(i - linestart + 1) + ": ";
        size_t close = script.find_first_of("}\n", i + 1);
        if (close == std::string::npos || script[close] != '}') {
            error = where + "{ without a closing }";
            return false;
        }
        const char *name = script.data() + i + 1;
        size_t len = close - i - 1;
        uint32_t item;
        if (!nameditem(name, len, item)) {
            error = where + "unknown key name {" + std::string(name, len) + "}";
            return false;
        }
        items.push_back(item);
        i = close;
    }
    out.insert(out.end(), items.begin(), items.end());
    return true;
}

} // namespace hostpc
