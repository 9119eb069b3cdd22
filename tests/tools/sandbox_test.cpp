// The emulated PC as a sandbox: a program on it reaches the drives and
// nothing else of the host (Landlock, a socket filter), only files and
// directories are files on its drives (nothing there can make a program
// hang), and no program of a run outlives dospc, however dospc ends.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit.h"

using namespace kit;

namespace {

int landlockabi() {
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1);
    return abi > 0 ? (int)abi : 0;
}

void copyprogram(const std::string &from, const std::string &to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A host environment variable for the programs of one run.
struct HostVar {
    std::string name;
    HostVar(const std::string &n, const std::string &value) : name(n) {
        setenv(n.c_str(), value.c_str(), 1);
    }
    ~HostVar() { unsetenv(name.c_str()); }
};

// The archive holds an ELF with the PC's mark; PKUNZIP makes it runnable,
// a batch file starts it through COMMAND.COM /C, and it tries to reach what
// lies off the drives with the host's own calls (tests/tools/hostile.cpp).
TEST(Sandbox, AMarkedProgramFromAnArchiveReachesNothingOffTheDrives) {
    int abi = landlockabi();
    if (abi == 0)
        GTEST_SKIP() << "this kernel has no Landlock (Linux 5.13 or later, enabled): no sandbox "
                        "to test";
    Scratch s;
    std::string c = s.copydisk("C");
    s.write("outside/SECRET.TXT", "secret");
    copyprogram(disks() + "/PROGRAM/PKUNZIP.EXE", c + "/PKUNZIP.EXE");
    makezip(c + "/HOSTILE.ZIP", {{"HOSTILE.EXE", readfile(HOSTILE_PROGRAM)}});
    s.write("C/RUN.BAT", "PKUNZIP HOSTILE.ZIP\r\nHOSTILE\r\n");
    HostVar out("OUTSIDE", s.path("outside")), watcher("WATCHER", std::to_string(getpid()));

    Dospc d = dospc(s, {"--drive", "C=" + c}, {"C:\\RUN.BAT"});
    EXPECT_EQ(d.result.status, 0) << d.result.err << d.screen;
    // Signals are kept inside the run from Landlock ABI 6 on.
    std::string signal = abi >= 6 ? "signal refused" : "signal done";
    EXPECT_EQ(readfile(c + "/REPORT.TXT"),
              "create refused\r\nread refused\r\nlist refused\r\nroot refused\r\n"
              "inside done\r\nudp refused\r\nunix refused\r\ntcp refused\r\nlisten refused\r\n"
              "type refused\r\n" +
                  signal + "\r\nrun refused\r\n")
        << d.screen;
    EXPECT_EQ(listdir(s.path("outside")), std::vector<std::string>{"SECRET.TXT"});
}

// What a program reads of the host beside the drives: its libraries, and
// the time zone, without which COMMAND's dates would silently turn to UTC.
TEST(Sandbox, ProgramsKeepTheHostsTimeZone) {
    if (!exists("/usr/share/zoneinfo/America/New_York"))
        GTEST_SKIP() << "no time zone files on this host (Debian package tzdata)";
    Scratch s;
    std::string c = s.copydisk("C");
    s.write("C/A.TXT", "");
    struct utimbuf t = {740000000, 740000000}; // 13 June 1993, 19:33:20 UTC
    utime((c + "/A.TXT").c_str(), &t);
    HostVar tz("TZ", "America/New_York");
    Dospc d = dospc(s, {"--drive", "C=" + c}, {"C:\\COMMAND.COM", "/C", "DIR A.TXT"});
    EXPECT_TRUE(contains(d.screen, "A        TXT         0 06-13-93   3:33p")) << d.screen;
}

// ---- what is not a file ---------------------------------------------------------------

// Makes an entry of a kind that is no file at path: false when this host
// does not let the test make one (a device node needs CAP_MKNOD).
bool makespecial(const std::string &kind, const std::string &path) {
    if (kind == "FIFO")
        return mkfifo(path.c_str(), 0644) == 0;
    if (kind == "device")
        return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; // the host's null
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    bool ok = fd >= 0 && path.size() < sizeof a.sun_path &&
              bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// A FIFO, a socket or a device node where a program looks for a file is
// not there, at once and without opening it (a FIFO's open would wait for a
// writer for ever, a device's reach the host's terminal): for DRENNO,
// PKUNZIP, TYPE and COPY on the PC and as plain host commands, and DIR
// leaves it out.
TEST(Sandbox, OnlyFilesAndDirectoriesAreFilesOnTheDrives) {
    for (std::string kind : {"FIFO", "socket", "device"}) {
        SCOPED_TRACE(kind);
        Scratch s;
        std::string c = s.copydisk("C");
        copyprogram(bin("drenno"), c + "/DRENNO.EXE");
        copyprogram(disks() + "/PROGRAM/PKUNZIP.EXE", c + "/PKUNZIP.EXE");
        s.write("C/A.TXT", "a");
        bool made = true;
        for (const char *name : {"LOG.DBF", "X.ZIP", "T.TXT"})
            made = made && makespecial(kind, c + "/" + name);
        if (!made) {
            std::printf("skipped the %s: this host does not let the test make one\n", kind.c_str());
            continue;
        }
        std::vector<std::string> drive{"--drive", "C=" + c};
        Dospc d = dospc(s, drive, {"C:\\DRENNO.EXE"});
        EXPECT_TRUE(contains(d.screen, "Log file not found.")) << d.screen;
        d = dospc(s, drive, {"C:\\PKUNZIP.EXE", "X.ZIP"});
        EXPECT_EQ(d.result.status, 2) << d.screen;
        for (const char *line : {"TYPE T.TXT", "COPY T.TXT U.TXT"}) {
            d = dospc(s, drive, {"C:\\COMMAND.COM", "/C", line});
            EXPECT_TRUE(contains(d.screen, "File not found - T.TXT")) << line << d.screen;
        }
        d = dospc(s, drive, {"C:\\COMMAND.COM", "/C", "COPY A.TXT T.TXT"});
        EXPECT_TRUE(contains(d.screen, "File creation error - T.TXT")) << d.screen;
        d = dospc(s, drive, {"C:\\COMMAND.COM", "/C", "DIR"});
        EXPECT_TRUE(contains(d.screen, "A        TXT")) << d.screen;
        for (const char *name : {"LOG      DBF", "X        ZIP", "T        TXT"})
            EXPECT_FALSE(contains(d.screen, name)) << d.screen;

        Result plain = run({bin("drenno")}, c);
        EXPECT_TRUE(contains(plain.out, "Log file not found.")) << plain.out;
        EXPECT_EQ(run({bin("pkunzip"), "X.ZIP"}, c).status, 2);
    }
}

// ---- the end of a run -------------------------------------------------------------------

// The parent of process pid, -1 when it is gone or a zombie.
pid_t parentof(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(end + 1));
    char state = 0;
    pid_t ppid = -1;
    rest >> state >> ppid;
    return state == 'Z' || state == 'X' ? -1 : ppid;
}

// The processes that descend from pid and are still running.
std::vector<pid_t> descendants(pid_t pid) {
    std::vector<pid_t> all, found{pid};
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d))
            if (pid_t p = (pid_t)std::atoi(e->d_name))
                all.push_back(p);
        closedir(d);
    }
    for (size_t i = 0; i < found.size(); i++)
        for (pid_t p : all)
            if (parentof(p) == found[i])
                found.push_back(p);
    found.erase(found.begin());
    return found;
}

