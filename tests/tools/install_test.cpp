// Whole installations as a user makes them: dospc runs A:\TLSETUP.EXE from
// the kit's own diskette and disk trees with a key script; the trace screens,
// the files on C: and the exit code are checked. Every child program is the
// real one: COMMAND.COM, PKUNZIP.EXE, KORBAN.EXE and TOLVA.EXE.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit.h"

using namespace kit;

namespace {

// A fresh demo PC: A: the program diskette then the Sample Database
// diskette, C: the disk, PATH=C:\DOS.
struct DemoPc {
    Scratch s;
    std::string A = s.copydisk("PROGRAM"), B = s.copydisk("SAMPLE"), C = s.copydisk("C");
    std::string trace = s.path("trace.txt");
    std::vector<std::string> extra;

    Dospc install(const std::string &keys, const std::string &path = "C:\\DOS") {
        std::vector<std::string> opts{"--drive", "A=" + A + "," + B, "--drive", "C=" + C,
                                      "--set",   "PATH=" + path,     "--cd",    "A:\\"};
        opts.insert(opts.end(), extra.begin(), extra.end());
        return dospc(s, opts, {"A:\\TLSETUP.EXE"}, keys, trace);
    }
    std::vector<TraceScreen> screens() const { return readtrace(trace); }
    std::string c(const std::string &rel) const { return C + "/" + rel; }
};

std::string joined(const std::vector<std::string> &rows) {
    std::string t;
    for (const std::string &r : rows)
        t += r + "\n";
    return t;
}

bool shows(const TraceScreen &s, const std::string &text) {
    return s.text().find(text) != std::string::npos;
}

// Through the program path, the unpacking, the completion and Y to the
// sample database, up to the insert-disk prompt.
const char TOSAMPLES[] = "{Enter} xY";

TEST(Install, NewInstallationWithTheSampleDatabase) {
    DemoPc pc;
    std::string autoexec = readfile(pc.c("AUTOEXEC.BAT"));
    Dospc d = pc.install(std::string(TOSAMPLES) + "{Swap A}x{Enter}Y");
    ASSERT_EQ(d.result.status, 0) << d.result.err << joined(d.rows);

    std::vector<TraceScreen> s = pc.screens();
    ASSERT_EQ(s.size(), 8u); // one before each of the 7 keys, and the last
    EXPECT_EQ(s[0].header, "=== screen 1 cursor 7,1");
    EXPECT_EQ(s[0].rows[3], "Please enter path to install EXE files :");
    EXPECT_EQ(s[0].rows[6], "C:\\TL");
    // The unpacker's listing and COPY's reports on the installer's screen.
    EXPECT_EQ(s[1].rows[3], "Installing executable files.");
    EXPECT_EQ(s[1].rows[4], "Searching ZIP: A:\\TOLVA.ZIP");
    EXPECT_EQ(s[1].rows[5], "   Inflating: KORBAN.EXE");
    EXPECT_EQ(s[1].rows[11], "   Inflating: FERNIK.EXE");
    EXPECT_TRUE(shows(s[1], "Copying file : TOLVA.TPG           1 file(s) copied\n"));
    EXPECT_TRUE(shows(s[1], "Copying file : README.1ST          1 file(s) copied\n"));
    EXPECT_TRUE(shows(s[2], "The file \"AUTOEXEC.BAT\" has been modified."));
    EXPECT_TRUE(shows(s[3], "Install sample database (Y/N) :"));
    EXPECT_TRUE(shows(s[4], "Please insert Sample Database disk in drive A:."));
    EXPECT_TRUE(shows(s[5], "Please enter path to install SAMPLE files :"));
    EXPECT_EQ(s[5].rows[6], "C:\\TL\\SAMPLE");
    EXPECT_TRUE(shows(s[6], "Index sample database now? (Y/N) :"));
    EXPECT_TRUE(shows(s[7], "Installation complete.\n"
                            "Please reboot system to make changes to autoexec.bat active."));
    EXPECT_EQ(d.rows, s[7].rows);

    for (const char *f : {"KORBAN.EXE", "TOLVA.EXE", "VELTRI.EXE", "DRENNO.EXE", "MORVEL.EXE",
                          "PARIDO.EXE", "FERNIK.EXE"}) {
        EXPECT_TRUE(isexecutable(pc.c(std::string("TL/") + f))) << f;
    }
    EXPECT_EQ(readfile(pc.c("TL/README.1ST")), readfile(pc.A + "/README.1ST"));
    EXPECT_EQ(readfile(pc.c("TL/TOLVA.TPG")), readfile(pc.A + "/TOLVA.TPG"));
    EXPECT_EQ(listdir(pc.c("TL/SAMPLE")),
              (std::vector<std::string>{"DEC89", "INDEX", "NOV89", "OCT89"}));
    EXPECT_EQ(listdir(pc.c("TL/SAMPLE/OCT89")),
              (std::vector<std::string>{"EXCLUDE.LST", "MEETING.TXT", "PRICES.TXT", "VISIT.TXT"}));
    EXPECT_EQ(listdir(pc.c("TL/SAMPLE/NOV89")),
              (std::vector<std::string>{"MEETING.TXT", "ORDERS.TXT", "STAFF.TXT"}));
    EXPECT_EQ(listdir(pc.c("TL/SAMPLE/DEC89")),
              (std::vector<std::string>{"GREETING.TXT", "MEETING.TXT", "YEAREND.TXT"}));
    EXPECT_EQ(listdir(pc.c("TL/SAMPLE/INDEX")),
              (std::vector<std::string>{"PATHS.LST", "REINDEX.BAT"}));
    EXPECT_EQ(readfile(pc.c("AUTOEXEC.BAK")), autoexec);
    EXPECT_EQ(readfile(pc.c("AUTOEXEC.BAT")),
              "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n"
              "REM The following statement is from the installation of Tolvara.\r\n"
              "PATH=C:\\TL;%PATH%\r\nSET TEMP=C:\\DOS\r\n");
}

TEST(Install, IndexingRunStartsTheIndexerAndTheSearchProgram) {
    // The indexing run's output is gone once the last screen is drawn; a
    // key script that ends during the run would lose it too. So the
    // indexer's batch is run again, as REINDEX.BAT, through the interpreter.
    DemoPc pc;
    ASSERT_EQ(pc.install(std::string(TOSAMPLES) + "{Swap A}x{Enter}N").result.status, 0);
    Dospc d = dospc(
        pc.s, {"--drive", "C=" + pc.C, "--cd", "C:\\TL\\SAMPLE\\INDEX", "--set", "PATH=C:\\TL"},
        {"C:\\COMMAND.COM", "/C", "REINDEX.BAT"});
    EXPECT_EQ(d.result.status, 0);
    EXPECT_EQ(d.rows[0], "KORBAN (placeholder indexer): asked to run with paths.lst /br /nums");
    EXPECT_EQ(d.rows[1], "TOLVA (placeholder search program): asked to run with /new");
    EXPECT_EQ(d.rows[2], "TOLVA (placeholder search program): asked to run with paths.lst");
}

TEST(Install, UpdateOfAnInstallationOnThePath) {
    DemoPc pc;
    ASSERT_EQ(pc.install("{Enter} xN").result.status, 0);
    std::string autoexec = readfile(pc.c("AUTOEXEC.BAT"));
    // An older program in the directory is replaced.
    std::ofstream(pc.c("TL/KORBAN.EXE"), std::ios::trunc) << "old";
    // After the reboot the PATH holds C:\TL: the installation is found,
    // the user is asked, and AUTOEXEC.BAT stays as it is.
    Dospc d = pc.install("{Enter}Y xN", "C:\\TL;C:\\DOS");
    ASSERT_EQ(d.result.status, 0) << d.result.err;
    std::vector<TraceScreen> s = pc.screens();
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[0].rows[6], "C:\\TL");
    EXPECT_EQ(s[1].rows[3], "C:\\TL");
    EXPECT_EQ(s[1].rows[4], "Update existing Tolvara files? (Y/N) :");
    EXPECT_EQ(s[2].rows[3], "Updating executable files.");
    EXPECT_TRUE(shows(s[3], "Update complete."));
    EXPECT_FALSE(shows(s[3], "Testing")) << "the test's listing went to NUL";
    EXPECT_TRUE(shows(s.back(), "Installation complete."));
    EXPECT_FALSE(shows(s.back(), "reboot"));
    EXPECT_EQ(readfile(pc.c("TL/KORBAN.EXE")), readfile(bin("korban")));
    EXPECT_EQ(readfile(pc.c("AUTOEXEC.BAT")), autoexec);

