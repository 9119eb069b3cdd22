// TLSETUP from start to end on the emulated PC: key script in, screens,
// commands and files out. A key script cut short ends the run where the
// installer waits for the next key (125), which shows that step's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/flow/machine.h"
#include "tests/flow/standin.h"
#include "tests/flow/sweep.h"

namespace {

using flow::line;
using flow::Machine;
using flow::runsetup;

// Expected on row 1 in runs that finish, stop at a prompt or end with an error, so a change of the
// installer's heading needs a change here alone.
const char title[] = "Tolvara Installation Program 1.4";
const char reboot[] = "Please reboot system to make changes to autoexec.bat active.";
// Must equal the AUTOEXEC.BAT that a new Machine starts with: the tests expect this text in the
// backup after a change, and in the file itself when nothing was to be changed. Its PATH line
// names C:\DOS only.
const std::string oldautoexec = "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n";
const std::string remark = "REM The following statement is from the installation of Tolvara.";

std::string currentdir() {
    char cwd[400] = "";
    pc_getcwd(0, cwd, sizeof cwd);
    return cwd;
}

// Pairs each command line with the directory it ran in. The COPY lines name no target, so this
// second part is what shows where the files were meant to go.
std::vector<std::pair<std::string, std::string>> commandsrun() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const hostpc::Command &c : hostpc::commands())
        out.push_back({c.line, c.cwd});
    return out;
}

using Commands = std::vector<std::pair<std::string, std::string>>;

// Gives each program file the text "old " plus its own name, which differs from flow::packed for
// that file. A test can thus tell a replaced file from one left alone. With "C:\\" as dir the
// joined name holds two backslashes, as FoundInTheRoot uses it.
void installold(const Machine &m, const char *dir) {
    m.mkdir(dir);
    for (const std::string &f : flow::programfiles)
        m.write((std::string(dir) + "\\" + f).c_str(), "old " + f + "\r\n");
}

// ---- a new installation ---------------------------------------------------------

TEST(NewInstallation, DefaultDirectoryNoSamples) {
    Machine m;
    // {Enter} takes the proposed C:\TL, the two dots answer the pauses after copying and after the
    // AUTOEXEC.BAT message, and N declines the sample database.
    hostpc::keys("{Enter}..N");
    EXPECT_EQ(runsetup(), 0);
    // Together with exit code 0 this shows that the run asked for exactly as many keys as the
    // script holds: one more prompt would have ended it with 125, one fewer would leave a key.
    EXPECT_EQ(hostpc::keysleft(), 0);

    EXPECT_EQ(line(1), title);
    EXPECT_EQ(line(4), "");
    EXPECT_EQ(line(5), "Installation complete.");
    EXPECT_EQ(line(6), reboot);
    EXPECT_EQ(line(7), "");
    EXPECT_EQ(line(25), "");

    // The comparison covers order as well as content: unpacking comes first, then the template,
    // then the readme, all from within C:\TL.
    EXPECT_EQ(commandsrun(), (Commands{{"A:\\pkunzip.exe A:\\tolva.zip", "C:\\TL"},
                                       {"COPY A:\\TOLVA.TPG", "C:\\TL"},
                                       {"COPY A:\\README.1ST", "C:\\TL"}}));
    for (const std::string &f : flow::programfiles)
        EXPECT_EQ(m.read(("C:\\TL\\" + f).c_str()), flow::packed(f)) << f;
    EXPECT_EQ(m.read("C:\\TL\\TOLVA.TPG"), "template\r\n");
    EXPECT_EQ(m.read("C:\\TL\\README.1ST"), "read me first\r\n");

    // The old lines stay in place and the two new ones go at the end. The old path survives
    // because the new PATH line refers to %PATH% after the line that set it.
    EXPECT_EQ(flow::lines(m.read("C:\\AUTOEXEC.BAT")),
              (std::vector<std::string>{"@ECHO OFF", "PROMPT $P$G", "PATH=C:\\DOS", remark,
                                        "PATH=C:\\TL;%PATH%"}));
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAK"), oldautoexec);
    // The installer does not go back to the directory it was started from.
    EXPECT_EQ(currentdir(), "C:\\TL");
}

