// dospc's terminal side: the one key table, what xterm and tmux send for
// each key against the PC's codes, the lone Esc, unknown sequences, typed
// characters outside ASCII, the renderer's repaint and its changed-cells-only
// updates, the view of a 24-line terminal, and the screen pictures.
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/common/keytable.h"
#include "platform/host/cp437.h"
#include "platform/host/keyscript.h"
#include "platform/host/pcstate.h"
#include "platform/host/testpc.h"
#include "platform/keyboard.h"
#include "tests/support/pc.h"
#include "tests/support/tempdir.h"
#include "tools/dospc/keydecode.h"
#include "tools/dospc/png.h"
#include "tools/dospc/render.h"
#include "tools/dospc/session.h"

using namespace dospc;
using hostpc::KEY_EXT;

namespace {

constexpr uint32_t X(uint32_t s) {
    return KEY_EXT | s;
}

std::string shown(const std::string &bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        char b[8];
        std::snprintf(b, sizeof b, c < 32 || c > 126 ? "\\x%02x" : "%c", c);
        s += b;
    }
    return s;
}

// Decodes bytes that arrive at once, then lets the Esc pause pass.
std::vector<KeyEvent> decode(const std::string &bytes) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed(bytes.data(), bytes.size(), 1000, out);
    d.tick(1000 + ESCWAIT_MS, out);
    return out;
}

std::vector<uint32_t> codes(const std::vector<KeyEvent> &ev) {
    std::vector<uint32_t> c;
    for (const KeyEvent &e : ev)
        c.push_back(e.kind == KeyEvent::KEY ? e.code : 0xFFFFFFFF);
    return c;
}

struct KeyCase {
    const char *bytes;
    std::vector<uint32_t> want;
};

