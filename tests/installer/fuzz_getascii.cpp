// Random key streams into the field editor, over random field settings: the
// field keeps its length and holds no control code, nothing is written past
// its buffer (ASan) or outside its cells on the screen, and the console's
// colours and cursor shape are put back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "installer/fieldedit.h"
#include "platform/console.h"
#include "platform/host/hostpc.h"
#include "platform/host/testpc.h"

using namespace hostpc;

// Turns one input into field settings, a starting text and a key stream, runs the field editor
// once and checks the buffer, screen and exit code. The first seven bytes choose the settings; the
// rest serve both as starting text and as keys. A refused text ends the checks early, and a run
// that used up its keys skips those that need a finished edit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7)
        return 0;
    reset();
    int maxlength = 1 + data[0] % 79;
    // The field ends in column 79 at the latest: length 79 leaves only start column 1, and the
    // divisor never reaches 0.
    int startcol = 1 + data[1] % (80 - maxlength);
    int row = 1 + data[2] % 25;
    uint16_t exitkeys = data[3];
    char casemode = "UuLlx"[data[4] % 5];
    bool anybytes = data[5] & 0x80; // an initial text that may be refused
    // Up to 7 characters longer than the field, so cutting is tried as well as padding.
    int initlen = (data[5] & 0x7f) % (maxlength + 8);
    uint8_t fkeybits = data[6];
    data += 7, size -= 7;

    // Sized exactly, so that ASan catches a write one byte past the end.
    std::vector<char> field((size_t)(initlen > maxlength ? initlen : maxlength) + 1);
    for (int i = 0; i < initlen; i++) {
        uint8_t b = i < (int)size ? data[i] : 'x';
        // A zero byte becomes 1, or the text would end before initlen.
        field[i] = anybytes ? (char)(b ? b : 1) : (char)(0x20 + b % 0x60);
    }
    field[initlen] = 0;
    std::vector<char> prepared = field;
    char fkeys[49];
    for (int i = 0; i < 48; i++)
        fkeys[i] = (fkeybits >> (i % 8)) & 1 ? (i % 2 ? 'y' : 'Y') : 'N';
    fkeys[48] = 0;

    for (size_t i = 0; i < size; i++)
        pushkey(data[i] == 0xfe ? (uint32_t)KEY_ALTHELD : (uint32_t)data[i]);

    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            setcell(r + 1, c + 1, (uint8_t)('a' + (r * 80 + c) % 26), 0x1e);
    const Screen &s = screen();
    pc_settextcolor(3);
    pc_setbkcolor(5);
    Screen before;
    std::memcpy(before.ch, s.ch, sizeof s.ch);
    std::memcpy(before.attr, s.attr, sizeof s.attr);

    // Start values that no check below accepts, so a result left unset is caught.
    int16_t exitcode = 777, result = -5;
    int code = run([&] {
        result = getascii(field.data(), 7, 0, (int16_t)maxlength, (int16_t)row, (int16_t)startcol,
                          exitkeys, fkeys, &exitcode, casemode, 0);
    });
    check(code == -1 || code == 125);
    // Refused exactly when the prepared text holds a byte outside 20h-7Fh.
    bool ascii = true;
    // Characters past maxlength are cut off and cannot cause a refusal.
    for (int i = 0; i < maxlength && i < initlen; i++)
        ascii = ascii && (uint8_t)prepared[i] >= 0x20 && (uint8_t)prepared[i] <= 0x7f;
    if (!ascii) {
        check(code == 125 || (result == 1 && exitcode == -1));
        return 0;
    }
    check((int)std::strlen(field.data()) == maxlength);
    for (int i = 0; i < maxlength; i++)
        check((uint8_t)field[i] >= 0x20);
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            bool infield = r == row - 1 && c >= startcol - 1 && c < startcol - 1 + maxlength;
            // Cells outside the field must hold even when the keys ran out; those inside are
            // compared only after a finished edit.
            if (!infield)
                check(s.ch[r][c] == before.ch[r][c] && s.attr[r][c] == before.attr[r][c]);
            else if (code == -1)
                check(s.ch[r][c] == (uint8_t)field[c - (startcol - 1)] && s.attr[r][c] == 0x70);
        }
    if (code == -1) {
        check(result == 0);
        check(pc_gettextcolor() == 3 && pc_getbkcolor() == 5);
        check(cursorshape() == PC_CURSOR_UNDERLINE);
        // Above 4000 the rest must be made of bits set in exitkeys: with 05h, 4001, 4004 and 4005
        // pass but 4002 does not.
        bool valid = exitcode == 0 || (exitcode >= 1 && exitcode <= 12) ||
                     (exitcode > 1000 && exitcode <= 1012) ||
                     (exitcode > 2000 && exitcode <= 2012) ||
                     (exitcode > 3000 && exitcode <= 3012) ||
                     (exitcode > 4000 && exitcode - 4000 <= 128 &&
                      (exitkeys & (exitcode - 4000)) == exitcode - 4000);
        check(valid);
    }
    return 0;
}
