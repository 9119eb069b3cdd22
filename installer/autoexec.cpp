// Puts the program directory on the PATH that the machine sets at boot: a
// remark line and a PATH statement go into C:\AUTOEXEC.BAT just before its
// last line (after it when that line sets the path itself), and the previous
// file is kept as C:\AUTOEXEC.BAK.
//
// The boot file is never left missing or cut short: once the old file has
// been renamed, any failure to read it or to write the new one whole puts the
// old file back under its own name before the installer ends.
#include "installer/autoexec.h"

#include "installer/frame.h"
#include "installer/probes.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

uint8_t autoexecchanged = 0;

namespace {

const char autoexecbat[] = "C:\\AUTOEXEC.BAT";
const char autoexecbak[] = "C:\\AUTOEXEC.BAK";
const char remark[] = "REM The following statement is from the installation of Tolvara.\n";

enum { LINEBUF = 300 };

// The length of a directory name of n characters without one trailing
// backslash: C:\TL\ names the same directory as C:\TL.
int bare(const char *dir, int n) {
    return n > 0 && dir[n - 1] == '\\' ? n - 1 : n;
}

// True when dir is one whole element of the running system's PATH (elements
// end at ';'; letter case counts). The whole value is searched, however long.
bool onpath(const char *dir) {
    const char *p = pc_getenv("PATH");
    if (!p)
        return false;
    int n = bare(dir, pc_strlen(dir));
    while (*p) {
        const char *end = p;
        while (*end && *end != ';')
            end++;
        if (n > 0 && bare(p, (int)(end - p)) == n && pc_strncmp(p, dir, n) == 0)
            return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

// The first characters of a line, from its first one that is not a blank.
struct linehead {
    char text[24];
    int n;
};

void addtohead(linehead &h, char c) {
    if ((h.n > 0 || (c != ' ' && c != '\t')) && h.n < (int)sizeof h.text - 1)
        h.text[h.n++] = (char)pc_toupper((unsigned char)c);
    h.text[h.n] = 0;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// True when the line sets the search path: PATH with a value (PATH x, PATH=x,
// PATH;) or SET PATH=x, in any letter case, @ in front or not. PATH alone
// only shows the path.
bool setspath(const linehead &h) {
    const char *p = h.text[0] == '@' ? h.text + 1 : h.text;
    if (pc_strncmp(p, "SET", 3) == 0 && blank(p[3])) {
        p += 3;
        while (blank(*p))
            p++;
        return pc_strncmp(p, "PATH=", 5) == 0;
    }
    if (pc_strncmp(p, "PATH", 4) != 0)
        return false;
    p += 4;
    if (*p == '=' || *p == ';')
        return true;
    if (!blank(*p))
        return false; // another command: PATHS, PATH.BAT
    while (blank(*p))
        p++;
    return *p != 0 || h.n == (int)sizeof h.text - 1;
}

// The three failure messages, each with the name of the file it is about.
[[noreturn]] void fail(const char *message, const char *name) {
    failend(message, name, ABORTED, 1);
}
[[noreturn]] void failcreate() {
    fail("Unable to create file \"%s\".", autoexecbat);
}
[[noreturn]] void failopen() {
    fail("Unable to open file \"%s\".\n", autoexecbak);
}

// The old file is back as C:\AUTOEXEC.BAT: whatever was begun of the new one
// goes, and C:\AUTOEXEC.BAK takes its own name again. Handles still open are
// released first (a negative one is not open).
void putback(int in, int out) {
    if (in >= 0)
        pc_close(in);
    if (out >= 0)
        pc_close(out);
    pc_remove(autoexecbat);
    pc_rename(autoexecbak, autoexecbat);
}

int writeall(int fd, const char *buf, int n) {
    return n == 0 || pc_write(fd, buf, (unsigned)n) == n ? 0 : -1;
}

// The two inserted lines, always together: 0 when both were written.
int writeinsertion(int fd, const char *dir) {
    if (pc_puts(fd, remark) != 0)
        return -1;
    return writepathstatement(fd, dir);
}

// What the old file holds: its lines (every line end, and a last line
// without one), and whether the last line sets the search path.
struct oldfile {
    long lines;
    bool pathlast;
};

// Reads the text file open on fd through; false on a read error.
bool survey(int fd, oldfile *f) {
    char buf[LINEBUF];
    long n = 0;
    char last = '\n';
    linehead line = {{0}, 0}, previous = line;
    for (;;) {
        int got = pc_read(fd, buf, sizeof buf);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        for (int i = 0; i < got; i++) {
            if (buf[i] == '\n') {
                n++;
                previous = line;
                line.n = 0;
                line.text[0] = 0;
            } else {
                addtohead(line, buf[i]);
            }
        }
        last = buf[got - 1];
    }
    bool open = last != '\n'; // a last line without its line end
    f->lines = open ? n + 1 : n;
    f->pathlast = setspath(open ? line : previous);
    return true;
}

// Copies the text file open on in to out, with the two new lines just before
// line n (n >= 1), however long the lines are; for n past the last line,
// after it (a last line without a line end gets one first). 0 on success, -1
// when a write failed, -2 when the old file could not be read.
int copywithinsertion(int in, int out, long n, const char *dir) {
    char buf[LINEBUF];
    long line = 1;
    bool atstart = true, inserted = false;
    for (;;) {
        int got = pc_read(in, buf, sizeof buf);
        if (got < 0)
            return -2;
        if (got == 0) {
            if (inserted)
                return 0;
            return (!atstart && pc_puts(out, "\n") != 0) || writeinsertion(out, dir) != 0 ? -1 : 0;
        }
        int from = 0;
        for (int i = 0; i < got; i++) {
            if (atstart && line == n) {
                if (writeall(out, buf + from, i - from) != 0 || writeinsertion(out, dir) != 0)
                    return -1;
                from = i;
                inserted = true;
            }
            atstart = buf[i] == '\n';
            if (atstart)
                line++;
        }
        if (writeall(out, buf + from, got - from) != 0)
            return -1;
    }
}

// The file did not exist: a new one of the two lines alone. A new file that
// could not be written whole is removed again, so none is left, as before.
void writenew(const char *dir) {
    int out = pc_open(autoexecbat, PC_O_CREATE | PC_O_TEXT);
    if (out < 0)
        failcreate();
    int written = writeinsertion(out, dir);
    if (pc_close(out) != 0 || written != 0) {
        pc_remove(autoexecbat);
        failcreate();
    }
}

void rewrite(const char *dir) {
    if (pc_rename(autoexecbat, autoexecbak) != 0)
        fail("Unable to rename file \"%s\".\n", autoexecbat);
    int in = pc_open(autoexecbak, PC_O_READ | PC_O_TEXT);
    if (in < 0) {
        putback(-1, -1);
        failopen();
    }
    oldfile old;
    if (!survey(in, &old) || pc_rewind(in) != 0) {
        putback(in, -1);
        failopen();
    }
    int out = pc_open(autoexecbat, PC_O_CREATE | PC_O_TEXT);
    if (out < 0) {
        putback(in, -1);
        failcreate();
    }
    // A last line that sets the path would override a PATH statement before
    // it at boot: the two lines then follow it.
    int result = copywithinsertion(in, out, old.pathlast ? old.lines + 1 : old.lines, dir);
    if (result != 0) {
        putback(in, out);
        if (result == -2)
            failopen();
        failcreate();
    }
    pc_close(in);
    if (pc_close(out) != 0) {
        putback(-1, -1);
        failcreate();
    }
}

} // namespace

int writepathstatement(int fd, const char *dir) {
    if (pc_puts(fd, "PATH=") != 0)
        return -1;
    // A '%' of the directory is doubled, so that the command interpreter
    // takes it as itself and not as the start of a variable.
    const char *p = dir;
    for (;;) {
        const char *q = p;
        while (*q && *q != '%')
            q++;
        if (writeall(fd, p, (int)(q - p)) != 0)
            return -1;
        if (!*q)
            break;
        if (pc_puts(fd, "%%") != 0)
            return -1;
        p = q + 1;
    }
    return pc_puts(fd, ";%PATH%\n") == 0 ? 0 : -1;
}

void updateautoexec(const char *programdir) {
    if (onpath(programdir))
        return;
    pc_remove(autoexecbak);
    autoexecchanged = 1;
    // A file that exists but cannot be opened is not taken for a missing one:
    // creating it anew would destroy it.
    uint16_t attr;
    if (filemissing(autoexecbat) && pc_getattr(autoexecbat, &attr) != 0)
        writenew(programdir);
    else
        rewrite(programdir);
    pc_printf("The file \"AUTOEXEC.BAT\" has been modified.\n");
}
