// What tests and users rely on from outside: the trees that `make` leaves in
// build/disks, and dospc run from a script or a pipe, with no terminal.
#include "kit.h"

using namespace kit;

namespace {

TEST(Contract, TheDiskTreesHoldExactlyTheirFiles) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(listdir(disks()), (Names{"C", "PROGRAM", "SAMPLE"}));
    EXPECT_EQ(listdir(disks() + "/PROGRAM"),
              (Names{"PKUNZIP.EXE", "README.1ST", "TLSETUP.EXE", "TOLVA.TPG", "TOLVA.ZIP"}));
    EXPECT_EQ(listdir(disks() + "/SAMPLE"),
              (Names{"DEC89.ZIP", "EXCLUDE.LST", "NOV89.ZIP", "OCT89.ZIP", "PKUNZIP.EXE"}));
    EXPECT_EQ(listdir(disks() + "/C"), (Names{"AUTOEXEC.BAT", "COMMAND.COM"}));

    Result r = run({"/usr/bin/unzip", "-Z1", disks() + "/PROGRAM/TOLVA.ZIP"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "KORBAN.EXE\nTOLVA.EXE\nVELTRI.EXE\nDRENNO.EXE\nMORVEL.EXE\nPARIDO.EXE\n"
                     "FERNIK.EXE\n");
}

// dospc with neither --keys nor a terminal (kit::run gives it /dev/null and
// pipes): the program runs and its screen is written; a key it waits for
// ends the run with 125.
TEST(Contract, WithoutATerminalTheProgramStillRuns) {
    Scratch s;
    std::string c = s.copydisk("C");
    std::string screen = s.path("screen.txt"), trace = s.path("trace.txt");
    s.write("C/K.EXE", readfile(bin("korban")), 0755);
    Result r = run({bin("dospc"), "--drive", "C=" + c, "--screen", screen, "--trace", trace,
                    "C:\\K.EXE", "x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(screen),
              "=== screen 1 cursor 2,1\nKORBAN (placeholder indexer): asked to run with x\n" +
                  std::string(24, '\n'));
    EXPECT_EQ(readfile(trace), readfile(screen));

    // The interpreter without /C waits at its prompt for a key.
    r = run({bin("dospc"), "--drive", "C=" + c, "--screen", screen, "C:\\COMMAND.COM"});
    EXPECT_EQ(r.status, 125);
    EXPECT_NE(r.err.find("no keyboard"), std::string::npos) << r.err;
    EXPECT_NE(readfile(screen).find("\nC:\\>\n"), std::string::npos) << readfile(screen);
}

// Bad options are refused before the program runs: --cd names a directory
// that must be there, on a diskette too (an empty diskette drive cannot be
// looked at, so anything goes there), --set and --drive what the PC can
// hold, and --screen a file that can be written.
TEST(Contract, OptionsAreCheckedBeforeTheRun) {
    Scratch s;
    s.write("A/COMMAND.COM", readfile(bin("command")), 0755);
    s.write("A/SUB/X", "");
    std::string a = "A=" + s.path("A");
    std::string deep = "deep";
    while (s.path(deep).size() < 1100)
        deep += "/" + std::string(100, 'd');
    s.write(deep + "/X", "");
    struct Case {
        std::vector<std::string> options;
        int status;
        const char *says;
    } cases[] = {
        {{"--drive", a, "--cd", "A:\\NONE"}, 126, "no such directory on the PC"},
        {{"--drive", a, "--cd", "a:\\sub"}, 0, "A:\\SUB"},
        {{"--drive", "A=-," + s.path("A"), "--cd", "A:\\SUB"}, 127, "no such program"},
        // What the PC cannot hold is refused, not cut short.
        {{"--drive", a, "--set", "X=" + std::string(5000, 'x')}, 126, "no room for it"},
        {{"--drive", a, "--drive", "C=" + s.path(deep)}, 126, "the path is too long"},
        // A screen file that cannot be written is refused before the run.
        {{"--drive", a, "--screen", s.path("none/screen")}, 126, "cannot write the screen file"},
    };
    for (const Case &k : cases) {
        std::vector<std::string> argv{bin("dospc"), "--keys", "/dev/null", "--screen",
                                      s.path("screen")};
        argv.insert(argv.end(), k.options.begin(), k.options.end());
        argv.insert(argv.end(), {"A:\\COMMAND.COM", "/C", "CD"});
        Result r = run(argv);
        EXPECT_EQ(r.status, k.status) << k.says << ": " << r.err;
        std::string said = k.status == 0 ? readfile(s.path("screen")) : r.err;
        EXPECT_NE(said.find(k.says), std::string::npos) << k.says << ": " << said;
    }
}

} // namespace
