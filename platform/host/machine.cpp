// The emulated PC's state and the in-process harness around it: reset, the
// environment block, errno, exit, pc_system, and attaching to the state that
// dospc shares between the programs of one run.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/common/fileraw.h"
#include "platform/disk.h"
#include "platform/host/hostpc.h"
#include "platform/host/internal.h"
#include "platform/host/spawn.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "platform/text.h"

namespace hostpc {

namespace {
PcState privatestate;
int harnessdepth = 0;
std::function<int(const std::string &)> interpreter;
std::vector<Command> commandlog;
} // namespace

PcState *pc = &privatestate;
int (*spawnsystem)(const char *cmdline) = nullptr;
int (*spawndirect)(const char *path, const char *args) = nullptr;

bool inprocess() {
    return harnessdepth > 0;
}

// ---- the machine ------------------------------------------------------------

void reset() {
    closeallfiles();
    pc->~PcState();
    new (pc) PcState{};
    pc->magic = PCSTATE_MAGIC;
    pc->size = sizeof(PcState);
    pc->curdrive = 3;
    for (Drive &d : pc->drives) {
        d.kind = NODRIVE;
        std::strcpy(d.cwd, "\\");
        d.freebytes = -1;
        d.writable = -1;
    }
    for (Fault &f : pc->faults)
        f.skip = -1;
    unsetdosenv("COMSPEC");
    setdosenv("COMSPEC", "C:\\COMMAND.COM");
    resetscreen();
    resetkeyboard();
    interpreter = nullptr;
    commandlog.clear();
}

// The environment block holds NAME=value strings one after another, ended by
// an empty string.
namespace {
char *findvar(const char *name) {
    size_t n = std::strlen(name);
    for (char *p = pc->env; *p; p += std::strlen(p) + 1)
        if (std::strncmp(p, name, n) == 0 && p[n] == '=')
            return p;
    return nullptr;
}
size_t envused() {
    char *p = pc->env;
    while (*p)
        p += std::strlen(p) + 1;
    return p - pc->env; // the final NUL not counted
}
} // namespace

void unsetdosenv(const char *name) {
    char *p = findvar(name);
    if (!p)
        return;
    size_t len = std::strlen(p) + 1;
    std::memmove(p, p + len, pc->env + ENVSIZE - (p + len));
}

void setdosenv(const char *name, const char *value) {
    unsetdosenv(name);
    size_t used = envused();
    size_t need = std::strlen(name) + 1 + std::strlen(value) + 1;
    if (used + need + 1 > ENVSIZE)
        return; // no room: DOS would refuse it too
    std::sprintf(pc->env + used, "%s=%s", name, value);
    pc->env[used + need] = 0;
}

std::vector<std::string> dosenvironment() {
    std::vector<std::string> vars;
    for (const char *p = pc->env; *p; p += std::strlen(p) + 1)
        vars.push_back(p);
    return vars;
}

// ---- running ----------------------------------------------------------------

int run(const std::function<void()> &body) {
    // Each run is a program of its own: it sees the drives as the test left
    // them, whatever this process listed in an earlier run.
    forgetlistings();
    harnessdepth++;
    int code = -1;
    try {
        body();
    } catch (const ExitRequest &e) {
        code = e.code;
    }
    harnessdepth--;
    closeallfiles();
    return code;
}

void setinterpreter(std::function<int(const std::string &line)> f) {
    interpreter = std::move(f);
}
const std::vector<Command> &commands() {
    return commandlog;
}

[[noreturn]] void keysusedup() {
    if (inprocess())
        throw ExitRequest{125};
    pc->kbd.scriptdone = 1;
    closeallfiles();
    std::exit(125);
}

// ---- attaching to dospc's state ----------------------------------------------

void makestate(void *memory) {
    pc = new (memory) PcState{};
    reset();
}

bool startup() {
    const char *path = std::getenv(STATE_ENV);
    if (!path) {
        reset();
        pc->plain = 1;
        char cwd[HOSTPATH];
        if (!getcwd(cwd, sizeof cwd))
            std::strcpy(cwd, ".");
        mapdrive('C', cwd);
        return true;
    }
    // The descriptor dospc handed down, mapped as it is: nothing is opened
    // by name (a sandboxed program could not), and it stays open for the
    // programs this one starts.
    char *end = nullptr;
    long fd = std::strtol(path, &end, 10);
    struct stat st;
    if (!*path || *end || fd < 0 || fd > INT_MAX || fstat((int)fd, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size < (off_t)sizeof(PcState)) {
        std::fprintf(stderr, "cannot use the PC state %s\n", path);
        return false;
    }
    void *m = mmap(nullptr, sizeof(PcState), PROT_READ | PROT_WRITE, MAP_SHARED, (int)fd, 0);
    if (m == MAP_FAILED) {
        std::fprintf(stderr, "cannot map the PC state %s\n", path);
        return false;
    }
    PcState *shared = static_cast<PcState *>(m);
    if (shared->magic != PCSTATE_MAGIC || shared->size != sizeof(PcState)) {
        std::fprintf(stderr, "the PC state %s is not of this build\n", path);
        return false;
    }
    pc = shared;
    spawnsystem = spawncommand;
    spawndirect = spawnprogram;
    return true;
}

} // namespace hostpc

using namespace hostpc;

// ---- the platform calls -----------------------------------------------------

const char *pc_getenv(const char *name) {
    char *p = findvar(name);
    return p ? p + std::strlen(name) + 1 : nullptr;
}

int pc_geterrno(void) {
    return pc->doserrno;
}
void pc_seterrno(int e) {
    pc->doserrno = e;
}

void pc_exit(int code) {
    closeallfiles();
    if (inprocess())
        throw ExitRequest{code};
    std::fflush(stdout);
    std::exit(code & 0xff);
}

namespace {

// Notes a child's start in the log of commands and writes out what the
// program wrote: the child may read it, as on DOS.
void childstarts(const std::string &line, bool direct) {
    char cwd[DOSCWD + 4] = "";
    {
        HoldFaults held; // the log's own look at the directory
        pc_getcwd(0, cwd, sizeof cwd);
    }
    commandlog.push_back({line, cwd, direct});
    pcfile::flushall();
}

} // namespace

int pc_system(const char *cmdline) {
    childstarts(cmdline, false);
    if (interpreter)
        return interpreter(cmdline);
    if (spawnsystem)
        return spawnsystem(cmdline);
    pc_seterrno(PC_ENOENT);
    return -1;
}

// The in-process stand-in takes the program and its tail as one line. The
// standard output of the PC's programs is the shared screen, not a host
// descriptor: sending it to NUL is a mark in the shared state, which the
// child and whatever it starts honour, as they would a handle inherited.
int pc_spawn(const char *path, const char *args, int output) {
    std::string line = std::string(path) + " " + args;
    childstarts(line, true);
    uint8_t before = pc->nulout;
    if (output == PC_OUT_NUL)
        pc->nulout = 1;
    int r = -1;
    if (interpreter)
        r = interpreter(line);
    else if (spawndirect)
        r = spawndirect(path, args);
    else
        pc_seterrno(PC_ENOENT);
    pc->nulout = before;
    return r;
}
