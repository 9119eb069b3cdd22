// dospc: runs a DOS program on the emulated PC.
//
//   dospc [OPTION...] [--] PROGRAM [ARG...]
//
// The PC lives in a file that dospc creates and every program of the run
// maps (DOSPC_STATE names it, through a descriptor they all inherit), so
// TLSETUP and the children it starts share drives, current directories,
// screen and keyboard. With --keys the
// keyboard is a key script and the terminal is left alone; without it the
// screen is drawn in this terminal and what is typed goes to the PC.
//
// Sections: options, setting up the PC, starting the program, the end of the
// run (the screen files and pictures). The terminal session is session.cpp.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/host/internal.h"
#include "platform/host/keyscript.h"
#include "platform/host/spawn.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tools/dospc/cp437.h"
#include "tools/dospc/png.h"
#include "tools/dospc/render.h"
#include "tools/dospc/session.h"
#include "tools/dospc/term.h"

using namespace hostpc;
using namespace dospc;

// dospc is no DOS program: the in-process harness that would call this is
// never used here.
int pc_main(int, char **) {
    return 0;
}

namespace {

// Exit codes of dospc itself (the program's own pass through).
constexpr int EXIT_USAGE = 126;  // bad options, the PC cannot be set up
constexpr int EXIT_NOPROG = 127; // the program cannot be found or started
constexpr int EXIT_KEYSDONE = 125;

// ---- options ------------------------------------------------------------------

struct Options {
    struct DriveMap {
        char letter;
        std::vector<std::string> dirs;
    };
    std::vector<DriveMap> drives;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::pair<char, int64_t>> free;
    std::string cd, keys, screen, trace, png, pngtrace, program;
    std::vector<std::string> args;
};

const char USAGE[] =
    "usage: dospc [OPTION...] [--] PROGRAM [ARG...]\n"
    "Runs the DOS program PROGRAM (a DOS path such as A:\\TLSETUP.EXE) on an emulated PC.\n"
    "  --drive X=DIR[,DIR...]  map drive X: to host directory DIR; A: and B: take a list of\n"
    "                          diskettes, the first inserted ('-' is no diskette);\n"
    "                          an unmapped B: is an empty diskette drive\n"
    "  --set NAME=VALUE        a DOS environment variable (default: COMSPEC=C:\\COMMAND.COM)\n"
    "  --cd X:\\PATH            current drive and directory (default: C:\\, else A:\\)\n"
    "  --free X=BYTES          drive X: reports BYTES free bytes\n"
    "  --keys FILE             keystrokes from a key script instead of the keyboard\n"
    "  --screen FILE           write the final screen to FILE\n"
    "  --trace FILE            write the screen before each keystroke, and the final one\n"
    "  --png FILE              write the final screen to FILE as a PNG picture\n"
    "  --png-trace PREFIX      write each screen of the trace as PREFIX-N.png\n"
    "\n"
    "In the terminal (80 x 25; at 80 x 24 the screen follows the cursor; smaller pauses):\n"
    "  Ctrl-F4 or Ctrl-F5      put the next diskette into A: (and B:)\n"
    "  Ctrl-F9                 end the run\n"
    "\n"
    "A key script is a text of keystrokes: every character is its key, line ends are\n"
    "ignored, and {...} names a key, in any case:\n"
    "  {Enter} {Esc} {Tab} {Backspace} {Space} {Up} {Down} {Left} {Right} {Home} {End}\n"
    "  {PgUp} {PgDn} {Ins} {Del} {F1}..{F12}, each also with Shift-, Ctrl- or Alt-\n"
    "  ({Shift-Tab}, {Ctrl-Left}, {Alt-F4})\n"
    "  {0xNN}     one raw key code ({0x00}{0x3B} is F1 spelt out)\n"
    "  {AltHeld}  the next poll of the Alt key finds it held, with no key waiting\n"
    "  {Swap X}   the next diskette goes into drive X: at this point\n"
    "\n"
    "Exit status: the program's own exit code, or\n"
    "  125    the program waited for a key after the key script was used up\n"
    "         (or, without a terminal and --keys, for any key)\n"
    "  126    a bad command line, or the PC could not be set up\n"
    "  127    PROGRAM cannot be found or started\n"
    "  128+N  the program, or dospc, was ended by signal N (143: Ctrl-F9 or SIGTERM,\n"
    "         130: SIGINT, 129: SIGHUP or the terminal went away)\n";

[[noreturn]] void usage(const std::string &msg) {
    std::fprintf(stderr, "dospc: %s\n%s", msg.c_str(), USAGE);
    std::exit(EXIT_USAGE);
}

bool isdir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute(const std::string &p) {
    if (p.empty() || p[0] == '/')
        return p;
    char cwd[HOSTPATH];
    if (!getcwd(cwd, sizeof cwd))
        return p;
    return std::string(cwd) + "/" + p;
}

char driveletter(const std::string &v, const char *opt) {
    if (v.size() < 2 || v[1] != '=' || !std::isalpha((unsigned char)v[0]))
        usage(std::string(opt) + " wants X=..., X a drive letter: " + v);
    return (char)std::toupper((unsigned char)v[0]);
}

Options parseoptions(int argc, char **argv) {
    Options o;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        if (a.size() < 2 || a[0] != '-')
            break;
        std::string name = a, value;
        size_t eq = a.find('=');
        bool inline_value = a.compare(0, 2, "--") == 0 && eq != std::string::npos;
        if (inline_value) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        static const char *const KNOWN[] = {"--drive",  "--set",   "--cd",  "--free",     "--keys",
                                            "--screen", "--trace", "--png", "--png-trace"};
        bool known = false;
        for (const char *k : KNOWN)
            known |= name == k;
        if (!known)
            usage("unknown option " + name);
        if (!inline_value) {
            if (i + 1 >= argc)
                usage(name + " wants a value");
            value = argv[++i];
        }
        if (name == "--drive") {
            char x = driveletter(value, "--drive");
            Options::DriveMap m{x, {}};
            std::stringstream list(value.substr(2));
            std::string dir;
            while (std::getline(list, dir, ','))
                m.dirs.push_back(dir);
            if (m.dirs.empty())
                usage("--drive " + std::string(1, x) + "= names no directory");
            for (const std::string &d : m.dirs) {
                if (d == "-" && (x == 'A' || x == 'B'))
                    continue;
                if (!isdir(d))
                    usage("--drive " + std::string(1, x) + ": no such directory: " + d);
                if (absolute(d).size() >= HOSTPATH)
                    usage("--drive " + std::string(1, x) + ": the path is too long: " + d);
            }
            if (m.dirs.size() > 1 && x != 'A' && x != 'B')
                usage("only the diskette drives A: and B: take several directories");
            if (m.dirs.size() > MAXDISKETTES)
                usage("at most " + std::to_string((int)MAXDISKETTES) + " diskettes a drive");
            for (Options::DriveMap &old : o.drives)
                if (old.letter == x)
                    usage("drive " + std::string(1, x) + ": is mapped twice");
            o.drives.push_back(m);
        } else if (name == "--set") {
            size_t e = value.find('=');
            if (e == 0 || e == std::string::npos)
                usage("--set wants NAME=VALUE: " + value);
            std::string n = value.substr(0, e);
            for (char &c : n)
                c = (char)std::toupper((unsigned char)c);
            o.env.push_back({n, value.substr(e + 1)});
        } else if (name == "--cd") {
            if (value.size() < 2 || value[1] != ':' || !std::isalpha((unsigned char)value[0]))
                usage("--cd wants X:\\PATH: " + value);
            o.cd = value;
        } else if (name == "--free") {
            char x = driveletter(value, "--free");
            char *end = nullptr;
            errno = 0;
            long long n = std::strtoll(value.c_str() + 2, &end, 10);
            if (value.size() == 2 || *end || n < 0 || errno)
                usage("--free wants X=BYTES: " + value);
            o.free.push_back({x, (int64_t)n});
        } else if (name == "--keys") {
            o.keys = value;
        } else if (name == "--screen") {
            o.screen = value;
        } else if (name == "--png") {
            o.png = value;
        } else if (name == "--png-trace") {
            o.pngtrace = value;
        } else {
            o.trace = value;
        }
    }
    if (i >= argc)
        usage("no PROGRAM given");
    o.program = argv[i++];
    for (; i < argc; i++)
        o.args.push_back(argv[i]);
    return o;
}