// Sequences from xterm (TERM=xterm) and from tmux 3 (as send-keys delivers
// them into a pane); both send the xterm forms for modified keys.
const KeyCase KEYCASES[] = {
    {"a", {'a'}},
    {"Z", {'Z'}},
    {"7", {'7'}},
    {"\r", {0x0D}},
    {"\n", {0x0A}},
    {"\x7f", {0x08}},
    {"\x08", {0x08}},
    {"\t", {0x09}},
    {"\x1b[Z", {X(0x0F)}},
    {"\x01", {0x01}},
    {"\x1b", {0x1B}},
    // arrows, normal and application cursor mode, with modifiers
    {"\x1b[A", {X(0x48)}},
    {"\x1bOA", {X(0x48)}},
    {"\x1b[B", {X(0x50)}},
    {"\x1b[C", {X(0x4D)}},
    {"\x1b[D", {X(0x4B)}},
    {"\x1b[1;2A", {X(0x48)}},
    {"\x1b[1;5A", {X(0x8D)}},
    {"\x1b[1;3A", {X(0x98)}},
    {"\x1b[1;5D", {X(0x73)}},
    {"\x1b[1;5C", {X(0x74)}},
    // Home and End: xterm H/F, tmux and the Linux console 1~/4~, rxvt 7~/8~
    {"\x1b[H", {X(0x47)}},
    {"\x1bOH", {X(0x47)}},
    {"\x1b[1~", {X(0x47)}},
    {"\x1b[7~", {X(0x47)}},
    {"\x1b[F", {X(0x4F)}},
    {"\x1b[4~", {X(0x4F)}},
    {"\x1b[8~", {X(0x4F)}},
    {"\x1b[1;5H", {X(0x77)}},
    {"\x1b[1;5F", {X(0x75)}},
    {"\x1b[5~", {X(0x49)}},
    {"\x1b[6~", {X(0x51)}},
    {"\x1b[5;5~", {X(0x84)}},
    {"\x1b[6;5~", {X(0x76)}},
    {"\x1b[2~", {X(0x52)}},
    {"\x1b[3~", {X(0x53)}},
    {"\x1b[3;5~", {X(0x93)}},
    {"\x1b[3;3~", {X(0xA3)}},
    // function keys and their Shift, Ctrl and Alt forms
    {"\x1bOP", {X(0x3B)}},
    {"\x1bOQ", {X(0x3C)}},
    {"\x1bOR", {X(0x3D)}},
    {"\x1bOS", {X(0x3E)}},
    {"\x1b[11~", {X(0x3B)}},
    {"\x1b[[A", {X(0x3B)}},
    {"\x1b[[E", {X(0x3F)}},
    {"\x1b[15~", {X(0x3F)}},
    {"\x1b[17~", {X(0x40)}},
    {"\x1b[21~", {X(0x44)}},
    {"\x1b[23~", {X(0x85)}},
    {"\x1b[24~", {X(0x86)}},
    {"\x1b[1;2P", {X(0x54)}},
    {"\x1bO2P", {X(0x54)}},
    {"\x1b[15;2~", {X(0x58)}},
    {"\x1b[24;2~", {X(0x88)}},
    {"\x1b[1;5P", {X(0x5E)}},
    {"\x1b[1;5S", {X(0x61)}},
    {"\x1b[21;5~", {X(0x67)}},
    {"\x1b[24;5~", {X(0x8A)}},
    {"\x1b[1;3P", {X(0x68)}},
    {"\x1b[21;3~", {X(0x71)}},
    {"\x1b[23;3~", {X(0x8B)}},
    {"\x1b[1;7P", {X(0x68)}}, // Ctrl-Alt: Alt wins, as in the BIOS
    // Alt with a character key
    {"\x1b"
     "a",
     {X(0x1E)}},
    {"\x1bX", {X(0x2D)}},
    {"\x1bq", {X(0x10)}},
    {"\x1bm", {X(0x32)}},
    {"\x1b"
     "1",
     {X(0x78)}},
    {"\x1b"
     "0",
     {X(0x81)}},
    {"\x1b\r", {X(0x1C)}},
    {"\x1b\x7f", {X(0x0E)}},
    // several keys in one read, and a double Esc
    {"ab\x1b[Acd", {'a', 'b', X(0x48), 'c', 'd'}},
    {"\x1b\x1b", {0x1B, 0x1B}},
    {"\x1bOPx", {X(0x3B), 'x'}},
    // keypad in application mode
    {"\x1bOM", {0x0D}},
    {"\x1bOk", {'+'}},
    // typed characters outside ASCII, as their code page 437 codes
    {"\xc3\xa9", {0x82}},
    {"\xc3\x9c", {0x9A}},
    {"\xc2\xa3", {0x9C}},
    {"\xc3\x9f", {0xE1}},
};

TEST(KeyDecoder, TerminalSequencesGiveThePcCodes) {
    for (const KeyCase &c : KEYCASES)
        EXPECT_EQ(codes(decode(c.bytes)), c.want) << "input " << shown(c.bytes);
}

TEST(KeyDecoder, ZeroByteIsCtrlAtNotAHalfKey) {
    EXPECT_EQ(codes(decode(std::string("a\0b", 3))), (std::vector<uint32_t>{'a', X(0x03), 'b'}));
}

TEST(KeyDecoder, LoneEscWaitsOnlyForThePause) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed("\x1b", 1, 1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.wait(1000), ESCWAIT_MS);
    EXPECT_LT(ESCWAIT_MS, 100);
    d.tick(1000 + ESCWAIT_MS - 1, out);
    EXPECT_TRUE(out.empty());
    d.tick(1000 + ESCWAIT_MS, out);
    ASSERT_EQ(codes(out), std::vector<uint32_t>{0x1B});
    EXPECT_EQ(d.wait(2000), -1);
}

