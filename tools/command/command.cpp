// COMMAND.COM of the demo disk: the command interpreter that pc_system runs
// with /C, and a prompt for a person without it. It knows the commands an
// installation and its AUTOEXEC.BAT need, and those a person looks around with:
//   COPY SOURCE [TARGET]   one file, into the current directory or to TARGET
//   DIR [path] [/W] [/P]   TYPE FILE
//   ECHO [ON|OFF|text]  REM  SET [NAME=value]  PATH [=dirs]  PROMPT [text]
//   CD [dir]  X:  CALL BATCH  EXIT
// and runs programs (.COM, .EXE) and batch files (.BAT) found in the current
// directory or along PATH. Nothing here goes near a host shell: a program is
// started by the back end with execv, so ; | & $( ) and backquotes are only
// characters.
//
// The exit status is 0 when every command succeeded, else that of the first
// command that failed (1 for the interpreter's own failures).
//
// Sections: messages, words and names, COPY, DIR and TYPE, the other
// built-ins, programs and batch files, the entry.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/host/hostpc.h"
#include "platform/host/names.h"
#include "platform/host/spawn.h"
#include "platform/host/testpc.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tools/command/findprogram.h"

namespace {

// ---- messages -----------------------------------------------------------------

const char COPIED[] = "        %d file(s) copied\n";
const char BADCOMMAND[] = "Bad command or file name\n";
const char NOTFOUND[] = "File not found - %s\n";
const char ONTOITSELF[] = "File cannot be copied onto itself\n";
const char CREATEERROR[] = "File creation error - %s\n";
const char DISKFULL[] = "Insufficient disk space\n";
const char READERROR[] = "Read error - %s\n";
const char NOPARAM[] = "Required parameter missing\n";
const char TOOMANY[] = "Too many parameters - %s\n";
const char NOWILDCARDS[] = "Wildcards are not supported here - %s\n";
const char INVALIDDIR[] = "Invalid directory\n";
const char INVALIDDRIVE[] = "Invalid drive specification\n";
const char CANNOTRUN[] = "Cannot execute %s\n";
const char NOENVSPACE[] = "Out of environment space\n";
const char FILENOTFOUND[] = "File not found\n";
const char INVALIDSWITCH[] = "Invalid switch - %s\n";
const char MORE[] = "Press any key to continue . . .";
const char TOODEEP[] = "Batch nesting too deep\n";
const char NOBATCH[] = "Batch file missing\n";

// How deep batch files may CALL one another (each level holds its lines).
constexpr int CALLDEPTH = 64;

constexpr int FAILED = 1;

// ---- words and names --------------------------------------------------------------

using dosfind::isfile;
using hostpc::upper;

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Words of a command tail, split at blanks; double quotes keep blanks in a
// word (and go), as a DOS C runtime splits a program's arguments.
std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    std::string w;
    bool inword = false, quoted = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            inword = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inword)
                out.push_back(w);
            w.clear();
            inword = false;
        } else {
            w += c;
            inword = true;
        }
    }
    if (inword)
        out.push_back(w);
    return out;
}

// The name part of a path: after the last backslash or the drive's colon.
std::string basename(const std::string &p) {
    size_t k = p.find_last_of("\\:");
    return k == std::string::npos ? p : p.substr(k + 1);
}

bool isdirectory(const std::string &p) {
    uint16_t attr = 0;
    return pc_getattr(p.c_str(), &attr) == 0 && (attr & PC_A_SUBDIR);
}

std::string currentdir() {
    char cwd[400];
    if (pc_getcwd(0, cwd, sizeof cwd) != 0)
        return "";
    return cwd;
}

// A built-in's failure: its message (with arg for a %s in it) and the status.
int fail(const char *msg, const std::string &arg = "") {
    pc_printf(msg, arg.c_str());
    return FAILED;
}

// ---- COPY ------------------------------------------------------------------------

bool samefile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return hostpc::stathostfile(a.c_str(), &sa) && hostpc::stathostfile(b.c_str(), &sb) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int copyfailed(const char *msg, const std::string &arg = "") {
    fail(msg, arg);
    pc_printf(COPIED, 0);
    return FAILED;
}