// ---- setting up the PC -----------------------------------------------------------

// What DOSPC_STATE holds: the state file through the descriptor that every
// program of the run inherits. The file itself is removed as soon as it is
// made, so nothing is left behind however dospc ends.
std::string statefile;
volatile pid_t childgroup = 0;

// Async-signal-safe: used from the fatal-signal handler as well.
void cleanup() {
    if (childgroup > 0)
        kill(-childgroup, SIGTERM);
}

// The descriptor of the pictures' trace (--png-trace), -1: none.
int pictrace = -1;

// What a descriptor handed down is, for the programs to check (handedfd).
void fdidentity(int fd, uint64_t *dev, uint64_t *ino) {
    struct stat st {};
    fstat(fd, &st);
    *dev = (uint64_t)st.st_dev;
    *ino = (uint64_t)st.st_ino;
}

// Whether path can be written: made empty now, so that a bad one is refused
// before the program runs.
bool canwrite(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    return f && std::fclose(f) == 0;
}

bool readfile(const std::string &path, std::string &out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

// Creates the state file and maps it as this program's PC.
void makepc() {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dospc-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0 || ftruncate(fd, sizeof(PcState)) != 0) {
        std::fprintf(stderr, "dospc: cannot create the PC state in %s: %s\n", tmpl.c_str(),
                     std::strerror(errno));
        std::exit(EXIT_USAGE);
    }
    unlink(name.data());
    statefile = "/proc/self/fd/" + std::to_string(fd);
    void *m = mmap(nullptr, sizeof(PcState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        std::fprintf(stderr, "dospc: cannot map the PC state: %s\n", std::strerror(errno));
        cleanup();
        std::exit(EXIT_USAGE);
    }
    pc = new (m) PcState{};
    reset();
}

void setuppc(const Options &o) {
    for (const Options::DriveMap &m : o.drives) {
        if (m.letter == 'A' || m.letter == 'B') {
            std::vector<std::string> dirs;
            for (const std::string &d : m.dirs)
                dirs.push_back(d == "-" ? "" : absolute(d));
            mapdiskettes(m.letter, dirs);
        } else {
            mapdrive(m.letter, absolute(m.dirs[0]));
        }
    }
    for (auto &e : o.env) {
        hostpc::setenv(e.first.c_str(), e.second.c_str());
        const char *now = pc_getenv(e.first.c_str());
        if (!now || e.second != now)
            usage("--set " + e.first + ": no room for it in the environment (" +
                  std::to_string((int)ENVSIZE) + " bytes)");
    }
    for (auto &f : o.free)
        setfree(f.first, f.second);

    std::string cd = o.cd;
    if (cd.empty()) {
        for (char x : {'C', 'A'})
            if (cd.empty() && pc->drives[x - 'A'].kind != NODRIVE)
                cd = std::string(1, x) + ":\\";
        for (int d = 0; d < 26 && cd.empty(); d++)
            if (pc->drives[d].kind != NODRIVE)
                cd = std::string(1, (char)('A' + d)) + ":\\";
    }
    // A PC has two diskette drives: B: is there, empty, unless mapped.
    if (pc->drives['B' - 'A'].kind == NODRIVE)
        mapdiskettes('B', {""});
    if (!cd.empty()) {
        char x = (char)std::toupper((unsigned char)cd[0]);
        if (pc->drives[x - 'A'].kind == NODRIVE)
            usage("--cd " + cd + ": drive " + std::string(1, x) + ": is not mapped");
        // Checked on every drive that has something in it; an empty diskette
        // drive has no directories to check.
        std::string h = hostpath(cd.c_str());
        bool hasdisk = !hostpath((std::string(1, x) + ":\\").c_str()).empty();
        if (hasdisk && (h.empty() || !isdir(h)))
            usage("--cd " + cd + ": no such directory on the PC");
        if (!setcurrent(cd.c_str()))
            usage("--cd " + cd + ": longer than DOS takes as a current directory");
    }

    if (!o.keys.empty()) {
        std::string script;
        if (!readfile(o.keys, script)) {
            std::fprintf(stderr, "dospc: cannot read the key script %s\n", o.keys.c_str());
            cleanup();
            std::exit(EXIT_USAGE);
        }
        std::vector<uint32_t> items;
        std::string error;
        if (!parsekeyscript(script, items, error)) {
            std::fprintf(stderr, "dospc: key script %s: %s\n", o.keys.c_str(), error.c_str());
            cleanup();
            std::exit(EXIT_USAGE);
        }
        for (uint32_t item : items)
            if (!pushkey(item)) {
                std::fprintf(stderr, "dospc: key script %s: more than %d keys\n", o.keys.c_str(),
                             (int)KEYQ);
                cleanup();
                std::exit(EXIT_USAGE);
            }
        pc->kbd.scripted = 1;
    }
    // The screen file is made (empty) now, so that a path that cannot be
    // written is refused before the program runs, and no screen of an
    // earlier run is taken for this one's.
    if (!o.screen.empty()) {
        std::FILE *f = std::fopen(o.screen.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "dospc: cannot write the screen file %s\n", o.screen.c_str());
            cleanup();
            std::exit(EXIT_USAGE);
        }
        std::fclose(f);
    }
    if (!o.png.empty() && !canwrite(o.png)) {
        std::fprintf(stderr, "dospc: cannot write the picture %s\n", o.png.c_str());
        cleanup();
        std::exit(EXIT_USAGE);
    }
    if (!o.pngtrace.empty()) {
        // The screens are kept with their colours in a file that nobody
        // else sees, reached through a descriptor every program inherits,
        // and turned into pictures at the end.
        std::string first = o.pngtrace + "-1.png";
        bool ok = canwrite(first);
        std::remove(first.c_str());
        const char *tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dospc-pics-XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back(0);
        int fd = ok ? mkstemp(name.data()) : -1;
        if (fd < 0) {
            std::fprintf(stderr, "dospc: cannot write the pictures %s-N.png\n", o.pngtrace.c_str());
            cleanup();
            std::exit(EXIT_USAGE);
        }
        unlink(name.data());
        pictrace = fd;
        pc->kbd.picfd = fd;
        fdidentity(fd, &pc->kbd.picdev, &pc->kbd.picino);
    }
    if (!o.trace.empty()) {
        std::string t = absolute(o.trace);
        std::FILE *f = std::fopen(t.c_str(), "wb");
        if (!f || t.size() >= TRACEPATH) {
            std::fprintf(stderr, "dospc: cannot write the trace %s\n", o.trace.c_str());
            cleanup();
            std::exit(EXIT_USAGE);
        }
        std::fclose(f);
        std::strcpy(pc->kbd.tracepath, t.c_str());
    }
}

