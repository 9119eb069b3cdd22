// DOS paths on the emulated PC's drives: the mapping at its limits, names as
// DOS makes them, devices, names the host holds twice, links swapped in
// during a run, the current drive and directories, directories, attributes,
// free space and the BIOS diskette read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/process.h"
#include "tests/host/hostfixture.h"
#include "tests/logdump/dbf.h"
#include "tests/support/process.h"

using namespace hostpc;

class Drives : public HostPc {
  protected:
    void SetUp() override {
        HostPc::SetUp();
        dir("c/Tl/Sample");
        dir("d/x");
        dir("secret");
        dir("floppy");
        write("c/log.dbf", "x");
        write("secret/passwd", "s");
        ASSERT_EQ(symlink("../secret", (tmp + "/c/escape").c_str()), 0);
        ASSERT_EQ(symlink("Tl", (tmp + "/c/inner").c_str()), 0);
        ASSERT_EQ(symlink("/nonexistent/x", (tmp + "/c/dangling").c_str()), 0);
        ASSERT_EQ(symlink((tmp + "/c/Tl").c_str(), (tmp + "/c/absolute").c_str()), 0);
        mapdrive('C', tmp + "/c");
        mapdrive('D', tmp + "/d");
        mapdiskettes('A', {"-"});
        setcurrent("D:\\X");
        setcurrent("C:\\TL");
    }
};

TEST_F(Drives, PathMapping) {
    struct Case {
        const char *dos;
        const char *host; // relative to the tree; nullptr: cannot be mapped
    } cases[] = {
        {"C:\\LOG.DBF", "c/log.dbf"},
        {"c:\\Log.Dbf", "c/log.dbf"},
        {"C:\\", "c"},
        {"LOG.DBF", "c/Tl/LOG.DBF"}, // current drive, its directory
        {"..\\LOG.DBF", "c/log.dbf"},
        {"C:\\..\\..\\LOG.DBF", "c/log.dbf"}, // ".." at the root stays there
        {"C:\\TL\\..\\..\\..\\TL\\SAMPLE", "c/Tl/Sample"},
        {"C:SAMPLE", "c/Tl/Sample"}, // the drive's own directory
        {"C:/tl/./sample/", "c/Tl/Sample"},
        {"D:FILE.TXT", "d/x/FILE.TXT"}, // another drive's directory
        {"D:\\file.txt", "d/FILE.TXT"}, // new names are upper case
        {"C:\\NEW\\Dir\\f", "c/NEW/DIR/F"},
        {"C:\\INNER\\SAMPLE", "c/inner/Sample"}, // a link that stays on the drive
        {"C:\\ABSOLUTE", nullptr},               // a link by its absolute host path
        {"C:\\ESCAPE", nullptr},                 // a link that leaves it
        {"C:\\ESCAPE\\PASSWD", nullptr},
        {"C:\\DANGLING", nullptr},
        {"C:\\TL\\..\\ESCAPE\\..\\LOG.DBF", "c/log.dbf"}, // ".." is the DOS path's, not the link's
        {"C:\\TL\\SAMPLE\\...\\LOG.DBF", "c/log.dbf"},    // three dots: two levels up
        {"C:\\....\\LOG.DBF", "c/log.dbf"},
        {"C:\\TL\\. \\SAMPLE", "c/Tl/Sample"}, // trailing blanks do not count
        {"C:\\LOG.DBF\\X", "c/log.dbf/X"},     // under a file: nothing there
        {"E:\\X", nullptr},                    // no such drive
        {"A:\\X", nullptr},                    // no diskette
        {"", nullptr},
    };
    for (const Case &c : cases) {
        std::string want = c.host ? tmp + "/" + c.host : "";
        EXPECT_EQ(hostpath(c.dos), want) << c.dos;
    }
}