// The file names of a COPY command, its switches left out: every copy here
// is exact, so text, binary, verify and overwrite change nothing.
std::vector<std::string> copynames(const std::string &tail) {
    std::vector<std::string> names;
    for (const std::string &w : words(tail)) {
        std::string u = upper(w);
        if (u != "/A" && u != "/B" && u != "/V" && u != "/Y" && u != "/-Y")
            names.push_back(w);
    }
    return names;
}

// Where a copy of src goes: into the current directory without a target, and
// under src's own name into a target that is a drive or a directory.
std::string copytarget(const std::string &src, const std::vector<std::string> &names) {
    if (names.size() == 1)
        return basename(src);
    std::string dst = names[1];
    char last = dst.back();
    if (last == '\\' || last == ':')
        return dst + basename(src);
    if (isdirectory(dst))
        return dst + "\\" + basename(src);
    return dst;
}

// Copies the bytes of src into dst, which it creates; on a failure no
// half-copied file stays behind. nullptr, or the message and its argument.
const char *copybytes(const std::string &src, const std::string &dst, std::string *failarg) {
    int in = pc_open(src.c_str(), PC_O_READ | PC_O_BINARY);
    if (in < 0)
        return *failarg = src, READERROR;
    int out = pc_open(dst.c_str(), PC_O_CREATE | PC_O_BINARY);
    if (out < 0) {
        pc_close(in);
        return *failarg = dst, CREATEERROR;
    }
    // What the copy keeps besides the bytes, set as it is closed: a program
    // stays executable, and the date is the source's, as DOS COPY keeps it.
    struct stat ss;
    if (hostpc::stathostfile(src.c_str(), &ss))
        hostpc::sethosthandle(out, ss.st_mode & 0111, ss.st_mtime);
    static char buf[1 << 15];
    const char *failure = nullptr;
    for (;;) {
        int n = pc_read(in, buf, sizeof buf);
        if (n < 0) {
            failure = READERROR;
            *failarg = src;
            break;
        }
        if (n == 0)
            break;
        if (pc_write(out, buf, (unsigned)n) != n) {
            failure = DISKFULL;
            break;
        }
    }
    pc_close(in);
    if (pc_close(out) != 0 && !failure)
        failure = DISKFULL;
    if (failure)
        pc_remove(dst.c_str());
    return failure;
}

bool haswildcards(const std::string &name) {
    return name.find_first_of("*?+") != std::string::npos;
}

int copycmd(const std::string &tail) {
    std::vector<std::string> names = copynames(tail);
    if (names.empty())
        return fail(NOPARAM);
    if (names.size() > 2)
        return fail(TOOMANY, names[2]);
    const std::string &src = names[0];
    if (haswildcards(src))
        return copyfailed(NOWILDCARDS, src);
    if (!isfile(src))
        return copyfailed(NOTFOUND, src);
    if (names.size() == 2 && haswildcards(names[1]))
        return copyfailed(NOWILDCARDS, names[1]);
    std::string dst = copytarget(src, names);
    if (samefile(src, dst))
        return copyfailed(ONTOITSELF);
    std::string failarg;
    if (const char *failure = copybytes(src, dst, &failarg))
        return copyfailed(failure, failarg);
    pc_printf(COPIED, 1);
    return 0;
}

// ---- DIR and TYPE --------------------------------------------------------------

// One part (name or extension) against a pattern's: ? stands for any one
// character or none at the end, * for the rest of the part.
bool matchpart(const std::string &name, const std::string &pattern) {
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == '*')
            return true;
        if (pattern[i] != '?' && (i >= name.size() || pattern[i] != name[i]))
            return false;
    }
    return name.size() <= pattern.size();
}

struct Entry {
    std::string base, ext;
    bool dir;
    unsigned long size;
    time_t mtime;
};