TEST(KeyDecoder, SequenceSplitOverReadsIsOneKey) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed("\x1b[", 2, 1000, out);
    d.feed("15;", 3, 1001, out);
    EXPECT_TRUE(out.empty());
    d.feed("2~", 2, 1002, out);
    EXPECT_EQ(codes(out), std::vector<uint32_t>{X(0x58)});
    d.feed("\xc3", 1, 1003, out);
    d.feed("\xa9", 1, 1004, out);
    EXPECT_EQ(codes(out), (std::vector<uint32_t>{X(0x58), 0x82}));
}

TEST(KeyDecoder, UnknownSequencesAndCharactersAreReportedNotDropped) {
    struct {
        const char *bytes;
        KeyEvent::Kind kind;
        const char *reported;
        std::vector<uint32_t> after;
    } cases[] = {
        {"\x1b[200~x", KeyEvent::UNKNOWN, "\x1b[200~", {'x'}},
        {"\x1b[1;5Xy", KeyEvent::UNKNOWN, "\x1b[1;5X", {'y'}},
        {"\x1b[E", KeyEvent::UNKNOWN, "\x1b[E", {}},
        {"\xe2\x82\xacz", KeyEvent::UNMAPPED, "\xe2\x82\xac", {'z'}}, // the euro sign
        {"\xff"
         "a",
         KeyEvent::UNKNOWN,
         "\xff",
         {'a'}},
    };
    for (auto &c : cases) {
        std::vector<KeyEvent> ev = decode(c.bytes);
        ASSERT_FALSE(ev.empty()) << shown(c.bytes);
        EXPECT_EQ(ev[0].kind, c.kind) << shown(c.bytes);
        EXPECT_EQ(ev[0].bytes, c.reported) << shown(c.bytes);
        ev.erase(ev.begin());
        EXPECT_EQ(codes(ev), c.after) << shown(c.bytes);
    }
}

// The terminal bytes xterm sends for a row of the key table with a
// modifier column, or "" when it sends none of the table's forms.
std::string xtermbytes(const keytable::Key &k, int column) {
    static const int PARAM[] = {1, 2, 5, 3}; // xterm's m for none, Shift, Ctrl, Alt
    int m = PARAM[column];
    std::string mod = m > 1 ? ";" + std::to_string(m) : "";
    if (k.final)
        return m > 1 ? "\x1b[1" + mod + k.final : std::string("\x1b[") + k.final;
    if (k.tilde[0])
        return "\x1b[" + std::to_string(k.tilde[0]) + mod + "~";
    if (k.byte && column == keytable::PLAIN)
        return std::string(1, (char)k.byte);
    return "";
}

