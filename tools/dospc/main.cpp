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
// Sections: options, setting up the PC, starting the program, the terminal
// session, the end of the run.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
#include "tools/dospc/keydecode.h"
#include "tools/dospc/render.h"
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
constexpr int EXIT_USAGE = 126;  // bad options, no terminal, terminal too small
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
    std::string cd, keys, screen, trace, program;
    std::vector<std::string> args;
};

const char USAGE[] =
    "usage: dospc [OPTION...] [--] PROGRAM [ARG...]\n"
    "Runs the DOS program PROGRAM (a DOS path such as A:\\TLSETUP.EXE) on an emulated PC.\n"
    "  --drive X=DIR[,DIR...]  map drive X: to host directory DIR; A: and B: take a list of\n"
    "                          diskettes, the first inserted ('-' is no diskette)\n"
    "  --set NAME=VALUE        a DOS environment variable (default: COMSPEC=C:\\COMMAND.COM)\n"
    "  --cd X:\\PATH            current drive and directory (default: C:\\, else A:\\)\n"
    "  --free X=BYTES          drive X: reports BYTES free bytes\n"
    "  --keys FILE             keystrokes from a key script instead of the keyboard\n"
    "  --screen FILE           write the final screen to FILE\n"
    "  --trace FILE            write the screen before each keystroke, and the final one\n"
    "In the terminal: Ctrl-F4 puts the next diskette in, Ctrl-F9 ends the run.\n";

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
        static const char *const KNOWN[] = {"--drive", "--set",    "--cd",   "--free",
                                            "--keys",  "--screen", "--trace"};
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

// ---- the terminal session -----------------------------------------------------

int64_t nowms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

volatile sig_atomic_t resized = 1;
void onwinch(int) {
    resized = 1;
}

// A PC keyboard buffer holds 15 keystrokes. Keys typed (or pasted) faster
// than the program reads them wait here and go in as it makes room, so the
// program sees the PC's type-ahead and nothing is lost.
constexpr uint32_t PCBUFFER = 15;
constexpr size_t HELDMAX = 4096;

class Session {
  public:
    explicit Session(pid_t pid) : pid_(pid) {}
    int run(); // returns the wait status of the program
    // What was typed and could not be given to the PC, for standard error.
    std::string ignored() const;
    // Why the run was ended from here ("" when the program ended by itself).
    const std::string &stopreason() const { return stopreason_; }

  private:
    void draw();
    void status(const std::string &msg);
    void deliver(const KeyEvent &e);
    void feedbuffer();
    void swapdiskettes();
    void stop(const char *why);

    pid_t pid_;
    Renderer renderer_;
    KeyDecoder decoder_;
    uint32_t drawnversion_ = 0;
    bool small_ = false;
    int rows_ = 0, cols_ = 0;
    std::string status_, shownstatus_;
    std::vector<std::string> unknown_;
    std::deque<uint32_t> held_;
    bool stopped_ = false, hungup_ = false;
    int64_t stoptime_ = 0;
    std::string stopreason_;
};

std::string Session::ignored() const {
    std::string s;
    std::vector<std::string> seen;
    for (const std::string &u : unknown_) {
        if (std::find(seen.begin(), seen.end(), u) != seen.end())
            continue;
        seen.push_back(u);
        s += "dospc: ignored " + u + "\n";
    }
    return s;
}

void Session::feedbuffer() {
    Keyboard &k = pc->kbd;
    while (!held_.empty()) {
        uint32_t queued =
            k.tail.load(std::memory_order_acquire) - k.head.load(std::memory_order_acquire);
        if (queued >= PCBUFFER || !pushkey(held_.front()))
            return;
        held_.pop_front();
    }
}

void Session::status(const std::string &msg) {
    status_ = msg;
}

void Session::draw() {
    if (resized) {
        resized = 0;
        terminalsize(&rows_, &cols_);
        renderer_.invalidate();
        shownstatus_ = "\x01"; // redraw it too
        writeall(1, "\x1b[0m\x1b[2J");
    }
    if (rows_ < 25 || cols_ < 80) {
        if (!small_)
            writeall(1, "\x1b[0m\x1b[2J\x1b[1;1H\x1b[?25lThe PC screen needs a terminal of at "
                        "least 80 x 25;\r\nmake this one larger to go on.");
        small_ = true;
        return;
    }
    if (small_) {
        small_ = false;
        writeall(1, "\x1b[0m\x1b[2J");
    }
    uint32_t v = pc->screen.version.load(std::memory_order_acquire);
    std::string out;
    if (v != drawnversion_ || status_ != shownstatus_) {
        Frame f;
        const Screen &s = pc->screen;
        std::memcpy(f.ch, s.ch, sizeof f.ch);
        std::memcpy(f.attr, s.attr, sizeof f.attr);
        f.currow = s.currow;
        f.curcol = s.curcol;
        f.cursorshape = s.cursorshape;
        f.bells = s.bells;
        if (status_ != shownstatus_ && rows_ > 25) {
            // The line under the PC screen carries dospc's own notes.
            std::string line = status_.substr(0, 79);
            out += "\x1b[26;1H\x1b[0;7m" + line + "\x1b[0m\x1b[K";
            renderer_.moved();
            shownstatus_ = status_;
        }
        out += renderer_.flush(f);
        drawnversion_ = v;
    }
    if (!out.empty())
        writeall(1, out);
}