// Each script extends the one before it by the key that answers the prompt just checked, so the
// steps walk through one installation. Every step still runs from the start on a Machine of its
// own.
TEST(NewInstallation, ScreensOnTheWay) {
    struct Step {
        const char *keys;
        std::vector<std::pair<int, std::string>> rows; // row, text (a prefix where it ends in '*')
    } steps[] = {
        {"",
         {{1, title},
          {4, "Please enter path to install EXE files :"},
          {5, ""},
          {6, ""},
          {7, "C:\\TL"},
          {25, "ESC = exit"}}},
        {"{Enter}",
         {{4, "Installing executable files."},
          {5, "  Inflating: KORBAN.EXE"},
          {11, "  Inflating: FERNIK.EXE"},
          {12, ""},
          {13, "Copying file : TOLVA.TPG   *"},
          {14, "Copying file : README.1ST  *"},
          {15, "Press any key to continue."},
          {25, ""}}},
        {"{Enter}.",
         {{4, "The file \"AUTOEXEC.BAT\" has been modified."},
          {5, ""},
          {6, "Installation complete."},
          {7, "Press any key to continue."}}},
        {"{Enter}..", {{4, "Install sample database (Y/N) :"}, {5, ""}}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.keys);
        Machine m;
        hostpc::keys(s.keys);
        EXPECT_EQ(runsetup(), 125);
        for (const auto &[r, text] : s.rows) {
            // The empty text has to be ruled out first, since back() on an empty string is
            // undefined. For "Copying file : TOLVA.TPG   *" the first 27 characters are compared,
            // and whatever follows them on the row is ignored.
            if (!text.empty() && text.back() == '*')
                EXPECT_EQ(line(r).substr(0, text.size() - 1), text.substr(0, text.size() - 1))
                    << "row " << r;
            else
                EXPECT_EQ(line(r), text) << "row " << r;
        }
    }
}

// With no keys at all the run stops at the path field. In PC text attributes 0x70 is black on
// light grey and 0x07 the reverse. Columns 1 and 60 are the two ends of the field, so its full
// width must be coloured even though C:\TL fills only five cells.
TEST(NewInstallation, TheFieldIsBlackOnLightGrey) {
    Machine m;
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(hostpc::cellattr(7, 1), 0x70);
    EXPECT_EQ(hostpc::cellattr(7, 60), 0x70);
    EXPECT_EQ(hostpc::cellattr(4, 1), 0x07);
}

