// KEYRUN: runs a program under test in DOS with its keystrokes from a key
// script and writes its screens, as the kit's launcher does on the host.
//
//   KEYRUN [/K keys] [/S screen] [/T trace] PROGRAM [ARG...]
//
// PROGRAM is a full file name with its extension (EXEC searches nothing).
// KEYRUN serves the keyboard itself: it hooks int 21h and answers the
// console input functions (01h, 06h with DL=FFh, 07h, 08h, 0Bh) from the
// script, and int 16h's reads and peeks (00h, 01h, 10h, 11h) outside DOS,
// for the program and every program it starts, so there is no 15-key limit
// as with the BIOS buffer. {AltHeld} sets the Alt bit at
// 0040:0017 for one poll. {Swap X} waits for the host (see swapdiskette).
// /S writes the final screen, /T a screen before each key is delivered and
// the final one, in the host launcher's format and through its formatter
// (platform/common/screendump.h), read from the video memory of the
// present mode, monochrome or colour, as the console writes it. The exit
// code is the program's; when it waits for a key after the script is used
// up, the run ends with 125 and "keyrun: key script used up".
//
//   key script   parsing the names into codes
//   screens      the text screen in the shared dump format, appended to a file
//   the hook     the int 21h entry (assembly) and the key server
//   main         loading, hooking, EXEC, the end
#include "platform/common/keytable.h"
#include "platform/common/screendump.h"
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
char screentext[screendump::MAXSIZE];

// A character of the text screen, in the video memory that the console
// writes (monochrome or colour) at *seg.
uint8_t screencell(const void *seg, int row, int col) {
    return dos_peekb(*static_cast<const uint16_t *>(seg), (uint16_t)((row * PC_COLS + col) * 2));
}

