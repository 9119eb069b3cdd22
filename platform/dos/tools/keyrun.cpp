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
#include "platform/common/keytable.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// ---- key script -----------------------------------------------------------------

enum : uint16_t { EXT = keytable::EXT, ALTHELD = 0x200, SWAP = 0x400, MAXKEYS = 4096 };

uint16_t keys[MAXKEYS];
int nkeys;

// The code of a {name} (the names of the shared key table, {0xNN},
// {AltHeld}, {Swap X} as SWAP with the drive letter), or -1.
int namedkey(const char *s) {
    uint16_t v = 0;
    switch (keytable::parsename(s, (size_t)pc_strlen(s), &v)) {
    case keytable::KEY:
        return v;
    case keytable::ALTHELD:
        return ALTHELD;
    case keytable::SWAP:
        return SWAP | v;
    default:
        return -1;
    }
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
                if (code < 0) {
                    pc_printf("keyrun: unknown key {%s}\n", name);
                    pc_close(fd);
                    return false;
                }
                keys[nkeys++] = (uint16_t)code;
                inname = -1;
            } else if (inname < (int)sizeof name - 1) {
                name[inname++] = (char)c;
            } else {
                name[0] = '?'; // longer than any name: unknown, not cut to another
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

// The options /K, /S and /T, each with its value: the index of PROGRAM in
// argv, or 0 when the command line is wrong.
int readoptions(int argc, char *argv[]) {
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '/'; i += 2) {
        char opt = (char)pc_toupper(argv[i][1]);
        if (argv[i][2])
            return 0;
        if (opt == 'K')
            keyscript = argv[i + 1];
        else if (opt == 'S')
            screenpath = argv[i + 1];
        else if (opt == 'T')
            tracepath = argv[i + 1];
        else
            return 0;
    }
    return i < argc ? i : 0;
}

// The program's command tail from args[0..n): a count, the arguments each
// after a blank, CR. False when DOS could not take it (over 126 characters).
bool maketail(char *tail, char *const *args, int n) {
    int used = 0;
    for (int j = 0; j < n; j++) {
        int len = pc_strlen(args[j]);
        if (used + 1 + len > 126)
            return false;
        tail[1 + used++] = ' ';
        pc_memcpy(tail + 1 + used, args[j], (size_t)len);
        used += len;
    }
    tail[0] = (char)used;
    tail[1 + used] = '\r';
    return true;
}

// Runs the program with the keyboard hook in place: 0 or minus a DOS error.
int runhooked(const char *program, const char *tail) {
    dos_shrink();
    keyrun_old21[0] = dos_peekw(0, 0x84);
    keyrun_old21[1] = dos_peekw(0, 0x86);
    sethook((uint16_t)(uintptr_t)&keyrun_hook, ownpsp);
    int e = dos_spawn(program, tail);
    sethook(keyrun_old21[0], keyrun_old21[1]);
    keyrun_busy = 0;
    if (altset)
        setalt(false);
    return e;
}
} // namespace

int pc_main(int argc, char *argv[]) {
    int i = readoptions(argc, argv);
    if (i == 0)
        return usage();
    if (keyscript && !loadkeys(keyscript))
        return 126;
    static char tail[128];
    if (!maketail(tail, argv + i + 1, argc - i - 1)) {
        pc_printf("keyrun: command line too long\n");
        return 126;
    }
    ownpsp = dos_psp();
    if (tracepath) {
        pc_remove(tracepath);
        if (dos_appendfile(tracepath, "", 0) != 0) {
            pc_printf("keyrun: cannot create %s\n", tracepath);
            return 126;
        }
    }
    int e = runhooked(argv[i], tail);
    if (e < 0) {
        pc_printf("keyrun: cannot run %s (DOS error %d)\n", argv[i], -e);
        return 126;
    }
    int code = dos_exitword() & 0xFF;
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
