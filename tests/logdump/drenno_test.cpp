// DRENNO end to end: the built program run as a plain host command in a
// temporary directory (stdout, files, exit code), and in-process on the
// emulated PC for the fault hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/flow/sweep.h"
#include "tests/logdump/dbf.h"
#include "tests/support/pc.h"
#include "tests/support/process.h"

using namespace hostpc;

namespace {

struct Result {
    std::string out;
    int rc;
};

// The screen lines DRENNO shows for records first..last of t.
std::string listing(const Dbf &t, size_t first, size_t last) {
    std::string s;
    for (size_t n = first; n <= last; n++) {
        std::string text = t.records[n - 1].substr(2);
        s += std::to_string(n) + ". " + text.substr(0, text.find('\0')) + "\n";
    }
    return s;
}
std::string lines(const Dbf &t, size_t upto) {
    std::string s;
    for (size_t n = 1; n <= upto; n++)
        s += t.records[n - 1].substr(2) + "\r\n";
    return s;
}
std::string copying(int64_t n) {
    return "\nCopying " + std::to_string(n) + " records to LOG.ASC\n\n";
}

const char NOTEMPTIED[] = "\nLOG.ASC is complete, but LOG.DBF could not be emptied.\n";
const char WRITEFAILED[] = "\nCan't write output file. LOG.DBF not emptied. Program halted.\n";

Dbf three() {
    Dbf t;
    t.add("first").add("second", true).add("third");
    return t;
}

} // namespace

class Drenno : public ::testing::Test {
  protected:
    support::TempPc pc{"drenno"};
    std::string logdir = pc.mkdir("log");
    Result run() {
        support::Result r = support::run({DRENNO_BIN, "any", "arguments"}, logdir);
        return {r.out, r.status};
    }
    void put(const std::string &bytes, const char *name = "LOG.DBF") {
        pc.write(std::string("log/") + name, bytes);
    }
    std::string get(const char *name) { return pc.read(std::string("log/") + name); }
    bool has(const char *name) { return pc.exists(std::string("log/") + name); }
};

// Every ending before the first record leaves both files as they were; all
// but the empty log's end with 1.
TEST_F(Drenno, EarlyEndingsAndTheirOrder) {
    Dbf t = three();
    Dbf nodesc = t;
    nodesc.descriptors = 1;
    nodesc.terminator = -1;
    Dbf noterm = t;
    noterm.terminator = -1;
    Dbf badterm = t;
    badterm.terminator = ' ';
    Dbf emptybadterm = badterm;
    emptybadterm.count = 0;
    Dbf emptynodesc = nodesc;
    emptynodesc.count = 0;
    Dbf empty = t; // records follow, but the count says none
    empty.count = 0;
    Dbf shortrecord = t; // beyond the limits, but the empty test comes first
    shortrecord.recordlength = 1;
    shortrecord.count = 0;
    Dbf padded31 = t; // 31 bytes of padding would be one more descriptor
    padded31.headerlength = 33 + 32 * 2 + 31;
    padded31.between = std::string(31, ' ');
    Dbf emptypadded = t; // padding is read only for records
    emptypadded.headerlength = 33 + 32 * 2 + 5;
    emptypadded.count = 0;
    emptypadded.records.clear();
    emptypadded.tail = "";
    struct Case {
        const char *name;
        bool present;
        std::string dbf;
        const char *out;
    } cases[] = {
        {"missing", false, "", "\nLog file not found.\n"},
        {"31 bytes", true, t.bytes().substr(0, 31), "\nFile is not a DBF file.\n"},
        {"no bytes", true, "", "\nFile is not a DBF file.\n"},
        {"descriptor short", true, nodesc.bytes() + std::string(31, 'd'),
         "\nError in header format: Missing field descriptor.\n"},
        {"descriptor missing, empty", true, emptynodesc.bytes(),
         "\nError in header format: Missing field descriptor.\n"},
        {"no terminator", true, noterm.bytes(),
         "\nError in header format: Terminator not found.\n"},
        {"bad terminator", true, badterm.bytes(),
         "\nError in header format: Terminator not found.\n"},
        {"bad terminator, empty", true, emptybadterm.bytes(),
         "\nError in header format: Terminator not found.\n"},
        {"padding of 31 bytes", true, padded31.bytes(),
         "\nError in header format: Terminator not found.\n"},
        {"empty", true, empty.bytes(), "\nLog file is empty.\n"},
        {"empty, record length 1", true, shortrecord.bytes(), "\nLog file is empty.\n"},
        {"empty, ends before its padding", true, emptypadded.bytes(), "\nLog file is empty.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put("earlier lines\r\n", "LOG.ASC");
        if (c.present)
            put(c.dbf);
        else
            unlink((logdir + "/LOG.DBF").c_str());
        Result r = run();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.rc, std::string(c.out) == "\nLog file is empty.\n" ? 0 : 1);
        EXPECT_EQ(get("LOG.ASC"), "earlier lines\r\n");
        if (c.present) {
            EXPECT_EQ(get("LOG.DBF"), c.dbf);
        }
    }
}