// The entries of a directory that match a pattern (NAME.EXT with wildcards),
// "." and ".." first, then by name; false when it cannot be read. The drive
// lists them, by the names DOS has for them.
bool listentries(const std::string &dir, const std::string &pattern, std::vector<Entry> &out) {
    std::vector<hostpc::DosEntry> all;
    if (!hostpc::listdosdir(dir.c_str(), &all))
        return false;
    size_t dot = pattern.find('.');
    std::string pbase = pattern.substr(0, dot),
                pext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
    for (const hostpc::DosEntry &e : all) {
        size_t at = e.name[0] == '.' ? std::string::npos : e.name.find('.');
        Entry en{e.name.substr(0, at), at == std::string::npos ? "" : e.name.substr(at + 1), e.dir,
                 (unsigned long)e.size, e.mtime};
        if (matchpart(en.base, pbase) && matchpart(en.ext, pext))
            out.push_back(en);
    }
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        return a.base[0] == '.' || b.base[0] == '.' ? a.base < b.base
                                                    : a.base + "." + a.ext < b.base + "." + b.ext;
    });
    return true;
}

// A date and time as DIR shows them: "12-20-26  10:27a".
std::string stamp(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %2d:%02d%c", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year % 100, tm.tm_hour % 12 ? tm.tm_hour % 12 : 12, tm.tm_min,
                  tm.tm_hour < 12 ? 'a' : 'p');
    return buf;
}

struct DirOptions {
    bool wide = false, pause = false;
    std::string arg; // what to list, upper case ("" for the current directory)
};

// DIR's words; a failure's status when a switch is unknown or there are two
// names.
int diroptions(const std::string &tail, DirOptions *o) {
    for (const std::string &w : words(tail)) {
        std::string u = upper(w);
        if (u == "/W") {
            o->wide = true;
        } else if (u == "/P") {
            o->pause = true;
        } else if (u[0] == '/' || !o->arg.empty()) {
            return fail(u[0] == '/' ? INVALIDSWITCH : TOOMANY, w);
        } else {
            o->arg = u;
        }
    }
    return 0;
}

// What DIR's name lists: a directory, all of it, or the entries of one that
// match a pattern ("LOG" stands for "LOG.*").
void dirpattern(const std::string &arg, std::string *dir, std::string *pattern) {
    *dir = arg, *pattern = "*.*";
    if (arg.empty() || (arg.size() == 2 && arg[1] == ':') || isdirectory(arg))
        return;
    size_t k = arg.find_last_of("\\:");
    *dir = k == std::string::npos ? "" : arg.substr(0, k + 1);
    *pattern = arg.substr(k == std::string::npos ? 0 : k + 1);
    if (pattern->find('.') == std::string::npos)
        *pattern += ".*";
}

// The listing's lines, under the four of its heading; the bytes the files
// hold.
unsigned long dirlines(const std::vector<Entry> &entries, const DirOptions &o) {
    int lines = 4;
    auto endline = [&] {
        pc_printf("\n");
        if (o.pause && ++lines % 23 == 0) {
            pc_printf(MORE);
            if (pc_getch() == 0)
                pc_getch();
            pc_printf("\n");
        }
    };
    unsigned long bytes = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry &e = entries[i];
        bytes += e.dir ? 0 : e.size;
        if (o.wide) {
            std::string name = e.base + (e.ext.empty() ? "" : "." + e.ext);
            // Five columns of 16: the fifth is not padded, or it would wrap.
            pc_printf(i % 5 == 4 ? "%s" : "%-16s", (e.dir ? "[" + name + "]" : name).c_str());
            if (i % 5 == 4 || i + 1 == entries.size())
                endline();
        } else if (e.dir) {
            pc_printf("%-8s %-3s %-9s %s", e.base.c_str(), e.ext.c_str(), "<DIR>",
                      stamp(e.mtime).c_str());
            endline();
        } else {
            pc_printf("%-8s %-3s %9lu %s", e.base.c_str(), e.ext.c_str(), e.size,
                      stamp(e.mtime).c_str());
            endline();
        }
    }
    return bytes;
}

