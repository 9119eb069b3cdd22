// BACKEND.COM: exercises the DOS back end inside DOSBox; the acceptance run
// starts it in several modes and checks what it prints, the screens it
// leaves and the files it writes.
//
//   BACKEND FILES     files, text mode, drives and directories (prints "ok"/"FAIL" lines)
//   BACKEND SYSTEM    the command interpreter and errno
//   BACKEND SCREEN    draws a known screen (checked through KEYRUN /S)
//   BACKEND KEYS      prints each key code until 'q', twice (keys from KEYRUN /K)
//   BACKEND MONO      the same text through printf and outtext in the monochrome mode 7
//   BACKEND /C EXIT n ends with code n: stands in as COMSPEC for exit statuses
//   BACKEND MEM       run through pc_system: prints the memory its caller holds
//
// Renamed to KORBAN.EXE or TOLVA.EXE it stands in for the package's programs
// in the installer's tests: it appends its name, arguments and current
// directory to C:\RUNS.LOG, so a test can see that the indexing batch ran.
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

int failures;

// A static object with a constructor: start-up must run it before pc_main.
struct Constructed {
    int value;
    Constructed() : value(pc_strlen("seven..")) {}
};
Constructed constructed;

void check(bool ok, const char *what) {
    pc_printf("%s %s\n", ok ? "ok" : "FAIL", what);
    if (!ok)
        failures++;
}

void writefile(const char *path, const char *data, int mode) {
    int fd = pc_open(path, PC_O_CREATE | mode);
    pc_write(fd, data, (unsigned)pc_strlen(data));
    pc_close(fd);
}

int readall(const char *path, char *buf, int size, int mode) {
    int fd = pc_open(path, PC_O_READ | mode);
    if (fd < 0)
        return -1;
    int n = pc_read(fd, buf, (unsigned)(size - 1));
    buf[n < 0 ? 0 : n] = 0;
    pc_close(fd);
    return n;
}

// Whether the file holds its own name n times over and nothing else.
bool samepieces(const char *name, int n) {
    int fd = pc_open(name, PC_O_READ | PC_O_BINARY);
    char piece[9];
    int got, count = 0;
    bool ok = fd >= 0;
    while (ok && (got = pc_read(fd, piece, 9)) == 9)
        ok = pc_strncmp(piece, name, 9) == 0 && ++count <= n;
    pc_close(fd);
    return ok && count == n;
}

