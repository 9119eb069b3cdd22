// The AUTOEXEC.BAT step: where the two lines go for every shape of old file,
// when the running PATH already holds the directory, the failures, and that
// the boot file is always whole, old or new, whatever call fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "installer/autoexec.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/flow/machine.h"
#include "tests/flow/sweep.h"

namespace {

using flow::Machine;

const std::string remark = "REM The following statement is from the installation of Tolvara.\r\n";
const std::string statement = "PATH=C:\\TL;%PATH%\r\n";
// Built from the two strings above, which must stay defined before it: objects at namespace scope
// are initialised in the order they stand in the file.
const std::string insertion = remark + statement;
const char modified[] = "The file \"AUTOEXEC.BAT\" has been modified.";

// Runs the step as a program on the test machine. The result is -1 when updateautoexec returns,
// whether or not it changed anything, and the exit code, 1, when it gives up.
int update(const char *dir = "C:\\TL") {
    return hostpc::run([dir] { updateautoexec(dir); });
}

// One old AUTOEXEC.BAT and the exact bytes the step must make of it; what names the case in a
// failure report.
struct Shape {
    const char *what;
    std::string old;
    std::string expected;
};

TEST(Autoexec, TheTwoLinesGoBeforeTheLastLineUnlessItSetsThePath) {
    // Lines of these lengths must come through whole, in the middle of the file as well as at its
    // end, where the step has to look at the start of the line to see if it sets the path.
    const std::string x500(500, 'X'), y700(700, 'Y'), z298(298, 'Z'), z299(299, 'Z');
    // The last line decides: MENU gets the two lines in front of it, PATH=C:\DOS gets them behind
    // it. A path line without a line end is first given CR LF, while any other last line without
    // one stays as it is. Ctrl-Z ends the text, so it and the JUNK behind it are not copied. An
    // empty last line counts as a line.
    const Shape shapes[] = {
        {"empty file", "", insertion},
        {"one line", "WIN\r\n", insertion + "WIN\r\n"},
        {"three lines", "@ECHO OFF\r\nPATH=C:\\DOS\r\nMENU\r\n",
         "@ECHO OFF\r\nPATH=C:\\DOS\r\n" + insertion + "MENU\r\n"},
        // A last line that sets the path would override the new statement.
        {"PATH=", "@ECHO OFF\r\nPATH=C:\\DOS\r\n", "@ECHO OFF\r\nPATH=C:\\DOS\r\n" + insertion},
        {"SET PATH=", "A\r\nSET PATH=C:\\DOS;C:\\UTIL\r\n",
         "A\r\nSET PATH=C:\\DOS;C:\\UTIL\r\n" + insertion},
        {"path with a blank", "path c:\\dos\r\n", "path c:\\dos\r\n" + insertion},
        {"blanks and @ in front", "  @Set\tpath=c:\\dos\r\n",
         "  @Set\tpath=c:\\dos\r\n" + insertion},
        {"PATH ; clears the path", "A\r\nPATH ;\r\n", "A\r\nPATH ;\r\n" + insertion},
        {"path line without line end", "A\r\nPATH=C:\\DOS", "A\r\nPATH=C:\\DOS\r\n" + insertion},
        {"path line before Ctrl-Z", "PATH=C:\\DOS\r\n\x1a", "PATH=C:\\DOS\r\n" + insertion},
        {"PATH alone shows the path", "A\r\nPATH\r\n", "A\r\n" + insertion + "PATH\r\n"},
        {"PATH and blanks show it too", "A\r\nPATH  \r\n", "A\r\n" + insertion + "PATH  \r\n"},
        {"another command", "A\r\nPATHS.EXE\r\n", "A\r\n" + insertion + "PATHS.EXE\r\n"},
        {"another variable", "A\r\nSET PATHS=X\r\n", "A\r\n" + insertion + "SET PATHS=X\r\n"},
        {"a path line before the last", "PATH=C:\\DOS\r\nWIN\r\n",
         "PATH=C:\\DOS\r\n" + insertion + "WIN\r\n"},
        {"last line without line end", "A\r\nB", "A\r\n" + insertion + "B"},
        {"only line without line end", "B", insertion + "B"},
        {"Ctrl-Z behind the last line end", "A\r\nB\r\n\x1a", "A\r\n" + insertion + "B\r\n"},
        {"Ctrl-Z with text behind it", "A\r\nB\r\n\x1aJUNK\r\n", "A\r\n" + insertion + "B\r\n"},
        {"empty last line", "A\r\n\r\n", "A\r\n" + insertion + "\r\n"},
        {"long middle line", "A\r\n" + x500 + "\r\nB\r\n",
         "A\r\n" + x500 + "\r\n" + insertion + "B\r\n"},
        {"long last line", "A\r\n" + y700 + "\r\n", "A\r\n" + insertion + y700 + "\r\n"},
        {"long last line without end", "A\r\n" + y700, "A\r\n" + insertion + y700},
        {"last line of 298", "A\r\n" + z298 + "\r\n", "A\r\n" + insertion + z298 + "\r\n"},
        {"last line of 299", "A\r\n" + z299 + "\r\n", "A\r\n" + insertion + z299 + "\r\n"},
        {"long lines only", x500 + "\r\n" + y700 + "\r\n",
         x500 + "\r\n" + insertion + y700 + "\r\n"},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.what);
        Machine m;
        m.write("C:\\AUTOEXEC.BAT", s.old);
        EXPECT_EQ(update(), -1);
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), s.expected);
        // The backup holds the old file byte for byte, with the Ctrl-Z and the text behind it that
        // the new file loses.
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAK"), s.old);
        EXPECT_EQ(autoexecchanged, 1);
        EXPECT_EQ(flow::line(1), modified);
    }
}

