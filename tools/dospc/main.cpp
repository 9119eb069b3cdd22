// dospc: runs a DOS program on the emulated PC.
//
//   dospc [OPTION...] [--] PROGRAM [ARG...]
//
// The PC lives in a file that dospc creates and every program of the run
// maps (DOSPC_STATE names it, through a descriptor they all inherit), so
// TLSETUP and the children it starts share drives, current directories,
// screen and keyboard. With --keys the keyboard is a key script and the
// terminal is left alone; without it the screen is drawn in this terminal
// and what is typed goes to the PC.
//
// Sections: starting the program, the run in this terminal, the end of the
// run (the screen files and pictures, the exit status). The options are
// options.cpp, setting up the PC machine.cpp, the terminal session
// session.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/host/cp437.h"
#include "platform/host/hostpc.h"
#include "platform/host/names.h"
#include "platform/host/spawn.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tools/command/findprogram.h"
#include "tools/dospc/machine.h"
#include "tools/dospc/options.h"
#include "tools/dospc/png.h"
#include "tools/dospc/render.h"
#include "tools/dospc/sandbox.h"
#include "tools/dospc/session.h"
#include "tools/dospc/term.h"

using namespace hostpc;
using namespace dospc;

namespace {

// ---- starting the program ------------------------------------------------------

bool hasext(const std::string &p, const char *ext) {
    return p.size() >= 4 && upper(p.substr(p.size() - 4)) == ext;
}

[[noreturn]] void noprogram(const std::string &msg) {
    std::fprintf(stderr, "dospc: %s\n", msg.c_str());
    cleanup();
    std::exit(EXIT_NOPROG);
}

std::string realdir(const std::string &dir) {
    char buf[PATH_MAX];
    return realpath(dir.empty() ? "." : dir.c_str(), buf) ? std::string(buf) : "";
}

// A host path is no name on the PC: where its directory is on a mapped drive
// the PC's name for it is said, else how to map it.
[[noreturn]] void hostpathgiven(const std::string &word) {
    size_t slash = word.rfind('/');
    std::string dir = word.substr(0, slash), name = upper(word.substr(slash + 1));
    std::string real = realdir(slash == 0 ? "/" : dir);
    for (char x = 'A'; x <= 'Z' && !real.empty(); x++) {
        std::string root = hasdrive(x) ? hostpath((std::string(1, x) + ":\\").c_str()) : "";
        root = root.empty() ? "" : realdir(root);
        if (root.empty() || real.compare(0, root.size(), root) != 0 ||
            (real.size() > root.size() && real[root.size()] != '/'))
            continue;
        std::string sub = upper(real.substr(root.size()));
        std::replace(sub.begin(), sub.end(), '/', '\\');
        noprogram(word + " is a host path; on the PC it is " + std::string(1, x) + ":" + sub +
                  "\\" + name);
    }
    char x = hasdrive('A') ? 'D' : 'A';
    while (x < 'Z' && hasdrive(x))
        x++;
    noprogram(word + " is a host path; give its directory as a drive and the program on it: " +
              "--drive " + std::string(1, x) + "=" + (slash == 0 ? "/" : dir) + " " +
              std::string(1, x) + ":" + name);
}

// PROGRAM as DOS's command line takes it: A:TLSETUP, A:\TLSETUP.EXE, or a
// bare name looked for in the current directory and then along the PC's
// PATH, with .COM, .EXE and .BAT tried in turn when it has no extension.
// Returns its full DOS path; a name that finds nothing ends dospc with
// EXIT_NOPROG and one line that says why.
std::string findprogram(const std::string &word) {
    if (word.find('/') != std::string::npos)
        hostpathgiven(word);
    std::string found = dosfind::findprogram(word);
    if (!found.empty())
        return fulldospath(found);
    std::string name = upper(word);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find_first_of("\\:", dot) == std::string::npos &&
        dosfind::isfile(name))
        noprogram(fulldospath(name) + ": not a program (DOS runs .COM, .EXE and .BAT files)");
    if (name.find_first_of("\\:") != std::string::npos)
        noprogram(fulldospath(name) + ": no such program on the PC's drives");
    char cwd[DOSCWD + 4] = "";
    pc_getcwd(0, cwd, sizeof cwd);
    const char *path = pc_getenv("PATH");
    noprogram(name + ": no such program in " + cwd +
              (path && *path ? std::string(" or along PATH=") + path : " (and there is no PATH)"));
}

