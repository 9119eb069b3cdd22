// The drive and directory probes: the diskette test and its tries, free space
// with its 16-bit fields and 32-bit wrap, changedir's undo, the file test.
#include "installer/probes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pcfixture.h"

using namespace hostpc;

namespace {

using Probes = PcFixture;

// Checks the small probes that the prompts build on, using drives whose reads, free space and DOS
// calls can be made to fail. The readiness, directory and file probes return 0 for success and 1
// for failure, while diskfree returns a byte count. They depend on each other: changedir tests the
// current diskette and reads the current directory before it touches its argument, so failures set
// on A: show up there too. Drives are numbered from A: as 1.
TEST_F(Probes, OnlyDisketteDrivesAreRead) {
    failbiosreads('A', 2);
    failbiosreads('B', 2);
    for (int16_t d : {0, -1, -32768})
        EXPECT_EQ(drivenotready(d), 1) << d;
    for (int16_t d : {3, 4, 26, 27, 32767})
        EXPECT_EQ(drivenotready(d), 0) << d << " (not even a drive)";
    // None of these touched a diskette: A: still fails its next two reads and
    // answers on the third.
    EXPECT_EQ(drivenotready(1), 0);
}

TEST_F(Probes, ADisketteCountsAsReadyWhenOneOfThreeTriesReads) {
    const struct {
        int32_t fails;
        int16_t result;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {7, 1}, {-1, 1}};
    for (const auto &c : cases) {
        failbiosreads('A', c.fails);
        EXPECT_EQ(drivenotready(1), c.result) << c.fails << " failing reads";
    }
    EXPECT_EQ(drivenotready(2), 1) << "B: holds no diskette";
}

TEST_F(Probes, ThreeFailedTriesUseUpThreeReads) {
    // The first call uses up three failures and the second meets the last one, then reads. With
    // only two tries a call, both would return 1.
    failbiosreads('A', 4);
    EXPECT_EQ(drivenotready(1), 1);
    EXPECT_EQ(drivenotready(1), 0) << "the fourth read failed, the fifth did not";
}

TEST_F(Probes, DiskfreeMultipliesTheRecordInto32Bits) {
    // 2147483647 - 511 is the largest multiple of 512 that still fits in a signed 32-bit result.
    // One sector more turns it negative, and exactly 4 GB wraps to 0.
    const struct {
        int64_t bytes;
        int32_t result;
    } cases[] = {
        {0, 0},
        {400000, 400000},
        {3000000, 3000000},
        {2147483647LL - 511, 2147483647 - 511},
        {2147483648LL, INT32_MIN},
        {3000000000LL, (int32_t)(3000000000LL - 4294967296LL)},
        {4294967296LL, 0},
    };
    for (const auto &c : cases) {
        setfree('D', c.bytes);
        pc_diskfree_t df;
        ASSERT_EQ(pc_getdiskfree(4, &df), 0);
        // Multiplied in 64 bits, so a wrong result below comes from diskfree's own arithmetic and
        // not from a record that rounds the size.
        ASSERT_EQ((int64_t)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector,
                  c.bytes)
            << "the record says it exactly";
        EXPECT_EQ(diskfree(4), c.result) << c.bytes;
    }
    // A refused drive gives the same 0 as a full one; callers cannot tell them apart by the
    // result.
    EXPECT_EQ(diskfree(17), 0) << "a drive DOS refuses";
}

TEST_F(Probes, ChangedirMovesToTheDriveAndDirectory) {
    dir("c", "TL");
    dir("c", "TEMP");
    dir("d", "DATA");
    // An array and not a literal, because changedir upper-cases the text in place.
    char tl[] = "c:\\tl";
    EXPECT_EQ(changedir(tl), 0);
    EXPECT_STREQ(tl, "C:\\TL");
    EXPECT_EQ(cwd(), "C:\\TL");
    // Without a drive letter the path applies to the current drive, so C: moves from TL to TEMP.
    char temp[] = "\\temp";
    EXPECT_EQ(changedir(temp), 0) << "a path from the root stays on the drive";
    EXPECT_STREQ(temp, "\\TEMP");
    EXPECT_EQ(pc_getdrive(), 3);
    EXPECT_EQ(cwd(), "C:\\TEMP");
    char data[] = "D:\\Data";
    EXPECT_EQ(changedir(data), 0);
    EXPECT_EQ(pc_getdrive(), 4);
    EXPECT_EQ(cwd(), "D:\\DATA");
    EXPECT_EQ(cwd(3), "C:\\TEMP") << "each drive keeps its own directory";
}

struct FailCase {
    const char *path;
    const char *after; // the text after the call
};

TEST_F(Probes, AFailedChangedirLeavesDriveAndDirectoriesAsTheyWere) {
    dir("c", "TL");
    dir("d", "DATA");
    setcurrent("C:\\TL");
    // Gives D: a directory of its own, so a failed attempt there must restore that one as well as
    // the current drive.
    pc_chdir("D:\\DATA");
    const FailCase cases[] = {
        {"c:\\nope", "C:\\NOPE"}, // no such directory
        {"d:\\nope", "D:\\NOPE"}, // on another drive
        {"d:\\data\\x", "D:\\DATA\\X"},
        {"b:\\", "B:\\"},     // an empty diskette drive
        {"q:\\tl", "Q:\\TL"}, // no such drive
        {"TL", "TL"},         // a letter without a colon names drive T:
        {"", ""},
        {"\xe9:\\", "\xe9:\\"},
    };
    for (const FailCase &c : cases) {
        char path[64];
        std::strcpy(path, c.path);
        EXPECT_EQ(changedir(path), 1) << c.path;
        // The text stays upper-cased even though the move failed. "TL" is refused although C:\TL
        // exists, since its first letter is taken as the drive.
        EXPECT_STREQ(path, c.after);
        EXPECT_EQ(pc_getdrive(), 3) << c.path;
        EXPECT_EQ(cwd(3), "C:\\TL") << c.path;
        EXPECT_EQ(cwd(4), "D:\\DATA") << c.path;
    }
}

TEST_F(Probes, AFailedChangedirOnTheCurrentDriveRestoresItsDirectory) {
    dir("a", "DOCS");
    file("a", "FILE.TXT");
    setcurrent("A:\\DOCS");
    // The path names a file, so the drive is readable and the failure comes from the directory
    // change itself.
    char path[] = "a:\\file.txt";
    EXPECT_EQ(changedir(path), 1);
    EXPECT_STREQ(path, "A:\\FILE.TXT");
    EXPECT_EQ(pc_getdrive(), 1);
    EXPECT_EQ(cwd(), "A:\\DOCS");
}

TEST_F(Probes, ChangedirFromAnEmptyDisketteDriveFailsBeforeLookingAtItsPath) {
    mapdiskettes('A', {"-"});
    setcurrent("A:\\");
    char path[] = "c:\\";
    EXPECT_EQ(changedir(path), 1);
    // Lower case left as it was proves the order: the current drive is tested before the path is
    // looked at.
    EXPECT_STREQ(path, "c:\\") << "the text is not even upper-cased";
    EXPECT_EQ(pc_getdrive(), 1);
}

TEST_F(Probes, ChangedirFailsWhenTheCurrentDirectoryCannotBeRead) {
    failcall(F_GETCWD, 0, false, PC_EACCES);
    char path[] = "c:\\";
    EXPECT_EQ(changedir(path), 1);
    // The current directory is also read before the text is changed, since without it there would
    // be no way back.
    EXPECT_STREQ(path, "c:\\");
}

TEST_F(Probes, ChangedirReadsTheCurrentDisketteFirst) {
    setcurrent("A:\\");
    char path[] = "c:\\";
    failbiosreads('A', 2);
    EXPECT_EQ(changedir(path), 0) << "the third try reads";
    // The successful call moved to C:, so the test has to return to A: before it sets three
    // failures, enough to use up every try.
    setcurrent("A:\\");
    failbiosreads('A', 3);
    EXPECT_EQ(changedir(path), 1);
    EXPECT_EQ(pc_getdrive(), 1);
}

TEST_F(Probes, FilemissingTellsWhetherAFileOpensForReading) {
    dir("c", "TL");
    file("c", "TL/tolva.exe");
    file("c", "EMPTY.TXT", "");
    // With read permission only, this also shows that the probe does not ask for write access; the
    // file is empty, and that does not count as missing.
    std::filesystem::permissions(root / "c" / "EMPTY.TXT", std::filesystem::perms::owner_read);
    EXPECT_EQ(filemissing("C:\\TL\\TOLVA.EXE"), 0);
    EXPECT_EQ(filemissing("c:\\tl\\Tolva.Exe"), 0);
    EXPECT_EQ(filemissing("C:\\EMPTY.TXT"), 0) << "read-only opens for reading";
    EXPECT_EQ(filemissing("C:\\TL\\KORBAN.EXE"), 1);
    EXPECT_EQ(filemissing("C:\\TL"), 1) << "a directory";
    EXPECT_EQ(filemissing("C:\\NONE\\TOLVA.EXE"), 1);
    EXPECT_EQ(filemissing("B:\\TOLVA.ZIP"), 1);
    EXPECT_EQ(filemissing(""), 1);
    // A bare name is looked up in the current directory, so the test has to move to C:\TL first.
    setcurrent("C:\\TL");
    EXPECT_EQ(filemissing("TOLVA.EXE"), 0) << "a bare name in the current directory";
}

} // namespace