TEST(KeyTable, OneTableForScriptsTerminalAndKeyrun) {
    // Every key of the table with each modifier it has: the key-script name
    // in any case and the terminal's sequence give the same PC code.
    // (KEYRUN reads its names through the same keytable::parsename.)
    for (const keytable::Key &k : keytable::KEYS)
        for (int col = 0; col < keytable::NCOLUMNS; col++) {
            uint32_t want = k.code[col];
            ASSERT_NE(want, 0u) << k.name << " column " << col;
            std::string name = std::string(keytable::PREFIX[col]) + k.name;
            std::string lower, upper;
            for (char c : name) {
                lower += (char)std::tolower((unsigned char)c);
                upper += (char)std::toupper((unsigned char)c);
            }
            for (const std::string &n : {name, lower, upper}) {
                std::vector<uint32_t> items;
                std::string error;
                ASSERT_TRUE(hostpc::parsekeyscript("{" + n + "}", items, error)) << n << error;
                EXPECT_EQ(items, std::vector<uint32_t>{want}) << n;
                uint16_t v = 0;
                EXPECT_EQ(keytable::parsename(n.data(), n.size(), &v), keytable::KEY) << n;
                EXPECT_EQ(v, want) << n;
            }
            std::string bytes = xtermbytes(k, col);
            if (!bytes.empty()) {
                EXPECT_EQ(codes(decode(bytes)), std::vector<uint32_t>{want})
                    << name << ": " << shown(bytes);
            }
            EXPECT_EQ(pckey(k.name, col == 1   ? M_SHIFT
                                    : col == 2 ? M_CTRL
                                    : col == 3 ? M_ALT
                                               : 0),
                      want)
                << name;
        }
    // F1-F10 and their groups follow the BIOS's scan-code runs.
    for (int n = 0; n < 10; n++) {
        std::string f = "F" + std::to_string(n + 1);
        EXPECT_EQ(pckey(f.c_str(), 0), X(0x3B + n));
        EXPECT_EQ(pckey(f.c_str(), M_SHIFT), X(0x54 + n));
        EXPECT_EQ(pckey(f.c_str(), M_CTRL), X(0x5E + n));
        EXPECT_EQ(pckey(f.c_str(), M_ALT), X(0x68 + n));
    }
    // The other names of a key script, and what none of them is.
    struct {
        const char *name;
        keytable::Kind kind;
        uint16_t value;
    } names[] = {
        {"AltHeld", keytable::ALTHELD, 0},      {"altheld", keytable::ALTHELD, 0},
        {"Swap a", keytable::SWAP, 'A'},        {"SWAP B", keytable::SWAP, 'B'},
        {"0x3B", keytable::KEY, 0x3B},          {"0xff", keytable::KEY, 0xFF},
        {"0x7", keytable::KEY, 0x07},           {"0x", keytable::NONAME, 0},
        {"0x100", keytable::NONAME, 0},         {"0xZZ", keytable::NONAME, 0},
        {"F13", keytable::NONAME, 0},           {"Ctrl-", keytable::NONAME, 0},
        {"Shift-Ctrl-F1", keytable::NONAME, 0}, {"Enterx", keytable::NONAME, 0},
        {"Swap 1", keytable::NONAME, 0},        {"", keytable::NONAME, 0},
    };
    for (auto &c : names) {
        uint16_t v = 0;
        EXPECT_EQ(keytable::parsename(c.name, std::strlen(c.name), &v), c.kind) << c.name;
        if (c.kind != keytable::NONAME) {
            EXPECT_EQ(v, c.value) << c.name;
        }
    }
}