// DIR [drive:][path][name] [/W] [/P]: a name without an extension stands for
// all of them, as in DOS; /W lists names only, five to a line, and /P waits
// for a key after each screenful.
int dircmd(const std::string &tail) {
    DirOptions o;
    if (int r = diroptions(tail, &o))
        return r;
    std::string dir, pattern;
    dirpattern(o.arg, &dir, &pattern);
    char cwd[400];
    int16_t drive = dir.size() >= 2 && dir[1] == ':' ? (int16_t)(dir[0] - 'A' + 1) : 0;
    if (pc_getcwd(drive, cwd, sizeof cwd) != 0)
        return fail(INVALIDDRIVE);
    std::string full = hostpc::dosname(dir.empty() ? "." : dir.c_str());
    if (full.empty())
        return fail(FILENOTFOUND);
    std::vector<Entry> entries;
    pc_printf("\n Volume in drive %c has no label\n Directory of %s\n\n", full[0], full.c_str());
    if (!listentries(full, pattern, entries) || entries.empty())
        return fail(FILENOTFOUND);
    unsigned long bytes = dirlines(entries, o);
    pc_diskfree_t df{};
    pc_getdiskfree((int16_t)(full[0] - 'A' + 1), &df);
    pc_printf("%9d file(s) %10lu bytes\n", (int)entries.size(), bytes);
    pc_printf("%28lu bytes free\n",
              (unsigned long)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector);
    return 0;
}

// TYPE FILE: the file's bytes onto the screen as they are, up to a Ctrl-Z;
// only a tab is expanded, as the console expands it.
int typecmd(const std::string &tail) {
    std::vector<std::string> w = words(tail);
    if (w.empty())
        return fail(NOPARAM);
    if (w.size() > 1)
        return fail(TOOMANY, w[1]);
    if (w[0].find_first_of("*?") != std::string::npos)
        return fail(NOWILDCARDS, w[0]);
    int fd = isfile(w[0]) ? pc_open(w[0].c_str(), PC_O_READ | PC_O_BINARY) : -1;
    if (fd < 0)
        return fail(NOTFOUND, w[0]);
    char buf[4096];
    int n = 0;
    bool end = false;
    while (!end && (n = pc_read(fd, buf, sizeof buf)) > 0)
        for (int i = 0; i < n && !end; i++)
            if ((end = buf[i] == 0x1A))
                ;
            else if (buf[i] == '\t')
                pc_printf("\t");
            else
                pc_putch((unsigned char)buf[i]);
    pc_close(fd);
    return n < 0 ? fail(READERROR, w[0]) : 0;
}

// ---- the other built-ins ------------------------------------------------------------

struct Shell {
    bool echo = true;
    bool inbatch = false;
    int depth = 0;        // batch files running, one in another
    int batches = 0;      // batch files started
    bool aborted = false; // a batch failure that ends every batch file
};
Shell shell;

// Text that may hold NUL bytes (a batch line can), onto the screen.
void say(const std::string &t) {
    for (size_t at = 0;; at++) {
        size_t nul = t.find('\0', at);
        pc_printf("%s", t.substr(at, nul - at).c_str());
        if (nul == std::string::npos)
            return;
        pc_putch(0);
        at = nul;
    }
}