void Session::swapdiskettes() {
    std::string note;
    for (char x : {'A', 'B'}) {
        Drive &d = pc->drives[x - 'A'];
        if (d.kind != DISKETTE || d.ndiskettes < 2)
            continue;
        swapdiskette(x);
        if (d.inserted >= d.ndiskettes) // past the last: round to the first again
            d.inserted = 0;
        const char *dir = d.dirs[d.inserted];
        const char *base = std::strrchr(dir, '/');
        note += std::string(note.empty() ? "" : "; ") + x + ": diskette " +
                std::to_string(d.inserted + 1) + " of " + std::to_string(d.ndiskettes) + " (" +
                (*dir ? (base ? base + 1 : dir) : "empty") + ")";
    }
    status(note.empty() ? "Ctrl-F4: no drive holds more than one diskette" : note + " inserted");
}

void Session::deliver(const KeyEvent &e) {
    if (e.kind != KeyEvent::KEY) {
        std::string shown;
        for (unsigned char c : e.bytes) {
            char b[8];
            std::snprintf(b, sizeof b, c == 0x1b ? "ESC" : (c > 32 && c < 127 ? "%c" : "\\x%02x"),
                          c);
            shown += (shown.empty() ? "" : " ") + std::string(b);
        }
        std::string what = "unknown key sequence " + shown;
        if (e.kind == KeyEvent::UNMAPPED) {
            uint32_t ch = (unsigned char)e.bytes[0] & (0xFF >> (e.bytes.size() + 1));
            for (size_t i = 1; i < e.bytes.size(); i++)
                ch = ch << 6 | ((unsigned char)e.bytes[i] & 0x3F);
            char u[16];
            std::snprintf(u, sizeof u, "U+%04X", ch);
            what = "no code page 437 code for " + e.bytes + " (" + u + ")";
        }
        unknown_.push_back(what);
        status(what + " (ignored)");
        writeall(1, "\a");
        return;
    }
    if (e.code == pckey(K_F4, M_CTRL)) {
        swapdiskettes();
        return;
    }
    if (e.code == pckey(K_F9, M_CTRL)) {
        stop("Ctrl-F9: run ended");
        return;
    }
    if (held_.size() >= HELDMAX) {
        writeall(1, "\a");
        return;
    }
    held_.push_back(e.code);
}

void Session::stop(const char *why) {
    status(why);
    stopreason_ = why;
    stopped_ = true;
    stoptime_ = nowms();
    kill(-pid_, SIGTERM);
}

int Session::run() {
    struct sigaction sa {};
    sa.sa_handler = onwinch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    int status = 0;
    for (;;) {
        draw();
        pid_t w = waitpid(pid_, &status, WNOHANG);
        if (w == pid_)
            break;
        int64_t now = nowms();
        int timeout = decoder_.wait(now);
        if (timeout < 0 || timeout > 10)
            timeout = 10;
        if (stopped_ && now - stoptime_ > 2000)
            kill(-pid_, SIGKILL); // it would not end when asked
        struct pollfd pfd {
            hungup_ ? -1 : 0, POLLIN, 0
        };
        int n = poll(&pfd, 1, timeout);
        std::vector<KeyEvent> events;
        if (n > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char buf[256];
            ssize_t got = read(0, buf, sizeof buf);
            if (got > 0) {
                decoder_.feed(buf, (size_t)got, nowms(), events);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The terminal is gone: nobody can type to the PC any more.
                hungup_ = true;
                if (!stopped_)
                    stop("the terminal went away: run ended");
            }
        }
        decoder_.tick(nowms(), events);
        for (const KeyEvent &e : events)
            deliver(e);
        feedbuffer();
    }
    draw();
    return status;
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
    if (interactive) {
        int rows, cols;
        terminalsize(&rows, &cols);
        if (rows < 25 || cols < 80) {
            std::fprintf(stderr,
                         "dospc: the PC screen needs a terminal of at least 80 x 25; this one is "
                         "%d x %d\n",
                         cols, rows);
            return EXIT_USAGE;
        }
    }
    catchsignals(cleanup);
    makepc();
    setuppc(o);
    if (nokeyboard)
        pc->kbd.scripted = 1;

    int status = 0;
    std::string stopped;
    if (interactive) {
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
        Session session(pid);
        status = session.run();
        stopped = session.stopreason();
        leaveterminal();
        if (stopped.empty() && WIFEXITED(status))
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
    if (pc->kbd.tracepath[0]) {
        pc->kbd.screensdumped++;
        appendscreen(pc->kbd.tracepath, (int)pc->kbd.screensdumped, true);
    }
    bool keysdone = pc->kbd.scriptdone;
    munmap(pc, sizeof(PcState));
    cleanup();

    if (!stopped.empty()) {
        std::fprintf(stderr, "dospc: %s\n", stopped.c_str());
        return 128 + SIGTERM;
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
