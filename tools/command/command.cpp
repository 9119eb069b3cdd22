// COMMAND.COM of the demo disk: the command interpreter that pc_system runs
// with /C. It knows the commands an installation needs:
//   COPY SOURCE [TARGET]   one file, into the current directory or to TARGET
//   ECHO [ON|OFF|text]  REM  SET [NAME=value]  PATH [=dirs]  CD [dir]  X:
//   CALL BATCH  EXIT
// and runs programs (.COM, .EXE) and batch files (.BAT) found in the current
// directory or along PATH. Nothing here goes near a host shell: a program is
// started by the back end with execv, so ; | & $( ) and backquotes are only
// characters.
//
// The exit status is 0 when every command succeeded, else that of the first
// command that failed (1 for the interpreter's own failures).
//
// Sections: messages, words and names, COPY, the other built-ins, programs
// and batch files, the entry.
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/host/spawn.h"
#include "platform/host/testpc.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/text.h"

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

constexpr int FAILED = 1;

// ---- words and names --------------------------------------------------------------

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    return s;
}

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

bool isfile(const std::string &p) {
    uint16_t attr = 0;
    return pc_getattr(p.c_str(), &attr) == 0 && !(attr & PC_A_SUBDIR);
}

std::string currentdir() {
    char cwd[400];
    if (pc_getcwd(0, cwd, sizeof cwd) != 0)
        return "";
    return cwd;
}

// ---- COPY ------------------------------------------------------------------------

// What the host file of a copy keeps besides its bytes: a program stays
// executable, and the date is the source's, as DOS COPY keeps it.
void copyhostattributes(const std::string &src, const std::string &dst) {
    struct stat ss;
    if (hostpc::stathostfile(src.c_str(), &ss))
        hostpc::sethostfile(dst.c_str(), ss.st_mode & 0111, ss.st_mtime);
}

bool samefile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return hostpc::stathostfile(a.c_str(), &sa) && hostpc::stathostfile(b.c_str(), &sb) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int copyfailed(const char *msg, const std::string &arg = "") {
    pc_printf(msg, arg.c_str());
    pc_printf(COPIED, 0);
    return FAILED;
}