    // N to the question stops the run and leaves the files.
    d = pc.install("{Enter}N", "C:\\TL;C:\\DOS");
    EXPECT_EQ(d.result.status, 0);
    EXPECT_TRUE(shows(pc.screens().back(), "Installation aborted."));
    EXPECT_TRUE(exists(pc.c("TL/KORBAN.EXE")));
}

// An update from a damaged TOLVA.ZIP is stopped by the unpacker's own test,
// before anything is removed, whatever the interpreter would have answered.
TEST(Install, AnUpdateFromADamagedArchiveKeepsTheInstalledFiles) {
    const char *programs[] = {"KORBAN.EXE", "TOLVA.EXE",  "VELTRI.EXE", "DRENNO.EXE",
                              "MORVEL.EXE", "PARIDO.EXE", "FERNIK.EXE"};
    struct Case {
        const char *what;
        std::function<std::string(std::string)> harm;
    } cases[] = {
        {"no member", [](std::string) { return std::string("PK\x05\x06") + std::string(18, 0); }},
        {"a byte of a member changed",
         [](std::string z) {
             z[z.find("KORBAN.EXE") + 200] ^= 0x01;
             return z;
         }},
    };
    for (const Case &c : cases) {
        DemoPc pc;
        ASSERT_EQ(pc.install("{Enter} xN").result.status, 0);
        std::vector<std::string> before;
        for (const char *p : programs)
            before.push_back(readfile(pc.c(std::string("TL/") + p)));
        std::string zip = pc.A + "/TOLVA.ZIP";
        std::string damaged = c.harm(readfile(zip));
        std::ofstream(zip, std::ios::binary | std::ios::trunc) << damaged;
        Dospc d = pc.install("{Enter}Yx", "C:\\TL;C:\\DOS");
        EXPECT_EQ(d.result.status, 3) << c.what << d.result.err;
        EXPECT_EQ(d.rows[3], "Updating executable files.") << c.what;
        EXPECT_EQ(d.rows[4], "") << c.what;
        EXPECT_EQ(d.rows[5], "TOLVA.ZIP on drive A: is damaged. The installed files are kept.")
            << c.what;
        EXPECT_EQ(d.rows[6], "Press any key to continue.") << c.what;
        for (size_t i = 0; i < before.size(); i++)
            EXPECT_EQ(readfile(pc.c(std::string("TL/") + programs[i])), before[i])
                << c.what << " " << programs[i];
    }
}

