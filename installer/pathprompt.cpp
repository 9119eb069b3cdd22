// The destination path prompts, for the program directory and for the sample
// database, and the path test behind them: DOS naming rules, then whether the
// directory can be entered.
#include "installer/pathprompt.h"

#include "installer/fieldedit.h"
#include "installer/frame.h"
#include "installer/probes.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

enum { WORKSIZE = 128 };

// Characters DOS does not allow in a file or directory name.
const char refused[] = " ?\"/\\[]:|<>+=;,*";

// One component of a path, n characters: no refused character, at most one
// dot, a name of at most 8 characters and an extension of at most 3.
bool goodname(const char *s, int n) {
    int dot = -1;
    for (int i = 0; i < n; i++) {
        if (pc_strchr(refused, s[i]))
            return false;
        if (s[i] == '.') {
            if (dot >= 0)
                return false;
            dot = i;
        }
    }
    if (dot < 0)
        return n <= 8;
    return dot <= 8 && n - dot - 1 <= 3;
}

// A drive letter, a colon and a backslash, then components that are good
// names; no backslash at the end, except for the root itself.
bool goodsyntax(const char *path) {
    int len = pc_strlen(path);
    if (len < 3)
        return false;
    if (path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
        return false;
    const char *rest = path + 3;
    int n = len - 3;
    if (n > 0 && rest[n - 1] == '\\')
        return false;
    for (;;) {
        const char *end = rest;
        while (*end && *end != '\\')
            end++;
        if (!goodname(rest, (int)(end - rest)))
            return false;
        if (!*end)
            return true;
        rest = end + 1;
    }
}

// Shows the prompt on a fresh frame with the Esc footer and lets the user
// edit work in the field under it; returns the field's exit code. A text
// the field refuses to show (a byte outside 20h-7Fh, which DOS names may
// hold) would come back unedited on every round with no way to change it,
// so after the refusal the field starts empty instead.
int16_t editpath(char *work, const char *prompt) {
    for (;;) {
        drawframe('Y', 'Y');
        pc_printf("%s", prompt);
        int16_t row, col;
        pc_gettextposition(&row, &col);
        char fkeys[49];
        pc_memset(fkeys, 'N', 48);
        fkeys[48] = 0;
        int16_t code = GA_EXIT_ENTER;
        if (getascii(work, (int32_t)fgcolor, (int16_t)bgcolor, PATHFIELD, (int16_t)(row + 3), col,
                     GA_ESC, fkeys, &code, 'U', 0) == 0)
            return code;
        work[0] = 0;
    }
}

// Asks for a path until one is well formed, on a drive that is there and
// ready, with at least minimum bytes free; Esc stops the installer. Every
// refusal starts again from the caller's path.
int16_t getpath(char *path, const char *prompt, const char *nospace, int32_t minimum) {
    for (;;) {
        char work[WORKSIZE];
        pc_strlcpy(work, path, sizeof work);
        int16_t code = editpath(work, prompt);
        if (code == GA_EXIT_ESC)
            abortinstall();
        int len = pc_strlen(work);
        while (len > 0 && work[len - 1] == ' ')
            work[--len] = 0;

        int16_t drive = (int16_t)((unsigned char)work[0] - 64);
        int16_t noted = pc_getdrive();
        pc_setdrive(drive);
        if (pc_getdrive() != drive) {
            drawframe('Y', 'N');
            pc_printf("Cannot access drive \"%c:\"\n", work[0]);
            pressanykey();
            continue;
        }
        pc_setdrive(noted);
        if (drivenotready(drive)) {
            drawframe('Y', 'N');
            pc_printf("Drive \"%c:\" not ready\n", work[0]);
            pressanykey();
            continue;
        }
        int16_t r = checkpath(work);
        if (r == 0) {
            // The cursor is still on the field's row: the message stands two
            // rows below the refused text.
            pc_printf("\n\nInvalid Directory path.\n");
            pressanykey();
            continue;
        }
        int32_t free = diskfree(drive);
        if (free < minimum) {
            drawframe('Y', 'N');
            pc_printf(nospace, work[0]);
            pc_printf("Free space       : %8.2f KB.\n", free / 1000.0);
            pc_printf("Minimum required : %8.2f KB.\n", minimum / 1000.0);
            pressanykey();
            continue;
        }
        pc_strlcpy(path, work, PATHFIELD + 1);
        return (int16_t)(r - 1);
    }
}

} // namespace

int16_t getprogrampath(char *path) {
    return getpath(path, "Please enter path to install EXE files :\n\n",
                   "Not enough free space on drive \"%c:\" to install program.\n\n", 400000L);
}

int16_t getsamplepath(char *path) {
    return getpath(path, "Please enter path to install SAMPLE files :\n\n",
                   "Not enough free space on drive \"%c:\" to install samples.\n\n", 3000000L);
}

// 0 when path breaks the DOS naming rules, else 1 when its directory cannot
// be entered and 2 when it can. The current drive and its directory are put
// back afterwards; failing that, the installer ends with exit code 2.
int16_t checkpath(char *path) {
    char saved[255];
    if (pc_getcwd(0, saved, sizeof saved) != 0)
        failend("Unable to read Current working directory\n", "", ABORTED, 2);
    // The syntax is tested on the whole text: one too long for the copy is
    // not a path DOS can take.
    char copy[300];
    if (pc_strlcpy(copy, path, sizeof copy) >= (int)sizeof copy)
        return 0;
    pc_strupr(copy);
    if (!goodsyntax(copy))
        return 0;
    int16_t entered = changedir(path);
    if (changedir(saved) != 0)
        failend("Unable to access directory %s\n", saved, ABORTED_BARE, 2);
    return entered == 0 ? 2 : 1;
}