// Tables that are dumped: the screen, LOG.ASC and LOG.DBF afterwards.
TEST_F(Drenno, Dumps) {
    Dbf plain = three();
    Dbf anyversion = three();
    anyversion.version = 0xFF;
    Dbf nofields = three(); // header lengths 32 to 63: no descriptors; 32 is
    nofields.fields = 0;    // the terminator's own offset
    nofields.headerlength = 32;
    // Headers padded after the terminator: the records start where the
    // header length says, and the padding stays in the emptied table.
    Dbf padded = three();
    padded.headerlength = 33 + 32 * 2 + 1;
    padded.between = "+";
    Dbf padded30 = three();
    padded30.headerlength = 33 + 32 * 2 + 30;
    padded30.between = std::string(30, '\0');
    Dbf headerlength64 = three(); // the terminator's offset: no padding
    headerlength64.fields = 1;
    headerlength64.headerlength = 64;
    Dbf tworecords = three(); // no text at all
    tworecords.recordlength = 2;
    tworecords.records = {tworecords.rec(""), tworecords.rec("", true)};
    Dbf zeros = three();
    zeros.records[1] = zeros.rec(std::string("ab\0cd", 5));
    zeros.records[2] = zeros.rec(std::string("\0xyz", 4));
    Dbf surplus = three(); // more records than counted, then the end mark
    surplus.count = 2;
    Dbf nomark = three();
    nomark.tail = "";
    struct Case {
        const char *name;
        Dbf t;
        Dbf seen; // the records as DRENNO meets them
        size_t n;
    } cases[] = {
        {"plain", plain, plain, 3},
        {"any version byte", anyversion, anyversion, 3},
        {"no fields", nofields, nofields, 3},
        {"padded header", padded, padded, 3},
        {"padded header, 30 bytes", padded30, padded30, 3},
        {"header length 64, one descriptor", headerlength64, headerlength64, 3},
        {"record length 2", tworecords, tworecords, 2},
        {"zero bytes", zeros, zeros, 3},
        {"surplus", surplus, surplus, 2},
        {"no end mark", nomark, nomark, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.t.bytes());
        put("earlier\r\n", "LOG.ASC");
        Result r = run();
        EXPECT_EQ(r.out, copying(c.n) + listing(c.seen, 1, c.n));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(get("LOG.ASC"), lines(c.seen, c.n));
        // Emptied: the header with a count of 0 (the header length kept),
        // the descriptors, 0x0D, and nothing more.
        EXPECT_EQ(get("LOG.DBF"), c.t.emptied());
        EXPECT_FALSE(has("LOG.$$N"));
        EXPECT_FALSE(has("LOG.$$O"));
        // And a second run finds it empty and changes nothing.
        r = run();
        EXPECT_EQ(r.out, "\nLog file is empty.\n");
        EXPECT_EQ(get("LOG.DBF"), c.t.emptied());
        EXPECT_EQ(get("LOG.ASC"), lines(c.seen, c.n));
    }
}