// The failure report: its title for errno, the closing prompt, exit code 3.
void expectreport(const Dospc &d, const std::string &title, const std::string &what) {
    EXPECT_EQ(d.result.status, 3) << what << "\n" << d.result.err << joined(d.rows);
    std::string screen = joined(d.rows);
    if (!title.empty()) {
        EXPECT_NE(screen.find(title + "\n\n"), std::string::npos) << what << "\n" << screen;
    }
    EXPECT_NE(screen.find("\nPress any key to continue."), std::string::npos) << what;
}

TEST(Install, FailuresOfTheChildProgramsEndTheInstallation) {
    struct Case {
        const char *what;
        std::function<void(DemoPc &)> harm;
        const char *keys;
        const char *title;    // the report's title, "" for none
        const char *onscreen; // what the failing child said
    } cases[] = {
        {"no command interpreter", [](DemoPc &pc) { remove(pc.c("COMMAND.COM").c_str()); },
         "{Enter}x", "No such file or directory.", ""},
        {"the interpreter is no program",
         [](DemoPc &pc) { chmod(pc.c("COMMAND.COM").c_str(), 0644); }, "{Enter}x",
         "Exec format error.", ""},
        {"COMSPEC names no interpreter",
         [](DemoPc &pc) {
             pc.extra = {"--set", "COMSPEC=C:\\DOS\\NONE.COM"};
         },
         "{Enter}x", "No such file or directory.", ""},
        {"the unpacker cannot run",
         [](DemoPc &pc) {
             std::ofstream(pc.A + "/PKUNZIP.EXE", std::ios::trunc) << "not a program";
         },
         "{Enter}x", "", "Cannot execute A:\\PKUNZIP.EXE"},
        {"a damaged program archive",
         [](DemoPc &pc) {
             std::string z = readfile(pc.A + "/TOLVA.ZIP");
             std::ofstream(pc.A + "/TOLVA.ZIP", std::ios::trunc) << z.substr(0, z.size() / 2);
         },
         "{Enter}x", "", "PKUNZIP: A:\\TOLVA.ZIP: not a ZIP archive"},
        {"a damaged sample archive",
         [](DemoPc &pc) {
             std::ofstream(pc.B + "/NOV89.ZIP", std::ios::trunc) << "PK\x03\x04 cut short";
         },
         "{Enter} xY{Swap A}x{Enter}x", "", "PKUNZIP: NOV89.ZIP: not a ZIP archive"},
        {"a sample archive that cannot be copied",
         [](DemoPc &pc) {
             // OCT89.ZIP is there but cannot be replaced: a read-only file
             // of that name already stands in the sample directory, and
             // the installer refuses the copy before it runs.
             std::string dir = pc.c("TL/SAMPLE/OCT89");
             for (const char *d :
                  {"TL/SAMPLE/OCT89", "TL/SAMPLE/NOV89", "TL/SAMPLE/DEC89", "TL/SAMPLE/INDEX"})
                 std::filesystem::create_directories(pc.c(d));
             std::ofstream(dir + "/OCT89.ZIP") << "old";
             chmod((dir + "/OCT89.ZIP").c_str(), 0444);
         },
         "{Enter} xY{Swap A}x{Enter}x", "Permission denied.", ""},
    };
    for (const Case &c : cases) {
        DemoPc pc;
        c.harm(pc);
        Dospc d = pc.install(c.keys);
        expectreport(d, c.title, c.what);
        if (*c.onscreen) {
            EXPECT_NE(joined(d.rows).find(c.onscreen), std::string::npos) << c.what << "\n"
                                                                          << joined(d.rows);
        }
        // The key that ends the report's wait is left for the next reader,
        // so the script is not used up.
        EXPECT_EQ(d.result.err, "") << c.what;
    }
}