int formatscreen(int number) {
    DosRegs r = {};
    r.ax = 0x0300;
    dos_int10(&r);
    uint16_t seg = dos_videoseg();
    return screendump::format(screentext, number, r.dx >> 8, r.dx & 0xFF, screencell, &seg);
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

extern "C" uint16_t keyrun_old16[2]; // the BIOS keyboard handler under the hook

// A key from the real keyboard, through the BIOS under the hook: AX, or -1
// when none is waiting.
int realkey() {
    uint16_t ax = 0x0100, flags;
    asm volatile("pushfw\n\tlcallw *%2\n\tpushfw\n\tpopw %1"
                 : "+a"(ax), "=r"(flags)
                 : "m"(keyrun_old16)
                 : "memory", "cc");
    if (flags & 0x40)
        return -1;
    ax = 0x0000;
    asm volatile("pushfw\n\tlcallw *%1" : "+a"(ax) : "m"(keyrun_old16) : "memory", "cc");
    return ax;
}

// {Swap X}: a program cannot change the machine's diskette, so KEYRUN asks
// the machine's owner to, two ways at once. It makes the key script's name
// with the extension SWX (for drive X), a file that a host sharing the
// drive (DOSBox's mounted directory) sees and removes once the diskette is
// changed; and it writes "SWAP X" into the BIOS's inter-application bytes at
// 0040:00F0, where a host that reads the machine's memory (QEMU's monitor)
// sees it, changes the diskette and presses a key. Either ends the wait.
void swapdiskette(char drive) {
    static char marker[80];
    pc_strlcpy(marker, keyscript, sizeof marker - 5);
    char *dot = pc_strrchr(marker, '.');
    if (!dot || pc_strrchr(marker, '\\') > dot)
        dot = marker + pc_strlen(marker);
    pc_snprintf(dot, 5, ".SW%c", drive);
    uint16_t was = switchpsp(ownpsp);
    dos_appendfile(marker, &drive, 1);
    static const char ask[] = "SWAP ";
    for (unsigned i = 0; i < 5; i++)
        dos_pokeb(0x40, (uint16_t)(0xF0 + i), (uint8_t)ask[i]);
    dos_pokeb(0x40, 0xF5, (uint8_t)drive);
    for (int fd; (fd = pc_open(marker, PC_O_READ)) >= 0;) {
        pc_close(fd);
        if (realkey() >= 0) {
            pc_remove(marker);
            break;
        }
    }
    for (unsigned i = 0; i < 6; i++)
        dos_pokeb(0x40, (uint16_t)(0xF0 + i), 0);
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
uint8_t keyrun_int;            // 21h or 16h
uint16_t keyrun_old21[2];      // offset, segment of the previous handlers
uint16_t keyrun_old16[2];
uint16_t keyrun_indos[2]; // where DOS's InDOS flag is
uint8_t keyrun_busy;      // inside the server: DOS calls go straight through
uint8_t keyrun_stack[2048];
uint32_t keyrun_serve();
}

// The int 21h and int 16h entries. Console input (int 21h) and the BIOS's
// key reads and peeks made outside DOS (int 16h with InDOS clear: DOS's own
// look at the keyboard, for Ctrl-C during output, sees the real one) go to
// keyrun_serve on a stack of KEYRUN's own with DS = ES = SS = KEYRUN's
// segment; everything else, and every call while the server itself runs,
// goes on. keyrun_serve gives AL (int 21h) or AX (int 16h) in bits 0-15
// and "no key" (ZF for 06h, 01h and 11h) in bit 16.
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
2:      movb    $0x21, %cs:keyrun_int
        jmp     serve

        .globl  keyrun_hook16
keyrun_hook16:
        cmpb    $0, %cs:keyrun_busy
        jne     1f
        pushw   %ds
        pushw   %bx
        ldsw    %cs:keyrun_indos, %bx
        cmpb    $0, (%bx)
        popw    %bx
        popw    %ds
        jne     1f
        testb   $0xEE, %ah
        jz      2f
1:      ljmp    *%cs:keyrun_old16
2:      movb    $0x16, %cs:keyrun_int

serve:  movb    $1, %cs:keyrun_busy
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
        movw    %cs:result, %ax
        cmpb    $0x16, %cs:keyrun_int
        je      4f
        movb    %cs:keyrun_ax+1, %ah
4:      pushw   %bp
        movw    %sp, %bp
        orw     $0x40, 6(%bp)
        testb   $1, %cs:result+2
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
extern "C" void keyrun_hook16();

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

namespace {
const uint32_t NOKEY = 0x10000; // ZF set: no key

// The BIOS's word for a script key: an extended key's scan code in AH,
// Ctrl-C's 2E03h, else the character alone.
uint16_t biosword(uint16_t k) {
    return (k & EXT) ? (uint16_t)((k & 0xFF) << 8) : k == 3 ? 0x2E03 : k;
}

// The next key that a read will deliver, for a BIOS peek.
uint16_t peekword() {
    int i = next;
    while (i < nkeys && (keys[i] == ALTHELD || (keys[i] & SWAP)))
        i++;
    if (i + 1 < nkeys && keys[i] == 0 && !(keys[i + 1] & (EXT | SWAP)) && keys[i + 1] != ALTHELD)
        return (uint16_t)(keys[i + 1] << 8);
    return i < nkeys ? biosword(keys[i]) : 0;
}

// The next key of the script for a read, after the swaps before it; the
// run ends when there is none.
uint16_t takekey() {
    passalt();
    for (; next < nkeys && (keys[next] == ALTHELD || (keys[next] & SWAP)); next++)
        if (keys[next] & SWAP)
            swapdiskette((char)keys[next]);
    if (next >= nkeys)
        endrun();
    tracescreen();
    emptypolls = 0;
    return keys[next++];
}
} // namespace

uint32_t keyrun_serve() {
    uint8_t fn = (uint8_t)(keyrun_ax >> 8);
    bool bios = keyrun_int == 0x16;
    if (bios ? (fn & 1) != 0 : fn == 0x0B || (fn == 0x06 && next >= nkeys && pendingscan < 0)) {
        // A poll: 0Bh (AL FFh or 0), 06h with nothing left, int 16h's 01h
        // and 11h (ZF clear and the key in AX, or ZF set).
        passalt();
        if (pendingscan >= 0)
            return 0xFF;
        if (next < nkeys && keys[next] == ALTHELD) {
            setalt(true);
            return fn == 0x0B ? 0 : NOKEY;
        }
        if (next < nkeys)
            return bios ? peekword() : 0xFF;
        if (++emptypolls > 500)
            endrun();
        return fn == 0x0B ? 0 : NOKEY;
    }
    if (bios) { // 00h, 10h
        uint16_t k = takekey();
        // {0x00} and a character spell out an extended key, as DOS gives it.
        if (k == 0 && next < nkeys && !(keys[next] & (EXT | SWAP)) && keys[next] != ALTHELD)
            return (uint16_t)(keys[next++] << 8);
        return biosword(k);
    }
    // A read: 01h, 06h, 07h, 08h.
    uint8_t c;
    if (pendingscan >= 0) {
        c = (uint8_t)pendingscan;
        pendingscan = -1;
        emptypolls = 0;
    } else {
        uint16_t k = takekey();
        if (k & EXT) {
            pendingscan = k & 0xFF;
            c = 0;
        } else {
            c = (uint8_t)k;
        }
    }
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
    DosRegs r = {};
    r.ax = 0x3400; // InDOS: ES:BX, and ES comes back in no register of the block
    uint16_t es;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(r.ax), "=r"(es), "=b"(r.bx)
                 :
                 : "memory");
    keyrun_indos[0] = r.bx;
    keyrun_indos[1] = es;
    dos_getvector(0x21, keyrun_old21);
    dos_getvector(0x16, keyrun_old16);
    dos_setvector(0x21, (uint16_t)(uintptr_t)&keyrun_hook, ownpsp);
    dos_setvector(0x16, (uint16_t)(uintptr_t)&keyrun_hook16, ownpsp);
    int e = dos_spawn(program, tail);
    dos_setvector(0x21, keyrun_old21[0], keyrun_old21[1]);
    dos_setvector(0x16, keyrun_old16[0], keyrun_old16[1]);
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