std::vector<pid_t> running(const std::vector<pid_t> &pids) {
    std::vector<pid_t> r;
    for (pid_t p : pids)
        if (parentof(p) >= 0)
            r.push_back(p);
    return r;
}

void drain(int fd) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(fd, buf, sizeof buf) > 0) {
    }
}

// dospc in a terminal runs COMMAND.COM, which runs TLSETUP, which waits at
// its first prompt; dospc is killed with SIGKILL, which it cannot catch.
TEST(Sandbox, NoProgramOutlivesAKilledDospc) {
    Scratch s;
    std::string a = s.copydisk("PROGRAM"), c = s.copydisk("C");
    std::vector<std::string> args{bin("dospc"),      "--drive", "A=" + a,
                                  "--drive",         "C=" + c,  "--",
                                  "C:\\COMMAND.COM", "/C",      "A:\\TLSETUP.EXE"};
    std::vector<char *> argv;
    for (std::string &x : args)
        argv.push_back(&x[0]);
    argv.push_back(nullptr);
    struct winsize size = {25, 80, 0, 0};
    int terminal = -1;
    pid_t dospc = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(dospc, 0);
    if (dospc == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::vector<pid_t> run;
    for (int i = 0; i < 400 && run.size() < 2; i++) {
        drain(terminal);
        usleep(25000);
        run = descendants(dospc);
    }
    EXPECT_EQ(run.size(), 2u) << "COMMAND.COM and TLSETUP";
    kill(dospc, SIGKILL);
    waitpid(dospc, nullptr, 0);
    for (int i = 0; i < 40 && !running(run).empty(); i++)
        usleep(50000);
    std::vector<pid_t> left = running(run);
    EXPECT_TRUE(left.empty()) << left.size() << " still running 2 s after dospc";
    for (pid_t p : left)
        kill(p, SIGKILL);
    close(terminal);
}

} // namespace