// Names as DOS makes them, each created with pc_open: the host file it
// gives, or the error DOS gives.
TEST_F(Drives, NamesAsDosMakesThem) {
    // Directories at DOS's limit of a current directory: "\" and 63 more.
    const std::string dir63 =
        "\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\BBBBBBBB.CCC\\DDDDD";
    ASSERT_EQ(dir63.size(), 64u);
    dir("c/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/BBBBBBBB.CCC/DDDDD");
    struct Case {
        std::string dos;
        const char *host; // relative to the tree; nullptr: refused with PC_ENOENT
    } cases[] = {
        {"C:\\LONGFILENAME.TEXT", "c/LONGFILE.TEX"}, // cut to 8 and 3
        {"C:\\ABCDEFGH.XYZ", "c/ABCDEFGH.XYZ"},
        {"C:\\ABCDEFGHIJ", "c/ABCDEFGH"},
        {"C:\\NAME.", "c/NAME"},
        {"C:\\AB   .T  ", "c/AB.T"}, // blanks pad a name in its entry
        {"C:\\ABCDEFG X.TXT", "c/ABCDEFG.TXT"},
        {"C:\\A B.TXT", "c/A B.TXT"},
        {"C:\\\x82T\xE9.TXT", "c/\x82T\xE9.TXT"}, // code page 437 letters are letters
        {"C:\\COM5.TXT", "c/COM5.TXT"},           // not a device
        {"C:\\CONFIG.SYS", "c/CONFIG.SYS"},
        {"C:\\A.B.C", nullptr},
        {"C:\\.PROFILE", nullptr},
        {"C:\\ \\X", nullptr},
        {"C:\\A*B", nullptr},
        {"C:\\A?.TXT", nullptr},
        {"C:\\A+B", nullptr},
        {"C:\\A,B", nullptr},
        {"C:\\A;B", nullptr},
        {"C:\\A=B", nullptr},
        {"C:\\A<B", nullptr},
        {"C:\\A>B", nullptr},
        {"C:\\A|B", nullptr},
        {"C:\\A\"B", nullptr},
        {"C:\\A[B]", nullptr},
        {"C:\\A:B", nullptr},
        {"C:\\A\x01"
         "B",
         nullptr},
        {"C:" + dir63 + "\\FILENAME.EXT",
         "c/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/BBBBBBBB.CCC/DDDDD/FILENAME.EXT"},
        {"C:" + dir63 + "X\\F", nullptr}, // its directory is one too long
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dos);
        pc_seterrno(0);
        int fd = pc_open(c.dos.c_str(), PC_O_CREATE | PC_O_BINARY);
        if (!c.host) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(pc_geterrno(), PC_ENOENT);
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pc_close(fd), 0);
        EXPECT_TRUE(exists(c.host));
    }
    // A directory DOS can hold as current, and one a character longer.
    EXPECT_EQ(pc_chdir(("C:" + dir63).c_str()), 0);
    EXPECT_EQ(pc_mkdir(("C:" + dir63.substr(0, 58) + "\\EEEEE").c_str()), 0);
    EXPECT_EQ(pc_mkdir(("C:" + dir63.substr(0, 58) + "\\EEEEEE").c_str()), -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOENT);
    EXPECT_FALSE(exists("c/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/AAAAAAAA/BBBBBBBB.CCC/EEEEEE"));
    EXPECT_FALSE(setcurrent(("C:" + dir63 + "\\X").c_str()));
    char buf[80];
    ASSERT_EQ(pc_getcwd(3, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), "C:" + dir63);
}

// Device names stand for devices in every directory, whatever their extension.
TEST_F(Drives, DeviceNames) {
    write("c/Tl/NUL", "a host file DOS cannot reach");
    for (const char *name : {"C:\\NUL", "C:\\TL\\nul.txt", "LPT1", "C:\\PRN.DAT", "C:\\CLOCK$"}) {
        SCOPED_TRACE(name);
        int fd = pc_open(name, PC_O_CREATE | PC_O_BINARY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pc_write(fd, "gone", 4), 4);
        EXPECT_EQ(pc_close(fd), 0);
        fd = pc_open(name, PC_O_READ | PC_O_BINARY);
        ASSERT_GE(fd, 0);
        char c;
        EXPECT_EQ(pc_read(fd, &c, 1), 0);
        pc_close(fd);
        uint16_t attr = 0xFFFF;
        EXPECT_EQ(pc_getattr(name, &attr), 0);
        EXPECT_EQ(attr, 0);
    }
    EXPECT_EQ(read("c/Tl/NUL"), "a host file DOS cannot reach");
    EXPECT_FALSE(exists("c/NUL") || exists("c/Tl/NUL.TXT") || exists("c/PRN.DAT"));

    struct Refused {
        const char *what;
        std::function<int()> call;
        int err;
    } refused[] = {
        {"make a directory", [] { return pc_mkdir("C:\\NUL"); }, PC_EACCES},
        {"one with an extension", [] { return pc_mkdir("C:\\TL\\AUX.DIR"); }, PC_EACCES},
        {"remove", [] { return pc_remove("C:\\CON"); }, PC_EACCES},
        {"rename to", [] { return pc_rename("C:\\LOG.DBF", "C:\\COM1"); }, PC_EACCES},
        {"rename from", [] { return pc_rename("C:\\NUL", "C:\\X"); }, PC_EACCES},
        {"change into", [] { return pc_chdir("C:\\NUL"); }, PC_ENOENT},
        {"a path through it", [] { return pc_open("C:\\NUL\\X", PC_O_CREATE); }, PC_ENOENT},
        // A device is there only where its directory is.
        {"no directory", [] { return pc_open("C:\\NONE\\NUL", PC_O_CREATE); }, PC_ENOENT},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        pc_seterrno(0);
        EXPECT_EQ(r.call(), -1);
        EXPECT_EQ(pc_geterrno(), r.err);
    }
    EXPECT_FALSE(exists("c/NUL") || exists("c/Tl/AUX.DIR") || exists("c/COM1"));
    EXPECT_TRUE(exists("c/log.dbf"));

    // CON is the screen.
    int fd = pc_open("C:\\TL\\CON", PC_O_CREATE | PC_O_TEXT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pc_puts(fd, "ON THE SCREEN\n"), 0);
    EXPECT_EQ(pc_close(fd), 0);
    EXPECT_EQ(row(1).substr(0, 13), "ON THE SCREEN");
}