// Starts the program in its own process group; its output goes to outfd
// (or stays with dospc's when -1). Exits when it cannot be started.
pid_t startprogram(const Options &o, int outfd) {
    std::string dospath = findprogram(o.program);
    std::vector<std::string> args = o.args;
    if (hasext(dospath, ".BAT")) {
        // A batch file runs through the command interpreter, as under DOS.
        std::string line = dospath;
        for (const std::string &a : args)
            line += " " + a;
        dospath = fulldospath(interpreterpath());
        args = {"/C", line};
    }
    int fd = opendosprogram(dospath);
    if (fd < 0)
        noprogram(dospath + (pc_geterrno() == PC_ENOEXEC ? ": not a program built for the PC"
                                                         : ": no such program on the PC's drives"));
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
        // Last, so that the program and every one it starts runs in it.
        if (int e = entersandbox()) {
            std::fprintf(stderr, "dospc: cannot enter the sandbox: %s\n", std::strerror(e));
            _exit(EXIT_NOPROG);
        }
    };
    // The group is known at once, so that a signal from now on ends the
    // program along with dospc.
    auto started = [](pid_t pid) {
        setpgid(pid, pid);
        childgroup = pid;
    };
    int err = 0;
    pid_t pid = startprocess(fd, argv, prepare, started, &err);
    close(fd);
    if (pid < 0) {
        childgroup = 0;
        std::fprintf(stderr, "dospc: cannot start %s: %s\n", dospath.c_str(), std::strerror(err));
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
        const uint8_t *ch = screen().ch[r];
        while (end > 0 && (ch[end - 1] == ' ' || ch[end - 1] == 0))
            end--;
        std::string line;
        for (int c = 0; c < end; c++)
            appendcp437(line, ch[c]);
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
    const Screen &s = screen();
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

// How the run ended, for the exit status.
struct Ending {
    int status = 0;      // the program's wait status
    std::string stopped; // how the run was ended from the terminal ("": it was not)
    int stopcode = 0;
};

// ---- the run in this terminal ---------------------------------------------------

// Runs the program with this terminal as the PC's screen and keyboard.
Ending runinterminal(const Options &o) {
    int wakefd = makewake();
    setwake(wakefd);
    // The programs' own host output (messages of a crash, say) would
    // spoil the screen: it is kept and shown once the terminal is back.
    int log = hiddenfile("dospc-out");
    pid_t pid = startprogram(o, log);
    if (!enterterminal()) {
        cleanup();
        usage("cannot set up the terminal");
    }
    Session session(pid, wakefd);
    Ending e;
    e.status = session.run();
    e.stopped = session.stopreason();
    e.stopcode = session.stopcode();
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
    return e;
}

// dospc's exit status: the program's exit code, or why the run ended
// otherwise, said on standard error.
int exitstatus(const Options &o, const Ending &e, bool keysdone, bool nokeyboard) {
    if (!e.stopped.empty()) {
        std::fprintf(stderr, "dospc: %s\n", e.stopped.c_str());
        return e.stopcode;
    }
    if (WIFSIGNALED(e.status)) {
        std::fprintf(stderr, "dospc: %s ended by signal %d (%s)\n", o.program.c_str(),
                     WTERMSIG(e.status), strsignal(WTERMSIG(e.status)));
        return 128 + WTERMSIG(e.status);
    }
    int code = WEXITSTATUS(e.status);
    if (code == EXIT_KEYSDONE && keysdone) {
        std::fputs(nokeyboard ? "dospc: the program waits for a key, and there is no keyboard "
                                "(no terminal, no --keys)\n"
                              : "dospc: key script used up\n",
                   stderr);
        return EXIT_KEYSDONE;
    }
    return code;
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
        usekeyscript();

    Ending e;
    if (interactive) {
        e = runinterminal(o);
    } else {
        pid_t pid = startprogram(o, -1);
        while (waitpid(pid, &e.status, 0) < 0 && errno == EINTR) {
        }
    }
    childgroup = 0;

    if (!o.screen.empty())
        appendscreen(o.screen, 1, false);
    tracescreen();    // the final screen
    writepictures(o); // a picture that cannot be written is reported, the exit code kept
    bool keysdone = keyscriptdone();
    droppc();
    cleanup();
    return exitstatus(o, e, keysdone, nokeyboard);
}