// The prompt as PROMPT describes it (else $P$G): $P the current drive and
// directory, $N the drive, $G > $L < $B | $Q = $$ $, $_ a new line, $D the
// date, $T the time, $H a backspace, $E Esc; any other $ pair shows nothing.
std::string prompttext() {
    static const struct {
        char code;
        const char *text;
    } fixed[] = {{'G', ">"}, {'L', "<"},  {'B', "|"},     {'Q', "="},
                 {'$', "$"}, {'_', "\n"}, {'H', "\b \b"}, {'E', "\x1b"}};
    const char *prompt = pc_getenv("PROMPT");
    std::string p = prompt ? prompt : "$P$G", out;
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    for (size_t i = 0; i < p.size(); i++) {
        if (p[i] != '$' || i + 1 == p.size()) {
            out += p[i];
            continue;
        }
        char code = (char)pc_toupper(p[++i]);
        char buf[32] = "";
        if (code == 'P' || code == 'N')
            out += currentdir().substr(0, code == 'N' ? 1 : std::string::npos);
        else if (code == 'D')
            std::strftime(buf, sizeof buf, "%a %m-%d-%Y", &tm);
        else if (code == 'T')
            std::snprintf(buf, sizeof buf, "%2d:%02d:%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
        for (const auto &f : fixed)
            if (f.code == code)
                out += f.text;
        out += buf;
    }
    return out;
}

int setvar(const std::string &name, const std::string &value) {
    std::string n = upper(name);
    if (value.empty()) {
        hostpc::unsetdosenv(n.c_str());
        return 0;
    }
    hostpc::setdosenv(n.c_str(), value.c_str());
    const char *now = pc_getenv(n.c_str());
    if (!now || value != now) {
        pc_printf(NOENVSPACE);
        return FAILED;
    }
    return 0;
}

int promptcmd(const std::string &tail) {
    std::string t = trim(tail);
    if (!t.empty() && t[0] == '=')
        t = trim(t.substr(1));
    return setvar("PROMPT", t);
}

int setcmd(const std::string &tail) {
    std::string t = trim(tail);
    if (t.empty()) {
        for (const std::string &v : hostpc::dosenvironment())
            pc_printf("%s\n", v.c_str());
        return 0;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) {
        const char *v = pc_getenv(upper(t).c_str());
        if (v)
            pc_printf("%s=%s\n", upper(t).c_str(), v);
        return 0;
    }
    return setvar(trim(t.substr(0, eq)), t.substr(eq + 1));
}

int pathcmd(const std::string &tail) {
    std::string t = trim(tail);
    if (!t.empty() && t[0] == '=')
        t = trim(t.substr(1));
    if (t.empty()) {
        const char *p = pc_getenv("PATH");
        pc_printf(p && *p ? "PATH=%s\n" : "No Path\n", p);
        return 0;
    }
    return setvar("PATH", t == ";" ? "" : upper(t));
}

int echocmd(const std::string &tail, bool dot) {
    std::string t = tail;
    if (!t.empty() && (t[0] == ' ' || t[0] == '\t'))
        t = t.substr(1);
    std::string u = upper(trim(t));
    if (dot) {
        say(t + "\n");
    } else if (u.empty()) {
        pc_printf("ECHO is %s\n", shell.echo ? "on" : "off");
    } else if (u == "ON" || u == "OFF") {
        shell.echo = u == "ON";
    } else {
        say(t + "\n");
    }
    return 0;
}

int cdcmd(const std::string &tail) {
    std::string t = trim(tail);
    if (t.empty() || (t.size() == 2 && t[1] == ':')) {
        char cwd[400];
        int16_t drive = t.empty() ? 0 : (int16_t)(pc_toupper(t[0]) - 'A' + 1);
        if (pc_getcwd(drive, cwd, sizeof cwd) != 0) {
            pc_printf(INVALIDDRIVE);
            return FAILED;
        }
        pc_printf("%s\n", cwd);
        return 0;
    }
    if (pc_chdir(t.c_str()) != 0) {
        pc_printf(INVALIDDIR);
        return FAILED;
    }
    return 0;
}

int drivecmd(char letter) {
    int16_t want = (int16_t)(letter - 'A' + 1);
    pc_setdrive(want);
    char cwd[400];
    if (pc_getdrive() != want || pc_getcwd(want, cwd, sizeof cwd) != 0) {
        pc_printf(INVALIDDRIVE);
        return FAILED;
    }
    return 0;
}

// ---- programs and batch files ----------------------------------------------------------

bool isbatch(const std::string &path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".BAT") == 0;
}

struct Chain {
    std::string path;
    std::vector<std::string> params;
};

int runbatch(const std::string &path, const std::vector<std::string> &params);
int runline(const std::string &line, const std::vector<std::string> *params, Chain *chain);

