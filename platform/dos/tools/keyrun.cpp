// KEYRUN: runs a program under test in DOS with its keystrokes from a key
// script and writes its screens, as the kit's launcher does on the host.
//
//   KEYRUN [/K keys] [/S screen] [/T trace] PROGRAM [ARG...]
//
// PROGRAM is a full file name with its extension (EXEC searches nothing).
// KEYRUN serves the keyboard itself: it hooks int 21h and answers the
// console input functions (01h, 06h with DL=FFh, 07h, 08h, 0Bh) from the
// script, for the program and every program it starts, so there is no
// 15-key limit as with the BIOS buffer. {AltHeld} sets the Alt bit at
// 0040:0017 for one poll. {Swap X} waits for the host (see swapdiskette).
// /S writes the final screen, /T a screen before each key is delivered and
// the final one; the format is that of the host launcher (=== screen N
// cursor ROW,COL, then 25 rows, trailing blanks cut). The exit code is the
// program's; when it waits for a key after the script is used up, the run
// ends with 125 and "keyrun: key script used up".
//
//   key script   parsing the names into codes
//   screens      formatting B800:0000 and appending it to a file
//   the hook     the int 21h entry (assembly) and the key server
//   main         loading, hooking, EXEC, the end
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// ---- key script -----------------------------------------------------------------

enum : uint16_t { EXT = 0x100, ALTHELD = 0x200, SWAP = 0x400, MAXKEYS = 4096 };

uint16_t keys[MAXKEYS];
int nkeys;

struct Name {
    const char *name;
    uint16_t code;
};
const Name names[] = {
    {"Enter", 0x0D},      {"Esc", 0x1B},         {"Tab", 0x09},        {"Shift-Tab", EXT | 0x0F},
    {"Backspace", 0x08},  {"Space", 0x20},       {"Up", EXT | 0x48},   {"Down", EXT | 0x50},
    {"Left", EXT | 0x4B}, {"Right", EXT | 0x4D}, {"Home", EXT | 0x47}, {"End", EXT | 0x4F},
    {"PgUp", EXT | 0x49}, {"PgDn", EXT | 0x51},  {"Ins", EXT | 0x52},  {"Del", EXT | 0x53},
    {"AltHeld", ALTHELD},
};

// F1..F12 with no prefix, Shift-, Ctrl- and Alt-: the scan codes of F1..F10
// start at 3Bh, 54h, 5Eh and 68h; F11 and F12 at 85h, 87h, 89h and 8Bh.
int functionkey(const char *s) {
    static const struct {
        const char *prefix;
        uint8_t f1, f11;
    } groups[] = {
        {"Shift-F", 0x54, 0x87}, {"Ctrl-F", 0x5E, 0x89}, {"Alt-F", 0x68, 0x8B}, {"F", 0x3B, 0x85}};
    for (const auto &g : groups) {
        int n = pc_strlen(g.prefix);
        if (pc_strncmp(s, g.prefix, n) != 0)
            continue;
        int k = 0;
        const char *p = s + n;
        if (!*p)
            return -1;
        for (; *p >= '0' && *p <= '9'; p++)
            k = k * 10 + (*p - '0');
        if (*p || k < 1 || k > 12)
            return -1;
        return EXT | (k <= 10 ? g.f1 + k - 1 : g.f11 + k - 11);
    }
    return -1;
}

int hexdigit(char c) {
    c = (char)pc_toupper(c);
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The code of a {name}, or -1.
int namedkey(const char *s) {
    for (const Name &n : names)
        if (pc_strcmp(s, n.name) == 0)
            return n.code;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s[2] && hexdigit(s[2]) >= 0) {
        int hi = hexdigit(s[2]), lo = s[3] ? hexdigit(s[3]) : -2;
        if (lo == -2 && !s[3])
            return hi;
        if (lo >= 0 && !s[4])
            return hi * 16 + lo;
        return -1;
    }
    return functionkey(s);
}

