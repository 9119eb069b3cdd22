// The sample database, run through the whole installer: the insert-disk
// prompt, the tree, the archives copied and unpacked, REINDEX.BAT, PATHS.LST,
// the indexing run, and every failure of the step.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/disk.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/flow/machine.h"
#include "tests/flow/standin.h"

namespace {

using flow::line;
using flow::Machine;
using flow::runsetup;
using Commands = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Up to the sample question, answered Y.
const std::string toSamples = "{Enter}..Y";
// The swap brings up the Sample Database diskette, then the period answers the insert-disk prompt.
// Without the swap the key would find the program diskette and the prompt would stay.
const std::string disk = "{Swap A}.";

// The tree under the proposed directory. The tests use these names as paths to look into, as the
// expected current directory of each command and as lines of PATHS.LST, so the three must stay in
// step.
const char oct[] = "C:\\TL\\SAMPLE\\OCT89";
const char nov[] = "C:\\TL\\SAMPLE\\NOV89";
const char dec[] = "C:\\TL\\SAMPLE\\DEC89";
const char idx[] = "C:\\TL\\SAMPLE\\INDEX";

// Compared byte for byte once crlf has added the line ends, so the empty lines count too.
const Lines reindex = {"@echo off",
                       "",
                       "REM This batch file indexes the Sample Database",
                       "",
                       "KORBAN paths.lst /br /nums",
                       "TOLVA /new",
                       "TOLVA paths.lst",
                       "",
                       "@echo on"};
// Lists the three text directories but not INDEX, where the file itself lies.
const Lines pathslst = {";This file contains the directory paths for all the",
                        ";subdirectories in the Sample Database",
                        "",
                        ";To create a comment, use a leading semi-colon",
                        "",
                        oct,
                        nov,
                        dec};

// The commands are picked by the directory they ran in, not by their text. Those of the program
// files step ran in C:\TL, which does not begin with C:\TL\SAMPLE, and drop out; the order of the
// rest is kept.
Commands samplecommands() {
    Commands out;
    for (const hostpc::Command &c : hostpc::commands())
        if (c.cwd.rfind("C:\\TL\\SAMPLE", 0) == 0)
            out.push_back({c.line, c.cwd});
    return out;
}

// Read after the run, this is the directory in which the installer leaves the user.
std::string currentdir() {
    char cwd[400] = "";
    pc_getcwd(0, cwd, sizeof cwd);
    return cwd;
}

// The order of a directory iterator is unspecified, so the names are sorted before they are
// compared. Subdirectories are listed by name but not entered.
std::vector<std::string> listing(const Machine &m, const char *dos) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(m.host(dos)))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lists are exact, so an archive left behind after unpacking fails the test as surely as a
// missing member. INDEX is checked only through its two lasting files; whether TMPINDEX.BAT is
// gone is left to the test that indexes.
void expecttree(const Machine &m) {
    EXPECT_EQ(listing(m, "C:\\TL\\SAMPLE"), (Lines{"DEC89", "INDEX", "NOV89", "OCT89"}));
    EXPECT_EQ(listing(m, oct), (Lines{"EXCLUDE.LST", "OCT01.TXT", "OCT02.TXT"}));
    EXPECT_EQ(listing(m, nov), (Lines{"NOV01.TXT"}));
    EXPECT_EQ(listing(m, dec), (Lines{"DEC01.TXT"}));
    EXPECT_EQ(m.read("C:\\TL\\SAMPLE\\OCT89\\OCT01.TXT"), flow::packed("OCT01.TXT"));
    EXPECT_EQ(m.read("C:\\TL\\SAMPLE\\OCT89\\EXCLUDE.LST"), "the\r\nand\r\n");
    EXPECT_EQ(m.read("C:\\TL\\SAMPLE\\INDEX\\REINDEX.BAT"), flow::crlf(reindex));
    EXPECT_EQ(m.read("C:\\TL\\SAMPLE\\INDEX\\PATHS.LST"), flow::crlf(pathslst));
}