TEST(Autoexec, NoFileGivesTheTwoLinesAloneAndAnOldBackupGoes) {
    // With no old file there is nothing to back up, so no AUTOEXEC.BAK may be left in either
    // round: one found there would not belong to the file just replaced.
    for (bool oldbak : {false, true}) {
        SCOPED_TRACE(oldbak);
        Machine m;
        m.remove(m.host("C:\\AUTOEXEC.BAT"));
        if (oldbak)
            m.write("C:\\AUTOEXEC.BAK", "OLD BACKUP\r\n");
        EXPECT_EQ(update(), -1);
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), insertion);
        EXPECT_FALSE(m.exists("C:\\AUTOEXEC.BAK"));
        EXPECT_EQ(flow::line(1), modified);
    }
}

TEST(Autoexec, AnOldBackupGivesWayToTheNewOne) {
    Machine m;
    m.write("C:\\AUTOEXEC.BAK", "OLDER\r\n");
    EXPECT_EQ(update(), -1);
    // The test writes no AUTOEXEC.BAT, so this is the text a new Machine starts with. Failures
    // relies on the same text.
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAK"), "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n");
}

TEST(Autoexec, APercentOfTheDirectoryIsDoubled) {
    Machine m;
    m.write("C:\\AUTOEXEC.BAT", "");
    EXPECT_EQ(update("C:\\100%\\A%B"), -1);
    // In a batch file %% stands for one percent sign, so those of the directory are doubled. The
    // ones around PATH stay single, because there the variable is to be replaced by its value when
    // the file runs.
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), remark + "PATH=C:\\100%%\\A%%B;%PATH%\r\n");
}