TEST(NewInstallation, LooseFilesAreOptional) {
    struct Case {
        bool tpg, readme;
        Commands copies;
    } cases[] = {
        {false, false, {}},
        {false, true, {{"COPY A:\\README.1ST", "C:\\TL"}}},
        {true, false, {{"COPY A:\\TOLVA.TPG", "C:\\TL"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tpg << c.readme);
        Machine m;
        // Machine::remove is given a host path, here built on m.program with a slash, while read,
        // write and exists take DOS paths.
        if (!c.tpg)
            m.remove(m.program + "/TOLVA.TPG");
        if (!c.readme)
            m.remove(m.program + "/README.1ST");
        hostpc::keys("{Enter}");
        // The script ends at the pause after copying, so the command list holds the unpacking and
        // the copies and nothing later.
        EXPECT_EQ(runsetup(), 125);
        Commands expected = {{"A:\\pkunzip.exe A:\\tolva.zip", "C:\\TL"}};
        expected.insert(expected.end(), c.copies.begin(), c.copies.end());
        EXPECT_EQ(commandsrun(), expected);
        // The first copy message alone begins with a line end.
        if (!c.tpg && c.readme) {
            // Seven unpacking lines fill rows 5 to 11. The line end belongs to the TOLVA.TPG
            // message, so without that file the readme message follows directly on row 12, where a
            // full run has a blank row.
            EXPECT_EQ(line(12).substr(0, 27), "Copying file : README.1ST  ");
        }
        if (!c.tpg && !c.readme) {
            // With neither file to copy, the pause moves up from row 15 to row 12, with no blank
            // row before it.
            EXPECT_EQ(line(12), "Press any key to continue.");
        }
    }
}

// The program disk is moved from A: to B:, and the installer is started under a B: path. Every
// command must then name B:, which shows that the drive letter comes from the installer's own
// path.
TEST(NewInstallation, FromDriveB) {
    Machine m;
    hostpc::mapdiskettes('A', {""});
    hostpc::mapdiskettes('B', {m.program});
    hostpc::keys("{Enter}..N");
    EXPECT_EQ(runsetup("B:\\TLSETUP.EXE"), 0);
    EXPECT_EQ(commandsrun(), (Commands{{"B:\\pkunzip.exe B:\\tolva.zip", "C:\\TL"},
                                       {"COPY B:\\TOLVA.TPG", "C:\\TL"},
                                       {"COPY B:\\README.1ST", "C:\\TL"}}));
}

// After the Y the script changes the disk in A: and presses a key, which brings up the sample path
// field. The run ends there with the proposal still unedited.
TEST(NewInstallation, AnotherDirectoryTyped) {
    Machine m;
    // Overwrites the proposed C:\TL; the sample default follows the new path.
    hostpc::keys("C:\\NEW{Enter}..Y{Swap A}.");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_TRUE(m.exists("C:\\NEW\\TOLVA.EXE"));
    // The proposed directory must not be created before the user has settled on a path.
    EXPECT_FALSE(m.exists("C:\\TL"));
    EXPECT_EQ(line(4), "Please enter path to install SAMPLE files :");
    EXPECT_EQ(line(7), "C:\\NEW\\SAMPLE");
    EXPECT_NE(m.read("C:\\AUTOEXEC.BAT").find("PATH=C:\\NEW;%PATH%\r\n"), std::string::npos);
}

TEST(NewInstallation, AnExistingDirectoryWithoutThePrograms) {
    Machine m;
    m.mkdir("C:\\TL");
    m.write("C:\\TL\\TOLVA.EXE", "old\r\n"); // the indexer is missing: a new installation
    m.write("C:\\TL\\NOTES.TXT", "mine\r\n");
    // A single {Enter} reaches the unpacking, so no update question was asked even though one
    // program file is present. That file is replaced, and a file unknown to the installer is kept.
    hostpc::keys("{Enter}");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(4), "Installing executable files.");
    EXPECT_EQ(m.read("C:\\TL\\TOLVA.EXE"), flow::packed("TOLVA.EXE"));
    EXPECT_EQ(m.read("C:\\TL\\NOTES.TXT"), "mine\r\n");
}

// In a batch file a literal percent sign has to be doubled, or it would be read as the start of a
// variable. The one in the directory name is therefore written as %%, while %PATH% keeps single
// signs because it is meant to be expanded.
TEST(NewInstallation, APercentInTheDirectoryIsKeptInTheBatchLines) {
    Machine m;
    hostpc::keys("C:\\100%{Enter}..Y{Swap A}.{Enter}Y");
    EXPECT_EQ(runsetup(), 0);
    EXPECT_NE(m.read("C:\\AUTOEXEC.BAT").find("\r\nPATH=C:\\100%%;%PATH%\r\n"), std::string::npos);
    // An ASSERT, because the next check indexes the first batch run and would read past the end of
    // an empty list.
    ASSERT_EQ(standin::batchruns().size(), 1u);
    EXPECT_EQ(standin::batchruns()[0][1], "PATH=C:\\100%%;%PATH%");
    // PATHS.LST is a plain list and not a batch file, so the percent sign stays single here.
    EXPECT_EQ(flow::lines(m.read("C:\\100%\\SAMPLE\\INDEX\\PATHS.LST"))[5],
              "C:\\100%\\SAMPLE\\OCT89");
}

// A path of exactly n characters (n >= 5), of components of at most eight.
std::string pathof(size_t n) {
    // For n = 53 five components of eight letters bring the length to 2 + 5 * 9 = 47, and a last
    // one of five letters makes it 53. Each component uses the next letter, so no two are alike.
    std::string p = "C:";
    char letter = 'A';
    while (p.size() < n) {
        size_t k = std::min<size_t>(8, n - p.size() - 1);
        // One character left over would have room for a backslash but no name. Shortening this
        // component leaves two instead: for n = 12 the components have 7 and 1 letters rather than
        // 8 and none.
        if (n - p.size() - (k + 1) == 1)
            k--;
        p += "\\" + std::string(k, letter++);
    }
    return p;
}

// The sample directory first proposed follows the program directory while
// it fits the 60-character field, and is C:\TL\SAMPLE when it would not.
TEST(NewInstallation, TheSampleProposalFitsTheField) {
    // "\SAMPLE" adds 7 characters, so 53 gives exactly 60 and still fits, 54 gives 61 and is the
    // first that does not, and 60 is a program directory that fills the field by itself.
    for (size_t n : {53, 54, 60}) {
        std::string dir = pathof(n);
        SCOPED_TRACE(dir);
        ASSERT_EQ(dir.size(), n);
        Machine m;
        // The nested path is made beforehand because the installer gives up on a directory whose
        // parent is missing, as ProgramDirectoryCannotBeCreated shows.
        m.mkdir(dir.c_str());
        hostpc::keys(dir + "{Enter}..Y{Swap A}.");
        EXPECT_EQ(runsetup(), 125);
        EXPECT_TRUE(m.exists((dir + "\\TOLVA.EXE").c_str()));
        EXPECT_EQ(line(4), "Please enter path to install SAMPLE files :");
        EXPECT_EQ(line(7), n + 7 <= 60 ? dir + "\\SAMPLE" : "C:\\TL\\SAMPLE");
    }
}

// ---- an update --------------------------------------------------------------------

TEST(Update, FoundAlongPathAnsweredN) {
    // The first run stops at the question to show its screen. The second, on a new machine with
    // PATH set again, answers it and runs to the end.
    Machine m;
    installold(m, "C:\\OLD");
    hostpc::setdosenv("PATH", "C:\\DOS;C:\\OLD");
    hostpc::keys("{Enter}");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(4), "C:\\OLD");
    EXPECT_EQ(line(5), "Update existing Tolvara files? (Y/N) :");

    Machine again;
    installold(again, "C:\\OLD");
    hostpc::setdosenv("PATH", "C:\\DOS;C:\\OLD");
    hostpc::keys("{Enter}N");
    // Declining the update counts as a normal end: the code is 0, the same as for Esc in the path
    // field.
    EXPECT_EQ(runsetup(), 0);
    EXPECT_EQ(line(4), "Installation aborted.");
    EXPECT_EQ(line(5), "");
    EXPECT_TRUE(hostpc::commands().empty());
    for (const std::string &f : flow::programfiles)
        EXPECT_EQ(again.read(("C:\\OLD\\" + f).c_str()), "old " + f + "\r\n");
    EXPECT_EQ(again.read("C:\\AUTOEXEC.BAT"), oldautoexec);
}