// All copies come before the first unpacking, so a failed COPY means that nothing has been
// unpacked. Each unpacker runs in the directory of its archive, because the archive is named
// without a path.
const Commands copiesandunpacking = {
    {"COPY A:\\OCT89.ZIP", oct},        {"COPY A:\\EXCLUDE.LST", oct},
    {"COPY A:\\NOV89.ZIP", nov},        {"COPY A:\\DEC89.ZIP", dec},
    {"A:\\PKUNZIP.EXE OCT89.ZIP", oct}, {"A:\\PKUNZIP.EXE NOV89.ZIP", nov},
    {"A:\\PKUNZIP.EXE DEC89.ZIP", dec},
};

TEST(Samples, AcceptedAndIndexed) {
    // The keys must fit exactly: one for the wrong diskette, the swap and one for the right one,
    // Enter for the proposed path, Y for the indexing. No key left over shows that no question was
    // skipped.
    Machine m;
    // The first key finds the program diskette still in the drive.
    hostpc::keys(toSamples + "." + disk + "{Enter}Y");
    EXPECT_EQ(runsetup(), 0);
    EXPECT_EQ(hostpc::keysleft(), 0);
    EXPECT_EQ(line(5), "Installation complete.");
    EXPECT_EQ(line(6), "Please reboot system to make changes to autoexec.bat active.");
    expecttree(m);
    EXPECT_EQ(listing(m, idx), (Lines{"PATHS.LST", "REINDEX.BAT"})) << "TMPINDEX.BAT removed";
    // Indexing adds a single command after the copies and unpackings, run in INDEX because the
    // batch file names paths.lst without a directory.
    Commands expected = copiesandunpacking;
    expected.push_back({"TMPINDEX.BAT", idx});
    EXPECT_EQ(samplecommands(), expected);
    ASSERT_EQ(standin::batchruns().size(), 1u);
    // The batch sets its own PATH first: the change to AUTOEXEC.BAT takes effect only after a
    // reboot, and until then KORBAN and TOLVA would not be found from INDEX. The three program
    // lines are those of REINDEX.BAT.
    EXPECT_EQ(standin::batchruns()[0],
              (Lines{"@echo off", "PATH=C:\\TL;%PATH%", "KORBAN paths.lst /br /nums", "TOLVA /new",
                     "TOLVA paths.lst"}));
    EXPECT_EQ(currentdir(), idx);
}

// A lower-case n is taken as well. The run still succeeds and ends in INDEX, where REINDEX.BAT is
// ready for later use.
TEST(Samples, AcceptedNotIndexed) {
    Machine m;
    hostpc::keys(toSamples + disk + "{Enter}n");
    EXPECT_EQ(runsetup(), 0);
    expecttree(m);
    EXPECT_EQ(samplecommands(), copiesandunpacking);
    EXPECT_TRUE(standin::batchruns().empty());
    EXPECT_EQ(currentdir(), idx);
}

// Each script stops in the middle of a question, so the run ends with 125 when the keys are used
// up and the screen stays as the user would see it. The second step shows that further keys with
// the wrong diskette do not repeat the prompt, the third that F1 serves as any key once the right
// one is in.
TEST(Samples, ScreensOnTheWay) {
    struct Step {
        std::string keys;
        std::vector<std::pair<int, std::string>> rows;
    } steps[] = {
        {toSamples,
         {{4, "Please insert Sample Database disk in drive A:."},
          {5, "Press any key to continue."},
          {6, ""},
          {25, "ESC = exit"}}},
        {toSamples + "..{F1}",
         {{4, "Please insert Sample Database disk in drive A:."},
          {5, "Press any key to continue."},
          {6, ""}}},
        {toSamples + "{Swap A}{F1}",
         {{4, "Please enter path to install SAMPLE files :"}, {7, "C:\\TL\\SAMPLE"}}},
        {toSamples + disk + "{Enter}",
         {{4, "The following step requires 10 - 20 minutes depending on hardware."},
          {5, ""},
          {6, "Index sample database now? (Y/N) :"},
          {25, ""}}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.keys);
        Machine m;
        hostpc::keys(s.keys);
        EXPECT_EQ(runsetup(), 125);
        for (const auto &[r, text] : s.rows)
            EXPECT_EQ(line(r), text) << "row " << r;
    }
}