// A name that matches two host entries (the host tells case apart, DOS does
// not) is refused whatever is asked of it, and both stay as they were.
TEST_F(Drives, NamesTheHostHoldsTwice) {
    write("c/LOG.DBF", "upper");
    dir("c/TL");
    write("c/TL/X", "x");
    struct Case {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"open", [] { return pc_open("C:\\LOG.DBF", PC_O_READ); }},
        {"create", [] { return pc_open("C:\\log.dbf", PC_O_CREATE); }},
        {"rename from", [] { return pc_rename("C:\\LOG.DBF", "C:\\NEW.DBF"); }},
        {"rename to", [] { return pc_rename("C:\\TL\\..\\NONE", "C:\\LOG.DBF"); }},
        {"remove", [] { return pc_remove("C:\\LOG.DBF"); }},
        {"attributes", [] { return pc_getattr("C:\\LOG.DBF", nullptr); }},
        {"under a twin directory", [] { return pc_open("C:\\TL\\X", PC_O_READ); }},
        {"change into it", [] { return pc_chdir("C:\\TL"); }},
    };
    write("c/NONE", "n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pc_seterrno(0);
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(pc_geterrno(), PC_EACCES);
    }
    EXPECT_EQ(read("c/LOG.DBF"), "upper");
    EXPECT_EQ(read("c/log.dbf"), "x");
    EXPECT_FALSE(exists("c/NEW.DBF"));
    // Once one of them is gone, the other is the file again.
    ASSERT_EQ(unlink((tmp + "/c/LOG.DBF").c_str()), 0);
    EXPECT_EQ(pc_getattr("C:\\LOG.DBF", nullptr), 0);
    EXPECT_EQ(pc_rename("C:\\LOG.DBF", "C:\\NEW.DBF"), 0);
    EXPECT_EQ(read("c/NEW.DBF"), "x");
}

// DRENNO run as a host command in a directory that holds names twice: it
// ends with its own message, and no file is lost or changed.
TEST_F(Drives, DrennoAmongNamesTheHostHoldsTwice) {
    Dbf table;
    table.add("FIRST").add("SECOND");
    Dbf other;
    other.add("OTHER");
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files; // name, bytes
        const char *says;
        int code;
    } cases[] = {
        {"the table twice",
         {{"LOG.DBF", table.bytes()}, {"log.dbf", other.bytes()}},
         "Log file not found.",
         1},
        {"the kept-aside name twice",
         {{"LOG.DBF", table.bytes()}, {"LOG.$$O", "user file"}, {"log.$$o", "another"}},
         "LOG.DBF could not be emptied.",
         2},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string rel = "drenno/" + std::to_string(++n);
        std::string d = dir(rel);
        for (const auto &[name, bytes] : c.files)
            write(rel + "/" + name, bytes);
        support::Result r = support::run({KIT_BIN_DIR "/drenno"}, d);
        EXPECT_EQ(r.status, c.code);
        std::string said = r.out + r.err;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        for (const auto &[name, bytes] : c.files)
            EXPECT_EQ(read(rel + "/" + name), bytes) << name;
        EXPECT_FALSE(exists(rel + "/LOG.$$N"));
    }
}