TEST(Cp437, ScreenBytesShowAsTheirCharacters) {
    struct {
        uint8_t b;
        const char *utf8;
    } cases[] = {{'A', "A"},       {0x00, " "},      {0x01, "\u263A"}, {0x7F, "\u2302"},
                 {0x82, "\u00E9"}, {0xB3, "\u2502"}, {0xC9, "\u2554"}, {0xDB, "\u2588"},
                 {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"}};
    for (auto &c : cases) {
        std::string s;
        hostpc::appendcp437(s, c.b);
        EXPECT_EQ(s, c.utf8) << "byte " << (int)c.b;
    }
    for (int b = 0x80; b < 0x100; b++)
        EXPECT_EQ(hostpc::cp437code(hostpc::cp437char((uint8_t)b)), b);
    EXPECT_EQ(hostpc::cp437code(0x20AC), -1);
}

Frame blankframe() {
    Frame f{};
    std::memset(f.ch, ' ', sizeof f.ch);
    std::memset(f.attr, 0x07, sizeof f.attr);
    f.cursorshape = 0x0707;
    return f;
}

TEST(Renderer, FirstFlushPaintsEveryCellThenOnlyChanges) {
    Renderer r;
    Frame f = blankframe();
    std::memcpy(f.ch[0], "Tolvara", 7);
    std::string full = r.flush(f);
    EXPECT_NE(full.find("Tolvara"), std::string::npos);
    EXPECT_GE(full.size(), 2000u); // every cell
    EXPECT_EQ(r.flush(f), "");     // nothing changed, nothing sent

    f.ch[6][10] = 'X';
    f.currow = 6;
    f.curcol = 11;
    std::string upd = r.flush(f);
    EXPECT_EQ(upd, "\x1b[7;11HX"); // the cell; the cursor is already after it
    f.attr[6][10] = 0x70;
    upd = r.flush(f);
    EXPECT_EQ(upd, "\x1b[7;11H" + sgr(0x70) + "X");

    r.invalidate();
    EXPECT_GE(r.flush(f).size(), 2000u);
}

TEST(Renderer, CursorShapeColoursBellAndSmallGaps) {
    Renderer r;
    Frame f = blankframe();
    std::string first = r.flush(f);
    EXPECT_NE(first.find("\x1b[3 q"), std::string::npos); // underline
    f.cursorshape = 0x0007;
    EXPECT_EQ(r.flush(f), "\x1b[1 q");
    f.cursorshape = 0x2000;
    EXPECT_EQ(r.flush(f), "\x1b[?25l");
    f.cursorshape = 0x0707;
    EXPECT_EQ(r.flush(f), "\x1b[3 q\x1b[?25h");
    f.bells++;
    EXPECT_EQ(r.flush(f), "\a");

    // Two changes three cells apart: the gap is rewritten, not jumped.
    f.ch[3][0] = 'a';
    f.ch[3][4] = 'b';
    f.currow = 3;
    f.curcol = 5;
    EXPECT_EQ(r.flush(f), "\x1b[4;1Ha   b");

    EXPECT_EQ(sgr(0x1E), "\x1b[0;93;44m");   // yellow on blue
    EXPECT_EQ(sgr(0x70), "\x1b[0;30;47m");   // black on light grey
    EXPECT_EQ(sgr(0x8C), "\x1b[0;91;40;5m"); // blinking light red
}

// Just enough of an ANSI terminal to replay what the renderer sends: cursor
// moves, the attributes it sets, UTF-8 characters, no autowrap.
struct MiniTerm {
    uint32_t ch[25][80];
    uint8_t attr[25][80];
    int row = 0, col = 0;
    uint8_t cur = 0x07;
    MiniTerm() {
        for (auto &r : ch)
            for (auto &c : r)
                c = '?';
        std::memset(attr, 0xFF, sizeof attr);
    }
    void play(const std::string &s) {
        static const int FROMANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (size_t i = 0; i < s.size();) {
            unsigned char c = (unsigned char)s[i];
            if (c == 0x1b) {
                size_t j = i + 2;
                while (j < s.size() &&
                       !((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z')))
                    j++;
                std::string params = s.substr(i + 2, j - i - 2);
                char fin = s[j];
                if (fin == 'H') {
                    row = std::atoi(params.c_str()) - 1;
                    col = std::atoi(params.c_str() + params.find(';') + 1) - 1;
                } else if (fin == 'm') {
                    int fg = 7, bg = 0, blink = 0;
                    std::stringstream ps(params);
                    std::string p;
                    while (std::getline(ps, p, ';')) {
                        int v = std::atoi(p.c_str());
                        if (v >= 30 && v <= 37)
                            fg = FROMANSI[v - 30];
                        else if (v >= 90 && v <= 97)
                            fg = FROMANSI[v - 90] | 8;
                        else if (v >= 40 && v <= 47)
                            bg = FROMANSI[v - 40];
                        else if (v == 5)
                            blink = 0x80;
                    }
                    cur = (uint8_t)(blink | bg << 4 | fg);
                }
                i = j + 1;
                continue;
            }
            if (c == '\a') {
                i++;
                continue;
            }
            uint32_t u = c;
            size_t len = 1;
            if (c >= 0xE0)
                u = c & 0x0F, len = 3;
            else if (c >= 0xC0)
                u = c & 0x1F, len = 2;
            for (size_t k = 1; k < len; k++)
                u = u << 6 | ((unsigned char)s[i + k] & 0x3F);
            i += len;
            if (row >= 0 && row < 25 && col >= 0 && col < 80) {
                ch[row][col] = u;
                attr[row][col] = cur;
            }
            if (col < 79)
                col++;
        }
    }
};

TEST(Renderer, ReplayedUpdatesAlwaysShowTheScreen) {
    // Random screens, each a few changes from the last (runs of text, new
    // colours, scattered cells, whole rows): after every flush the terminal
    // shows exactly the screen, with the cursor in its place.
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % n;
    };
    Renderer r;
    MiniTerm t;
    Frame f = blankframe();
    for (int step = 0; step < 400; step++) {
        int changes = (int)rnd(6);
        for (int k = 0; k < changes; k++) {
            int row = (int)rnd(25), col = (int)rnd(80), len = 1 + (int)rnd(step % 7 == 0 ? 80 : 9);
            uint8_t a = rnd(3) ? f.attr[row][col] : (uint8_t)rnd(256);
            for (int c = col; c < 80 && c < col + len; c++) {
                f.ch[row][c] = (uint8_t)rnd(256);
                f.attr[row][c] = a;
            }
        }
        f.currow = (int16_t)rnd(25);
        f.curcol = (int16_t)rnd(80);
        if (step % 50 == 49)
            r.invalidate();
        t.play(r.flush(f));
        for (int row = 0; row < 25; row++)
            for (int col = 0; col < 80; col++) {
                ASSERT_EQ(t.ch[row][col], hostpc::cp437char(f.ch[row][col]))
                    << "step " << step << " cell " << row << "," << col;
                ASSERT_EQ(t.attr[row][col], f.attr[row][col])
                    << "step " << step << " cell " << row << "," << col;
            }
        ASSERT_EQ(t.row, f.currow) << "step " << step;
        ASSERT_EQ(t.col, f.curcol) << "step " << step;
    }
}

} // namespace

namespace {

// A PC screen as the installer draws it: title on row 1, a field on row 7,
// the footer on row 25.
Frame installerframe() {
    Frame f = blankframe();
    std::memcpy(f.ch[0], "Tolvara Installation Program 1.4", 32);
    std::memcpy(f.ch[6], "C:\\TL", 5);
    std::memcpy(f.ch[24], "ESC = exit", 10);
    f.currow = 6;
    f.curcol = 5;
    return f;
}

std::string line(const Frame &f, int r) {
    return support::trimmed(std::string(reinterpret_cast<const char *>(f.ch[r]), 80));
}

} // namespace

TEST(View, TwentyFourLinesShowTheCursorAndTheTextWithAMarker) {
    struct Case {
        const char *what;
        void (*change)(Frame &);
        int top;
        int markerline; // where the marker is, -1: nowhere
        const char *marker;
    } cases[] = {
        {"footer only on row 25", [](Frame &) {}, 0, 23, "\x1F row 25: ESC = exit"},
        {"cursor on row 25",
         [](Frame &f) {
             f.currow = 24;
             f.curcol = 10;
         },
         1, 0, "\x1E row 1: Tolvara Installation Program 1.4"},
        {"row 1 blank", [](Frame &f) { std::memset(f.ch[0], ' ', 80); }, 1, 0,
         "\x1E row 1 (blank)"},
        {"no room at the end of row 24: the next line up",
         [](Frame &f) { std::memset(f.ch[23] + 40, 'x', 40); }, 0, 22, "\x1F row 25: ESC = exit"},
        {"no room anywhere: no marker",
         [](Frame &f) {
             for (int r = 1; r < 24; r++)
                 f.ch[r][79] = 'x';
             f.ch[0][79] = 'x';
         },
         0, -1, ""},
    };
    for (const Case &c : cases) {
        Frame pc = installerframe();
        c.change(pc);
        int top = -1;
        Frame v = compose(pc, 24, "", &top);
        EXPECT_EQ(top, c.top) << c.what;
        EXPECT_EQ(v.currow, pc.currow - top) << c.what;
        for (int r = 0; r < 24; r++) {
            std::string want = line(pc, r + top), got = line(v, r);
            if (r == c.markerline) {
                EXPECT_NE(got.find(c.marker), std::string::npos) << c.what << ": " << got;
                EXPECT_EQ(got.substr(0, want.size()), want) << c.what;
                EXPECT_EQ(v.attr[r][79], 0x30) << c.what;
            } else {
                EXPECT_EQ(got, want) << c.what << ", line " << r;
            }
        }
    }
}

TEST(View, NotesCoverTheBottomLineOnlyInTheTerminal) {
    Frame pc = installerframe();
    int top = -1;
    // A note that fits beside the PC's text goes at the line's blank end; a
    // longer one covers the line.
    std::string beside = "A: diskette 2 of 2 (SAMPLE) inserted";
    std::string over = std::string(70, 'n');
    Frame v = compose(pc, 25, beside, &top);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(line(v, 24),
              "ESC = exit" + std::string(80 - 10 - beside.size() - 2, ' ') + " " + beside);
    EXPECT_EQ(v.attr[24][0], pc.attr[24][0]);
    EXPECT_EQ(v.attr[24][79], 0x30);
    EXPECT_EQ(line(pc, 24), "ESC = exit");
    for (int r = 0; r < 24; r++)
        EXPECT_EQ(line(v, r), line(pc, r));
    v = compose(pc, 25, over, &top);
    EXPECT_EQ(line(v, 24), " " + over);
    EXPECT_EQ(v.attr[24][0], 0x30);
    // At 80 x 24 the note is on the last line shown.
    v = compose(pc, 24, beside, &top);
    EXPECT_NE(line(v, 23).find(beside), std::string::npos) << line(v, 23);
    // Without a note, and on a larger terminal, the screen is the PC's.
    v = compose(pc, 30, "", &top);
    EXPECT_EQ(std::memcmp(v.ch, pc.ch, sizeof v.ch), 0);
    EXPECT_EQ(std::memcmp(v.attr, pc.attr, sizeof v.attr), 0);
}

TEST(Renderer, TwentyFourRowsNeverWriteTheTwentyFifth) {
    Renderer r;
    r.setrows(24);
    Frame f = blankframe();
    f.currow = 24;
    std::string out = r.flush(f);
    EXPECT_EQ(out.find("\x1b[25;"), std::string::npos);
    EXPECT_NE(out.find("\x1b[24;1H"), std::string::npos); // the cursor kept on the screen
}

TEST(Picture, CellsInTheirColoursWithTheCodePage437Glyphs) {
    // The glyphs are in code page 437 order: the full block, the light
    // vertical line, a blank.
    for (int y = 0; y < 16; y++)
        EXPECT_EQ(FONT437[0xDB][y], 0xFF) << y;
    EXPECT_EQ(FONT437[0xB3][0], FONT437[0xB3][15]);
    EXPECT_NE(FONT437[0xB3][0], 0);
    for (int y = 0; y < 16; y++)
        EXPECT_EQ(FONT437[0x20][y], 0) << y;

    Frame f = blankframe();
    f.ch[0][0] = 0xDB;
    f.attr[0][0] = 0x1C;   // light red on blue
    f.attr[24][79] = 0xE0; // black on yellow's dark half (blink bit set: brown)
    f.currow = 10;
    f.curcol = 3;
    f.cursorshape = 0x0707;
    support::TempDir tmp("picture");
    std::string path = tmp.path("screen.png");
    std::string error;
    ASSERT_TRUE(writepng(path, f, error)) << error;

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    EXPECT_EQ(img.width, 640u);
    EXPECT_EQ(img.height, 400u);
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    auto at = [&](int x, int y) {
        const uint8_t *p = &px[(size_t)(y * 640 + x) * 3];
        return (uint32_t)(p[0] << 16 | p[1] << 8 | p[2]);
    };
    EXPECT_EQ(at(0, 0), 0xFF5555u); // the block in light red
    EXPECT_EQ(at(7, 15), 0xFF5555u);
    EXPECT_EQ(at(8, 0), 0x000000u);     // the next cell: black
    EXPECT_EQ(at(635, 395), 0xAA5500u); // the background of the last cell, without blink
    EXPECT_EQ(at(3 * 8 + 4, 10 * 16 + 14), 0xAAAAAAu); // the underline cursor
    EXPECT_EQ(at(3 * 8 + 4, 10 * 16 + 2), 0x000000u);
    // A picture that cannot be written says where.
    EXPECT_FALSE(writepng("/no/such/dir/x.png", f, error));
    EXPECT_NE(error.find("/no/such/dir/x.png"), std::string::npos);
}

// The session's rules against the in-process PC: the terminal sizes that
// pause the run, the PC's 15-key type-ahead, the order of the diskettes.
TEST(Session, SmallTerminalsPauseTheRun) {
    struct {
        int rows, cols;
        bool paused;
    } cases[] = {{25, 80, false}, {24, 80, false}, {60, 200, false}, {23, 80, true},
                 {25, 79, true},  {24, 79, true},  {0, 0, true}};
    for (auto &c : cases)
        EXPECT_EQ(toosmall(c.rows, c.cols), c.paused) << c.rows << " x " << c.cols;
}

TEST(Session, TypedKeysWaitForRoomInThePcBufferAndKeepTheirOrder) {
    hostpc::reset();
    std::deque<uint32_t> held;
    for (char c = 'a'; c <= 't'; c++)
        held.push_back((uint32_t)c);
    std::string read;
    struct {
        const char *what;
        int take; // keys the program reads first
        bool paused;
        int inbuffer;
        size_t held;
    } steps[] = {
        {"20 typed: the PC's buffer takes 15", 0, false, 15, 5},
        {"while paused none go in", 3, true, 12, 5},
        {"resumed: the room made is filled", 0, false, 15, 2},
        {"the program reads on: the rest go in", 15, false, 2, 0},
        {"nothing held, nothing to feed", 2, false, 0, 0},
    };
    for (auto &st : steps) {
        for (int i = 0; i < st.take; i++)
            read += (char)pc_getch();
        feedkeys(held, st.paused);
        EXPECT_EQ(hostpc::keysleft(), st.inbuffer) << st.what;
        EXPECT_EQ(held.size(), st.held) << st.what;
        EXPECT_EQ(canfeed(held, st.paused), false) << st.what;
    }
    EXPECT_EQ(read, "abcdefghijklmnopqrst");
    hostpc::reset();
}

TEST(Session, SwapsGoThroughTheDiskettesAndRoundToTheFirst) {
    hostpc::reset();
    hostpc::mapdiskettes('A', {"/pc/PROGRAM", "/pc/SAMPLE", "/pc/EXTRA"});
    hostpc::mapdiskettes('B', {"/pc/OTHER", "-"});
    const char *notes[] = {
        "A: diskette 2 of 3 (SAMPLE); B: diskette 2 of 2 (empty) inserted",
        "A: diskette 3 of 3 (EXTRA); B: diskette 1 of 2 (OTHER) inserted",
        "A: diskette 1 of 3 (PROGRAM); B: diskette 2 of 2 (empty) inserted",
    };
    // What the next swap puts in, while a drive holds one behind its own.
    EXPECT_EQ(queueddiskettes(), "diskette 2 of 3 (SAMPLE) in A:, diskette 2 of 2 (empty) in B:");
    for (const char *n : notes)
        EXPECT_EQ(swapdiskettes(), n);
    EXPECT_EQ(hostpc::hostpath("A:\\X"), "/pc/PROGRAM/X");
    swapdiskettes();
    EXPECT_EQ(queueddiskettes(), "diskette 3 of 3 (EXTRA) in A:, diskette 2 of 2 (empty) in B:");
    swapdiskettes();
    EXPECT_EQ(queueddiskettes(), "");

    hostpc::reset();
    hostpc::mapdiskettes('A', {"/pc/PROGRAM"});
    hostpc::mapdrive('C', "/pc/C");
    EXPECT_EQ(swapdiskettes(), "no drive holds more than one diskette");
    hostpc::reset();
}