// The tree's messages stay on the screen when the first unpacking fails; the
// command leaves errno 0, so the report is the prompt alone.
TEST(Samples, TheTreeScreen) {
    Machine m;
    // Failing at the first unpacking keeps all the messages on the screen, from the first
    // directory made to the prompt of the report.
    standin::failon("A:\\PKUNZIP.EXE OCT89.ZIP", 1, 0);
    hostpc::keys(toSamples + disk + "{Enter}x");
    EXPECT_EQ(runsetup(), 3);
    // A final '*' means that only the text before it is compared, because the rest of a copy row
    // is not fixed here.
    const char *rows[] = {"Creating subdirectory C:\\TL\\SAMPLE",
                          "",
                          "Creating subdirectory C:\\TL\\SAMPLE\\OCT89",
                          "Copying file : OCT89.ZIP      *",
                          "Copying file : EXCLUDE.LST    *",
                          "",
                          "Creating subdirectory C:\\TL\\SAMPLE\\NOV89",
                          "Copying file : NOV89.ZIP      *",
                          "",
                          "Creating subdirectory C:\\TL\\SAMPLE\\DEC89",
                          "Copying file : DEC89.ZIP      *",
                          "",
                          "Creating subdirectory C:\\TL\\SAMPLE\\INDEX",
                          "Creating file REINDEX.BAT",
                          "Creating file PATHS.LST",
                          "",
                          "Uncompressing Sample files.",
                          "",
                          "Press any key to continue."};
    // The first entry is screen row 4, the last of the 19 is row 22. For OCT89.ZIP the first 30
    // characters are compared, padding included. Trailing blanks are cut from a row, so the
    // padding can match only if something is printed after it.
    for (int i = 0; i < (int)(sizeof rows / sizeof rows[0]); i++) {
        std::string want = rows[i];
        std::string got = line(4 + i);
        if (!want.empty() && want.back() == '*')
            EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(0, want.size() - 1));
        else
            EXPECT_EQ(got, want);
    }
    EXPECT_EQ(hostpc::keysleft(), 1);
}

// A SAMPLE directory that exists is taken as a complete tree: its subdirectories are entered, not
// created. The first one missing ends the run with 2 before any file is copied.
TEST(Samples, AnExistingDirectoryWithoutSubdirectories) {
    Machine m;
    m.mkdir("C:\\TL\\SAMPLE");
    hostpc::keys(toSamples + disk + "{Enter}");
    EXPECT_EQ(runsetup(), 2);
    EXPECT_EQ(line(4), "Unable to access directory C:\\TL\\SAMPLE\\OCT89");
    EXPECT_EQ(line(5), "Installation aborted");
    EXPECT_TRUE(listing(m, "C:\\TL\\SAMPLE").empty());
    EXPECT_TRUE(samplecommands().empty());
}

// With all four subdirectories in place the step runs as on a new disk, and the old REINDEX.BAT is
// replaced, not added to.
TEST(Samples, AnExistingTreeIsFilledAgain) {
    Machine m;
    for (const char *d : {oct, nov, dec, idx})
        m.mkdir(d);
    m.write("C:\\TL\\SAMPLE\\INDEX\\REINDEX.BAT", "old\r\n");
    hostpc::keys(toSamples + disk + "{Enter}N");
    EXPECT_EQ(runsetup(), 0);
    expecttree(m);
}

// Esc at the insert-disk prompt and at the path question both end with 0, as a choice of the user
// and not a failure, and before SAMPLE is made.
TEST(Samples, EscEndsTheRun) {
    for (const std::string &keys : {toSamples + "{Esc}", toSamples + disk + "{Esc}"}) {
        SCOPED_TRACE(keys);
        Machine m;
        hostpc::keys(keys);
        EXPECT_EQ(runsetup(), 0);
        EXPECT_EQ(line(4), "Installation aborted.");
        EXPECT_FALSE(m.exists("C:\\TL\\SAMPLE"));
    }
}

// The typed path replaces the proposed one. Its parent C:\NO does not exist, and the installer
// creates only the last directory of a path, so making it fails with 2.
TEST(Samples, ASampleDirectoryThatCannotBeMade) {
    Machine m;
    hostpc::keys(toSamples + disk + "C:\\NO\\SAMPLE{Enter}");
    EXPECT_EQ(runsetup(), 2);
    EXPECT_EQ(line(4), "Unable to create directory C:\\NO\\SAMPLE");
    EXPECT_EQ(line(5), "Installation aborted.");
}