// ---- starting the program ------------------------------------------------------

bool hasext(const std::string &p, const char *ext) {
    if (p.size() < 4)
        return false;
    std::string e = p.substr(p.size() - 4);
    for (char &c : e)
        c = (char)std::toupper((unsigned char)c);
    return e == ext;
}

// Starts the program in its own process group; its output goes to outfd
// (or stays with dospc's when -1). Exits when it cannot be started.
pid_t startprogram(const Options &o, int outfd) {
    std::string dospath = fulldospath(o.program);
    std::vector<std::string> args = o.args;
    if (hasext(dospath, ".BAT")) {
        // A batch file runs through the command interpreter, as under DOS.
        std::string line = dospath;
        for (const std::string &a : args)
            line += " " + a;
        dospath = fulldospath(interpreterpath());
        args = {"/C", line};
    }
    std::string host;
    int fd = opendosprogram(dospath, &host);
    if (fd < 0) {
        std::fprintf(stderr,
                     pc_geterrno() == PC_ENOEXEC
                         ? "dospc: %s: not a program built for the PC\n"
                         : "dospc: %s: no such program on the PC's drives\n",
                     dospath.c_str());
        cleanup();
        std::exit(EXIT_NOPROG);
    }
    std::vector<std::string> argv{dospath};
    argv.insert(argv.end(), args.begin(), args.end());
    auto prepare = [&] {
        setpgid(0, 0);
        ::setenv(STATE_ENV, statefile.c_str(), 1);
        if (outfd >= 0) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(outfd, 1);
            dup2(outfd, 2);
        }
    };
    // The group is known at once, so that a signal from now on ends the
    // program along with dospc.
    auto started = [](pid_t pid) {
        setpgid(pid, pid);
        childgroup = pid;
    };
    int err = 0;
    pid_t pid = startprocess(host, argv, prepare, started, &err, fd);
    close(fd);
    if (pid < 0) {
        childgroup = 0;
        std::fprintf(stderr, "dospc: cannot start %s (%s): %s\n", dospath.c_str(), host.c_str(),
                     std::strerror(err));
        cleanup();
        std::exit(EXIT_NOPROG);
    }
    return pid;
}

