// Files on the emulated PC: text and binary mode, read-only, the handle
// limit, buffering, the fault hooks and the full disk.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/host/hostfixture.h"

using namespace hostpc;

class Files : public HostPc {
  protected:
    void SetUp() override {
        HostPc::SetUp();
        mapdrive('C', dir("c"));
    }
    std::string readall(const char *path, int mode) {
        int fd = pc_open(path, PC_O_READ | mode);
        EXPECT_GE(fd, 0) << path;
        std::string s;
        char buf[7]; // small, so that reads cross the back end's buffer often
        int n;
        while ((n = pc_read(fd, buf, sizeof buf)) > 0)
            s.append(buf, n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(pc_close(fd), 0);
        return s;
    }
};

TEST_F(Files, TextMode) {
    int fd = pc_open("C:\\OUT.TXT", PC_O_CREATE | PC_O_TEXT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pc_write(fd, "a\nb", 3), 3);
    EXPECT_EQ(pc_puts(fd, "\n\n"), 0);
    EXPECT_EQ(pc_fprintf(fd, "%s=%d\n", "n", 42), 5);
    ASSERT_EQ(pc_close(fd), 0);
    EXPECT_EQ(read("c/OUT.TXT"), "a\r\nb\r\n\r\nn=42\r\n");

    write("c/in.txt", "x\r\ny\rz\r\n\r\nlast\x1A"
                      "after the end");
    EXPECT_EQ(readall("C:\\IN.TXT", PC_O_TEXT), "x\ny\rz\n\nlast");
    EXPECT_EQ(readall("C:\\IN.TXT", PC_O_BINARY), read("c/in.txt"));
    write("c/cr.txt", "ends in CR\r");
    EXPECT_EQ(readall("C:\\CR.TXT", PC_O_TEXT), "ends in CR\r");
}

TEST_F(Files, GetsLikeFgets) {
    write("c/lines.txt", "one\r\nlonger line\r\n\r\nno end");
    int fd = pc_open("C:\\LINES.TXT", PC_O_READ | PC_O_TEXT);
    ASSERT_GE(fd, 0);
    char buf[6];
    const char *want[] = {"one\n", "longe", "r lin", "e\n", "\n", "no en", "d"};
    for (const char *w : want) {
        ASSERT_EQ(pc_gets(fd, buf, sizeof buf), 1);
        EXPECT_STREQ(buf, w);
    }
    EXPECT_EQ(pc_gets(fd, buf, sizeof buf), 0);
    ASSERT_EQ(pc_rewind(fd), 0);
    ASSERT_EQ(pc_gets(fd, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "one\n");
    EXPECT_EQ(pc_close(fd), 0);
}

// A command run between two reads and after a write: what was written is on
// disk for the command, and the file being read goes on where it was.
TEST_F(Files, ACommandBetweenReadsAndAfterWrites) {
    write("c/lines.txt", "one\r\ntwo\r\n");
    int in = pc_open("C:\\LINES.TXT", PC_O_READ | PC_O_TEXT);
    int out = pc_open("C:\\NEW.TXT", PC_O_CREATE | PC_O_TEXT);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    char buf[16];
    ASSERT_EQ(pc_gets(in, buf, sizeof buf), 1);
    ASSERT_EQ(pc_puts(out, "written\n"), 0);
    std::string seen;
    setinterpreter([&](const std::string &) {
        seen = read("c/NEW.TXT");
        return 0;
    });
    EXPECT_EQ(pc_system("TYPE NEW.TXT"), 0);
    EXPECT_EQ(seen, "written\r\n");
    ASSERT_EQ(pc_gets(in, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "two\n");
    EXPECT_EQ(pc_gets(in, buf, sizeof buf), 0);
    EXPECT_EQ(pc_close(in), 0);
    EXPECT_EQ(pc_close(out), 0);
}

TEST_F(Files, OpenRefusals) {
    write("c/ro.dat", "keep");
    chmod((tmp + "/c/ro.dat").c_str(), 0444);
    dir("c/sub");
    struct Case {
        const char *path;
        int mode;
        int err;
    } cases[] = {
        {"C:\\RO.DAT", PC_O_CREATE, PC_EACCES}, // read-only, though we are root
        {"C:\\SUB", PC_O_READ, PC_EACCES},      // a directory is no file
        {"C:\\SUB", PC_O_CREATE, PC_EACCES},        {"C:\\NONE", PC_O_READ, PC_ENOENT},
        {"C:\\NODIR\\NEW", PC_O_CREATE, PC_ENOENT}, {"Q:\\NEW", PC_O_CREATE, PC_ENOENT},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pc_open(c.path, c.mode), -1) << c.path;
        EXPECT_EQ(pc_geterrno(), c.err) << c.path;
    }
    EXPECT_EQ(read("c/ro.dat"), "keep");
    EXPECT_EQ(readall("C:\\ro.dat", 0), "keep"); // reading it is fine

    int fd = pc_open("C:\\RO.DAT", PC_O_READ);
    EXPECT_EQ(pc_write(fd, "x", 1), -1);
    EXPECT_EQ(pc_close(fd), 0);
    EXPECT_EQ(pc_read(99, nullptr, 0), -1);
    EXPECT_EQ(pc_geterrno(), PC_EBADF);
    EXPECT_EQ(pc_close(fd), -1); // released already
}

TEST_F(Files, FifteenHandles) {
    int fds[15];
    for (int i = 0; i < 15; i++) {
        std::string name = "C:\\F" + std::to_string(i);
        fds[i] = pc_open(name.c_str(), PC_O_CREATE);
        ASSERT_GE(fds[i], 0) << i;
    }
    EXPECT_EQ(pc_open("C:\\ONEMORE", PC_O_CREATE), -1);
    EXPECT_EQ(pc_geterrno(), PC_EMFILE);
    EXPECT_EQ(pc_close(fds[3]), 0);
    int again = pc_open("C:\\ONEMORE", PC_O_CREATE);
    EXPECT_GE(again, 0);
    // The end of a program writes out the files it left open.
    run([&] { EXPECT_EQ(pc_write(again, "buffered", 8), 8); });
    EXPECT_EQ(read("c/ONEMORE"), "buffered");
}

// Pieces smaller and larger than the back end's buffer, in both directions:
// a large piece goes straight through once the buffer is written out.
TEST_F(Files, BigWritesAndReads) {
    std::string data;
    for (int i = 0; i < 700000; i++)
        data += (char)(i * 7 + i / 251);
    const unsigned pieces[] = {100, 300000, 5, 1, 399894};
    int fd = pc_open("C:\\BIG", PC_O_CREATE);
    ASSERT_GE(fd, 0);
    unsigned at = 0;
    for (unsigned n : pieces) {
        EXPECT_EQ(pc_write(fd, data.data() + at, n), (int)n) << at;
        at += n;
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(pc_close(fd), 0);
    EXPECT_EQ(read("c/BIG"), data);
    EXPECT_EQ(readall("C:\\BIG", 0), data);

    fd = pc_open("C:\\BIG", PC_O_READ);
    std::string back(data.size() + 10, '-');
    at = 0;
    for (unsigned n : pieces) {
        EXPECT_EQ(pc_read(fd, &back[at], n), (int)n) << at;
        at += n;
    }
    EXPECT_EQ(pc_read(fd, &back[at], 10), 0);
    EXPECT_EQ(back.substr(0, data.size()), data);
    EXPECT_EQ(pc_close(fd), 0);
}

// Text mode where the buffer ends: a CR whose LF comes with the next read, a
// lone CR before the next read's first byte, and Ctrl-Z right after a CR.
TEST_F(Files, TextAcrossTheBufferEdge) {
    std::string edge(262144 - 1, 'x'); // the host's buffer is 256 KiB
    struct Case {
        const char *tail;
        const char *text; // read after the x's
        const char *line; // the end of the first line
    } cases[] = {
        {"\r\nend", "\nend", "\n"},
        {"\ry", "\ry", "\ry"},
        {"\r\x1A"
         "after",
         "\r", "\r"},
        {"\r", "\r", "\r"},
    };
    for (const Case &c : cases) {
        write("c/edge.txt", edge + c.tail);
        std::string got = readall("C:\\EDGE.TXT", PC_O_TEXT);
        EXPECT_EQ(got.substr(edge.size()), c.text) << c.tail;
        int fd = pc_open("C:\\EDGE.TXT", PC_O_READ | PC_O_TEXT);
        static char line[300000];
        EXPECT_EQ(pc_gets(fd, line, sizeof line), 1);
        EXPECT_EQ(std::string(line).substr(edge.size()), c.line) << c.tail;
        EXPECT_EQ(pc_close(fd), 0);
    }
}

// The calls refused as DOS refuses them: a handle used against its mode, a
// handle not open, a line buffer of no size. Each gives -1 and EBADF.
TEST_F(Files, RefusedAsDosRefusesThem) {
    write("c/in.txt", "text");
    int in = pc_open("C:\\IN.TXT", PC_O_READ);
    int out = pc_open("C:\\OUT.TXT", PC_O_CREATE);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    char buf[8];
    struct Case {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"write to a file open for reading", [&] { return pc_write(in, "x", 1); }},
        {"puts to a file open for reading", [&] { return pc_puts(in, "x"); }},
        {"fprintf to a file open for reading", [&] { return pc_fprintf(in, "x"); }},
        {"read from a file open for writing", [&] { return pc_read(out, buf, 1); }},
        {"gets from a file open for writing", [&] { return pc_gets(out, buf, 8); }},
        {"gets into a buffer of size 0", [&] { return pc_gets(in, buf, 0); }},
        {"gets into a buffer of size -1", [&] { return pc_gets(in, buf, -1); }},
        {"read from a handle never opened", [&] { return pc_read(12, buf, 1); }},
        {"write to a handle never opened", [&] { return pc_write(12, "x", 1); }},
        {"rewind a handle never opened", [&] { return pc_rewind(12); }},
    };
    for (const Case &c : cases) {
        pc_seterrno(0);
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(pc_geterrno(), PC_EBADF) << c.what;
    }
    EXPECT_EQ(pc_read(in, buf, sizeof buf), 4); // nothing was lost by the refusals
    EXPECT_EQ(pc_close(in), 0);
    EXPECT_EQ(pc_close(out), 0);
    EXPECT_EQ(read("c/OUT.TXT"), "");
}

// Standard output is a handle too: its text shows on the console in order
// with pc_printf's. Standard input has nothing redirected to it.
TEST_F(Files, StandardHandles) {
    EXPECT_EQ(pc_write(1, "one\ntw", 6), 6);
    pc_printf("o\n");
    EXPECT_EQ(pc_puts(1, "three "), 0);
    EXPECT_EQ(pc_fprintf(2, "%d\n", 4), 2);
    EXPECT_EQ(row(1).substr(0, 4), "one ");
    EXPECT_EQ(row(2).substr(0, 4), "two ");
    EXPECT_EQ(row(3).substr(0, 8), "three 4 ");
    char buf[4];
    EXPECT_EQ(pc_read(0, buf, sizeof buf), 0);
    EXPECT_EQ(pc_write(3, "x", 1), -1);
    EXPECT_EQ(pc_geterrno(), PC_EBADF);
}

TEST_F(Files, FaultsByCountdown) {
    failcall(F_CREATE, 1, false, PC_EACCES);
    int a = pc_open("C:\\A", PC_O_CREATE);
    EXPECT_GE(a, 0);
    EXPECT_EQ(pc_open("C:\\B", PC_O_CREATE), -1);
    EXPECT_EQ(pc_geterrno(), PC_EACCES);
    EXPECT_FALSE(exists("c/B"));
    int b = pc_open("C:\\B", PC_O_CREATE); // the fault was for one call
    EXPECT_GE(b, 0);

    failcall(F_WRITE, 1, true, PC_ENOSPC);
    EXPECT_EQ(pc_write(a, "1", 1), 1);
    EXPECT_EQ(pc_write(a, "2", 1), -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOSPC);
    EXPECT_EQ(pc_puts(a, "3"), -1);
    EXPECT_EQ(pc_fprintf(a, "%d", 4), -1);
    clearfaults();

    failcall(F_CLOSE, 0, false, PC_EACCES);
    EXPECT_EQ(pc_close(a), -1);
    EXPECT_EQ(pc_geterrno(), PC_EACCES);
    EXPECT_EQ(pc_close(a), -1); // the handle is released all the same
    EXPECT_EQ(pc_close(b), 0);

    failcall(F_OPEN, 0, false, PC_ENOENT);
    EXPECT_EQ(pc_open("C:\\A", PC_O_READ), -1);
    failcall(F_READ, 1, false, PC_EACCES);
    int r = pc_open("C:\\A", PC_O_READ);
    char buf[4];
    EXPECT_EQ(pc_read(r, buf, 4), 1);
    EXPECT_EQ(pc_read(r, buf, 4), -1);
    EXPECT_EQ(pc_read(r, buf, 4), 0);
    EXPECT_EQ(pc_close(r), 0);
}

TEST_F(Files, FullDisk) {
    diskfull('C', 10);
    int fd = pc_open("C:\\FULL", PC_O_CREATE | PC_O_TEXT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pc_write(fd, "abcd\n", 5), 5);   // six bytes on disk
    EXPECT_EQ(pc_write(fd, "efg\nhij", 7), 3); // room for "efg" and the CR only
    EXPECT_EQ(pc_geterrno(), PC_ENOSPC);
    EXPECT_EQ(pc_write(fd, "k", 1), 0);
    EXPECT_EQ(pc_close(fd), 0);
    EXPECT_EQ(read("c/FULL"), "abcd\r\nefg\r");
    diskfull('C', -1);
    fd = pc_open("C:\\FULL", PC_O_CREATE);
    EXPECT_EQ(pc_write(fd, "again", 5), 5);
    EXPECT_EQ(pc_close(fd), 0);
}

TEST_F(Files, HostWriteFailureReported) {
    // The host refuses every byte (a file size limit of none): the failure
    // surfaces by the close.
    int fd = pc_open("C:\\FULL", PC_O_CREATE);
    ASSERT_GE(fd, 0);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const struct rlimit none = {0, old.rlim_max};
    auto oldsignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    int w = pc_write(fd, "x", 1);
    int c = pc_close(fd);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldsignal);
    EXPECT_TRUE(w == -1 || c == -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOSPC);
}

// What sethosthandle asks is done when the file is closed, after the bytes
// still in the buffer are written out, so that the date is the one given;
// the execute bits follow the read bits, and only for a program.
TEST_F(Files, HostAttributesSetAtTheClose) {
    struct Case {
        const char *name;
        bool before; // a file of that name is there, executable, before
        bool exec;
        mode_t mode;
    } cases[] = {
        {"C:\\NEW.EXE", false, true, 0755},
        {"C:\\NEW.TXT", false, false, 0644},
        {"C:\\OLD.TXT", true, false, 0644},
    };
    for (const Case &c : cases)
        if (c.before) {
            write(std::string("c/") + (c.name + 3), "old");
            chmod((dir("c") + "/" + (c.name + 3)).c_str(), 0755);
        }
    for (const Case &c : cases) {
        std::string host = dir("c") + "/" + (c.name + 3);
        int fd = pc_open(c.name, PC_O_CREATE | PC_O_BINARY);
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_EQ(pc_write(fd, "some", 4), 4);
        EXPECT_TRUE(sethosthandle(fd, c.exec, 1000000));
        EXPECT_EQ(pc_write(fd, " more", 5), 5); // still buffered
        ASSERT_EQ(pc_close(fd), 0);
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mtime, 1000000) << c.name;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
        EXPECT_EQ(read(std::string("c/") + (c.name + 3)), "some more") << c.name;
    }
    int nul = pc_open("C:\\NUL", PC_O_CREATE | PC_O_BINARY);
    EXPECT_FALSE(sethosthandle(nul, false, 1000000));
    EXPECT_EQ(pc_close(nul), 0);
    EXPECT_FALSE(sethosthandle(99, false, 1000000));
}