bool loadkeys(const char *path) {
    int fd = pc_open(path, PC_O_READ | PC_O_BINARY);
    if (fd < 0) {
        pc_printf("keyrun: cannot open the key script %s\n", path);
        return false;
    }
    char name[32];
    int c, inname = -1; // -1: not inside {...}; else the length so far
    unsigned char ch;
    while (pc_read(fd, &ch, 1) == 1) {
        c = ch;
        if (nkeys == MAXKEYS) {
            pc_printf("keyrun: more than %d keys in %s\n", (int)MAXKEYS, path);
            pc_close(fd);
            return false;
        }
        if (inname >= 0) {
            if (c == '}') {
                name[inname] = 0;
                int code = namedkey(name);
                if (pc_strncmp(name, "Swap ", 5) == 0 && (name[5] == 'A' || name[5] == 'B') &&
                    !name[6])
                    code = SWAP | name[5];
                if (code < 0) {
                    pc_printf("keyrun: unknown key {%s}\n", name);
                    pc_close(fd);
                    return false;
                }
                keys[nkeys++] = (uint16_t)code;
                inname = -1;
            } else if (inname < (int)sizeof name - 1) {
                name[inname++] = (char)c;
            }
        } else if (c == '{') {
            inname = 0;
        } else if (c != '\r' && c != '\n') {
            keys[nkeys++] = (uint16_t)c;
        }
    }
    pc_close(fd);
    return true;
}

// ---- screens --------------------------------------------------------------------

const char *keyscript;
const char *screenpath;
const char *tracepath;
int tracescreens;
char screentext[2200];

int formatscreen(int number) {
    DosRegs r = {};
    r.ax = 0x0300;
    dos_int10(&r);
    int n = pc_snprintf(screentext, sizeof screentext, "=== screen %d cursor %d,%d\n", number,
                        (r.dx >> 8) + 1, (r.dx & 0xFF) + 1);
    for (int row = 0; row < PC_ROWS; row++) {
        int end = PC_COLS;
        while (end > 0 && dos_peekb(0xB800, (uint16_t)((row * PC_COLS + end - 1) * 2)) == ' ')
            end--;
        for (int col = 0; col < end; col++)
            screentext[n++] = (char)dos_peekb(0xB800, (uint16_t)((row * PC_COLS + col) * 2));
        screentext[n++] = '\n';
    }
    return n;
}

// Appends (or, when fresh, writes anew) the screen to path, through DOS
// handles of KEYRUN's own.
void savescreen(const char *path, int number, bool fresh) {
    int n = formatscreen(number);
    if (fresh)
        pc_remove(path);
    dos_appendfile(path, screentext, (unsigned)n);
}

uint16_t ownpsp;

// File work inside the hook runs under KEYRUN's PSP, so that it uses
// KEYRUN's handles, not the program's.
uint16_t switchpsp(uint16_t to) {
    DosRegs r = {};
    r.ax = 0x6200;
    dos_int21(&r);
    uint16_t was = r.bx;
    r = DosRegs{};
    r.ax = 0x5000;
    r.bx = to;
    dos_int21(&r);
    return was;
}

// {Swap X}: a program cannot change DOSBox's diskette, so KEYRUN asks the
// machine's owner to: it makes the key script's name with the extension SWX
// (for drive X) and waits until that file is gone, the diskette changed.
void swapdiskette(char drive) {
    static char marker[80];
    pc_strlcpy(marker, keyscript, sizeof marker - 5);
    char *dot = pc_strrchr(marker, '.');
    if (!dot || pc_strrchr(marker, '\\') > dot)
        dot = marker + pc_strlen(marker);
    pc_snprintf(dot, 5, ".SW%c", drive);
    uint16_t was = switchpsp(ownpsp);
    dos_appendfile(marker, &drive, 1);
    for (int fd; (fd = pc_open(marker, PC_O_READ)) >= 0;)
        pc_close(fd);
    switchpsp(was);
}