void files() {
    char buf[700];
    check(constructed.value == 7, "static constructors ran");
    writefile("TEXT.TXT", "one\ntwo\n", PC_O_TEXT);
    check(readall("TEXT.TXT", buf, sizeof buf, PC_O_BINARY) == 10 &&
              pc_strcmp(buf, "one\r\ntwo\r\n") == 0,
          "text mode writes CR LF");
    check(readall("TEXT.TXT", buf, sizeof buf, PC_O_TEXT) == 8 && pc_strcmp(buf, "one\ntwo\n") == 0,
          "text mode reads CR LF as LF");

    writefile("CTRLZ.TXT",
              "a\r\nb\rc\r\n\x1A"
              "after\r\n",
              PC_O_BINARY);
    int fd = pc_open("CTRLZ.TXT", PC_O_READ | PC_O_TEXT);
    char line[8];
    bool ok = pc_gets(fd, line, sizeof line) == 1 && pc_strcmp(line, "a\n") == 0;
    ok = ok && pc_gets(fd, line, sizeof line) == 1 && pc_strcmp(line, "b\rc\n") == 0;
    ok = ok && pc_gets(fd, line, sizeof line) == 0;
    check(ok, "Ctrl-Z ends a text file, a lone CR stays");
    ok = pc_rewind(fd) == 0 && pc_gets(fd, line, 3) == 1 && pc_strcmp(line, "a\n") == 0;
    check(ok, "rewind, and a line cut to the buffer");
    pc_close(fd);

    // A line longer than the back end's buffer, and a CR LF across the
    // buffer's edge.
    fd = pc_open("LONG.TXT", PC_O_CREATE | PC_O_TEXT);
    for (int i = 0; i < 600; i++)
        pc_write(fd, i == 510 ? "\n" : "x", 1);
    pc_write(fd, "\nend\n", 5);
    check(pc_close(fd) == 0, "close after a long write");
    fd = pc_open("LONG.TXT", PC_O_READ | PC_O_TEXT);
    ok = pc_gets(fd, buf, sizeof buf) == 1 && pc_strlen(buf) == 511;
    ok = ok && pc_gets(fd, buf, sizeof buf) == 1 && pc_strlen(buf) == 90;
    ok = ok && pc_gets(fd, buf, sizeof buf) == 1 && pc_strcmp(buf, "end\n") == 0;
    check(ok && pc_gets(fd, buf, sizeof buf) == 0, "CR LF across the buffer edge");
    pc_close(fd);

    fd = pc_open("BIN.DAT", PC_O_CREATE | PC_O_BINARY);
    check(pc_fprintf(fd, "%d-%s\n", 42, "x") == 5, "fprintf count");
    pc_close(fd);
    check(readall("BIN.DAT", buf, sizeof buf, PC_O_BINARY) == 5, "binary mode keeps LF");

    // Files open at once share the free part of the segment, written in
    // turns with their buffers part full; one closed out of order makes room
    // for two new ones (MANY8 and MANY9), and each file keeps its own bytes.
    int many[9];
    char name[] = "MANY0.DAT";
    for (int i = 0; i < 8; i++) {
        name[4] = (char)('0' + i);
        many[i] = pc_open(name, PC_O_CREATE | PC_O_BINARY);
    }
    for (int round = 0; round < 2; round++) {
        for (int k = 0; k < 100; k++)
            for (int i = 0; i < 8 + round; i++) {
                name[4] = (char)(i == 3 && round ? '8' : i == 8 ? '9' : '0' + i);
                pc_write(many[i], name, 9);
            }
        if (round == 0) {
            pc_close(many[3]);
            many[3] = pc_open("MANY8.DAT", PC_O_CREATE | PC_O_BINARY);
            many[8] = pc_open("MANY9.DAT", PC_O_CREATE | PC_O_BINARY);
        }
    }
    ok = true;
    static const int closing[] = {0, 7, 1, 8, 2, 4, 6, 5, 3};
    for (int i : closing)
        ok = ok && pc_close(many[i]) == 0;
    for (int i = 0; i < 10; i++) {
        name[4] = (char)('0' + i);
        ok = ok && samepieces(name, i == 3 || i >= 8 ? 100 : 200);
    }
    check(ok, "nine files open at once, each with a buffer of its own");

    check(pc_open("NOSUCH.TXT", PC_O_READ) == -1 && pc_geterrno() == PC_ENOENT,
          "open of a missing file: ENOENT");
    check(pc_open("NODIR\\X.TXT", PC_O_READ) == -1 && pc_geterrno() == PC_ENOENT,
          "open in a missing directory: ENOENT");
    check(pc_remove("NOSUCH.TXT") == -1 && pc_geterrno() == PC_ENOENT, "remove missing: ENOENT");

    check(pc_mkdir("SUB") == 0, "mkdir");
    check(pc_mkdir("SUB") == -1 && pc_geterrno() == PC_EACCES, "mkdir existing: EACCES");
    check(pc_open("SUB", PC_O_READ) == -1, "a directory does not open as a file");
    uint16_t attr = 0;
    check(pc_getattr("SUB", &attr) == 0 && (attr & PC_A_SUBDIR), "attributes of a directory");
    check(pc_getattr("TEXT.TXT", &attr) == 0 && !(attr & PC_A_SUBDIR), "attributes of a file");
    check(pc_rename("TEXT.TXT", "SUB\\MOVED.TXT") == 0 &&
              readall("SUB\\MOVED.TXT", buf, sizeof buf, PC_O_TEXT) == 8,
          "rename into a directory");
    check(pc_remove("BIN.DAT") == 0 && pc_open("BIN.DAT", PC_O_READ) == -1, "remove");

    check(pc_getdrive() == 3, "current drive C:");
    check(pc_chdir("\\SUB") == 0 && pc_getcwd(0, buf, sizeof buf) == 0 &&
              pc_strcmp(buf, "C:\\SUB") == 0,
          "chdir and getcwd with the drive letter");
    check(pc_getcwd(3, buf, 7) == 0 && pc_getcwd(3, buf, 6) == -1 && pc_geterrno() == PC_ERANGE,
          "getcwd into a buffer too small: ERANGE");
    check(pc_chdir("C:\\NOSUCH") == -1 && pc_geterrno() == PC_ENOENT, "chdir missing: ENOENT");
    check(pc_chdir("\\") == 0 && pc_getcwd(3, buf, sizeof buf) == 0 && pc_strcmp(buf, "C:\\") == 0,
          "back to the root");
    // The deepest current directory DOSBox allows: 77 characters after C:\.
    char deep[300] = "C:";
    for (int level = 0; level < 6; level++) {
        pc_snprintf(deep + pc_strlen(deep), 20, "\\D%07d.EXT", level);
        pc_mkdir(deep);
    }
    char whole[300], guard[90];
    pc_memset(guard, 'g', sizeof guard);
    check(pc_chdir(deep) == 0 && pc_getcwd(3, whole, sizeof whole) == 0 &&
              pc_strcmp(whole, deep) == 0 && pc_strlen(whole) == 80,
          "getcwd of an 80-character directory, whole");
    check(pc_getcwd(3, guard, 81) == 0 && pc_getcwd(3, guard + 1, 80) == -1 &&
              pc_geterrno() == PC_ERANGE && guard[81] == 'g' && guard[82] == 'g',
          "getcwd of a name one longer than the buffer: ERANGE, nothing written past it");
    pc_chdir("\\");
    pc_setdrive(25); // Y: is not mounted
    check(pc_getdrive() == 3, "selecting an unknown drive keeps the current one");
    pc_diskfree_t df = {0, 0, 0, 0};
    check(pc_getdiskfree(3, &df) == 0 && df.bytes_per_sector == 512 && df.avail_clusters > 0,
          "free space of C:");
    check(pc_getdiskfree(25, &df) == -1, "free space of an unknown drive");
    static char sector[512];
    check(pc_biosdiskread(0, 0, 1, 1, 1, sector) == 0, "BIOS read of the diskette in A:");
    check(pc_biosdiskread(1, 0, 1, 1, 1, sector) != 0, "BIOS read of the empty B:");

    char big[20];
    check(pc_snprintf(big, sizeof big, "[%8.2f][%8.2f]", 1234.567, -3.14159) == 20,
          "snprintf counts the whole text");
    pc_snprintf(buf, sizeof buf, "[%8.2f][%8.2f][%ld][%c][%-3d]", 1234.567, -3.14159,
                (long)2147483647, 'z', 5);
    check(pc_strcmp(buf, "[ 1234.57][   -3.14][2147483647][z][5  ]") == 0, "formats");
    pc_printf("%s\n", buf);
    check(pc_puts(1, "standard output\nin text mode\n") == 0, "pc_puts to standard output");
}