// The running PATH is searched for the directory as a whole element.
TEST(Autoexec, NothingChangesWhenThePathHoldsTheDirectory) {
    // Puts the directory behind 300 other characters, so a search that looks at just the start of
    // PATH would miss it.
    const std::string longpath = std::string(300, 'D') + ";C:\\TL";
    // A running PATH, the directory looked for, and whether the step must then write. Elements
    // count as equal only whole and in the same case: C:\TLX, XC:\TL, C:\TL\BIN and c:\tl all fail
    // to match C:\TL. Empty elements are passed over, and one backslash at the end is ignored, but
    // not two.
    struct Case {
        const char *path; // nullptr: unset
        const char *dir;
        bool changed;
    } cases[] = {
        {"C:\\TL", "C:\\TL", false},
        {"C:\\DOS;C:\\TL", "C:\\TL", false},
        {";;C:\\TL;;", "C:\\TL", false},
        {longpath.c_str(), "C:\\TL", false},
        {"C:\\100%;C:\\DOS", "C:\\100%", false},
        {"C:\\DOS;C:\\TL\\", "C:\\TL", false}, // one trailing backslash names the same
        {"C:\\DOS;C:\\", "C:\\", false},
        {"C:\\TL\\\\", "C:\\TL", true},
        {"C:\\TLX;C:\\DOS", "C:\\TL", true},
        {"C:\\T;C:\\DOS", "C:\\TL", true},
        {"C:\\TL\\BIN", "C:\\TL", true},
        {"XC:\\TL", "C:\\TL", true},
        {"c:\\tl", "C:\\TL", true},
        {"", "C:\\TL", true},
        {nullptr, "C:\\TL", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(unset)");
        Machine m;
        // An unset variable and an empty one are separate cases, and both must lead to the change.
        if (c.path)
            hostpc::setdosenv("PATH", c.path);
        else
            hostpc::unsetdosenv("PATH");
        // A marker: when PATH already holds the directory, the step must leave the old backup
        // alone too, and not remove it before it finds there is nothing to do.
        m.write("C:\\AUTOEXEC.BAK", "KEPT\r\n");
        std::string old = m.read("C:\\AUTOEXEC.BAT");
        // Cleared for each case, since an earlier one may have left it at 1.
        autoexecchanged = 0;
        // Finding nothing to do is no failure, so the step returns here as well.
        EXPECT_EQ(update(c.dir), -1);
        EXPECT_EQ(autoexecchanged, c.changed ? 1 : 0);
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT") != old, c.changed);
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAK"), c.changed ? old : "KEPT\r\n");
        EXPECT_EQ(flow::line(1), c.changed ? modified : "");
    }
}

// Each failure of the step: its two messages on a fresh frame, exit code 1,
// and what is left on C:.
TEST(Autoexec, Failures) {
    // Nothing writes this text below; it must match the AUTOEXEC.BAT that a new Machine has.
    const std::string old = "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n";
    // One failing call and what it must leave. The value of bat is not compared: "old" just says
    // that the file must still hold the text above, and nullptr that there must be none.
    struct Case {
        const char *what;
        bool oldfile;
        hostpc::FaultOp op;
        // How many calls of that operation go through before the one that fails. With 1, the open
        // that tests for AUTOEXEC.BAT works and the open of the backup fails.
        int skip;
        std::vector<std::string> rows; // from row 4
        const char *bat;               // nullptr: none
    } cases[] = {
        {"create, no old file",
         false,
         hostpc::F_CREATE,
         0,
         {"Unable to create file \"C:\\AUTOEXEC.BAT\".Installation aborted."},
         nullptr},
        {"rename",
         true,
         hostpc::F_RENAME,
         0,
         {"Unable to rename file \"C:\\AUTOEXEC.BAT\".", "Installation aborted."},
         "old"},
        // The first open is the test for the file.
        {"open",
         true,
         hostpc::F_OPEN,
         1,
         {"Unable to open file \"C:\\AUTOEXEC.BAK\".", "Installation aborted."},
         "old"},
        {"create after the rename",
         true,
         hostpc::F_CREATE,
         0,
         {"Unable to create file \"C:\\AUTOEXEC.BAT\".Installation aborted."},
         "old"},
        {"read",
         true,
         hostpc::F_READ,
         0,
         {"Unable to open file \"C:\\AUTOEXEC.BAK\".", "Installation aborted."},
         "old"},
        {"write",
         true,
         hostpc::F_WRITE,
         0,
         {"Unable to create file \"C:\\AUTOEXEC.BAT\".Installation aborted."},
         "old"},
        {"write, no old file",
         false,
         hostpc::F_WRITE,
         0,
         {"Unable to create file \"C:\\AUTOEXEC.BAT\".Installation aborted."},
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        if (!c.oldfile)
            m.remove(m.host("C:\\AUTOEXEC.BAT"));
        // Present in each case, to show that it is gone afterwards even when the step fails.
        m.write("C:\\AUTOEXEC.BAK", "OLDER\r\n");
        hostpc::failcall(c.op, c.skip, false, PC_EACCES);
        EXPECT_EQ(update(), 1);
        // The program's title on row 1 shows that the messages stand on a newly drawn screen.
        EXPECT_EQ(flow::line(1), "Tolvara Installation Program 1.4");
        for (size_t i = 0; i < c.rows.size(); i++)
            EXPECT_EQ(flow::line(4 + (int)i), c.rows[i]);
        // The row behind the last expected message must be empty, so an extra message fails the
        // test as well.
        EXPECT_EQ(flow::line(4 + (int)c.rows.size()), "");
        // For failures after the rename this means that the old file, by then AUTOEXEC.BAK, has
        // been given its first name back. That is also why no backup is left below.
        if (c.bat)
            EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), old);
        else
            EXPECT_FALSE(m.exists("C:\\AUTOEXEC.BAT"));
        EXPECT_FALSE(m.exists("C:\\AUTOEXEC.BAK")) << "the old backup was removed";
    }
}