// ---- the end of the run --------------------------------------------------------

// The PC's last screen as text, for the terminal once it is given back, so
// that the program's last words stay in sight: its rows up to the last that
// holds text, trailing blanks cut.
std::string lastscreen() {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; r++) {
        int end = 80;
        while (end > 0 && (pc->screen.ch[r][end - 1] == ' ' || pc->screen.ch[r][end - 1] == 0))
            end--;
        std::string line;
        for (int c = 0; c < end; c++)
            appendcp437(line, pc->screen.ch[r][c]);
        rows.push_back(line);
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::string out;
    for (const std::string &r : rows)
        out += r + "\n";
    return out;
}

Frame framefrom(const uint8_t (&ch)[25][80], const uint8_t (&attr)[25][80], int row, int col,
                uint16_t shape) {
    Frame f{};
    std::memcpy(f.ch, ch, sizeof f.ch);
    std::memcpy(f.attr, attr, sizeof f.attr);
    f.currow = (int16_t)row;
    f.curcol = (int16_t)col;
    f.cursorshape = shape;
    return f;
}

// --png and --png-trace: the final screen, and every screen of the trace.
bool writepictures(const Options &o) {
    bool ok = true;
    std::string error;
    const Screen &s = pc->screen;
    if (!o.png.empty() &&
        !writepng(o.png, framefrom(s.ch, s.attr, s.currow, s.curcol, s.cursorshape), error)) {
        std::fprintf(stderr, "dospc: %s\n", error.c_str());
        ok = false;
    }
    if (pictrace < 0)
        return ok;
    lseek(pictrace, 0, SEEK_SET);
    Snapshot snap;
    for (int n = 1; ok && read(pictrace, &snap, sizeof snap) == (ssize_t)sizeof snap; n++) {
        std::string path = o.pngtrace + "-" + std::to_string(n) + ".png";
        Frame f = framefrom(snap.ch, snap.attr, snap.currow, snap.curcol, snap.cursorshape);
        if (!writepng(path, f, error)) {
            std::fprintf(stderr, "dospc: %s\n", error.c_str());
            ok = false;
        }
    }
    close(pictrace);
    return ok;
}

