// The one table of the PC's named keys: the name a key script gives a key,
// the codes the PC's keyboard BIOS gives for it alone and with Shift, Ctrl
// and Alt, and what a terminal (xterm, tmux, the Linux console) sends for it.
// The terminal decoder of dospc, the host key-script parser and KEYRUN on DOS
// all read their keys here, so a name one of them takes the others take too.
// Header only and freestanding, for the DOS build as much as the host's.
#pragma once
#include <cstddef>
#include <cstdint>

namespace keytable {

// A code as the table holds it: a plain character code 0-255, or EXT | scan
// code for an extended key (read by a DOS program as 0, then the scan code).
// 0 means the PC has no code for that variant.
enum : uint16_t { EXT = 0x100 };
enum Column : uint8_t { PLAIN, SHIFT, CTRL, ALT, NCOLUMNS };

struct Key {
    const char *name;        // as in a key script ({Enter}, {Shift-F1}), any case
    uint16_t code[NCOLUMNS]; // alone, with Shift, Ctrl, Alt
    char final;              // ESC [ 1 ; m <final> and ESC O <final>; 0: none
    uint8_t tilde[2];        // ESC [ n ; m ~ for these n; 0: none
    char console;            // ESC [ [ <console> of the Linux console; 0: none
    uint8_t byte;            // the byte a terminal sends for the key alone; 0: none
};

constexpr uint16_t X(uint16_t scan) {
    return (uint16_t)(EXT | scan);
}

// Alt wins over Ctrl, and Ctrl over Shift, as in the BIOS.
constexpr Key KEYS[] = {
    {"Enter", {0x0D, 0x0D, 0x0A, X(0x1C)}, 0, {0, 0}, 0, '\r'},
    {"Esc", {0x1B, 0x1B, 0x1B, X(0x01)}, 0, {0, 0}, 0, 0x1B},
    {"Tab", {0x09, X(0x0F), X(0x94), X(0xA5)}, 0, {0, 0}, 0, '\t'},
    {"Backspace", {0x08, 0x08, 0x7F, X(0x0E)}, 0, {0, 0}, 0, 0x7F},
    {"Space", {0x20, 0x20, 0x20, 0x20}, 0, {0, 0}, 0, ' '},
    {"Up", {X(0x48), X(0x48), X(0x8D), X(0x98)}, 'A', {0, 0}, 0, 0},
    {"Down", {X(0x50), X(0x50), X(0x91), X(0xA0)}, 'B', {0, 0}, 0, 0},
    {"Right", {X(0x4D), X(0x4D), X(0x74), X(0x9D)}, 'C', {0, 0}, 0, 0},
    {"Left", {X(0x4B), X(0x4B), X(0x73), X(0x9B)}, 'D', {0, 0}, 0, 0},
    {"Home", {X(0x47), X(0x47), X(0x77), X(0x97)}, 'H', {1, 7}, 0, 0},
    {"End", {X(0x4F), X(0x4F), X(0x75), X(0x9F)}, 'F', {4, 8}, 0, 0},
    {"PgUp", {X(0x49), X(0x49), X(0x84), X(0x99)}, 0, {5, 0}, 0, 0},
    {"PgDn", {X(0x51), X(0x51), X(0x76), X(0xA1)}, 0, {6, 0}, 0, 0},
    {"Ins", {X(0x52), X(0x52), X(0x92), X(0xA2)}, 0, {2, 0}, 0, 0},
    {"Del", {X(0x53), X(0x53), X(0x93), X(0xA3)}, 0, {3, 0}, 0, 0},
    {"F1", {X(0x3B), X(0x54), X(0x5E), X(0x68)}, 'P', {11, 0}, 'A', 0},
    {"F2", {X(0x3C), X(0x55), X(0x5F), X(0x69)}, 'Q', {12, 0}, 'B', 0},
    {"F3", {X(0x3D), X(0x56), X(0x60), X(0x6A)}, 'R', {13, 0}, 'C', 0},
    {"F4", {X(0x3E), X(0x57), X(0x61), X(0x6B)}, 'S', {14, 0}, 'D', 0},
    {"F5", {X(0x3F), X(0x58), X(0x62), X(0x6C)}, 0, {15, 0}, 'E', 0},
    {"F6", {X(0x40), X(0x59), X(0x63), X(0x6D)}, 0, {17, 0}, 0, 0},
    {"F7", {X(0x41), X(0x5A), X(0x64), X(0x6E)}, 0, {18, 0}, 0, 0},
    {"F8", {X(0x42), X(0x5B), X(0x65), X(0x6F)}, 0, {19, 0}, 0, 0},
    {"F9", {X(0x43), X(0x5C), X(0x66), X(0x70)}, 0, {20, 0}, 0, 0},
    {"F10", {X(0x44), X(0x5D), X(0x67), X(0x71)}, 0, {21, 0}, 0, 0},
    {"F11", {X(0x85), X(0x87), X(0x89), X(0x8B)}, 0, {23, 0}, 0, 0},
    {"F12", {X(0x86), X(0x88), X(0x8A), X(0x8C)}, 0, {24, 0}, 0, 0},
};
constexpr int NKEYS = (int)(sizeof KEYS / sizeof KEYS[0]);

// The prefixes of the Shift, Ctrl and Alt columns in a key name.
constexpr const char *PREFIX[NCOLUMNS] = {"", "Shift-", "Ctrl-", "Alt-"};

inline char upper(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

// Whether s[0..len) is word, without regard to case.
inline bool sameword(const char *s, size_t len, const char *word) {
    size_t i = 0;
    for (; i < len && word[i]; i++)
        if (upper(s[i]) != upper(word[i]))
            return false;
    return i == len && !word[i];
}

// The row of a key name without modifiers ("F4", "enter"), or null.
inline const Key *find(const char *s, size_t len) {
    for (const Key &k : KEYS)
        if (sameword(s, len, k.name))
            return &k;
    return nullptr;
}

// The code of a full key name without its braces ("Enter", "ctrl-left",
// "Shift-F1"); 0 when there is no such key or the PC has no code for it.
inline uint16_t codeof(const char *s, size_t len) {
    for (int c = NCOLUMNS - 1; c >= PLAIN; c--) {
        size_t n = 0;
        while (PREFIX[c][n])
            n++;
        if (len <= n || !sameword(s, n, PREFIX[c]))
            continue;
        const Key *k = find(s + n, len - n);
        return k ? k->code[c] : 0;
    }
    return 0;
}

// The code of the key named name with the column's modifier.
inline uint16_t codeof(const char *name, Column c) {
    size_t len = 0;
    while (name[len])
        len++;
    const Key *k = find(name, len);
    return k ? k->code[c] : 0;
}

// What a {...} name of a key script stands for.
enum Kind : uint8_t {
    NONAME,  // nothing: an unknown name
    KEY,     // a key of the table, or {0xNN}: one raw code
    ALTHELD, // {AltHeld}: the next poll of Alt finds it held
    SWAP,    // {Swap X}: the next diskette into drive X (value: the letter)
};

inline int hexdigit(char c) {
    c = upper(c);
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Reads the name s[0..len) of a {...} without its braces into its kind and
// value (the code of a key, the letter of a swap).
inline Kind parsename(const char *s, size_t len, uint16_t *value) {
    if (sameword(s, len, "AltHeld"))
        return ALTHELD;
    if (len == 6 && sameword(s, 5, "Swap ") && upper(s[5]) >= 'A' && upper(s[5]) <= 'Z') {
        *value = (uint16_t)upper(s[5]);
        return SWAP;
    }
    if ((len == 3 || len == 4) && s[0] == '0' && upper(s[1]) == 'X') {
        int v = 0;
        for (size_t i = 2; i < len; i++) {
            int d = hexdigit(s[i]);
            if (d < 0)
                return NONAME;
            v = v * 16 + d;
        }
        *value = (uint16_t)v;
        return KEY;
    }
    *value = codeof(s, len);
    return *value ? KEY : NONAME;
}

} // namespace keytable