void tracescreen() {
    if (!tracepath)
        return;
    uint16_t was = switchpsp(ownpsp);
    savescreen(tracepath, ++tracescreens, false);
    switchpsp(was);
}

} // namespace

// ---- the hook ---------------------------------------------------------------------

extern "C" {
uint16_t keyrun_ax, keyrun_dx; // the request
uint16_t keyrun_old21[2];      // offset, segment of the previous handler
uint8_t keyrun_busy;           // inside the server: DOS calls go straight through
uint8_t keyrun_stack[2048];
uint32_t keyrun_serve();
}

// The int 21h entry. Console input goes to keyrun_serve on a stack of
// KEYRUN's own with DS = ES = SS = KEYRUN's segment; everything else, and
// every call while the server itself runs, goes on to DOS. keyrun_serve
// gives AL in bits 0-7 and "no key" (ZF for 06h) in bit 8.
asm(R"(
        .code16
        .text
        .globl  keyrun_hook
keyrun_hook:
        cmpb    $0, %cs:keyrun_busy
        jne     1f
        cmpb    $0x0B, %ah
        je      2f
        cmpb    $0x08, %ah
        je      2f
        cmpb    $0x07, %ah
        je      2f
        cmpb    $0x01, %ah
        je      2f
        cmpb    $0x06, %ah
        jne     1f
        cmpb    $0xFF, %dl
        je      2f
1:      ljmp    *%cs:keyrun_old21
2:      movb    $1, %cs:keyrun_busy
        movw    %ax, %cs:keyrun_ax
        movw    %dx, %cs:keyrun_dx
        movw    %ss, %cs:savedss
        movl    %esp, %cs:savedesp
        movw    %cs, %ax
        movw    %ax, %ss
        movl    $keyrun_stack+2048, %esp
        sti
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ax, %ds
        movw    %ax, %es
        cld
        calll   keyrun_serve
        movl    %eax, %cs:result
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cli
        movw    %cs:savedss, %ss
        movl    %cs:savedesp, %esp
        movw    %cs:keyrun_ax, %ax
        movb    %cs:result, %al
        pushw   %bp
        movw    %sp, %bp
        orw     $0x40, 6(%bp)
        testb   $1, %cs:result+1
        jnz     3f
        andw    $0xFFBF, 6(%bp)
3:      popw    %bp
        movb    $0, %cs:keyrun_busy
        iret

        .data
        .p2align 2
savedesp: .long 0
result:   .long 0
savedss:  .word 0
        .text
        .code16gcc
)");

extern "C" void keyrun_hook();

namespace {
int next;             // index of the next key
int pendingscan = -1; // second code of an extended key
bool altset;          // the Alt bit is set for an {AltHeld}
int emptypolls;       // 0Bh polls since the script was used up
bool usedup;

void setalt(bool on) {
    uint8_t f = dos_peekb(0x40, 0x17);
    dos_pokeb(0x40, 0x17, (uint8_t)(on ? f | 0x08 : f & ~0x08));
    altset = on;
}

// An {AltHeld} that has had its poll is done with.
void passalt() {
    if (altset) {
        setalt(false);
        next++;
    }
}

// The program waits for a key that the script does not have: end it, with
// the code 125, through DOS as if it had ended itself.
[[noreturn]] void endrun() {
    usedup = true;
    DosRegs r = {};
    r.ax = 0x4C00 | 125;
    for (;;)
        dos_int21(&r);
}
} // namespace