void system() {
    char buf[200];
    static const char canary[] = "canary";
    check(pc_system("ECHO hello> SYS.TXT") == 0 && readall("SYS.TXT", buf, sizeof buf, 0) > 0 &&
              pc_strncmp(buf, "hello", 5) == 0,
          "COMMAND /C runs a command");
    check(pc_strcmp(canary, "canary") == 0, "the program is intact after a child");
    check(pc_system(nullptr) != 0, "an interpreter is there");
    check(pc_system("C:\\BACKEND.COM MEM > MEM.OUT") == 0 &&
              readall("MEM.OUT", buf, sizeof buf, 0) > 0 && pc_strcmp(buf, "4096\r\n") == 0,
          "while a child runs, the program holds its 64 KiB only");
    pc_memset(buf, 'x', 150);
    buf[150] = 0;
    pc_seterrno(0);
    check(pc_system(buf) == -1 && pc_geterrno() == PC_E2BIG, "a command line too long: E2BIG");
}

// With COMSPEC naming BACKEND.COM itself, pc_system gets the real exit code
// (DOSBox's own COMMAND.COM always ends with 0).
void systemcodes(bool missing) {
    if (missing) {
        pc_seterrno(0);
        check(pc_system("DIR") == -1 && pc_geterrno() == PC_ENOENT,
              "a missing interpreter: -1, ENOENT");
        check(pc_system(nullptr) == 0 && pc_geterrno() == PC_ENOENT, "no interpreter");
        return;
    }
    check(pc_system("EXIT 5") == 5, "the interpreter's exit status");
    check(pc_system("EXIT 0") == 0, "exit status 0");
}

void screen() {
    pc_settextcolor(7);
    pc_setbkcolor(0);
    pc_clearscreen();
    pc_settextposition(3, 5);
    pc_printf("printed at the cursor\nnext row");
    int16_t row, col;
    pc_gettextposition(&row, &col);
    pc_settextposition(10, 1);
    int16_t oldfg = pc_settextcolor(15);
    int32_t oldbg = pc_setbkcolor(1);
    pc_outtext("outtext white on blue");
    int16_t row2, col2, row3, col3;
    pc_gettextposition(&row2, &col2);
    pc_settextcolor(oldfg);
    pc_setbkcolor(oldbg);
    pc_settextposition(11, 75);
    pc_outtext("0123456789");
    bool attrs = dos_peekb(0xB800, (10 - 1) * 160 + 1) == 0x1F &&
                 dos_peekb(0xB800, (11 - 1) * 160 + 74 * 2 + 1) == 0x07 &&
                 dos_peekb(0xB800, (11 - 1) * 160 + 79 * 2) == '5';
    pc_gettextposition(&row3, &col3);
    uint16_t shape = pc_settextcursor(PC_CURSOR_BLOCK);
    uint16_t block = pc_settextcursor(PC_CURSOR_UNDERLINE);
    pc_settextposition(12, 1);
    pc_printf("kept %d,%d after printf; %d,%d after outtext; shapes %04X %04X\n", row, col, row2,
              col2, shape, block);
    pc_printf("colours %d %ld; attributes %s; %d,%d after the last column\n", pc_gettextcolor(),
              (long)pc_getbkcolor(), attrs ? "ok" : "wrong", row3, col3);
    for (int i = 0; i < 12; i++)
        pc_printf("scroll %d\n", i);
    pc_putch(7);
    pc_settextposition(20, 40);
}