// Each failure of the step, armed once the run has come that far.
TEST(Samples, Failures) {
    // Trouble with a directory ends the run with 2, trouble with a file with 1. The rows are
    // exact, down to the period after "aborted", which only the message about creating a directory
    // has.
    struct Case {
        const char *what;
        // Arming late matters because the program files step makes directories and files too, and
        // a fault set at the start would strike there.
        const char *when; // the command after which the fault is armed
        // The number after the call kind in failcall is how many such calls still succeed. For
        // F_MKDIR, 1 lets SAMPLE be made and fails OCT89; for F_CREATE, 0 hits REINDEX.BAT and 1
        // hits PATHS.LST.
        std::function<void(const Machine &)> arm;
        // Empty where the run ends before the question is asked.
        std::string answer; // to the indexing question
        int code;
        Lines rows; // from row 4
        // Must not exist afterwards: a file that could be created but not written or closed has to
        // be removed again.
        std::vector<const char *> absent;
    } cases[] = {
        {"a subdirectory cannot be made",
         "COPY A:\\README.1ST",
         [](const Machine &) { hostpc::failcall(hostpc::F_MKDIR, 1, false, PC_EACCES); },
         "",
         2,
         {"Unable to create directory C:\\TL\\SAMPLE\\OCT89", "Installation aborted.", ""},
         {oct}},
        {"a subdirectory cannot be entered for unpacking",
         "COPY A:\\DEC89.ZIP",
         [](const Machine &m) { m.remove(m.host(nov)); },
         "",
         2,
         {"Unable to access directory C:\\TL\\SAMPLE\\NOV89", "Installation aborted", ""},
         {}},
        {"REINDEX.BAT cannot be created",
         "COPY A:\\DEC89.ZIP",
         [](const Machine &) { hostpc::failcall(hostpc::F_CREATE, 0, false, PC_EACCES); },
         "",
         1,
         {"Unable to open file \"REINDEX.BAT\"", "Installation aborted", ""},
         {"C:\\TL\\SAMPLE\\INDEX\\REINDEX.BAT"}},
        {"REINDEX.BAT cannot be written",
         "COPY A:\\DEC89.ZIP",
         [](const Machine &) { hostpc::failcall(hostpc::F_WRITE, 0, false, PC_ENOSPC); },
         "",
         1,
         {"Unable to open file \"REINDEX.BAT\"", "Installation aborted", ""},
         {"C:\\TL\\SAMPLE\\INDEX\\REINDEX.BAT"}},
        {"the disk is full",
         "COPY A:\\DEC89.ZIP",
         [](const Machine &) { hostpc::diskfull('C', 20); },
         "",
         1,
         {"Unable to open file \"REINDEX.BAT\"", "Installation aborted", ""},
         {"C:\\TL\\SAMPLE\\INDEX\\REINDEX.BAT"}},
        {"PATHS.LST cannot be created",
         "COPY A:\\DEC89.ZIP",
         [](const Machine &) { hostpc::failcall(hostpc::F_CREATE, 1, false, PC_EACCES); },
         "",
         1,
         {"Unable to open file \"PATHS.LST\"", "Installation aborted", ""},
         {"C:\\TL\\SAMPLE\\INDEX\\PATHS.LST"}},
        {"PATHS.LST cannot be closed",
         "COPY A:\\DEC89.ZIP",
         [](const Machine &) {
             // The name ties the fault to this one file, although REINDEX.BAT is made before it. A
             // failed close counts like a failed open, with the same message, since the data may
             // not have reached the disk.
             hostpc::failcall(hostpc::F_CLOSE, 0, false, PC_EACCES, "PATHS.LST");
         },
         "",
         1,
         {"Unable to open file \"PATHS.LST\"", "Installation aborted", ""},
         {"C:\\TL\\SAMPLE\\INDEX\\PATHS.LST"}},
        {"TMPINDEX.BAT cannot be created",
         "A:\\PKUNZIP.EXE DEC89.ZIP",
         [](const Machine &) { hostpc::failcall(hostpc::F_CREATE, 0, false, PC_EACCES); },
         "Y",
         1,
         {"Unable to open file \"TMPINDEX.BAT\"", "Installation aborted", ""},
         {"C:\\TL\\SAMPLE\\INDEX\\TMPINDEX.BAT"}},
        {"TMPINDEX.BAT cannot be closed",
         "A:\\PKUNZIP.EXE DEC89.ZIP",
         [](const Machine &) {
             // Armed after the last unpacking, so the fault meets the batch file made once the
             // question is answered Y. An incomplete batch must be removed and not run.
             hostpc::failcall(hostpc::F_CLOSE, 0, false, PC_EACCES, "TMPINDEX.BAT");
         },
         "Y",
         1,
         {"Unable to open file \"TMPINDEX.BAT\"", "Installation aborted", ""},
         {"C:\\TL\\SAMPLE\\INDEX\\TMPINDEX.BAT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        standin::after(c.when, [&] { c.arm(m); });
        hostpc::keys(toSamples + disk + "{Enter}" + c.answer);
        EXPECT_EQ(runsetup(), c.code);
        EXPECT_EQ(line(1), "Tolvara Installation Program 1.4");
        for (size_t i = 0; i < c.rows.size(); i++)
            EXPECT_EQ(line(4 + (int)i), c.rows[i]);
        // Checked on the disk and not on the screen, since the message would be the same if a
        // partial file had stayed.
        for (const char *f : c.absent)
            EXPECT_FALSE(m.exists(f)) << f;
        EXPECT_TRUE(standin::batchruns().empty());
    }
}

// A command that ran and failed (1) and one that gave -1 end the same way, with 3 and the report.
// Only the error number decides whether the report has a title.
TEST(Samples, FailedCommands) {
    struct Case {
        const char *prefix;
        int result, err;
        const char *title; // nullptr: the prompt alone
    } cases[] = {
        {"COPY A:\\OCT89.ZIP", 1, PC_ENOENT, "No such file or directory."},
        {"COPY A:\\NOV89.ZIP", 1, PC_EACCES, "Permission denied."},
        {"A:\\PKUNZIP.EXE DEC89.ZIP", -1, PC_ENOMEM, "Not enough core."},
        {"TMPINDEX.BAT", 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        Machine m;
        standin::failon(c.prefix, c.result, c.err);
        // Only TMPINDEX.BAT runs after the indexing question, so only the row without a title
        // needs the Y. The final x must remain unread for the key count below.
        hostpc::keys(toSamples + disk + "{Enter}" + (c.title ? "" : "Y") + "x");
        EXPECT_EQ(runsetup(), 3);
        EXPECT_EQ(hostpc::keysleft(), 1);
        // Each prefix is a whole command line, so equality with the last command also shows that
        // nothing ran after the failure.
        EXPECT_EQ(samplecommands().back().first, c.prefix);
        std::string text = flow::screentext();
        if (c.title) {
            // The title is followed by an empty row before the explanation, hence the two line
            // ends.
            EXPECT_NE(text.find(std::string(c.title) + "\n\n"), std::string::npos) << text;
        }
        EXPECT_NE(text.find("\n\nPress any key to continue.\n"), std::string::npos) << text;
    }
}

// TMPINDEX.BAT is deleted only after a successful run; here it was written in full and stays. The
// report goes below the answered question without clearing the screen, so the echoed Y is still in
// row 6 and the prompt comes in row 8.
TEST(Samples, AFailedIndexingRunLeavesItsBatchFile) {
    Machine m;
    standin::failon("TMPINDEX.BAT", 1, 0);
    hostpc::keys(toSamples + disk + "{Enter}Yx");
    EXPECT_EQ(runsetup(), 3);
    EXPECT_TRUE(m.exists("C:\\TL\\SAMPLE\\INDEX\\TMPINDEX.BAT"));
    EXPECT_EQ(line(4), "The following step requires 10 - 20 minutes depending on hardware.");
    EXPECT_EQ(line(6), "Index sample database now? (Y/N) : Y");
    EXPECT_EQ(line(7), "");
    EXPECT_EQ(line(8), "Press any key to continue.");
}

} // namespace
