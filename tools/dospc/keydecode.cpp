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
#include "platform/host/pcstate.h"
#include "tools/dospc/cp437.h"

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
    const std::string &p = pending_;
    unsigned char c = (unsigned char)p[0];
    auto take = [&](size_t n, KeyEvent e) {
        out.push_back(e);
        pending_.erase(0, n);
        return true;
    };
    auto unknown = [&](size_t n) { return take(n, {KeyEvent::UNKNOWN, 0, p.substr(0, n)}); };

    if (c >= 0x80) {
        size_t len = utf8len(c);
        if (len == 0)
            return unknown(1);
        if (p.size() < len)
            return timedout ? unknown(p.size()) : false;
        uint32_t ch = c & (0xFF >> (len + 1));
        for (size_t i = 1; i < len; i++) {
            unsigned char cc = (unsigned char)p[i];
            if ((cc & 0xC0) != 0x80)
                return unknown(i);
            ch = ch << 6 | (cc & 0x3F);
        }
        int code = cp437code(ch);
        if (code < 0)
            return take(len, {KeyEvent::UNMAPPED, 0, p.substr(0, len)});
        return take(len, keyevent((uint32_t)code));
    }
    if (c != 0x1B)
        return take(1, keyevent(plainbyte(c)));

    // ESC: alone, Alt with a key, or a sequence.
    if (p.size() == 1)
        return timedout ? take(1, keyevent(0x1B)) : false;
    unsigned char c2 = (unsigned char)p[1];
    if (c2 == 0x1B)
        return take(1, keyevent(0x1B));
    if (c2 == '[' || c2 == 'O') {
        // Parameters (digits and ;) up to the final byte.
        size_t i = 2;
        if (c2 == '[' && p.size() > 2 && p[2] == '[') { // Linux console F1-F5
            if (p.size() < 4)
                return timedout ? unknown(p.size()) : false;
            int key = consolekey(p[3]);
            if (key >= 0)
                return take(4, keyevent(rowcode(key, 0)));
            return unknown(4);
        }
        while (i < p.size() && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';'))
            i++;
        if (i == p.size()) {
            if (!timedout)
                return false;
            if (p.size() == 2) // ESC [ or ESC O typed as Alt-[ or Alt-O
                return take(2, keyevent(altchar(c2)));
            return unknown(p.size());
        }
        char fin = p[i];
        size_t len = i + 1;
        if ((unsigned char)fin < 0x40 || (unsigned char)fin > 0x7E)
            return unknown(len);
        int num = 1, mod = 1;
        std::string params = p.substr(2, i - 2);
        if (!params.empty()) {
            size_t semi = params.find(';');
            num = semi == 0 ? 1 : std::atoi(params.c_str());
            if (semi != std::string::npos)
                mod = std::atoi(params.c_str() + semi + 1);
            else if (c2 == 'O') // ESC O 5 P: old xterm modifiers
                mod = num;
        }
        unsigned mods = modbits(mod);
        int key = -1;
        if (c2 == '[' && fin == '~')
            key = tildekey(num);
        else if (c2 == '[' && fin == 'Z')
            return take(len, keyevent(pckey("Tab", mods | M_SHIFT)));
        else
            key = letterkey(fin);
        if (c2 == 'O' && key < 0 && params.empty()) {
            // The keypad in application mode.
            if (fin == 'M')
                return take(len, keyevent(0x0D));
            if (fin >= 'j' && fin <= 'y')
                return take(len, keyevent((uint32_t)("*+,-./0123456789"[fin - 'j'])));
        }
        if (key < 0)
            return unknown(len);
        uint32_t code = rowcode(key, mods);
        if (code == 0)
            return unknown(len);
        return take(len, keyevent(code));
    }
    uint32_t alt = altchar(c2);
    if (alt)
        return take(2, keyevent(alt));
    // ESC and a key without an Alt code: the Esc key, then that key.
    return take(1, keyevent(0x1B));
}

} // namespace dospc