// The keys through the back end (the BIOS) until 'q', then through DOS's
// console input (08h) until 'q', as the programs that a program starts may
// read them.
int keys() {
    pc_clearscreen();
    int n = 0;
    for (;;) {
        bool alt = false;
        while (!pc_kbhit())
            if ((pc_shiftflags() & PC_SHIFT_ALT) && !alt) {
                alt = true;
                pc_printf("[alt]");
            }
        int c = pc_getch();
        pc_printf("%d ", c);
        if (++n % 16 == 0)
            pc_printf("\n");
        if (c == 'q')
            break;
    }
    pc_printf("| ");
    for (;;) {
        DosRegs r = {};
        r.ax = 0x0800;
        dos_int21(&r);
        pc_printf("%d ", r.ax & 0xFF);
        if ((r.ax & 0xFF) == 'q')
            return 0;
    }
}

// The monochrome text mode (7), whose video memory is at B000h: the
// console writes there, and KEYRUN's screen shows it. The mode stays for
// KEYRUN's screen after the end.
void mono() {
    DosRegs r = {};
    r.ax = 0x0007;
    dos_int10(&r);
    pc_printf("monochrome by printf\n");
    pc_settextposition(3, 5);
    pc_outtext("and by outtext");
}

// Appends a line to C:\RUNS.LOG.
void record(int argc, char *argv[], const char *name) {
    char line[200], cwd[80] = "";
    pc_getcwd(0, cwd, sizeof cwd);
    int n = pc_snprintf(line, sizeof line, "%s", name);
    for (int i = 1; i < argc; i++)
        n += pc_snprintf(line + n, (int)sizeof line - n, " %s", argv[i]);
    n += pc_snprintf(line + n, (int)sizeof line - n, " in %s\r\n", cwd);
    dos_appendfile("C:\\RUNS.LOG", line, (unsigned)n);
}

// The paragraphs held by the program that ran us through the interpreter:
// our parent is the interpreter, its parent that program; the size is in the
// memory control block just below its PSP.
void callermemory() {
    uint16_t shell = dos_peekw(dos_psp(), 0x16);
    uint16_t caller = dos_peekw(shell, 0x16);
    pc_printf("%u\n", (unsigned)dos_peekw((uint16_t)(caller - 1), 3));
}

} // namespace

int pc_main(int argc, char *argv[]) {
    const char *self = pc_strrchr(argv[0], '\\') ? pc_strrchr(argv[0], '\\') + 1 : argv[0];
    if (pc_strcmp(self, "KORBAN.EXE") == 0 || pc_strcmp(self, "TOLVA.EXE") == 0) {
        record(argc, argv, self);
        return 0;
    }
    if (argc >= 4 && pc_strcmp(argv[1], "/C") == 0 && pc_strcmp(argv[2], "EXIT") == 0)
        return argv[3][0] - '0';
    const char *mode = argc > 1 ? argv[1] : "";
    if (pc_strcmp(mode, "FILES") == 0)
        files();
    else if (pc_strcmp(mode, "SYSTEM") == 0)
        system();
    else if (pc_strcmp(mode, "CODES") == 0)
        systemcodes(false);
    else if (pc_strcmp(mode, "NOSHELL") == 0)
        systemcodes(true);
    else if (pc_strcmp(mode, "SCREEN") == 0)
        screen();
    else if (pc_strcmp(mode, "KEYS") == 0)
        return keys();
    else if (pc_strcmp(mode, "MONO") == 0) {
        mono();
        return 0;
    } else if (pc_strcmp(mode, "MEM") == 0) {
        callermemory();
        return 0;
    } else
        return 99;
    pc_printf("failures %d\n", failures);
    return failures ? 1 : 0;
}