int runexternal(const std::string &word, const std::string &tail, Chain *chain, bool call) {
    std::string path = dosfind::findprogram(word);
    if (path.empty()) {
        pc_printf(BADCOMMAND);
        return FAILED;
    }
    std::vector<std::string> args = words(tail);
    if (isbatch(path)) {
        std::vector<std::string> params{path};
        params.insert(params.end(), args.begin(), args.end());
        if (chain && !call) {
            // A batch file started from a batch file without CALL takes over:
            // the first one does not go on afterwards.
            chain->path = path;
            chain->params = params;
            return 0;
        }
        return runbatch(path, params);
    }
    int r = hostpc::runprogram(hostpc::fulldospath(path), args);
    if (r < 0) {
        pc_printf(pc_geterrno() == PC_ENOENT ? BADCOMMAND : CANNOTRUN, path.c_str());
        return FAILED;
    }
    return r;
}

// %NAME% becomes the variable's value, %0 to %9 the batch file's parameters,
// %% one percent sign; a lone % is dropped, as in DOS.
std::string expand(const std::string &line, const std::vector<std::string> &params) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != '%') {
            out += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '%') {
            out += '%';
            i++;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
            size_t k = (size_t)(line[i + 1] - '0');
            if (k < params.size())
                out += params[k];
            i++;
            continue;
        }
        size_t end = line.find('%', i + 1);
        if (end == std::string::npos)
            continue;
        const char *v = pc_getenv(upper(line.substr(i + 1, end - i - 1)).c_str());
        if (v)
            out += v;
        i = end;
    }
    return out;
}

