// DOS paths on the emulated PC's drives: the mapping at its limits, the
// current drive and directories, directories, attributes, free space and the
// BIOS diskette read.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/disk.h"
#include "platform/process.h"
#include "tests/host/hostfixture.h"

using namespace hostpc;

// host_tests runs no program of its own.
int pc_main(int, char **) {
    return 0;
}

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
        {"C:\\ESCAPE", nullptr},                 // a link that leaves it
        {"C:\\ESCAPE\\PASSWD", nullptr},
        {"C:\\DANGLING", nullptr},
        {"C:\\TL\\..\\ESCAPE\\..\\LOG.DBF", "c/log.dbf"}, // ".." is the DOS path's, not the link's
        {"E:\\X", nullptr},                               // no such drive
        {"A:\\X", nullptr},                               // no diskette
        {"", nullptr},
    };
    for (const Case &c : cases) {
        std::string want = c.host ? tmp + "/" + c.host : "";
        EXPECT_EQ(hostpath(c.dos), want) << c.dos;
    }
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