TEST_F(Drenno, EndInsideOrBeforeARecord) {
    Dbf t = three();
    t.tail = "";
    t.headerlength = 33 + 32 * 2 + 4; // and inside the header's padding
    t.between = "pad.";
    std::string full = t.bytes();
    struct Case {
        size_t cut; // bytes cut off the end
        size_t bad; // the record that is not there
    } cases[] = {{1, 3}, {11, 3}, {12, 3}, {13, 2}, {24, 2}, {25, 1}, {36, 1}, {37, 1}, {40, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cut);
        std::string bytes = full.substr(0, full.size() - c.cut);
        put(bytes);
        Result r = run();
        EXPECT_EQ(r.out, copying(3) + listing(t, 1, c.bad - 1) + "\nRecord " +
                             std::to_string(c.bad) + ": Unexpected end of file.\n");
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(get("LOG.ASC"), lines(t, c.bad - 1));
        EXPECT_EQ(get("LOG.DBF"), bytes);
    }
}

TEST_F(Drenno, FindsTheLogWhateverItsCase) {
    Dbf t = three();
    put(t.bytes(), "Log.Dbf");
    Result r = run();
    EXPECT_EQ(r.out, copying(3) + listing(t, 1, 3));
    EXPECT_EQ(get("LOG.DBF"), t.emptied());
    EXPECT_FALSE(has("Log.Dbf"));
}

TEST_F(Drenno, OutputFileCannotBeCreated) {
    Dbf t = three();
    put(t.bytes());
    pc.mkdir("log/LOG.ASC");
    Result r = run();
    EXPECT_EQ(r.out, copying(3) + "\nCan't create output file. Program halted.\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(get("LOG.DBF"), t.bytes());
}

TEST_F(Drenno, ReadOnlyLogIsDumpedAndKept) {
    Dbf t = three();
    put(t.bytes());
    chmod((logdir + "/LOG.DBF").c_str(), 0444);
    Result r = run();
    EXPECT_EQ(r.out, copying(3) + listing(t, 1, 3) + NOTEMPTIED);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(get("LOG.ASC"), lines(t, 3));
    EXPECT_EQ(get("LOG.DBF"), t.bytes());
    EXPECT_FALSE(has("LOG.$$N"));
}

// A LOG.$$O found at the start may be the only copy of an earlier table, or
// a file of the user's: it stays as it is, and the log is dumped but kept.
TEST_F(Drenno, AnOldTableFoundIsKeptAndTheLogWithIt) {
    Dbf t = three();
    Dbf earlier;
    earlier.add("earlier table");
    for (const char *name : {"LOG.$$O", "log.$$o"}) {
        SCOPED_TRACE(name);
        put(t.bytes());
        put(earlier.bytes(), name);
        Result r = run();
        EXPECT_EQ(r.out, copying(3) + listing(t, 1, 3) + "\nLOG.$$O found: LOG.DBF not emptied.\n");
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(get("LOG.ASC"), lines(t, 3));
        EXPECT_EQ(get("LOG.DBF"), t.bytes());
        EXPECT_EQ(get(name), earlier.bytes());
        EXPECT_FALSE(has("LOG.$$N"));
        unlink((logdir + "/" + name).c_str());
    }
}

TEST_F(Drenno, BeyondTheLimitsChangesNothing) {
    Dbf t = three();
    auto with = [&](int hl, int rl) {
        Dbf d = t;
        d.headerlength = hl;
        d.recordlength = rl;
        return d.bytes();
    };
    struct Case {
        std::string dbf;
        const char *out;
    } cases[] = {
        {with(31, 12), "\nError in header format: Header length below 32.\n"},
        {with(0, 12), "\nError in header format: Header length below 32.\n"},
        {with(0xFFE0, 12), "\nError in header format: Header length below 32.\n"}, // -32
        {with(32 * 130, 12), "\nLog file not supported: more than 128 fields.\n"},
        {with(0x7FFF, 12), "\nLog file not supported: more than 128 fields.\n"},
        {with(-1, 1), "\nError in header format: Record length below 2.\n"},
        {with(-1, 0), "\nError in header format: Record length below 2.\n"},
        {with(-1, 4001), "\nLog file not supported: records longer than 4000 bytes.\n"},
        {with(-1, 0xFFFF), "\nLog file not supported: records longer than 4000 bytes.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        put(c.dbf);
        unlink((logdir + "/LOG.ASC").c_str());
        Result r = run();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(get("LOG.DBF"), c.dbf);
        EXPECT_FALSE(has("LOG.ASC"));
    }
}

TEST_F(Drenno, LargestTablesWorkLikeSmallOnes) {
    Dbf t;
    t.fields = 128;
    t.recordlength = 4000;
    t.add(std::string(3998, 'w')).add("short");
    put(t.bytes());
    Result r = run();
    EXPECT_EQ(r.out, copying(2) + listing(t, 1, 2));
    EXPECT_EQ(get("LOG.ASC"), lines(t, 2));
    EXPECT_EQ(get("LOG.DBF"), t.emptied());
    EXPECT_EQ(get("LOG.DBF").size(), 33u + 32 * 128);
}

TEST_F(Drenno, RecordNumbersPast16Bits) {
    Dbf t;
    t.recordlength = 3;
    for (int i = 0; i < 70000; i++)
        t.records.push_back(std::string("  ") + (char)('a' + i % 26));
    put(t.bytes());
    Result r = run();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, copying(70000) + listing(t, 1, 70000));
    EXPECT_EQ(get("LOG.ASC").size(), 70000u * 3);
}

// Tables of several blocks of the file layer's buffer, whose records and
// padding fall across the blocks' edges anywhere.
TEST_F(Drenno, RecordsAcrossBlocks) {
    struct Case {
        int length;
        int count;
        int padding;
    } cases[] = {{2, 300000, 0}, {3, 200001, 7}, {199, 4000, 1}, {200, 3000, 30}, {4000, 200, 13}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        Dbf t;
        t.fields = 1;
        t.recordlength = c.length;
        t.headerlength = 33 + 32 + c.padding;
        t.between = std::string((size_t)c.padding, 'p');
        for (int i = 0; i < c.count; i++) {
            std::string text = std::to_string((int64_t)i * 7919 % 100003);
            if (i % 5 == 0)
                text += std::string(1, '\0') + "hidden";
            t.add(text.substr(0, (size_t)c.length - 2));
        }
        put(t.bytes());
        Result r = run();
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.out == copying(c.count) + listing(t, 1, (size_t)c.count));
        EXPECT_TRUE(get("LOG.ASC") == lines(t, (size_t)c.count));
        EXPECT_EQ(get("LOG.DBF"), t.emptied());
    }
}

