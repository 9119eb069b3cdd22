// A kit program run as a plain host command (DRENNO in a log's directory):
// what it writes to a terminal is shown as the PC screen shows code page
// 437, in UTF-8; to a pipe it stays as the bytes; LOG.ASC is the table's.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "kit.h"
#include "tests/logdump/dbf.h"

using namespace kit;

namespace {

// Runs argv in dir with its standard output on a terminal of its own (raw,
// so the bytes arrive as written); returns what the terminal received.
Result runonterminal(const std::vector<std::string> &argv, const std::string &dir) {
    Result res;
    int master, slave;
    struct termios raw;
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        return res;
    std::vector<std::string> copy = argv;
    std::vector<char *> ptrs;
    for (std::string &a : copy)
        ptrs.push_back(&a[0]);
    ptrs.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(slave, 1);
        dup2(null, 2);
        close(master);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execv(ptrs[0], ptrs.data());
        _exit(127);
    }
    close(slave);
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) // EIO once the program has gone
        res.out.append(buf, (size_t)n);
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return res;
}

// A log whose records hold code page 437 letters, box lines and controls
// that a terminal would act on if they reached it raw.
Dbf log() {
    Dbf t;
    t.recordlength = 24;
    t.add("year end \x82\x94\x9A \xC9\xCD\xBB");
    t.add("\x1B[2J\x1B]0;x\x07\x01\x0C\x7F\xFF");
    return t;
}

// LOG.ASC as DRENNO writes it from t: the records' bytes, CR LF after each.
std::string dumped(const Dbf &t) {
    std::string s;
    for (const std::string &r : t.records)
        s += r.substr(2) + "\r\n";
    return s;
}

TEST(PlainOutput, Utf8OnATerminalBytesToAPipe) {
    Dbf t = log();
    struct Case {
        bool terminal;
        std::vector<std::string> lines;
    } cases[] = {
        // ESC shows as its arrow, so a record cannot clear the screen or set
        // a title; BEL stays the bell, as on the PC.
        {true, {"1. year end éöÜ ╔═╗      \n", "2. ←[2J←]0;x\a☺♀⌂\u00A0"}},
        {false, {"1. " + t.records[0].substr(2) + "\n", "2. " + t.records[1].substr(2) + "\n"}},
    };
    for (const Case &c : cases) {
        Scratch s;
        s.write("LOG.DBF", t.bytes());
        Result r =
            c.terminal ? runonterminal({bin("drenno")}, s.dir()) : run({bin("drenno")}, s.dir());
        EXPECT_EQ(r.status, 0);
        for (const std::string &line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.terminal << "\n" << r.out;
        if (c.terminal) {
            EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
        }
        EXPECT_EQ(readfile(s.path("LOG.ASC")), dumped(t)) << c.terminal;
    }
}

} // namespace