int copycmd(const std::string &tail) {
    std::vector<std::string> names;
    for (const std::string &w : words(tail)) {
        std::string u = upper(w);
        if (u == "/A" || u == "/B" || u == "/V" || u == "/Y" || u == "/-Y")
            continue; // text, binary, verify, overwrite: every copy here is exact
        names.push_back(w);
    }
    if (names.empty()) {
        pc_printf(NOPARAM);
        return FAILED;
    }
    if (names.size() > 2) {
        pc_printf(TOOMANY, names[2].c_str());
        return FAILED;
    }
    std::string src = names[0];
    if (src.find_first_of("*?+") != std::string::npos)
        return copyfailed(NOWILDCARDS, src);
    if (!isfile(src))
        return copyfailed(NOTFOUND, src);
    std::string dst;
    if (names.size() == 1) {
        dst = basename(src);
    } else {
        dst = names[1];
        if (dst.find_first_of("*?+") != std::string::npos)
            return copyfailed(NOWILDCARDS, dst);
        char last = dst.back();
        if (last == '\\' || last == ':')
            dst += basename(src);
        else if (isdirectory(dst))
            dst += "\\" + basename(src);
    }
    if (samefile(src, dst))
        return copyfailed(ONTOITSELF);

    int in = pc_open(src.c_str(), PC_O_READ | PC_O_BINARY);
    if (in < 0)
        return copyfailed(READERROR, src);
    int out = pc_open(dst.c_str(), PC_O_CREATE | PC_O_BINARY);
    if (out < 0) {
        pc_close(in);
        return copyfailed(CREATEERROR, dst);
    }
    static char buf[1 << 15];
    const char *failure = nullptr;
    std::string failarg;
    for (;;) {
        int n = pc_read(in, buf, sizeof buf);
        if (n < 0) {
            failure = READERROR;
            failarg = src;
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
    if (failure) {
        // No half-copied file stays behind.
        pc_remove(dst.c_str());
        return copyfailed(failure, failarg);
    }
    copyhostattributes(src, dst);
    pc_printf(COPIED, 1);
    return 0;
}

// ---- the other built-ins ------------------------------------------------------------

struct Shell {
    bool echo = true;
    bool inbatch = false;
};
Shell shell;

int setvar(const std::string &name, const std::string &value) {
    std::string n = upper(name);
    if (value.empty()) {
        hostpc::unsetenv(n.c_str());
        return 0;
    }
    hostpc::setenv(n.c_str(), value.c_str());
    const char *now = pc_getenv(n.c_str());
    if (!now || value != now) {
        pc_printf(NOENVSPACE);
        return FAILED;
    }
    return 0;
}

int setcmd(const std::string &tail) {
    std::string t = trim(tail);
    if (t.empty()) {
        for (const char *p = hostpc::pc->env; *p; p += std::string(p).size() + 1)
            pc_printf("%s\n", p);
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
        pc_printf("%s\n", t.c_str());
    } else if (u.empty()) {
        pc_printf("ECHO is %s\n", shell.echo ? "on" : "off");
    } else if (u == "ON" || u == "OFF") {
        shell.echo = u == "ON";
    } else {
        pc_printf("%s\n", t.c_str());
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

// The file that a command word names: as given when it has an extension,
// else with .COM, .EXE, .BAT in turn; in the current directory and then
// along PATH, unless the word names its own directory.
std::string findprogram(const std::string &word) {
    std::string name = upper(word);
    std::string base = basename(name);
    std::vector<std::string> tries;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = base.substr(dot);
        if (ext != ".COM" && ext != ".EXE" && ext != ".BAT")
            return "";
        tries.push_back(name);
    } else {
        for (const char *ext : {".COM", ".EXE", ".BAT"})
            tries.push_back(name + ext);
    }
    std::vector<std::string> dirs{""};
    if (name.find_first_of("\\:") == std::string::npos) {
        const char *path = pc_getenv("PATH");
        std::string p = path ? path : "", d;
        for (char c : p + ";") {
            if (c == ';') {
                d = trim(d);
                if (!d.empty())
                    dirs.push_back(d.back() == '\\' || d.back() == ':' ? d : d + "\\");
                d.clear();
            } else {
                d += c;
            }
        }
    }
    for (const std::string &dir : dirs)
        for (const std::string &t : tries)
            if (isfile(dir + t))
                return dir + t;
    return "";
}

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
    std::string path = findprogram(word);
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

int runbatch(const std::string &path, const std::vector<std::string> &params) {
    Chain chain{path, params};
    bool wasinbatch = shell.inbatch;
    shell.inbatch = true;
    int status = 0;
    while (!chain.path.empty()) {
        std::string file = chain.path;
        std::vector<std::string> args = chain.params;
        chain.path.clear();
        int fd = pc_open(file.c_str(), PC_O_READ | PC_O_TEXT);
        if (fd < 0) {
            pc_printf("Batch file missing\n");
            status = status ? status : FAILED;
            break;
        }
        std::vector<std::string> lines;
        std::string line;
        char buf[512];
        int got;
        while ((got = pc_gets(fd, buf, sizeof buf)) == 1) {
            line += buf;
            if (!line.empty() && line.back() == '\n') {
                lines.push_back(line);
                line.clear();
            }
        }
        if (!line.empty())
            lines.push_back(line);
        pc_close(fd);
        for (const std::string &l : lines) {
            int r = runline(l, &args, &chain);
            if (r != 0 && status == 0)
                status = r;
            if (!chain.path.empty())
                break;
        }
    }
    shell.inbatch = wasinbatch;
    return status;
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
        pc_printf("\n%s>%s\n", currentdir().c_str(), t.c_str());

    size_t end = t.find_first_of(" \t=;,/.+");
    // A dot belongs to a file name (KORBAN.EXE), except right after ECHO
    // ("ECHO." is an empty line) and CD ("CD.." goes up).
    auto dotends = [&](size_t at) {
        std::string w = upper(t.substr(0, at));
        return w == "ECHO" || w == "CD" || w == "CHDIR";
    };
    while (end != std::string::npos && t[end] == '.' && !dotends(end))
        end = t.find_first_of(" \t=;,/+", end + 1);
    std::string word = t.substr(0, end == std::string::npos ? t.size() : end);
    std::string tail = end == std::string::npos ? "" : t.substr(end);
    std::string cmd = upper(word);

    if (cmd == "REM")
        return 0;
    if (cmd == "ECHO")
        return echocmd(tail.size() && tail[0] == '.' ? tail.substr(1) : tail,
                       tail.size() && tail[0] == '.');
    if (cmd == "SET")
        return setcmd(tail);
    if (cmd == "PATH")
        return pathcmd(tail);
    if (cmd == "COPY")
        return copycmd(tail);
    if (cmd == "CD" || cmd == "CHDIR")
        return cdcmd(tail);
    if (cmd == "EXIT")
        return 0;
    if (cmd == "CALL") {
        std::vector<std::string> w = words(tail);
        if (w.empty())
            return 0;
        std::string rest = trim(tail);
        size_t sp = rest.find_first_of(" \t");
        return runexternal(w[0], sp == std::string::npos ? "" : rest.substr(sp), nullptr, true);
    }
    if (cmd.size() == 2 && cmd[1] == ':' && cmd[0] >= 'A' && cmd[0] <= 'Z' && trim(tail).empty())
        return drivecmd(cmd[0]);
    return runexternal(word, tail, params ? chain : nullptr, false);
}

// Without /C: a prompt that reads command lines from the keyboard until EXIT.
int interactive() {
    for (;;) {
        pc_printf("\n%s>", currentdir().c_str());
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
        runline(line, nullptr, nullptr);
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
