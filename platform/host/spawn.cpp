// Running DOS programs as host processes on the PC that dospc shares: the
// program is the host executable that its DOS path names on a mapped drive,
// and only one built for the PC (it carries the mark that main.cpp puts into
// every host program); the very file checked is started, by fexecve (never
// through a shell), with its full DOS path as argv[0], and it attaches to the
// same machine state, so it sees the same drives, current directories and
// screen. As under DOS, the child works on a copy of the environment:
// whatever it sets is gone when it ends.
#include "platform/host/spawn.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk.h"
#include "platform/host/internal.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace hostpc {

namespace {

// DOS keeps at most 126 bytes of command tail (the blank before each
// argument counted) in the program segment prefix.
constexpr size_t MAXTAIL = 126;

} // namespace

std::string fulldospath(const std::string &path) {
    std::string made = dosname(path.c_str());
    if (!made.empty())
        return made;
    // Not a path the drives take: the text made full as it stands, for the
    // messages about it.
    std::string p = path;
    int16_t drive = pc_getdrive();
    if (p.size() >= 2 && p[1] == ':') {
        drive = (int16_t)((p[0] & ~0x20) - 'A' + 1);
        p = p.substr(2);
    }
    std::string full(1, (char)('A' + drive - 1));
    full += ':';
    if (p.empty() || p[0] != '\\') {
        char cwd[DOSCWD + 4];
        if (pc_getcwd(drive, cwd, sizeof cwd) == 0)
            full = cwd;
        if (full.back() != '\\')
            full += '\\';
    }
    full += p;
    for (char &c : full)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    return full;
}

namespace {

int spawnerrnofromhost(int hosterr) {
    switch (hosterr) {
    case ENOENT:
    case ENOTDIR:
        return PC_ENOENT;
    case E2BIG:
        return PC_E2BIG;
    case ENOMEM:
        return PC_ENOMEM;
    case EAGAIN:
        return PC_EAGAIN;
    default: // ENOEXEC, EACCES, ETXTBSY, ELOOP ...: not a program we can run
        return PC_ENOEXEC;
    }
}

// Reads exactly n bytes at off.
bool readat(int fd, void *buf, size_t n, off_t off) {
    return n == 0 || pread(fd, buf, n, off) == (ssize_t)n;
}

size_t alignup(size_t n, size_t a) {
    return (n + a - 1) / a * a;
}

// True when the notes in buf (of a note segment aligned to align) hold the mark.
bool hasmark(const unsigned char *buf, size_t size, size_t align) {
    const size_t namesz = sizeof DOSPC_NOTE_NAME;
    size_t at = 0;
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) nh;
        std::memcpy(&nh, buf + at, sizeof nh);
        size_t name = at + sizeof nh;
        size_t desc = name + alignup(nh.n_namesz, align);
        if (desc > size || nh.n_descsz > size - desc)
            return false;
        if (nh.n_type == (ElfW(Word))std::atoi(DOSPC_NOTE_TYPE) && nh.n_namesz == namesz &&
            std::memcmp(buf + name, DOSPC_NOTE_NAME, namesz) == 0)
            return true;
        at = desc + alignup(nh.n_descsz, align);
    }
    return false;
}

} // namespace

bool dosprogram(int fd) {
    ElfW(Ehdr) eh;
    if (!readat(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum > 256)
        return false;
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        ElfW(Phdr) ph;
        if (!readat(fd, &ph, sizeof ph, (off_t)(eh.e_phoff + i * sizeof ph)))
            return false;
        if (ph.p_type != PT_NOTE || ph.p_filesz > 65536)
            continue;
        std::vector<unsigned char> notes(ph.p_filesz);
        if (readat(fd, notes.data(), notes.size(), (off_t)ph.p_offset) &&
            hasmark(notes.data(), notes.size(), ph.p_align == 8 ? 8 : 4))
            return true;
    }
    return false;
}

pid_t startprocess(int execfd, std::vector<std::string> argv, const std::function<void()> &prepare,
                   const std::function<void(pid_t)> &started, int *err) {
    std::vector<char *> ptrs;
    for (std::string &a : argv)
        ptrs.push_back(&a[0]);
    ptrs.push_back(nullptr);

    // A pipe that closes on a successful exec tells an exec failure (its
    // errno comes through) from a program that ran.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *err = errno;
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        *err = errno;
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        close(report[0]);
        // No program outlives the one that started it, however that one
        // ends (SIGKILL included), so none outlives dospc; a parent gone
        // before the setting took hold is caught by the check after it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        if (prepare)
            prepare();
        fexecve(execfd, ptrs.data(), environ);
        int e = errno;
        ssize_t w = write(report[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    if (started)
        started(pid);
    close(report[1]);
    int execerr = 0;
    ssize_t got;
    do
        got = read(report[0], &execerr, sizeof execerr);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != (ssize_t)sizeof execerr)
        return pid;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *err = execerr;
    return -1;
}

int opendosprogram(const std::string &dospath) {
    int fd = openhostfile(dospath.c_str());
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return fail(PC_ENOENT);
    }
    // What DOS cannot load fails as a file that is not a program.
    if ((st.st_mode & 0111) == 0 || !dosprogram(fd)) {
        close(fd);
        return fail(PC_ENOEXEC);
    }
    return fd;
}

int runprogram(const std::string &dospath, const std::vector<std::string> &args) {
    size_t tail = 0;
    for (const std::string &a : args)
        tail += 1 + a.size();
    if (tail > MAXTAIL)
        return fail(PC_E2BIG);

    std::string full = fulldospath(dospath);
    int fd = opendosprogram(full);
    if (fd < 0)
        return -1;

    std::vector<std::string> argv{full};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char> env(pc->env, pc->env + ENVSIZE);
    int savederrno = pc->doserrno;
    int starterr = 0;
    pid_t pid = startprocess(fd, argv, nullptr, nullptr, &starterr);
    close(fd);
    if (pid < 0)
        return fail(spawnerrnofromhost(starterr));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    std::memcpy(pc->env, env.data(), ENVSIZE);
    pc->doserrno = savederrno;
    forgetlistings(); // the child may have changed any directory

    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        if (code == 125 && pc->kbd.scriptdone)
            keysusedup();
        return code;
    }
    // Killed by a signal: no DOS program ends so, so it counts as a failure
    // that no exit code of a real program can be confused with.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string interpreterpath() {
    const char *comspec = pc_getenv("COMSPEC");
    return comspec && *comspec ? comspec : "C:\\COMMAND.COM";
}

int spawncommand(const char *cmdline) {
    return runprogram(interpreterpath(), {"/C", cmdline});
}

int spawnprogram(const char *path, const char *args) {
    std::vector<std::string> words;
    for (const char *p = args; *p;) {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *end = p;
        while (*end && *end != ' ' && *end != '\t')
            end++;
        if (end > p)
            words.emplace_back(p, end);
        p = end;
    }
    return runprogram(path, words);
}

} // namespace hostpc
