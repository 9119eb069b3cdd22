// Terminal input to PC key codes: the bytes an xterm or tmux sends for a key
// (plain characters, UTF-8, escape sequences with their modifiers) become the
// codes a PC keyboard gives for that key: a character code, or an extended
// key (KEY_EXT | scan code, read by a DOS program as 0 and the scan code).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dospc {

struct KeyEvent {
    enum Kind : uint8_t {
        KEY,      // code: a plain code 0-255 or KEY_EXT | scan code
        UNKNOWN,  // bytes: a sequence that names no PC key
        UNMAPPED, // bytes: a typed character that code page 437 lacks
    } kind;
    uint32_t code;
    std::string bytes;
    bool operator==(const KeyEvent &o) const {
        return kind == o.kind && code == o.code && bytes == o.bytes;
    }
};

// A lone Esc is told from the start of a sequence by this pause: a terminal
// sends a whole sequence at once, a person cannot type Esc and [ this fast.
constexpr int ESCWAIT_MS = 40;

class KeyDecoder {
  public:
    // Takes bytes read from the terminal at time now (ms) and appends the
    // keys they complete. An incomplete sequence waits for more bytes.
    void feed(const char *data, size_t n, int64_t now, std::vector<KeyEvent> &out);
    // Ends a sequence that has waited ESCWAIT_MS: a lone ESC is the Esc key,
    // ESC and one character is Alt with that key, anything else is unknown.
    void tick(int64_t now, std::vector<KeyEvent> &out);
    // Milliseconds until tick() has something to decide, or -1.
    int wait(int64_t now) const;

  private:
    bool decode(bool timedout, std::vector<KeyEvent> &out);
    std::string pending_;
    int64_t last_ = 0;
};

// The code of a key of the shared key table (platform/common/keytable.h)
// by its name, with modifiers (M_SHIFT, M_CTRL, M_ALT; Alt before Ctrl
// before Shift, as the BIOS has it); 0 when the PC has no code for it.
enum Mods : uint8_t { M_SHIFT = 1, M_ALT = 2, M_CTRL = 4 };
uint32_t pckey(const char *name, unsigned mods);

} // namespace dospc