TEST(Autoexec, AFullDiskLeavesTheOldFile) {
    Machine m;
    std::string old = m.read("C:\\AUTOEXEC.BAT");
    // Ten bytes do not even hold the first line, @ECHO OFF with its CR LF, which takes eleven. The
    // part written must not stay behind as the boot file.
    hostpc::diskfull('C', 10);
    EXPECT_EQ(update(), 1);
    EXPECT_EQ(flow::line(4), "Unable to create file \"C:\\AUTOEXEC.BAT\".Installation aborted.");
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), old);
}

// The first message of each failure, by the call that failed.
const std::string renamefailed = "Unable to rename file \"C:\\AUTOEXEC.BAT\".";
const std::string openfailed = "Unable to open file \"C:\\AUTOEXEC.BAK\".";
const std::string createfailed = "Unable to create file \"C:\\AUTOEXEC.BAT\".Installation aborted.";

// The endings that belong to a failure of op on the file failed: "" for the
// new file in place (the failure is one the step passes over), else the
// message on row 4.
std::vector<std::string> endings(hostpc::FaultOp op, const std::string &failed, bool sticky,
                                 bool oldfile) {
    // Tells the boot file from its backup, as the same operation can be harmless on one and fatal
    // on the other.
    bool bat = failed == "C:\\AUTOEXEC.BAT";
    switch (op) {
    case hostpc::F_REMOVE: // the old backup, which may be absent anyway
        return {""};
    case hostpc::F_RENAME:
        return {renamefailed};
    case hostpc::F_OPEN: // the test for the old file passes over it; the backup's is needed
        // A single failed open of AUTOEXEC.BAT still ends with the new file in place. If opens go
        // on failing and there is an old file, the backup's open fails next and ends the step;
        // without an old file no backup has to be opened.
        return bat && (!sticky || !oldfile) ? std::vector<std::string>{""}
                                            : std::vector<std::string>{openfailed};
    case hostpc::F_READ:
        return {openfailed};
    case hostpc::F_CLOSE: // the test's and the backup's close pass; the new file's counts
        if (!bat && !sticky)
            return {""};
        // AUTOEXEC.BAT may be closed twice, after the test and after the writing, and its name
        // does not tell which close failed, so a single failure allows both endings. When closes
        // go on failing, the new file's close is sure to be hit.
        return sticky ? std::vector<std::string>{createfailed}
                      : std::vector<std::string>{"", createfailed};
    // Creating and writing concern the new file alone, so these failures share one message.
    default:
        return {createfailed};
    }
}