// ---- in-process, with the fault hooks ------------------------------------------

class DrennoFaults : public Drenno {
  protected:
    Dbf t = three();
    void SetUp() override {
        Drenno::SetUp();
        put(t.bytes());
    }
    // A fresh PC with the log's directory as C:, to be armed by the caller.
    void runhere() {
        reset();
        mapdrive('C', logdir);
        setcurrent("C:\\");
    }
    int go() { return runmain({"C:\\DRENNO.EXE"}); }
    std::string screen() {
        std::string s;
        for (int r = 1; r <= 25; r++) {
            s += support::row(r) + "\n";
        }
        return s;
    }
    bool shows(const std::string &text) {
        std::string want = text;
        while (!want.empty() && want[0] == '\n')
            want.erase(0, 1);
        while (!want.empty() && want.back() == '\n')
            want.pop_back();
        return screen().find(want) != std::string::npos;
    }
};

// The count says 2^31 - 1 records (25 GB of LOG.ASC, on a disk that DOS
// shows as 2 GB or more free); the file ends at record 4.
TEST_F(DrennoFaults, ACountPast31Bits) {
    Dbf huge = three();
    huge.count = 2147483647;
    huge.tail = "";
    put(huge.bytes());
    runhere();
    setfree('C', int64_t(1) << 40);
    EXPECT_EQ(go(), 1);
    EXPECT_TRUE(shows("3. third\n\nRecord 4: Unexpected end of file.\n")) << screen();
    EXPECT_EQ(get("LOG.DBF"), huge.bytes());
}

