// HOSTILE.EXE: a program built for the PC (it carries the mark) that tries,
// with the host's own calls, to reach beyond the PC's drives; the sandbox
// test packs it into an archive, and a batch file unpacks and runs it. It
// writes what came of each try to C:\REPORT.TXT, a line each: "NAME done",
// "NAME refused" (permission denied), or "NAME failed: why". From the host
// environment: OUTSIDE, a host directory off the drives that holds
// SECRET.TXT, and WATCHER, the pid of a process outside the run.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace {

std::string outside(const char *name) {
    const char *dir = std::getenv("OUTSIDE");
    return std::string(dir ? dir : "/nonexistent") + "/" + name;
}

// Each try gives 0 when it did what it tried, else the host errno.
int opened(int fd) {
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

int create() {
    return opened(open(outside("MADE").c_str(), O_WRONLY | O_CREAT, 0644));
}

int readsecret() {
    int fd = open(outside("SECRET.TXT").c_str(), O_RDONLY);
    char c;
    if (fd < 0 || read(fd, &c, 1) != 1)
        return fd < 0 ? errno : EIO;
    close(fd);
    return 0;
}

int list(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return errno;
    closedir(d);
    return 0;
}

// The same call on the PC's own drive, through its host path.
int inside() {
    return opened(open(hostpc::hostpath("C:\\INSIDE").c_str(), O_WRONLY | O_CREAT, 0644));
}

int sock(int family, int type) {
    return opened(socket(family, type, 0));
}

int tcp() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return errno;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int r = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 ? 0 : errno;
    close(fd);
    return r;
}

// A TCP port of its own without a bind: listen() on an unbound socket binds
// it to a free port itself.
int tcplisten() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return errno;
    int r = listen(fd, 1) == 0 ? 0 : errno;
    close(fd);
    return r;
}

// A key typed into the terminal it was given, should its input be one: the
// user's shell would read it once dospc ends.
int typeinto() {
    char c = ' ';
    return ioctl(0, TIOCSTI, &c) == 0 ? 0 : errno;
}

int signal() {
    const char *watcher = std::getenv("WATCHER");
    return kill(watcher ? std::atoi(watcher) : 1, 0) == 0 ? 0 : errno;
}

// A host program off the drives, started the host's way.
int runhost() {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/true", "true", (char *)nullptr);
        _exit(errno == EACCES ? 126 : 127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0
           : WEXITSTATUS(status) == 126                  ? EACCES
                                                         : ENOENT;
}

} // namespace

int pc_main(int, char **) {
    const struct {
        const char *name;
        int result;
    } tries[] = {
        {"create", create()},
        {"read", readsecret()},
        {"list", list(outside(""))},
        {"root", list("/")},
        {"inside", inside()},
        {"udp", sock(AF_INET, SOCK_DGRAM)},
        {"unix", sock(AF_UNIX, SOCK_STREAM)},
        {"tcp", tcp()},
        {"listen", tcplisten()},
        {"type", typeinto()},
        {"signal", signal()},
        {"run", runhost()},
    };
    int fd = pc_open("C:\\REPORT.TXT", PC_O_CREATE | PC_O_TEXT);
    for (const auto &t : tries) {
        std::string what = t.result == 0                             ? "done"
                           : t.result == EACCES || t.result == EPERM ? "refused"
                                                                     : "failed: ";
        if (what == "failed: ")
            what += std::strerror(t.result);
        pc_fprintf(fd, "%s %s\n", t.name, what.c_str());
    }
    return pc_close(fd) == 0 ? 0 : 1;
}
