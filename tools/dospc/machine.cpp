// Setting up dospc's PC: the shared state file, then the drives, the
// environment, the current directory, the key script and the files the run
// writes, each refused before the program runs when it cannot be had.
#include "tools/dospc/machine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/host/hostpc.h"
#include "platform/host/keyscript.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tools/dospc/sandbox.h"

using namespace hostpc;

namespace dospc {

std::string statefile;
volatile pid_t childgroup = 0;
int pictrace = -1;

void cleanup() {
    if (childgroup > 0)
        kill(-childgroup, SIGTERM);
}

namespace {

// A set-up that cannot be done: the message, "dospc: " first, and the end.
[[noreturn]] __attribute__((format(printf, 1, 2))) void setupfailed(const char *fmt, ...) {
    std::fputs("dospc: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    cleanup();
    std::exit(EXIT_USAGE);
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

void mapdrives(const Options &o) {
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
}

void setvariables(const Options &o) {
    for (auto &e : o.env) {
        hostpc::setdosenv(e.first.c_str(), e.second.c_str());
        const char *now = pc_getenv(e.first.c_str());
        if (!now || e.second != now)
            usage("--set " + e.first + ": no room for it in the environment (" +
                  std::to_string((int)ENVSIZE) + " bytes)");
    }
}

// --cd, else the root of the first drive mapped of C:, A: and the others.
void setcurrentdir(const Options &o) {
    std::string cd = o.cd;
    if (cd.empty()) {
        for (char x : {'C', 'A'})
            if (cd.empty() && hasdrive(x))
                cd = std::string(1, x) + ":\\";
        for (char x = 'A'; x <= 'Z' && cd.empty(); x++)
            if (hasdrive(x))
                cd = std::string(1, x) + ":\\";
    }
    // A PC has two diskette drives: B: is there, empty, unless mapped.
    if (!hasdrive('B'))
        mapdiskettes('B', {""});
    if (!cd.empty()) {
        char x = (char)std::toupper((unsigned char)cd[0]);
        if (!hasdrive(x))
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
}

// --keys: the key script, all of it in the PC's key queue.
void loadkeys(const Options &o) {
    std::string script;
    if (!readfile(o.keys, script))
        setupfailed("cannot read the key script %s", o.keys.c_str());
    std::vector<uint32_t> items;
    std::string error;
    if (!parsekeyscript(script, items, error))
        setupfailed("key script %s: %s", o.keys.c_str(), error.c_str());
    for (uint32_t item : items)
        if (!pushkey(item))
            setupfailed("key script %s: more than %d keys", o.keys.c_str(), (int)KEYQ);
    usekeyscript();
}

void makeoutputs(const Options &o) {
    // The screen file is made (empty) now, so that a path that cannot be
    // written is refused before the program runs, and no screen of an
    // earlier run is taken for this one's.
    if (!o.screen.empty()) {
        std::FILE *f = std::fopen(o.screen.c_str(), "wb");
        if (!f)
            setupfailed("cannot write the screen file %s", o.screen.c_str());
        std::fclose(f);
    }
    if (!o.png.empty() && !canwrite(o.png))
        setupfailed("cannot write the picture %s", o.png.c_str());
}

// --png-trace: the screens are kept with their colours in a file that nobody
// else sees, reached through a descriptor every program inherits, and turned
// into pictures at the end.
void openpictures(const Options &o) {
    std::string first = o.pngtrace + "-1.png";
    bool ok = canwrite(first);
    std::remove(first.c_str());
    int fd = ok ? hiddenfile("dospc-pics") : -1;
    if (fd < 0)
        setupfailed("cannot write the pictures %s-N.png", o.pngtrace.c_str());
    pictrace = fd;
    setpicturetrace(fd);
}

// --trace: made empty now, and appended to through a descriptor that every
// program inherits (none of them opens it by name).
void opentrace(const Options &o) {
    int fd = open(o.trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (fd < 0)
        setupfailed("cannot write the trace %s", o.trace.c_str());
    settrace(fd);
}

void *statememory = nullptr; // the mapping of the state file, for droppc

} // namespace

int hiddenfile(const char *prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd >= 0)
        unlink(name.c_str());
    return fd;
}

void makepc() {
    int fd = hiddenfile("dospc");
    if (fd < 0 || ftruncate(fd, sizeof(PcState)) != 0)
        setupfailed("cannot create the PC state in TMPDIR or /tmp: %s", std::strerror(errno));
    statefile = std::to_string(fd);
    void *m = mmap(nullptr, sizeof(PcState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED)
        setupfailed("cannot map the PC state: %s", std::strerror(errno));
    makestate(m);
    statememory = m;
}

void droppc() {
    if (statememory)
        munmap(statememory, sizeof(PcState));
    statememory = nullptr;
}

void setuppc(const Options &o) {
    mapdrives(o);
    setvariables(o);
    for (auto &f : o.free)
        setfree(f.first, f.second);
    setcurrentdir(o);
    if (!o.keys.empty())
        loadkeys(o);
    makeoutputs(o);
    if (!o.pngtrace.empty())
        openpictures(o);
    if (!o.trace.empty())
        opentrace(o);
    std::string error;
    if (!makesandbox(drivedirs(), &error))
        setupfailed("cannot make the sandbox: %s", error.c_str());
}

} // namespace dospc