// The names kept for each directory follow what others do on the host at
// once, and what this process does.
TEST_F(Drives, NamesFollowTheHost) {
    for (int i = 0; i < 200; i++) {
        SCOPED_TRACE(i);
        std::string name = "f" + std::to_string(i) + ".txt";
        std::string dos = "C:\\TL\\F" + std::to_string(i) + ".TXT";
        write("c/Tl/" + name, "h");
        ASSERT_EQ(pc_getattr(dos.c_str(), nullptr), 0);
        ASSERT_EQ(pc_rename(dos.c_str(), "C:\\TL\\MOVED"), 0);
        ASSERT_TRUE(exists("c/Tl/MOVED"));
        ASSERT_EQ(rename((tmp + "/c/Tl/MOVED").c_str(), (tmp + "/c/Tl/moved.2").c_str()), 0);
        ASSERT_EQ(pc_getattr("C:\\TL\\MOVED", nullptr), -1);
        ASSERT_EQ(pc_remove("C:\\TL\\MOVED.2"), 0);
        int fd = pc_open(dos.c_str(), PC_O_CREATE);
        ASSERT_GE(fd, 0);
        pc_close(fd);
        ASSERT_EQ(unlink((tmp + "/c/Tl/F" + std::to_string(i) + ".TXT").c_str()), 0);
        ASSERT_EQ(pc_getattr(dos.c_str(), nullptr), -1);
    }
}