TEST(Update, FoundAlongPathAnsweredY) {
    Machine m;
    installold(m, "C:\\OLD");
    m.write("C:\\OLD\\VELTRI.EXE", "");
    m.remove(m.host("C:\\OLD\\MORVEL.EXE"));
    hostpc::setdosenv("PATH", "C:\\DOS;C:\\OLD");
    hostpc::keys("{Enter}y.");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(4), "");
    EXPECT_EQ(line(5), "Update complete.");
    EXPECT_EQ(line(6), "Press any key to continue.");

    Machine again;
    installold(again, "C:\\OLD");
    hostpc::setdosenv("PATH", "C:\\DOS;C:\\OLD");
    hostpc::keys("{Enter}Y..N");
    EXPECT_EQ(runsetup(), 0);
    EXPECT_EQ(line(5), "Installation complete.");
    EXPECT_EQ(line(6), "") << "PATH holds C:\\OLD: no reboot";
    // The archive tested first, by the unpacker itself; then unpacked.
    EXPECT_EQ(commandsrun()[0], std::make_pair(std::string("A:\\PKUNZIP.EXE -t A:\\TOLVA.ZIP"),
                                               std::string("C:\\OLD")));
    EXPECT_TRUE(hostpc::commands()[0].direct);
    EXPECT_EQ(commandsrun()[1],
              std::make_pair(std::string("A:\\pkunzip.exe A:\\tolva.zip"), std::string("C:\\OLD")));
    for (const std::string &f : flow::programfiles)
        EXPECT_EQ(again.read(("C:\\OLD\\" + f).c_str()), flow::packed(f));
    EXPECT_EQ(again.read("C:\\AUTOEXEC.BAT"), oldautoexec);
    EXPECT_FALSE(again.exists("C:\\AUTOEXEC.BAK"));
}

// An update tests the archive before anything goes: a damaged one ends the
// run with the installed programs as they were. A new installation has
// nothing to keep and is not tested.
TEST(Update, ADamagedArchiveKeepsTheInstalledFiles) {
    std::string sound = standin::ziparchive({"KORBAN.EXE=new korban", "TOLVA.EXE=new tolva"});
    std::string changed = sound;
    changed[changed.find("new tolva") + 4] ^= 0x20; // one byte of a member's data
    struct Case {
        const char *what;
        std::string zip;
    } cases[] = {
        {"no member", standin::ziparchive({})},
        {"a byte changed", changed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        installold(m, "C:\\TL");
        std::ofstream(m.program + "/TOLVA.ZIP", std::ios::binary | std::ios::trunc) << c.zip;
        hostpc::setdosenv("PATH", "C:\\TL");
        hostpc::keys("{Enter}Yx");
        EXPECT_EQ(runsetup(), 3);
        EXPECT_EQ(hostpc::keysleft(), 0) << "the key read, as pressanykey reads it";
        EXPECT_EQ(line(4), "Updating executable files.");
        EXPECT_EQ(line(5), "");
        EXPECT_EQ(line(6), "TOLVA.ZIP on drive A: is damaged. The installed files are kept.");
        EXPECT_EQ(line(7), "Press any key to continue.");
        EXPECT_EQ(commandsrun(), (Commands{{"A:\\PKUNZIP.EXE -t A:\\TOLVA.ZIP", "C:\\TL"}}));
        for (const std::string &f : flow::programfiles)
            EXPECT_EQ(m.read(("C:\\TL\\" + f).c_str()), "old " + f + "\r\n") << f;
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), oldautoexec);
    }

    Machine fresh;
    std::ofstream(fresh.program + "/TOLVA.ZIP", std::ios::binary | std::ios::trunc) << changed;
    hostpc::keys("{Enter}x");
    EXPECT_EQ(runsetup(), 3) << "the stand-in unpacks it, the programs are missing";
    ASSERT_FALSE(hostpc::commands().empty());
    EXPECT_EQ(hostpc::commands()[0].line, "A:\\pkunzip.exe A:\\tolva.zip");
}

