// paintscreen: a DOS program for the terminal benchmark. It fills the
// screen as a full-screen program might: framed panels in several colours,
// box drawing, shading and accented letters (code page 437 cells that the
// terminal gets as UTF-8), then waits for a key and ends.
#include "platform/console.h"
#include "platform/keyboard.h"

namespace {
const struct {
    int16_t fg;
    int32_t bg;
} COLOURS[] = {{15, 1}, {14, 1}, {0, 7}, {15, 4}, {10, 0}, {11, 3}, {12, 0}, {7, 5}};

// One row of text: a frame's edge, a label with accented letters, a bar of
// shading.
void paintrow(int r) {
    char text[81];
    int n = 0;
    const char *label = "R\x82"
                        "sum\x82 \x84 fa\x87"
                        "ade \x81"
                        "ber \x94"
                        "ffnen ";
    text[n++] = (char)(r == 1 ? 0xC9 : r == 25 ? 0xC8 : 0xBA);
    for (const char *p = label; *p && n < 40; p++)
        text[n++] = *p;
    for (; n < 60; n++)
        text[n] = (char)(0xB0 + (n + r) % 3);
    while (n < 79)
        text[n++] = (char)(r == 1 || r == 25 ? 0xCD : ' ');
    text[n++] = (char)(r == 1 ? 0xBB : r == 25 ? 0xBC : 0xBA);
    text[n] = 0;
    pc_settextcolor(COLOURS[r % 8].fg);
    pc_setbkcolor(COLOURS[r % 8].bg);
    pc_settextposition((int16_t)r, 1);
    pc_outtext(text);
}
} // namespace

int pc_main(int, char **) {
    for (int r = 1; r <= 25; r++)
        paintrow(r);
    pc_settextposition(12, 40);
    pc_getch();
    return 0;
}