// Links swapped in and out of a drive while a program creates files there
// never lead a create off the drive.
TEST_F(Drives, LinksSwappedInDuringARun) {
    dir("c/D");
    dir("outside");
    ASSERT_EQ(symlink((tmp + "/outside").c_str(), (tmp + "/c/L").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (tmp + "/c/D/DEEPER").c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        std::string d = tmp + "/c/D", l = tmp + "/c/L";
        while (!stop) {
            if (syscall(SYS_renameat2, AT_FDCWD, d.c_str(), AT_FDCWD, l.c_str(), RENAME_EXCHANGE) ==
                0)
                swaps++;
        }
    });
    int made = 0;
    for (int i = 0; i < 1000; i++) {
        char name[40];
        std::snprintf(name, sizeof name, i % 2 ? "C:\\D\\F%04d" : "C:\\L\\F%04d", i);
        int fd = pc_open(name, PC_O_CREATE | PC_O_BINARY);
        if (fd >= 0) {
            made++;
            pc_close(fd);
        }
        pc_mkdir(i % 2 ? "C:\\D\\DEEPER\\X" : "C:\\L\\DEEPER\\X");
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(made, 0);
    int outside = 0;
    for (const auto &e : std::filesystem::directory_iterator(tmp + "/outside")) {
        (void)e;
        outside++;
    }
    EXPECT_EQ(outside, 0);
}

TEST_F(Drives, CurrentDriveAndDirectories) {
    char buf[80];
    EXPECT_EQ(pc_getdrive(), 3);
    ASSERT_EQ(pc_getcwd(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C:\\TL");
    ASSERT_EQ(pc_getcwd(4, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "D:\\X");

    // chdir changes the directory of the drive the path names, not the drive.
    ASSERT_EQ(pc_mkdir("D:\\X\\SUB"), 0);
    ASSERT_EQ(pc_chdir("D:sub"), 0);
    EXPECT_EQ(pc_getdrive(), 3);
    ASSERT_EQ(pc_getcwd(4, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "D:\\X\\SUB");
    ASSERT_EQ(pc_chdir("..\\.."), 0);
    ASSERT_EQ(pc_getcwd(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C:\\");
    ASSERT_EQ(pc_chdir("tl\\sample"), 0);
    ASSERT_EQ(pc_getcwd(3, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C:\\TL\\SAMPLE");

    EXPECT_EQ(pc_chdir("C:\\LOG.DBF"), -1); // a file
    EXPECT_EQ(pc_geterrno(), PC_ENOENT);
    EXPECT_EQ(pc_chdir("C:\\NONE"), -1);
    EXPECT_EQ(pc_chdir("C:\\ESCAPE"), -1);
    EXPECT_EQ(pc_chdir("A:\\"), -1);

    EXPECT_EQ(pc_getcwd(3, buf, 13), 0); // "C:\TL\SAMPLE" and its NUL
    EXPECT_EQ(pc_getcwd(3, buf, 12), -1);
    EXPECT_EQ(pc_getcwd(1, buf, sizeof buf), -1); // not ready
    EXPECT_EQ(pc_getcwd(5, buf, sizeof buf), -1); // no such drive

    pc_setdrive(5); // unknown: ignored
    EXPECT_EQ(pc_getdrive(), 3);
    pc_setdrive(1); // an empty diskette drive is still a drive
    EXPECT_EQ(pc_getdrive(), 1);
    pc_setdrive(4);
    EXPECT_EQ(pc_getdrive(), 4);
    ASSERT_EQ(pc_getcwd(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "D:\\X\\SUB");
}

TEST_F(Drives, Diskettes) {
    dir("disk2");
    mapdiskettes('B', {tmp + "/floppy", "", tmp + "/disk2"});
    write("floppy/A.TXT", "1");
    uint16_t attr;
    EXPECT_EQ(pc_getattr("B:\\A.TXT", &attr), 0);
    ASSERT_EQ(pc_mkdir("B:\\DIR"), 0);
    ASSERT_EQ(pc_chdir("B:\\DIR"), 0);
    swapdiskette('B'); // the empty slot: not ready
    EXPECT_EQ(pc_getattr("B:\\A.TXT", &attr), -1);
    EXPECT_EQ(pc_geterrno(), PC_EACCES);
    pc_diskfree_t df;
    EXPECT_EQ(pc_getdiskfree(2, &df), -1);
    swapdiskette('B');
    char buf[20];
    ASSERT_EQ(pc_getcwd(2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "B:\\"); // a new diskette starts at its root
    EXPECT_EQ(hostpath("B:X"), tmp + "/disk2/X");
    swapdiskette('B'); // none left
    EXPECT_EQ(hostpath("B:X"), "");
}

TEST_F(Drives, DirectoriesRemoveRenameAttributes) {
    EXPECT_EQ(pc_mkdir("C:\\tl\\new"), 0);
    EXPECT_TRUE(exists("c/Tl/NEW"));
    EXPECT_EQ(pc_mkdir("C:\\TL\\NEW"), -1);
    EXPECT_EQ(pc_geterrno(), PC_EACCES);
    EXPECT_EQ(pc_mkdir("C:\\A\\B"), -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOENT);

    uint16_t attr = 0;
    ASSERT_EQ(pc_getattr("C:\\TL", &attr), 0);
    EXPECT_EQ(attr, PC_A_SUBDIR);
    ASSERT_EQ(pc_getattr("C:\\LOG.DBF", &attr), 0);
    EXPECT_EQ(attr, PC_A_ARCH);
    chmod((tmp + "/c/log.dbf").c_str(), 0444);
    ASSERT_EQ(pc_getattr("C:\\LOG.DBF", &attr), 0);
    EXPECT_EQ(attr, PC_A_RDONLY | PC_A_ARCH);
    EXPECT_EQ(pc_remove("C:\\LOG.DBF"), -1);
    EXPECT_EQ(pc_geterrno(), PC_EACCES);
    EXPECT_TRUE(exists("c/log.dbf"));
    EXPECT_EQ(pc_getattr("C:\\NONE", &attr), -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOENT);

    write("c/a.txt", "a");
    write("c/b.txt", "b");
    EXPECT_EQ(pc_rename("C:\\A.TXT", "C:\\B.TXT"), -1); // DOS never replaces
    EXPECT_EQ(pc_geterrno(), PC_EACCES);
    EXPECT_EQ(pc_rename("C:\\A.TXT", "D:\\A.TXT"), -1);
    EXPECT_EQ(pc_geterrno(), PC_EXDEV);
    EXPECT_EQ(pc_rename("C:\\NONE", "C:\\X"), -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOENT);
    EXPECT_EQ(pc_rename("C:\\A.TXT", "C:\\TL\\c.txt"), 0);
    EXPECT_EQ(read("c/Tl/C.TXT"), "a");
    EXPECT_EQ(pc_rename("C:\\LOG.DBF", "C:\\LOG.OLD"), 0); // read-only files can be renamed

    EXPECT_EQ(pc_remove("C:\\B.TXT"), 0);
    EXPECT_FALSE(exists("c/b.txt"));
    EXPECT_EQ(pc_remove("C:\\TL"), -1);
    EXPECT_EQ(pc_remove("C:\\ESCAPE\\PASSWD"), -1);
    EXPECT_TRUE(exists("secret/passwd"));
}

TEST_F(Drives, Faults) {
    failcall(F_MKDIR, 1, false, PC_EACCES);
    EXPECT_EQ(pc_mkdir("C:\\ONE"), 0);
    EXPECT_EQ(pc_mkdir("C:\\TWO"), -1);
    EXPECT_EQ(pc_geterrno(), PC_EACCES);
    EXPECT_FALSE(exists("c/TWO"));
    EXPECT_EQ(pc_mkdir("C:\\TWO"), 0); // once only
    failcall(F_CHDIR, 0, true, PC_ENOENT);
    EXPECT_EQ(pc_chdir("C:\\ONE"), -1);
    EXPECT_EQ(pc_chdir("C:\\ONE"), -1); // from then on
    clearfaults();
    EXPECT_EQ(pc_chdir("C:\\ONE"), 0);
    failcall(F_RENAME, 0, false, PC_EACCES);
    EXPECT_EQ(pc_rename("C:\\ONE", "C:\\THREE"), -1);
    failcall(F_GETCWD, 0, false, PC_ENOENT);
    char buf[20];
    EXPECT_EQ(pc_getcwd(0, buf, sizeof buf), -1);
    failcall(F_REMOVE, 0, false, PC_EACCES);
    EXPECT_EQ(pc_remove("C:\\LOG.DBF"), -1);
    EXPECT_TRUE(exists("c/log.dbf"));
}

TEST_F(Drives, FreeSpaceSetPerDrive) {
    // Exact where three 16-bit fields can say it; else the largest count below.
    struct Case {
        int64_t set;
        int64_t shown;
    } cases[] = {
        {0, 0},
        {400000, 400000},
        {3000000, 3000000},
        {399999, 399999},
        {65537, 65536}, // a prime above 65535
        {2147483647, 2147483646},
        {(int64_t)1 << 31, (int64_t)1 << 31}, // beyond the signed 32-bit count
        {((int64_t)1 << 32) + 400000, ((int64_t)1 << 32) + 400000},
        {(int64_t)65535 * 65535 * 65535 + 7, (int64_t)65535 * 65535 * 65535},
        {(int64_t)65535 * 65535 * 65534 + 1, (int64_t)65535 * 65535 * 65534},
    };
    for (const Case &c : cases) {
        setfree('D', c.set);
        pc_diskfree_t df;
        ASSERT_EQ(pc_getdiskfree(4, &df), 0);
        int64_t shown = (int64_t)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
        EXPECT_EQ(shown, c.shown) << c.set;
        EXPECT_LE(df.avail_clusters, df.total_clusters);
        // The 32-bit product a DOS program makes wraps as on DOS.
        uint32_t product = (uint32_t)df.avail_clusters * df.sectors_per_cluster;
        product *= df.bytes_per_sector;
        EXPECT_EQ(product, (uint32_t)c.shown);
    }
    // Near the top of the range representable counts thin out: the answer
    // comes at once and close below.
    int64_t top = (int64_t)65535 * 65535 * 65535 - 1;
    setfree('D', top);
    pc_diskfree_t df;
    ASSERT_EQ(pc_getdiskfree(4, &df), 0);
    int64_t shown = (int64_t)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
    EXPECT_LE(shown, top);
    EXPECT_GT(shown, top / 1000 * 999);

    setfree('D', -1);
    ASSERT_EQ(pc_getdiskfree(0, &df), 0); // the current drive, from the host
    EXPECT_EQ(df.sectors_per_cluster, 64);
    EXPECT_EQ(df.bytes_per_sector, 512);
    EXPECT_GT(df.avail_clusters, 0);
    EXPECT_EQ(pc_getdiskfree(9, &df), -1);
}

TEST_F(Drives, BiosDisketteRead) {
    static char sector[1024];
    EXPECT_EQ(pc_biosdiskread(0, 0, 0, 1, 1, sector), 0x80); // no diskette
    mapdiskettes('A', {tmp + "/floppy"});
    EXPECT_EQ(pc_biosdiskread(0, 0, 0, 1, 1, sector), 0);
    failbiosreads('A', 2);
    EXPECT_EQ(pc_biosdiskread(0, 0, 0, 1, 1, sector), 0x80);
    EXPECT_EQ(pc_biosdiskread(0, 0, 0, 1, 1, sector), 0x80);
    EXPECT_EQ(pc_biosdiskread(0, 0, 0, 1, 2, sector), 0);
    failbiosreads('A', -1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pc_biosdiskread(0, 0, 0, 1, 1, sector), 0x80);
    EXPECT_EQ(pc_biosdiskread(1, 0, 0, 1, 1, sector), 0x80); // B: not there
    EXPECT_NE(pc_biosdiskread(0x80, 0, 0, 1, 1, sector), 0); // hard disks are not served
}
