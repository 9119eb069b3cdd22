// The key decoder: a table of the PC's codes for each key and its Shift,
// Ctrl and Alt variants, and a parser for what xterm and tmux send:
//   ESC [ n ; m ~     Home Ins Del End PgUp PgDn F5-F12 (and F1-F4 as 11-14)
//   ESC [ 1 ; m X     arrows, Home (H), End (F), F1-F4 (P-S) with modifiers
//   ESC O X           the same keys without modifiers (application mode)
//   ESC [ Z           Shift-Tab
//   ESC [ [ A-E       F1-F5 of the Linux console
//   ESC c             Alt with the key c
// where m - 1 holds the modifier bits (1 Shift, 2 Alt, 4 Ctrl).
#include "tools/dospc/keydecode.h"

#include <cstdlib>

#include "platform/host/pcstate.h"
#include "tools/dospc/cp437.h"

namespace dospc {

using hostpc::KEY_EXT;

namespace {

constexpr uint32_t X(uint32_t scan) {
    return KEY_EXT | scan;
}

// One row a key: its code alone, with Shift, with Ctrl, with Alt.
struct KeyRow {
    uint32_t plain, shift, ctrl, alt;
};
const KeyRow KEYS[K_NKEYS] = {
    /* K_UP        */ {X(0x48), X(0x48), X(0x8D), X(0x98)},
    /* K_DOWN      */ {X(0x50), X(0x50), X(0x91), X(0xA0)},
    /* K_RIGHT     */ {X(0x4D), X(0x4D), X(0x74), X(0x9D)},
    /* K_LEFT      */ {X(0x4B), X(0x4B), X(0x73), X(0x9B)},
    /* K_HOME      */ {X(0x47), X(0x47), X(0x77), X(0x97)},
    /* K_END       */ {X(0x4F), X(0x4F), X(0x75), X(0x9F)},
    /* K_PGUP      */ {X(0x49), X(0x49), X(0x84), X(0x99)},
    /* K_PGDN      */ {X(0x51), X(0x51), X(0x76), X(0xA1)},
    /* K_INS       */ {X(0x52), X(0x52), X(0x92), X(0xA2)},
    /* K_DEL       */ {X(0x53), X(0x53), X(0x93), X(0xA3)},
    /* K_F1        */ {X(0x3B), X(0x54), X(0x5E), X(0x68)},
    /* K_F2        */ {X(0x3C), X(0x55), X(0x5F), X(0x69)},
    /* K_F3        */ {X(0x3D), X(0x56), X(0x60), X(0x6A)},
    /* K_F4        */ {X(0x3E), X(0x57), X(0x61), X(0x6B)},
    /* K_F5        */ {X(0x3F), X(0x58), X(0x62), X(0x6C)},
    /* K_F6        */ {X(0x40), X(0x59), X(0x63), X(0x6D)},
    /* K_F7        */ {X(0x41), X(0x5A), X(0x64), X(0x6E)},
    /* K_F8        */ {X(0x42), X(0x5B), X(0x65), X(0x6F)},
    /* K_F9        */ {X(0x43), X(0x5C), X(0x66), X(0x70)},
    /* K_F10       */ {X(0x44), X(0x5D), X(0x67), X(0x71)},
    /* K_F11       */ {X(0x85), X(0x87), X(0x89), X(0x8B)},
    /* K_F12       */ {X(0x86), X(0x88), X(0x8A), X(0x8C)},
    /* K_TAB       */ {0x09, X(0x0F), X(0x94), X(0xA5)},
    /* K_ENTER     */ {0x0D, 0x0D, 0x0A, X(0x1C)},
    /* K_ESC       */ {0x1B, 0x1B, 0x1B, X(0x01)},
    /* K_BACKSPACE */ {0x08, 0x08, 0x7F, X(0x0E)},
};

// ESC [ n ~ : the key for n.
int tildekey(int n) {
    switch (n) {
    case 1:
    case 7:
        return K_HOME;
    case 2:
        return K_INS;
    case 3:
        return K_DEL;
    case 4:
    case 8:
        return K_END;
    case 5:
        return K_PGUP;
    case 6:
        return K_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return K_F1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return K_F6 + (n - 17);
    case 23:
        return K_F11;
    case 24:
        return K_F12;
    default:
        return -1;
    }
}

// ESC [ 1 ; m X and ESC O X : the key for the final letter X.
int letterkey(char c) {
    switch (c) {
    case 'A':
        return K_UP;
    case 'B':
        return K_DOWN;
    case 'C':
        return K_RIGHT;
    case 'D':
        return K_LEFT;
    case 'H':
        return K_HOME;
    case 'F':
        return K_END;
    case 'P':
        return K_F1;
    case 'Q':
        return K_F2;
    case 'R':
        return K_F3;
    case 'S':
        return K_F4;
    default:
        return -1;
    }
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
        return pckey(K_ENTER, M_ALT);
    case '\t':
        return pckey(K_TAB, M_ALT);
    case 0x7F:
    case 0x08:
        return pckey(K_BACKSPACE, M_ALT);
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

uint32_t pckey(Key k, unsigned mods) {
    const KeyRow &r = KEYS[k];
    if (mods & M_ALT)
        return r.alt;
    if (mods & M_CTRL)
        return r.ctrl;
    if (mods & M_SHIFT)
        return r.shift;
    return r.plain;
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
            char f = p[3];
            if (f >= 'A' && f <= 'E')
                return take(4, keyevent(pckey((Key)(K_F1 + (f - 'A')), 0)));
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
            return take(len, keyevent(pckey(K_TAB, mods | M_SHIFT)));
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
        uint32_t code = pckey((Key)key, mods);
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