// The unpacker's listing of the test goes to NUL: the update's screen is that
// of an update without the test.
TEST(Update, TheTestIsNotShown) {
    Machine m;
    installold(m, "C:\\TL");
    hostpc::setdosenv("PATH", "C:\\TL");
    hostpc::keys("{Enter}Y");
    standin::after("A:\\PKUNZIP.EXE -t", [] { pc_printf("     Testing: KORBAN.EXE\n"); });
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(4), "Updating executable files.");
    EXPECT_EQ(line(5), "  Inflating: KORBAN.EXE");
}

TEST(Update, TheUpdateScreen) {
    Machine m;
    installold(m, "C:\\OLD");
    hostpc::setdosenv("PATH", "C:\\OLD");
    hostpc::keys("{Enter}Y");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(4), "Updating executable files.");
    EXPECT_EQ(line(5), "  Inflating: KORBAN.EXE");
}

// The current directory wins over PATH: with installations in both, C:\CUR is proposed.
TEST(Update, FoundInTheCurrentDirectory) {
    Machine m;
    installold(m, "C:\\CUR");
    installold(m, "C:\\OLD");
    hostpc::setdosenv("PATH", "C:\\OLD");
    hostpc::setcurrent("C:\\CUR");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(7), "C:\\CUR");

    Machine again;
    installold(again, "C:\\CUR");
    hostpc::setcurrent("C:\\CUR");
    hostpc::keys("{Enter}Y..N");
    EXPECT_EQ(runsetup(), 0);
    EXPECT_EQ(commandsrun()[0].second, "C:\\CUR");
    EXPECT_EQ(again.read("C:\\CUR\\KORBAN.EXE"), flow::packed("KORBAN.EXE"));
    // Being found in the current directory does not put C:\CUR on PATH, so this update does add
    // the statement, unlike one found along PATH.
    EXPECT_NE(again.read("C:\\AUTOEXEC.BAT").find("PATH=C:\\CUR;%PATH%"), std::string::npos);
}

// An installation in the root of C: is proposed as C:\ (C: alone is no
// valid path), and its sample directory is C:\SAMPLE.
TEST(Update, FoundInTheRoot) {
    // One machine serves three runs. The first two stop before anything is installed, so the third
    // starts from the same disk and its unpacking is the first command on record.
    Machine m;
    installold(m, "C:\\");
    hostpc::setdosenv("PATH", "C:\\DOS;C:\\");
    // Moves away from the root, so that the installation there can only be found through PATH.
    hostpc::setcurrent("C:\\DOS");
    // The field, the update question, then the sample path prompt.
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(7), "C:\\");
    hostpc::keys("{Enter}");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(line(4), "C:\\");
    EXPECT_EQ(line(5), "Update existing Tolvara files? (Y/N) :");
    hostpc::keys("{Enter}Y..Y{Swap A}.");
    EXPECT_EQ(runsetup(), 125);
    EXPECT_EQ(m.read("C:\\KORBAN.EXE"), flow::packed("KORBAN.EXE"));
    EXPECT_EQ(commandsrun()[0].second, "C:\\");
    EXPECT_EQ(line(7), "C:\\SAMPLE");
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), oldautoexec) << "C:\\ is on PATH";
}

// ---- the ends before anything is installed -----------------------------------------