TEST(Install, SampleDiskLackingAnArchiveIsAskedForAgain) {
    DemoPc pc;
    remove((pc.B + "/DEC89.ZIP").c_str());
    Dospc d = pc.install(std::string(TOSAMPLES) + "{Swap A}x{F1}{Esc}");
    EXPECT_EQ(d.result.status, 0);
    std::vector<TraceScreen> s = pc.screens();
    ASSERT_EQ(s.size(), 8u);
    for (size_t i = 4; i < 7; i++)
        EXPECT_TRUE(shows(s[i], "Please insert Sample Database disk in drive A:.")) << i;
    EXPECT_TRUE(shows(s[7], "Installation aborted."));
    EXPECT_FALSE(exists(pc.c("TL/SAMPLE/OCT89")));
}

TEST(Install, ProgramDiskWithoutTheUnpackerIsRefused) {
    DemoPc pc;
    remove((pc.A + "/PKUNZIP.EXE").c_str());
    Dospc d = pc.install("");
    EXPECT_EQ(d.result.status, 1);
    EXPECT_EQ(d.rows[3], "Program Disk not located in drive \"A\".");
    EXPECT_EQ(d.rows[4], "Installation aborted.");
    EXPECT_FALSE(exists(pc.c("TL")));
}

TEST(Install, FromDriveBWithAnEmptyDriveA) {
    Scratch s;
    std::string b = s.copydisk("PROGRAM"), sample = s.copydisk("SAMPLE"), c = s.copydisk("C");
    std::string trace = s.path("trace");
    Dospc d = dospc(
        s,
        {"--drive", "A=-", "--drive", "B=" + b + "," + sample, "--drive", "C=" + c, "--cd", "B:\\"},
        {"B:\\TLSETUP.EXE"}, "{Enter} xY{Swap B}x{Enter}N", trace);
    EXPECT_EQ(d.result.status, 0) << d.result.err;
    std::vector<TraceScreen> t = readtrace(trace);
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[1].rows[4], "Searching ZIP: B:\\TOLVA.ZIP");
    EXPECT_TRUE(shows(t[4], "Please insert Sample Database disk in drive B:."));
    EXPECT_TRUE(exists(c + "/TL/SAMPLE/DEC89/YEAREND.TXT"));
}

