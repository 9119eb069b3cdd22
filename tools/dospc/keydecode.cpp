// The key decoder: a parser for what xterm and tmux send, with the keys and
// their PC codes from the shared key table (platform/common/keytable.h):
//   ESC [ n ; m ~     Home Ins Del End PgUp PgDn F5-F12 (and F1-F4 as 11-14)
//   ESC [ 1 ; m X     arrows, Home (H), End (F), F1-F4 (P-S) with modifiers
//   ESC O X           the same keys without modifiers (application mode)
//   ESC [ Z           Shift-Tab
//   ESC [ [ A-E       F1-F5 of the Linux console
//   ESC c             Alt with the key c
// where m - 1 holds the modifier bits (1 Shift, 2 Alt, 4 Ctrl).
#include "tools/dospc/keydecode.h"

#include <cstdlib>

#include "platform/common/keytable.h"
#include "platform/host/cp437.h"
#include "platform/host/pcstate.h"

namespace dospc {

using hostpc::KEY_EXT;

namespace {

constexpr uint32_t X(uint32_t scan) {
    return KEY_EXT | scan;
}

using keytable::KEYS;
using keytable::NKEYS;

keytable::Column column(unsigned mods) {
    return mods & M_ALT     ? keytable::ALT
           : mods & M_CTRL  ? keytable::CTRL
           : mods & M_SHIFT ? keytable::SHIFT
                            : keytable::PLAIN;
}

// The table's row for ESC [ n ~, for the final letter of ESC [ 1 ; m X and
// ESC O X, and for ESC [ [ X of the Linux console; -1 for none.
int tildekey(int n) {
    for (int k = 0; k < NKEYS; k++)
        if (n > 0 && (KEYS[k].tilde[0] == n || KEYS[k].tilde[1] == n))
            return k;
    return -1;
}
int letterkey(char c) {
    for (int k = 0; k < NKEYS; k++)
        if (KEYS[k].final == c)
            return k;
    return -1;
}
int consolekey(char c) {
    for (int k = 0; k < NKEYS; k++)
        if (KEYS[k].console == c)
            return k;
    return -1;
}
uint32_t rowcode(int k, unsigned mods) {
    return KEYS[k].code[column(mods)];
}

// The PC's code for Alt with a character key, 0 for none.
uint32_t altchar(unsigned char c) {
    static const char ROWS[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t FIRST[] = {0x10, 0x1E, 0x2C};
    if (c >= 'A' && c <= 'Z')
        c = (unsigned char)(c + 32);
    for (int r = 0; r < 3; r++)
        for (int i = 0; ROWS[r][i]; i++)
            if (ROWS[r][i] == c)
                return X(FIRST[r] + i);
    if (c >= '1' && c <= '9')
        return X(0x78 + (c - '1'));
    switch (c) {
    case '0':
        return X(0x81);
    case '-':
        return X(0x82);
    case '=':
        return X(0x83);
    case '[':
        return X(0x1A);
    case ']':
        return X(0x1B);
    case ';':
        return X(0x27);
    case '\'':
        return X(0x28);
    case '`':
        return X(0x29);
    case '\\':
        return X(0x2B);
    case ',':
        return X(0x33);
    case '.':
        return X(0x34);
    case '/':
        return X(0x35);
    case '\r':
        return pckey("Enter", M_ALT);
    case '\t':
        return pckey("Tab", M_ALT);
    case 0x7F:
    case 0x08:
        return pckey("Backspace", M_ALT);
    default:
        return 0;
    }
}

// A plain byte from the terminal: Backspace comes as DEL (7Fh) or BS, and
// Ctrl-@ (a zero byte) is the PC's extended key 0, 3.
uint32_t plainbyte(unsigned char c) {
    if (c == 0)
        return X(0x03);
    return c == 0x7F ? 0x08 : c;
}

// Modifier bits of an xterm modifier parameter m (1 = none).
unsigned modbits(int m) {
    if (m < 2)
        return 0;
    unsigned b = (unsigned)(m - 1);
    return (b & 1 ? M_SHIFT : 0) | (b & 2 ? M_ALT : 0) | (b & 4 ? M_CTRL : 0);
}

KeyEvent keyevent(uint32_t code) {
    return {KeyEvent::KEY, code, ""};
}

// Length of a UTF-8 sequence from its first byte, 0 if it cannot start one.
size_t utf8len(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

// What a stage of the decoder makes of the front of the pending bytes p: the
// event for its first len bytes, or len 0 when they are the start of a
// sequence that may still grow.
struct Step {
    size_t len;
    KeyEvent event;
};
const Step WAIT = {0, {KeyEvent::KEY, 0, ""}};

Step keystep(size_t len, uint32_t code) {
    return {len, keyevent(code)};
}
Step unknown(const std::string &p, size_t len) {
    return {len, {KeyEvent::UNKNOWN, 0, p.substr(0, len)}};
}
// An incomplete sequence: more bytes may come, unless its time is up.
Step incomplete(const std::string &p, bool timedout) {
    return timedout ? unknown(p, p.size()) : WAIT;
}

// A character of two to four UTF-8 bytes, as its code page 437 code.
Step utf8(const std::string &p, bool timedout) {
    unsigned char c = (unsigned char)p[0];
    size_t len = utf8len(c);
    if (len == 0)
        return unknown(p, 1);
    if (p.size() < len)
        return incomplete(p, timedout);
    uint32_t ch = c & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; i++) {
        unsigned char cc = (unsigned char)p[i];
        if ((cc & 0xC0) != 0x80)
            return unknown(p, i);
        ch = ch << 6 | (cc & 0x3F);
    }
    int code = hostpc::cp437code(ch);
    if (code < 0)
        return {len, {KeyEvent::UNMAPPED, 0, p.substr(0, len)}};
    return keystep(len, (uint32_t)code);
}

// ESC [ [ X: F1-F5 of the Linux console.
Step consolesequence(const std::string &p, bool timedout) {
    if (p.size() < 4)
        return incomplete(p, timedout);
    int key = consolekey(p[3]);
    return key >= 0 ? keystep(4, rowcode(key, 0)) : unknown(p, 4);
}

// A whole ESC [ or ESC O sequence (intro '[' or 'O'), its final byte at fin.
Step finalbyte(const std::string &p, char intro, size_t fin) {
    char f = p[fin];
    size_t len = fin + 1;
    if ((unsigned char)f < 0x40 || (unsigned char)f > 0x7E)
        return unknown(p, len);
    int num = 1, mod = 1;
    std::string params = p.substr(2, fin - 2);
    if (!params.empty()) {
        size_t semi = params.find(';');
        num = semi == 0 ? 1 : std::atoi(params.c_str());
        if (semi != std::string::npos)
            mod = std::atoi(params.c_str() + semi + 1);
        else if (intro == 'O') // ESC O 5 P: old xterm modifiers
            mod = num;
    }
    unsigned mods = modbits(mod);
    if (intro == '[' && f == 'Z')
        return keystep(len, pckey("Tab", mods | M_SHIFT));
    int key = intro == '[' && f == '~' ? tildekey(num) : letterkey(f);
    if (intro == 'O' && key < 0 && params.empty()) {
        // The keypad in application mode.
        if (f == 'M')
            return keystep(len, 0x0D);
        if (f >= 'j' && f <= 'y')
            return keystep(len, (uint32_t)("*+,-./0123456789"[f - 'j']));
    }
    uint32_t code = key < 0 ? 0 : rowcode(key, mods);
    return code ? keystep(len, code) : unknown(p, len);
}

// ESC [ (CSI) or ESC O (SS3): parameters (digits and ;) up to a final byte.
Step sequence(const std::string &p, bool timedout) {
    char intro = p[1];
    if (intro == '[' && p.size() > 2 && p[2] == '[')
        return consolesequence(p, timedout);
    size_t i = 2;
    while (i < p.size() && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';'))
        i++;
    if (i < p.size())
        return finalbyte(p, intro, i);
    if (timedout && p.size() == 2) // ESC [ or ESC O typed as Alt-[ or Alt-O
        return keystep(2, altchar((unsigned char)intro));
    return incomplete(p, timedout);
}

// ESC: alone, Alt with a key, or a sequence.
Step escape(const std::string &p, bool timedout) {
    if (p.size() == 1)
        return timedout ? keystep(1, 0x1B) : WAIT;
    unsigned char c2 = (unsigned char)p[1];
    if (c2 == 0x1B)
        return keystep(1, 0x1B);
    if (c2 == '[' || c2 == 'O')
        return sequence(p, timedout);
    uint32_t alt = altchar(c2);
    if (alt)
        return keystep(2, alt);
    // ESC and a key without an Alt code: the Esc key, then that key.
    return keystep(1, 0x1B);
}

} // namespace

uint32_t pckey(const char *name, unsigned mods) {
    return keytable::codeof(name, column(mods));
}

void KeyDecoder::feed(const char *data, size_t n, int64_t now, std::vector<KeyEvent> &out) {
    pending_.append(data, n);
    last_ = now;
    while (!pending_.empty() && decode(false, out)) {
    }
}

void KeyDecoder::tick(int64_t now, std::vector<KeyEvent> &out) {
    if (pending_.empty() || now - last_ < ESCWAIT_MS)
        return;
    while (!pending_.empty() && decode(true, out)) {
    }
}

int KeyDecoder::wait(int64_t now) const {
    if (pending_.empty())
        return -1;
    int64_t left = last_ + ESCWAIT_MS - now;
    return left < 0 ? 0 : (int)left;
}

// Decodes one key from the front of pending_ and removes its bytes. Returns
// false when the front is an incomplete sequence that may still grow (only
// when not timed out).
bool KeyDecoder::decode(bool timedout, std::vector<KeyEvent> &out) {
    unsigned char c = (unsigned char)pending_[0];
    Step s = c >= 0x80   ? utf8(pending_, timedout)
             : c == 0x1B ? escape(pending_, timedout)
                         : keystep(1, plainbyte(c));
    if (s.len == 0)
        return false;
    out.push_back(s.event);
    pending_.erase(0, s.len);
    return true;
}

} // namespace dospc