TEST(Start, WrongDriveOrIncompleteDisk) {
    struct Case {
        const char *what;
        const char *self;
        const char *missing; // a file taken off the program diskette
        bool nodisk;
        // Expected text from row 4 downward. The empty string at the end checks that nothing
        // follows the message.
        std::vector<std::string> rows;
        int code;
    } cases[] = {
        {"from C:",
         "C:\\TLSETUP.EXE",
         nullptr,
         false,
         {"This install program must be run from drive \"A\" or \"B\"", ""},
         1},
        {"from D:, no disk looked at",
         "D:\\TLSETUP.EXE",
         nullptr,
         true,
         {"This install program must be run from drive \"A\" or \"B\"", ""},
         1},
        {"without TOLVA.ZIP",
         "A:\\TLSETUP.EXE",
         "TOLVA.ZIP",
         false,
         {"Program Disk not located in drive \"A\".", "Installation aborted.", ""},
         1},
        {"without PKUNZIP.EXE",
         "A:\\TLSETUP.EXE",
         "PKUNZIP.EXE",
         false,
         {"Program Disk not located in drive \"A\".", "Installation aborted.", ""},
         1},
        {"empty drive",
         "A:\\TLSETUP.EXE",
         nullptr,
         true,
         {"Program Disk not located in drive \"A\".", "Installation aborted.", ""},
         1},
        {"from B:, empty",
         "b:\\tlsetup.exe",
         nullptr,
         false,
         {"Program Disk not located in drive \"B\".", "Installation aborted.", ""},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        if (c.missing)
            m.remove(m.program + "/" + c.missing);
        if (c.nodisk)
            hostpc::mapdiskettes('A', {""});
        // B: is emptied in every case, which is what makes the start from b: fail. The one {Enter}
        // loaded next must remain unread, proving that these ends wait for no key.
        hostpc::mapdiskettes('B', {""});
        hostpc::keys("{Enter}");
        EXPECT_EQ(runsetup(c.self), c.code);
        EXPECT_EQ(line(1), title);
        for (size_t i = 0; i < c.rows.size(); i++)
            EXPECT_EQ(line(4 + (int)i), c.rows[i]);
        EXPECT_EQ(hostpc::keysleft(), 1) << "no key read";
        EXPECT_EQ(hostpc::bells(), 0u);
    }
}

TEST(Start, LowerCaseDriveIsAccepted) {
    Machine m;
    EXPECT_EQ(runsetup("a:\\tlsetup.exe"), 125);
    EXPECT_EQ(line(4), "Please enter path to install EXE files :");
}

TEST(Start, EscInThePathField) {
    Machine m;
    hostpc::keys("{Esc}");
    EXPECT_EQ(runsetup(), 0);
    EXPECT_EQ(line(4), "Installation aborted.");
    EXPECT_FALSE(m.exists("C:\\TL"));
}

// C:\NO does not exist, and the installer creates only the last directory of a path. This has exit
// code 2 and comes before any command or change to AUTOEXEC.BAT.
TEST(Start, ProgramDirectoryCannotBeCreated) {
    Machine m;
    hostpc::keys("C:\\NO\\TL{Enter}");
    EXPECT_EQ(runsetup(), 2);
    EXPECT_EQ(line(1), title);
    EXPECT_EQ(line(4), "Unable to create directory C:\\NO\\TL");
    EXPECT_EQ(line(5), "Installation aborted.");
    EXPECT_TRUE(hostpc::commands().empty());
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), oldautoexec);
}

// ---- failed commands ----------------------------------------------------------------

TEST(FailedCommand, TheUnpackerCannotBeStarted) {
    Machine m;
    // The command returns -1 with the error number set, and the message on row 5 is the text for
    // that number.
    standin::failon("A:\\pkunzip.exe", -1, PC_ENOMEM);
    hostpc::keys("{Enter}x");
    EXPECT_EQ(runsetup(), 3);
    EXPECT_EQ(line(4), "Installing executable files.");
    EXPECT_EQ(line(5), "Not enough core.");
    EXPECT_EQ(line(6), "");
    std::vector<std::string> rows = flow::screen();
    EXPECT_EQ(rows[12], "Press any key to continue.") << flow::screentext();
    // Only {Enter} was consumed. The x is still in the script although the key message is on the
    // screen.
    EXPECT_EQ(hostpc::keysleft(), 1);
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), oldautoexec);
}

// With the error number at zero there is nothing to explain, so no error text may appear after the
// file name. The comparison needs the blanks there, hence hostpc::row instead of line.
TEST(FailedCommand, CopyFailsWithErrnoZero) {
    Machine m;
    standin::failon("COPY A:\\README.1ST", 1, 0);
    hostpc::keys("{Enter}x");
    EXPECT_EQ(runsetup(), 3);
    EXPECT_EQ(hostpc::row(14).substr(0, 28), "Copying file : README.1ST   ")
        << "two blanks, then the cursor";
    EXPECT_EQ(line(15), "Press any key to continue.");
    EXPECT_EQ(commandsrun().size(), 3u);
}

TEST(FailedCommand, AnyCommandEndsTheRunWithItsExplanation) {
    for (const char *prefix : {"A:\\pkunzip.exe", "COPY A:\\TOLVA.TPG", "COPY A:\\README.1ST"}) {
        SCOPED_TRACE(prefix);
        Machine m;
        standin::failon(prefix, 1, PC_ENOENT);
        hostpc::keys("{Enter}x");
        EXPECT_EQ(runsetup(), 3);
        EXPECT_NE(flow::screentext().find("No such file or directory.\n\n"), std::string::npos);
        // rfind with position 0 tests for a prefix. The failed command must be the last one
        // recorded, so nothing more was run after it.
        EXPECT_EQ(commandsrun().back().first.rfind(prefix, 0), 0u);
    }
}

// ---- faults anywhere in the run --------------------------------------------------------

// How a failed call may end the whole run: the ending's first words on
// row 4 or 5, and the file or directory it names (empty: none).
struct Ending {
    int code;
    std::string text;
    std::string names;
};