TEST(Install, KeyScriptUsedUp) {
    DemoPc pc;
    Dospc d = pc.install("{Enter}");
    EXPECT_EQ(d.result.status, 125);
    EXPECT_EQ(d.result.err, "dospc: key script used up\n");
    std::vector<TraceScreen> s = pc.screens();
    ASSERT_EQ(s.size(), 2u); // before the Enter, and the screen waiting for more
    EXPECT_TRUE(shows(s[1], "Press any key to continue."));
    EXPECT_EQ(s[1].header.substr(0, 13), "=== screen 2 ");
    EXPECT_EQ(d.rows, s[1].rows);
}

TEST(Drenno, UnderDospcInTheProgramDirectory) {
    DemoPc pc;
    ASSERT_EQ(pc.install("{Enter} xN").result.status, 0);
    // A log of two records of 12 bytes (flag, one blank, 10 characters).
    std::string dbf(32, '\0');
    dbf[0] = 3;
    dbf[4] = 2;
    dbf[8] = 65; // header: 32 + 32 + 1
    dbf[10] = 12;
    std::string field(32, '\0');
    field.replace(0, 4, "TEXT");
    field[11] = 'C';
    field[16] = 11;
    dbf += field + "\r";
    dbf += std::string(" ") + " first one " + std::string(" ") + " second    " + "\x1a";
    std::ofstream(pc.c("TL/log.dbf"), std::ios::binary) << dbf;
    Dospc d = dospc(pc.s, {"--drive", "C=" + pc.C, "--cd", "C:\\TL"}, {"C:\\TL\\DRENNO.EXE"});
    EXPECT_EQ(d.result.status, 0) << d.result.err;
    EXPECT_EQ(d.rows[1], "Copying 2 records to LOG.ASC");
    EXPECT_EQ(d.rows[3], "1. first one");
    EXPECT_EQ(d.rows[4], "2. second");
    EXPECT_EQ(readfile(pc.c("TL/LOG.ASC")), "first one \r\nsecond    \r\n");
    EXPECT_EQ(readfile(pc.c("TL/LOG.DBF")).size(), 65u); // emptied, written anew
    d = dospc(pc.s, {"--drive", "C=" + pc.C, "--cd", "C:\\TL"}, {"C:\\TL\\DRENNO.EXE"});
    EXPECT_EQ(d.rows[1], "Log file is empty.");
}

} // namespace
