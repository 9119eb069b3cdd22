// The screen dump of both machines (see screendump.h).
#include "platform/common/screendump.h"

#include "platform/text.h"

namespace screendump {

// Even with three 11-character numbers the header is 54 characters long, within the 64 that
// MAXSIZE allows it.
int format(char *out, int n, int row, int col, CellReader cell, const void *screen) {
    int len = pc_snprintf(out, MAXSIZE, "=== screen %d cursor %d,%d\n", n, row + 1, col + 1);
    for (int r = 0; r < PC_ROWS; r++) {
        int end = PC_COLS;
        // Only 20h is cut, so a trailing 00h stays; an all-blank row stops at 0 and leaves just
        // its LF.
        while (end > 0 && cell(screen, r, end - 1) == ' ')
            end--;
        for (int c = 0; c < end; c++)
            out[len++] = (char)cell(screen, r, c);
        out[len++] = '\n';
    }
    return len;
}

} // namespace screendump