Ending endingof(int code) {
    std::string r4 = line(4), r5 = line(5);
    auto named = [](const std::string &row, const std::string &before, const char *after) {
        return row.substr(before.size(), row.size() - before.size() - std::strlen(after));
    };
    const std::string createdir = "Unable to create directory ",
                      accessdir = "Unable to access directory ",
                      openfile = "Unable to open file \"";
    if (r5 == "Installation complete.")
        return {code, "complete", ""};
    if (r4 == "Installation aborted.")
        return {code, "aborted", ""};
    // At the start (row 4), or again before the unpack (row 5).
    for (const std::string &r : {r4, r5})
        if (r.rfind("Program Disk not located", 0) == 0)
            return {code, "program disk", ""};
    if (flow::screentext().find("Press any key to continue.\n") != std::string::npos &&
        flow::screentext().find("Permission denied.\n\n") != std::string::npos)
        return {code, "explained", ""};
    if (r4.rfind(createdir, 0) == 0)
        return {code, "create directory", named(r4, createdir, "")};
    for (const std::string &r : {r4, r5})
        if (r.rfind(accessdir, 0) == 0)
            return {code, "access directory", named(r, accessdir, "")};
    if (r4 == "Unable to read Current working directory")
        return {code, "read directory", ""};
    if (r4.rfind(openfile, 0) == 0 && r4.find("AUTOEXEC") == std::string::npos)
        return {code, "open file", named(r4, openfile, "\"")};
    if (r4.rfind("Unable to rename file \"C:\\AUTOEXEC.BAT\"", 0) == 0)
        return {code, "autoexec rename", ""};
    if (r4.rfind("Unable to open file \"C:\\AUTOEXEC.BAK\"", 0) == 0)
        return {code, "autoexec open", ""};
    if (r4.rfind("Unable to create file \"C:\\AUTOEXEC.BAT\"", 0) == 0)
        return {code, "autoexec create", ""};
    return {code, "unknown: " + r4 + " / " + r5, ""};
}