// The lines of a batch file, read as text (CR LF ends a line, Ctrl-Z the
// file); a NUL byte is a character of its line like any other.
bool readbatch(const std::string &file, std::vector<std::string> &lines) {
    int fd = pc_open(file.c_str(), PC_O_READ | PC_O_TEXT);
    if (fd < 0)
        return false;
    std::string text;
    char buf[4096];
    int n;
    while ((n = pc_read(fd, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    pc_close(fd);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return n == 0;
}

int runbatch(const std::string &path, const std::vector<std::string> &params) {
    if (shell.depth == CALLDEPTH) {
        // A batch file that calls itself without end would take all memory.
        pc_printf(TOODEEP);
        shell.aborted = true;
        return FAILED;
    }
    Chain chain{path, params};
    bool wasinbatch = shell.inbatch;
    shell.inbatch = true;
    shell.depth++;
    shell.batches++;
    int status = 0;
    while (!chain.path.empty() && !shell.aborted) {
        std::string file = chain.path;
        std::vector<std::string> args = chain.params;
        chain.path.clear();
        std::vector<std::string> lines;
        if (!readbatch(file, lines)) {
            pc_printf(NOBATCH);
            status = status ? status : FAILED;
            break;
        }
        for (const std::string &l : lines) {
            int r = runline(l, &args, &chain);
            if (r != 0 && status == 0)
                status = r;
            if (!chain.path.empty() || shell.aborted)
                break;
        }
    }
    shell.depth--;
    shell.inbatch = wasinbatch;
    return status;
}

// Splits a command into its first word and what follows. A dot belongs to a
// file name (KORBAN.EXE), except right after ECHO ("ECHO." is an empty
// line), CD and DIR ("CD.." goes up, "DIR.." lists the parent).
void splitcommand(const std::string &t, std::string *word, std::string *tail) {
    size_t end = t.find_first_of(" \t=;,/.+");
    auto dotends = [&](size_t at) {
        std::string w = upper(t.substr(0, at));
        return w == "ECHO" || w == "CD" || w == "CHDIR" || w == "DIR";
    };
    while (end != std::string::npos && t[end] == '.' && !dotends(end))
        end = t.find_first_of(" \t=;,/+", end + 1);
    *word = t.substr(0, end == std::string::npos ? t.size() : end);
    *tail = end == std::string::npos ? "" : t.substr(end);
}

// Runs cmd when it is a built-in that takes its tail as it is; false when
// it is not one.
bool runbuiltin(const std::string &cmd, const std::string &tail, int *status) {
    static const struct {
        const char *name;
        int (*run)(const std::string &tail);
    } builtins[] = {
        {"REM", [](const std::string &) { return 0; }},
        {"EXIT", [](const std::string &) { return 0; }},
        {"SET", setcmd},
        {"PATH", pathcmd},
        {"PROMPT", promptcmd},
        {"COPY", copycmd},
        {"DIR", dircmd},
        {"TYPE", typecmd},
        {"CD", cdcmd},
        {"CHDIR", cdcmd},
    };
    for (const auto &b : builtins)
        if (cmd == b.name) {
            *status = b.run(tail);
            return true;
        }
    return false;
}

// CALL PROGRAM [ARG...]: a batch file that returns here when it ends.
int callcmd(const std::string &tail) {
    std::vector<std::string> w = words(tail);
    if (w.empty())
        return 0;
    std::string rest = trim(tail);
    size_t sp = rest.find_first_of(" \t");
    return runexternal(w[0], sp == std::string::npos ? "" : rest.substr(sp), nullptr, true);
}

// Runs one command line; params is set for a line of a batch file.
int runline(const std::string &raw, const std::vector<std::string> *params, Chain *chain) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::string t = trim(line);
    bool quiet = false;
    if (!t.empty() && t[0] == '@') {
        quiet = true;
        t = trim(t.substr(1));
    }
    if (t.empty() || t[0] == ':') // empty lines and labels do nothing
        return 0;
    if (params)
        t = expand(t, *params);
    if (params && shell.echo && !quiet)
        say("\n" + prompttext() + t + "\n");

    std::string word, tail;
    splitcommand(t, &word, &tail);
    std::string cmd = upper(word);
    int status;
    if (cmd == "ECHO")
        return echocmd(tail.size() && tail[0] == '.' ? tail.substr(1) : tail,
                       tail.size() && tail[0] == '.');
    if (runbuiltin(cmd, tail, &status))
        return status;
    if (cmd == "CALL")
        return callcmd(tail);
    if (cmd.size() == 2 && cmd[1] == ':' && cmd[0] >= 'A' && cmd[0] <= 'Z' && trim(tail).empty())
        return drivecmd(cmd[0]);
    return runexternal(word, tail, params ? chain : nullptr, false);
}

// Without /C: a prompt that reads command lines from the keyboard until EXIT.
int interactive() {
    for (;;) {
        shell.aborted = false;
        if (shell.echo) // ECHO OFF typed at the prompt hides the prompt
            say("\n" + prompttext());
        std::string line;
        for (;;) {
            int c = pc_getch();
            if (c == 0) {
                pc_getch(); // an extended key: nothing to do with it here
                continue;
            }
            if (c == '\r' || c == '\n')
                break;
            if (c == 8) {
                if (!line.empty()) {
                    line.pop_back();
                    pc_printf("\b \b");
                }
                continue;
            }
            if (c == 27) {
                pc_printf("\\\n");
                line.clear();
                continue;
            }
            if (c >= 32 && line.size() < 127) {
                line += (char)c;
                pc_printf("%c", c);
            }
        }
        pc_printf("\n");
        if (upper(trim(line)) == "EXIT")
            return 0;
        // A batch file's ECHO OFF ends with it: the prompt comes back.
        bool echo = shell.echo;
        int batches = shell.batches;
        runline(line, nullptr, nullptr);
        if (shell.batches != batches)
            shell.echo = echo;
    }
}

} // namespace

int pc_main(int argc, char *argv[]) {
    shell = Shell{};
    int first = 1;
    if (argc > 1 && upper(argv[1]) == "/C")
        first = 2;
    else if (argc > 1 && upper(argv[1]).compare(0, 2, "/C") == 0) {
        // "/CCOPY X": the command follows the switch at once
        argv[1] += 2;
        first = 1;
    } else {
        return interactive();
    }
    std::string line;
    for (int i = first; i < argc; i++)
        line += (i > first ? " " : "") + std::string(argv[i]);
    return runline(line, nullptr, nullptr);
}