uint32_t keyrun_serve() {
    uint8_t fn = (uint8_t)(keyrun_ax >> 8);
    if (fn == 0x0B || (fn == 0x06 && next >= nkeys && pendingscan < 0)) {
        passalt();
        if (pendingscan >= 0)
            return 0xFF;
        if (next < nkeys && keys[next] == ALTHELD) {
            setalt(true);
            return fn == 0x06 ? 0x100 : 0;
        }
        if (next < nkeys)
            return 0xFF;
        if (++emptypolls > 500)
            endrun();
        return fn == 0x06 ? 0x100 : 0;
    }
    // A read: 01h, 06h, 07h, 08h.
    uint8_t c;
    if (pendingscan >= 0) {
        c = (uint8_t)pendingscan;
        pendingscan = -1;
    } else {
        passalt();
        for (; next < nkeys && (keys[next] == ALTHELD || (keys[next] & SWAP)); next++)
            if (keys[next] & SWAP)
                swapdiskette((char)keys[next]);
        if (next >= nkeys)
            endrun();
        tracescreen();
        uint16_t k = keys[next++];
        if (k & EXT) {
            pendingscan = k & 0xFF;
            c = 0;
        } else {
            c = (uint8_t)k;
        }
    }
    emptypolls = 0;
    if (fn == 0x01) {
        DosRegs r = {};
        r.ax = 0x0600;
        r.dx = c;
        dos_int21(&r);
    }
    return c;
}

// ---- main -----------------------------------------------------------------------

namespace {
void sethook(uint16_t off, uint16_t seg) {
    asm volatile("cli");
    dos_pokew(0, 0x84, off);
    dos_pokew(0, 0x86, seg);
    asm volatile("sti");
}

int usage() {
    pc_printf("usage: KEYRUN [/K keys] [/S screen] [/T trace] PROGRAM [ARG...]\n");
    return 126;
}
} // namespace

int pc_main(int argc, char *argv[]) {
    const char *&keypath = keyscript;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '/'; i += 2) {
        char opt = (char)pc_toupper(argv[i][1]);
        if (argv[i][2])
            return usage();
        if (opt == 'K')
            keypath = argv[i + 1];
        else if (opt == 'S')
            screenpath = argv[i + 1];
        else if (opt == 'T')
            tracepath = argv[i + 1];
        else
            return usage();
    }
    if (i >= argc)
        return usage();
    if (keypath && !loadkeys(keypath))
        return 126;

    static char tail[128];
    int n = 0;
    for (int j = i + 1; j < argc; j++) {
        int len = pc_strlen(argv[j]);
        if (n + 1 + len > 126) {
            pc_printf("keyrun: command line too long\n");
            return 126;
        }
        tail[1 + n++] = ' ';
        pc_memcpy(tail + 1 + n, argv[j], (size_t)len);
        n += len;
    }
    tail[0] = (char)n;
    tail[1 + n] = '\r';

    ownpsp = dos_psp();
    if (tracepath) {
        pc_remove(tracepath);
        if (dos_appendfile(tracepath, "", 0) != 0) {
            pc_printf("keyrun: cannot create %s\n", tracepath);
            return 126;
        }
    }

    DosRegs r = {};
    r.ax = 0x4A00;
    r.bx = 0x1000;
    dos_int21(&r);
    static char fcb[37] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    struct __attribute__((packed)) {
        uint16_t env, tailoff, tailseg, fcb1off, fcb1seg, fcb2off, fcb2seg;
    } block = {0,      (uint16_t)(uintptr_t)tail, ownpsp, (uint16_t)(uintptr_t)fcb,
               ownpsp, (uint16_t)(uintptr_t)fcb,  ownpsp};

    keyrun_old21[0] = dos_peekw(0, 0x84);
    keyrun_old21[1] = dos_peekw(0, 0x86);
    sethook((uint16_t)(uintptr_t)&keyrun_hook, ownpsp);
    int e = dos_exec(argv[i], &block);
    sethook(keyrun_old21[0], keyrun_old21[1]);
    keyrun_busy = 0;
    if (altset)
        setalt(false);
    if (e < 0) {
        pc_printf("keyrun: cannot run %s (DOS error %d)\n", argv[i], -e);
        return 126;
    }
    r = DosRegs{};
    r.ax = 0x4D00;
    dos_int21(&r);
    int code = r.ax & 0xFF;

    if (screenpath)
        savescreen(screenpath, 1, true);
    if (tracepath)
        savescreen(tracepath, ++tracescreens, false);
    if (usedup) {
        pc_puts(2, "keyrun: key script used up\n");
        return 125;
    }
    return code;
}