void appendscreen(const std::string &path, int n, bool append) {
    std::FILE *f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!f) {
        std::fprintf(stderr, "dospc: cannot write %s\n", path.c_str());
        return;
    }
    std::string s = screendump(n);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char **argv) {
    Options o = parseoptions(argc, argv);
    // Without --keys the keyboard and the screen are this terminal. Without
    // one (a pipe, a batch job) the program still runs, its screen kept for
    // --screen and --trace; it has no keyboard, so a key it waits for ends
    // the run as a used-up key script does.
    bool interactive = o.keys.empty() && isatty(0) && isatty(1);
    bool nokeyboard = o.keys.empty() && !interactive;
    if (interactive)
        askforsize(25, 80); // a smaller terminal pauses the run until it grows
    catchsignals(cleanup);
    makepc();
    setuppc(o);
    if (nokeyboard)
        pc->kbd.scripted = 1;

    int status = 0;
    std::string stopped;
    int stopcode = 0;
    if (interactive) {
        pc->wake.fd = makewake();
        fdidentity(pc->wake.fd, &pc->wake.dev, &pc->wake.ino);
        // The programs' own host output (messages of a crash, say) would
        // spoil the screen: it is kept and shown once the terminal is back.
        char logname[] = "/tmp/dospc-out-XXXXXX";
        int log = mkstemp(logname);
        if (log >= 0)
            unlink(logname);
        pid_t pid = startprogram(o, log);
        if (!enterterminal()) {
            cleanup();
            usage("cannot set up the terminal");
        }
        Session session(pid, pc->wake.fd);
        status = session.run();
        stopped = session.stopreason();
        stopcode = session.stopcode();
        leaveterminal();
        writeall(1, lastscreen());
        writeall(2, session.ignored());
        if (log >= 0) {
            std::string out;
            char buf[4096];
            lseek(log, 0, SEEK_SET);
            ssize_t n;
            while ((n = read(log, buf, sizeof buf)) > 0)
                out.append(buf, (size_t)n);
            close(log);
            writeall(2, out);
        }
    } else {
        pid_t pid = startprogram(o, -1);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    childgroup = 0;

    if (!o.screen.empty())
        appendscreen(o.screen, 1, false);
    tracescreen();    // the final screen
    writepictures(o); // a picture that cannot be written is reported, the exit code kept
    bool keysdone = pc->kbd.scriptdone;
    munmap(pc, sizeof(PcState));
    cleanup();

    if (!stopped.empty()) {
        std::fprintf(stderr, "dospc: %s\n", stopped.c_str());
        return stopcode;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "dospc: %s ended by signal %d (%s)\n", o.program.c_str(),
                     WTERMSIG(status), strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    int code = WEXITSTATUS(status);
    if (code == EXIT_KEYSDONE && keysdone) {
        std::fputs(nokeyboard ? "dospc: the program waits for a key, and there is no keyboard "
                                "(no terminal, no --keys)\n"
                              : "dospc: key script used up\n",
                   stderr);
        return EXIT_KEYSDONE;
    }
    return code;
}