// Fails call n of each file operation, once or from then on, for n = 0, 1,
// ... until a run fails none: each run ends as its failed call says, and
// C:\AUTOEXEC.BAT is always whole, the old file or the new.
TEST(Autoexec, FaultSweepLeavesTheBootFileWhole) {
    // Makes the old file long enough for the copying, and the disk-full loop at the end, to cover
    // far more than the two new lines.
    const std::string longline(700, 'L');
    const std::string old = "@ECHO OFF\r\n" + longline + "\r\nPROMPT $P$G\r\nWIN\r\n";
    // WIN does not set the path, so the two lines belong in front of it.
    const std::string updated =
        "@ECHO OFF\r\n" + longline + "\r\nPROMPT $P$G\r\n" + insertion + "WIN\r\n";
    const hostpc::FaultOp ops[] = {hostpc::F_OPEN,  hostpc::F_CREATE, hostpc::F_READ,
                                   hostpc::F_WRITE, hostpc::F_CLOSE,  hostpc::F_RENAME,
                                   hostpc::F_REMOVE};
    for (bool oldfile : {true, false}) {
        SCOPED_TRACE(oldfile ? "an old file" : "no file");
        // Gives each run a machine of its own, so nothing a failed run leaves on C: reaches the
        // next. The shared pointer keeps it alive until the check has read the files.
        auto setup = [&] {
            auto m = std::make_shared<Machine>();
            if (oldfile)
                m->write("C:\\AUTOEXEC.BAT", old);
            else
                m->remove(m->host("C:\\AUTOEXEC.BAT"));
            return m;
        };
        // The machine is not used here, because the step works on whichever one is set up at the
        // time.
        auto go = [](const std::shared_ptr<Machine> &) { return update(); };
        for (hostpc::FaultOp op : ops) {
            for (bool sticky : {false, true}) {
                // The check gets the machine, the result of go and the name of the file whose call
                // failed. That name is empty in the run where no call failed.
                flow::sweep(
                    op, sticky, PC_EACCES, setup, go,
                    [&](const std::shared_ptr<Machine> &m, int code, const std::string &failed) {
                        // A run without a failed call has to succeed; otherwise the allowed
                        // endings depend on the operation, the file, and whether the failures go
                        // on.
                        std::vector<std::string> allowed =
                            failed.empty() ? std::vector<std::string>{""}
                                           : endings(op, failed, sticky, oldfile);
                        // Success is written as "", the same mark that endings uses, so both
                        // outcomes can be looked up in one list.
                        std::string ending = code == -1 ? "" : flow::line(4);
                        EXPECT_NE(std::find(allowed.begin(), allowed.end(), ending), allowed.end())
                            << "ended with \"" << ending << "\", code " << code;
                        if (code == -1) {
                            EXPECT_EQ(flow::line(1), modified);
                            // A failure the step passes over must not show in the result: the new
                            // file has to be complete, not merely present.
                            EXPECT_EQ(m->read("C:\\AUTOEXEC.BAT"), oldfile ? updated : insertion);
                        } else {
                            EXPECT_EQ(code, 1);
                            // A run that gave up must not claim the change anywhere on the screen,
                            // not just on row 1.
                            EXPECT_EQ(flow::screentext().find(modified), std::string::npos);
                            if (oldfile)
                                EXPECT_EQ(m->read("C:\\AUTOEXEC.BAT"), old);
                            else
                                EXPECT_FALSE(m->exists("C:\\AUTOEXEC.BAT"));
                        }
                    });
            }
        }
        // Every byte count the disk may still take.
        for (int left = 0; left <= (int)updated.size(); left++) {
            SCOPED_TRACE(testing::Message() << "disk full after " << left);
            auto m = setup();
            // The limit is set only after setup, which writes to the same drive and would
            // otherwise run into it.
            hostpc::diskfull('C', left);
            int code = update();
            // Takes the limit off again before the next round prepares its files.
            hostpc::diskfull('C', -1);
            std::string bat = m->read("C:\\AUTOEXEC.BAT");
            // The count at which the step begins to succeed is not fixed here. Either ending will
            // do, as long as the boot file agrees with it.
            if (code == -1) {
                EXPECT_EQ(bat, oldfile ? updated : insertion);
            } else {
                EXPECT_EQ(flow::line(4), createfailed);
                if (oldfile)
                    EXPECT_EQ(bat, old);
                else
                    EXPECT_FALSE(m->exists("C:\\AUTOEXEC.BAT"));
            }
        }
    }
}

} // namespace