// The comparison is exact, including case, so names must be listed just as the sweep reports them.
bool among(const std::string &name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

// Whether the ending belongs to a failure of op, first on the file or
// directory failed, once or from then on. The installer's own written files
// are C:\AUTOEXEC.BAT and the three batch and list files; every other file
// it opens only to look at.
bool belongs(hostpc::FaultOp op, const std::string &failed, bool sticky, const Ending &e) {
    const bool samplefile = among(failed, {"A:\\EXCLUDE.LST", "A:\\PKUNZIP.EXE", "A:\\OCT89.ZIP",
                                           "A:\\NOV89.ZIP", "A:\\DEC89.ZIP"});
    const bool written =
        among(failed, {"C:\\AUTOEXEC.BAT", "REINDEX.BAT", "PATHS.LST", "TMPINDEX.BAT"});
    const bool autoexec = failed.rfind("C:\\AUTOEXEC.", 0) == 0;
    const std::string &t = e.text;
    auto is = [&](const char *text, int code) { return t == text && e.code == code; };
    if (failed.empty())
        return is("complete", 0);
    switch (op) {
    case hostpc::F_REMOVE: // old program files, the backup, archives, TMPINDEX.BAT
        return is("complete", 0);
    case hostpc::F_OPEN:
        // The program diskette is looked at again before the unpack: opens
        // that fail from then on fail it there.
        if (is("program disk", 1))
            return among(failed, {"A:\\TOLVA.ZIP", "A:\\PKUNZIP.EXE"}) || sticky;
        if (is("aborted", 0)) // a Sample Database disk that can never be read: Esc
            return sticky && samplefile;
        if (is("explained", 3)) // a copy or unpack found not done
            return !autoexec;
        if (is("autoexec open", 1))
            return failed == "C:\\AUTOEXEC.BAK" || sticky;
        // The tests for optional files, for the installation, for the disk.
        return is("complete", 0) && !sticky &&
               !among(failed, {"A:\\TOLVA.ZIP", "C:\\AUTOEXEC.BAK"});
    case hostpc::F_READ:
        return is("explained", 3) || (is("autoexec open", 1) && failed == "C:\\AUTOEXEC.BAK");
    case hostpc::F_CREATE:
    case hostpc::F_WRITE:
    case hostpc::F_CLOSE:
        if (is("open file", 1))
            return e.names == failed || sticky;
        if (is("autoexec create", 1))
            return failed == "C:\\AUTOEXEC.BAT" || (sticky && op == hostpc::F_CLOSE);
        // A file only looked at, or the test for C:\AUTOEXEC.BAT before it is written.
        return is("complete", 0) && op == hostpc::F_CLOSE && !sticky &&
               (!written || failed == "C:\\AUTOEXEC.BAT");
    case hostpc::F_RENAME:
        return is("autoexec rename", 1);
    case hostpc::F_MKDIR:
        return is("create directory", 2) && e.names == failed;
    default: // F_CHDIR, F_GETCWD: a directory that seems absent, or cannot be entered or read
        return is("access directory", 2) || is("access directory", 1) || is("read directory", 2) ||
               (is("complete", 0) && !sticky);
    }
}

// Call n of each operation fails, once or from then on, for n = 0, 1, ...
// until a run fails none: every run ends as the failed call says, never
// stuck at a prompt, and C:\AUTOEXEC.BAT is the old file or the new one.
TEST(Faults, EveryCallOfTheRunEndsAsItsCallSays) {
    const std::string updated = oldautoexec + remark + "\r\nPATH=C:\\TL;%PATH%\r\n";
    const hostpc::FaultOp ops[] = {
        hostpc::F_OPEN,   hostpc::F_CREATE, hostpc::F_READ,  hostpc::F_WRITE, hostpc::F_CLOSE,
        hostpc::F_RENAME, hostpc::F_REMOVE, hostpc::F_MKDIR, hostpc::F_CHDIR, hostpc::F_GETCWD};
    auto setup = [] { return std::make_shared<Machine>(); };
    // {Ins} serves as a second key at the disk prompt when the disk was
    // refused once, and does nothing in the field that follows otherwise;
    // {Esc} ends a disk prompt that would never let go.
    auto go = [](const std::shared_ptr<Machine> &) {
        hostpc::keys("{Enter}..Y{Swap A}.{Ins}{Enter}Y{Esc}");
        return runsetup();
    };
    for (hostpc::FaultOp op : ops)
        for (bool sticky : {false, true})
            flow::sweep(
                op, sticky, PC_EACCES, setup, go,
                [&](const std::shared_ptr<Machine> &m, int code, const std::string &failed) {
                    Ending e = endingof(code);
                    EXPECT_TRUE(belongs(op, failed, sticky, e))
                        << "ended " << e.text << " " << e.names << ", code " << code << " (op "
                        << op << (sticky ? " from then on" : " once") << " on " << failed << ")\n"
                        << flow::screentext();
                    std::string bat = m->read("C:\\AUTOEXEC.BAT");
                    EXPECT_TRUE(bat == oldautoexec || bat == updated) << bat;
                });
}

// An update under faults: call n of each operation fails, once or from then
// on. However the run ends, every program and README.1ST is the old file or
// the new one under its own name; only where renames fail from then on can
// an old file stay under the temporary name it was moved aside to, whole.
TEST(Faults, AnUpdateLosesNothingWhateverFails) {
    const hostpc::FaultOp ops[] = {hostpc::F_OPEN,   hostpc::F_CREATE, hostpc::F_READ,
                                   hostpc::F_WRITE,  hostpc::F_CLOSE,  hostpc::F_RENAME,
                                   hostpc::F_REMOVE, hostpc::F_CHDIR,  hostpc::F_GETCWD};
    auto setup = [] {
        auto m = std::make_shared<Machine>();
        installold(*m, "C:\\TL");
        m->write("C:\\TL\\README.1ST", "READ ME FIRST\r\n");
        hostpc::setdosenv("PATH", "C:\\TL");
        return m;
    };
    auto go = [](const std::shared_ptr<Machine> &) {
        hostpc::keys("{Enter}Y..Nx");
        return runsetup();
    };
    for (hostpc::FaultOp op : ops)
        for (bool sticky : {false, true})
            flow::sweep(
                op, sticky, PC_EACCES, setup, go,
                [&](const std::shared_ptr<Machine> &m, int code, const std::string &) {
                    std::vector<std::string> aside;
                    for (const auto &e : std::filesystem::directory_iterator(m->host("C:\\TL")))
                        if (e.path().filename().string().rfind("TLSETUP.", 0) == 0)
                            aside.push_back(
                                m->read(("C:\\TL\\" + e.path().filename().string()).c_str()));
                    auto kept = [&](const std::string &name, const std::string &old,
                                    const std::string &now) {
                        std::string there = m->read(("C:\\TL\\" + name).c_str());
                        bool whole = there == old || there == now ||
                                     (op == hostpc::F_RENAME && sticky &&
                                      !m->exists(("C:\\TL\\" + name).c_str()) &&
                                      std::find(aside.begin(), aside.end(), old) != aside.end());
                        EXPECT_TRUE(whole) << name << " after code " << code << ": " << there;
                    };
                    for (const std::string &f : flow::programfiles)
                        kept(f, "old " + f + "\r\n", flow::packed(f));
                    kept("README.1ST", "READ ME FIRST\r\n", "read me first\r\n");
                });
}

} // namespace