TEST_F(DrennoFaults, LogAscWriteCommitOrCloseFails) {
    // Fails the write of the records' lines (one block, then its last CR LF),
    // their commit to the disk, or the close of LOG.ASC.
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        unlink((logdir + "/LOG.ASC").c_str()); // nothing for the room's measure to close
        runhere();
        if (k < 3)
            failcall(F_WRITE, k, false, PC_ENOSPC, "LOG.ASC");
        else
            failcall(F_CLOSE, 0, false, PC_ENOSPC);
        EXPECT_EQ(go(), 1);
        EXPECT_TRUE(shows(WRITEFAILED)) << screen();
        EXPECT_EQ(get("LOG.DBF"), t.bytes());
    }
}

TEST_F(DrennoFaults, FullDisk) {
    // LOG.ASC is 3 lines of 12 bytes; the emptied table 97 bytes.
    struct Case {
        int64_t left;
        int rc;
        const char *message;
    } cases[] = {{0, 1, WRITEFAILED},  {11, 1, WRITEFAILED},     {35, 1, WRITEFAILED},
                 {36, 2, NOTEMPTIED},  {36 + 32, 2, NOTEMPTIED}, {36 + 96, 2, NOTEMPTIED},
                 {36 + 97, 0, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        put(t.bytes());
        runhere();
        diskfull('C', c.left);
        EXPECT_EQ(go(), c.rc);
        if (c.message) {
            EXPECT_TRUE(shows(c.message)) << screen();
            EXPECT_EQ(get("LOG.DBF"), t.bytes());
        } else {
            EXPECT_EQ(get("LOG.DBF"), t.emptied());
        }
        EXPECT_FALSE(has("LOG.$$N"));
        if (c.rc != 1) {
            EXPECT_EQ(get("LOG.ASC"), lines(t, 3));
        }
    }
}

// Before LOG.ASC is created, the drive's room is weighed: its free space and
// that of the LOG.ASC the create replaces. 3 lines of 12 bytes need 36.
TEST_F(DrennoFaults, NoRoomForLogAsc) {
    struct Case {
        int64_t free;
        size_t earlier; // bytes of an earlier LOG.ASC
        bool room;
    } cases[] = {{0, 0, false},
                 {35, 0, false},
                 {36, 0, true},
                 {0, 36, true}, // DOS's 32 KB clusters: the earlier file's one is room enough
                 {0, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.free);
        SCOPED_TRACE(c.earlier);
        put(t.bytes());
        if (c.earlier)
            put(std::string(c.earlier, 'e'), "LOG.ASC");
        else
            unlink((logdir + "/LOG.ASC").c_str());
        runhere();
        setfree('C', c.free);
        if (c.room) {
            EXPECT_EQ(go(), 0);
            EXPECT_EQ(get("LOG.DBF"), t.emptied());
            EXPECT_EQ(get("LOG.ASC"), lines(t, 3));
            continue;
        }
        EXPECT_EQ(go(), 1);
        EXPECT_TRUE(shows(copying(3) + "\nNot enough disk space for LOG.ASC. Program halted.\n"))
            << screen();
        EXPECT_EQ(get("LOG.DBF"), t.bytes());
        EXPECT_FALSE(has("LOG.ASC"));
    }
}

// On a full FAT image DOSBox takes every write and keeps nothing, though the
// file's length is what was written: LOG.ASC is reopened, measured and its
// first and last lines read back before the log is emptied.
// A LOG.$$O found, or a read-only LOG.DBF, ends the run before the log is
// emptied: LOG.ASC is read back before it is said to be complete.
TEST_F(DrennoFaults, LogAscNotWholeOnDisk) {
    enum Case { LOST, NOREOPEN, LOST_OLDFOUND, LOST_READONLY };
    for (Case c : {LOST, NOREOPEN, LOST_OLDFOUND, LOST_READONLY}) {
        SCOPED_TRACE(c);
        bool lost = c != NOREOPEN;
        put(t.bytes());
        unlink((logdir + "/LOG.ASC").c_str());
        if (c == LOST_OLDFOUND)
            put("an old table", "LOG.$$O");
        if (c == LOST_READONLY)
            chmod((logdir + "/LOG.DBF").c_str(), 0444);
        runhere();
        if (lost)
            losewrites('C', true);
        else
            failcall(F_OPEN, 1, false, PC_EACCES, "LOG.ASC"); // after the room's measure
        EXPECT_EQ(go(), 1);
        EXPECT_EQ(faultsfired(), lost ? 0 : 1);
        if (lost) {
            EXPECT_EQ(get("LOG.ASC"), std::string(36, '\0'));
        }
        EXPECT_TRUE(shows(WRITEFAILED)) << screen();
        EXPECT_EQ(get("LOG.DBF"), t.bytes());
        if (c == LOST_OLDFOUND) {
            EXPECT_EQ(get("LOG.$$O"), "an old table");
            unlink((logdir + "/LOG.$$O").c_str());
        }
        chmod((logdir + "/LOG.DBF").c_str(), 0644);
    }
}

// A run that could not put the table back leaves it as LOG.$$O; the next
// run, with a new log in place, leaves both tables alone.
TEST_F(DrennoFaults, ATableKeptAsideSurvivesTheNextRun) {
    runhere();
    failcall(F_RENAME, 1, true, PC_EACCES); // the swap in, and the way back
    EXPECT_EQ(go(), 2);
    EXPECT_TRUE(shows(std::string(NOTEMPTIED) + "It is kept as LOG.$$O.\n")) << screen();
    ASSERT_EQ(get("LOG.$$O"), t.bytes());

    Dbf next;
    next.add("a new record");
    put(next.bytes());
    runhere();
    EXPECT_EQ(go(), 2);
    EXPECT_TRUE(shows("\nLOG.$$O found: LOG.DBF not emptied.\n")) << screen();
    EXPECT_EQ(get("LOG.$$O"), t.bytes());
    EXPECT_EQ(get("LOG.DBF"), next.bytes());
    EXPECT_EQ(get("LOG.ASC"), lines(next, 1));
}

TEST_F(DrennoFaults, FailedCloseOfTheNewTableGives255) {
    runhere();
    failcall(F_CLOSE, 0, false, PC_EACCES, "LOG.$$N");
    EXPECT_EQ(go(), 255);
    EXPECT_TRUE(shows(NOTEMPTIED));
    EXPECT_EQ(get("LOG.DBF"), t.bytes());
    EXPECT_EQ(get("LOG.ASC"), lines(t, 3));
    EXPECT_FALSE(has("LOG.$$N"));
}

TEST_F(DrennoFaults, ReadErrors) {
    // The header, descriptors, terminator and the records (one block); then
    // the new table read back, where a failure leaves the log as it is; then
    // LOG.ASC's first and last lines and its end read back, where a failure
    // is one of LOG.ASC. The run that meets no failure empties the log.
    struct Phase {
        int reads, code;
        const char *message;
        std::string logdbf;
    } phases[] = {{4, 1, "\nCan't read log file. Program halted.\n", t.bytes()},
                  {4, 2, NOTEMPTIED, t.bytes()},
                  {3, 1, WRITEFAILED, t.bytes()},
                  {1, 0, "3. third\n", t.emptied()}};
    int k = 0;
    for (const Phase &p : phases)
        for (int i = 0; i < p.reads; i++, k++) {
            SCOPED_TRACE(k);
            runhere();
            failcall(F_READ, k, false, PC_EACCES);
            EXPECT_EQ(go(), p.code);
            EXPECT_EQ(faultsfired(), p.code ? 1 : 0);
            EXPECT_TRUE(shows(p.message)) << screen();
            EXPECT_EQ(get("LOG.DBF"), p.logdbf);
        }
}

// How a run can end, with what it leaves.
enum Ending { DONE, NOTFOUND, NOCREATE, READFAILED, HALTED, NOTEMPTIED2, NOTEMPTIED255, ASIDE };

// The endings that belong to a failure of op on the file failed.
std::vector<Ending> endings(FaultOp op, const std::string &failed, bool sticky) {
    bool dbf = failed == "LOG.DBF", asc = failed == "LOG.ASC";
    switch (op) {
    case F_OPEN: // LOG.DBF; LOG.ASC measured for the room (passed over), or
                 // reopened to be checked; the new table reopened
        if (dbf)
            return {NOTFOUND};
        if (asc)
            return {HALTED, sticky ? HALTED : DONE};
        return {sticky ? HALTED : NOTEMPTIED2}; // LOG.ASC is reopened after the table
    case F_CREATE:
        return {asc ? NOCREATE : NOTEMPTIED2};
    case F_READ: // LOG.DBF, or the new table and LOG.ASC read back, in that
                 // order: from the table's on, LOG.ASC's fail too
        return {dbf ? READFAILED : asc || sticky ? HALTED : NOTEMPTIED2};
    case F_WRITE:
        return {asc ? HALTED : NOTEMPTIED2};
    case F_CLOSE: // those of LOG.DBF (the last, before the swap) and of the
                  // files read back are passed over
        if (dbf)
            return {DONE};
        if (asc)
            return {HALTED, NOTEMPTIED255, DONE};
        return {NOTEMPTIED255, DONE};
    case F_RENAME: // LOG.DBF aside, then LOG.$$N in; on failure LOG.$$O back
        return {dbf || !sticky ? NOTEMPTIED2 : ASIDE};
    default: // the removal of LOG.$$O once the new table is in
        return {DONE};
    }
}

// Every failure of every call, once or from then on, until a run fails
// none: each run ends as its failed call says, with the old table whole or
// the new one, never half of either.
TEST_F(DrennoFaults, EveryFailureEndsAsItsCallSays) {
    const char *messages[] = {
        nullptr,
        "\nLog file not found.\n",
        "\nCan't create output file. Program halted.\n",
        "\nCan't read log file. Program halted.\n",
        ::WRITEFAILED,
        NOTEMPTIED,
        NOTEMPTIED,
        "\nLOG.ASC is complete, but LOG.DBF could not be emptied.\nIt is kept as LOG.$$O.\n"};
    const int codes[] = {0, 1, 1, 1, 1, 2, 255, 2};
    auto setup = [&] {
        put(t.bytes());
        for (const char *f : {"LOG.ASC", "LOG.$$O", "LOG.$$N"})
            unlink((logdir + "/" + f).c_str());
        runhere();
        return 0;
    };
    auto rundrenno = [&](int) { return go(); };
    for (FaultOp op : {F_OPEN, F_CREATE, F_READ, F_WRITE, F_CLOSE, F_RENAME, F_REMOVE})
        for (bool sticky : {false, true})
            flow::sweep(op, sticky, PC_EACCES, setup, rundrenno,
                        [&](int, int code, const std::string &failed) {
                            std::vector<Ending> allowed = failed.empty()
                                                              ? std::vector<Ending>{DONE}
                                                              : endings(op, failed, sticky);
                            bool matched = false;
                            for (Ending e : allowed) {
                                if (code != codes[e] || (messages[e] && !shows(messages[e])))
                                    continue;
                                if (e == DONE && screen().find("LOG.DBF") != std::string::npos)
                                    continue;
                                matched = true;
                                std::string dbf = has("LOG.DBF") ? get("LOG.DBF") : "(none)";
                                if (e == DONE) {
                                    EXPECT_EQ(dbf, t.emptied());
                                } else if (e == ASIDE) {
                                    EXPECT_FALSE(has("LOG.DBF"));
                                    EXPECT_EQ(get("LOG.$$O"), t.bytes());
                                } else {
                                    EXPECT_EQ(dbf, t.bytes());
                                }
                                if (e == DONE || e >= NOTEMPTIED2) {
                                    EXPECT_EQ(get("LOG.ASC"), lines(t, 3));
                                }
                                if (e != ASIDE && has("LOG.$$O")) {
                                    // Left only when its removal failed after the swap.
                                    EXPECT_EQ(op, F_REMOVE);
                                    EXPECT_EQ(get("LOG.$$O"), t.bytes());
                                }
                                EXPECT_FALSE(has("LOG.$$N"));
                            }
                            EXPECT_TRUE(matched) << "exit " << code << "\n" << screen();
                        });
}
