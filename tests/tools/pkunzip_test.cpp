// The host unpacker where the host shows through (the machines' common
// table is tests/pkunzip): files replaced whatever their host case,
// programs kept runnable, the command line, and a run as the installer
// makes it, from a diskette under dospc.
#include <sys/stat.h>

#include <cstring>

#include "kit.h"

using namespace kit;

namespace {

Result pkunzip(const Scratch &s, const std::string &archive) {
    return run({bin("pkunzip"), archive}, s.dir());
}

TEST(Pkunzip, ReplacesFilesWhateverTheirCase) {
    Scratch s;
    s.write("readme.txt", "old and longer than the new one");
    makezip(s.path("T.ZIP"), {{"README.TXT", "new"}});
    EXPECT_EQ(pkunzip(s, "T.ZIP").status, 0);
    // The exact listing proves that the lower-case name is gone, not merely joined by a second
    // file.
    EXPECT_EQ(listdir(s.dir()), (std::vector<std::string>{"README.TXT", "T.ZIP"}));
    EXPECT_EQ(readfile(s.path("README.TXT")), "new");

    // A read-only file of that name stays as it was, and no temporary file.
    s.write("README.TXT", "kept", 0444);
    Result r = pkunzip(s, "T.ZIP");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("PKUNZIP: T.ZIP: README.TXT: cannot replace the file of that name"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readfile(s.path("README.TXT")), "kept");
    EXPECT_EQ(listdir(s.dir()), (std::vector<std::string>{"README.TXT", "T.ZIP"}));
}

// TOOL.EXE is stored as 0644 yet must come out executable, while SCRIPT has only its stored 0755
// to go by. DATA.DBF has neither and must gain no execute bit.
TEST(Pkunzip, ProgramsStayExecutable) {
    Scratch s;
    makezip(s.path("T.ZIP"), {{"TOOL.EXE",
                               "\x7f"
                               "ELF",
                               false, 0644},
                              {"SCRIPT", "#!/bin/sh\n", false, 0755},
                              {"DATA.DBF", "d", false, 0644}});
    EXPECT_EQ(pkunzip(s, "T.ZIP").status, 0);
    EXPECT_TRUE(isexecutable(s.path("TOOL.EXE")));
    EXPECT_TRUE(isexecutable(s.path("SCRIPT")));
    struct stat st;
    ASSERT_EQ(stat(s.path("DATA.DBF").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST(Pkunzip, CommandLine) {
    Scratch s;
    makezip(s.path("T.ZIP"), {{"A.TXT", "a"}});
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *first; // the listing's first line
    } cases[] = {
        {{}, 1, "Usage: PKUNZIP [-o] [-t] zipfile"},
        {{"-x", "T.ZIP"}, 1, "PKUNZIP: unknown option -x"},
        {{"T.ZIP", "U.ZIP"}, 1, "PKUNZIP: one archive at a time: U.ZIP"},
        {{"/O", "t"}, 0, "Searching ZIP: T.ZIP"}, // .ZIP added, -o or /o taken
        {{"-o", "T.ZIP"}, 0, "Searching ZIP: T.ZIP"},
        {{"-t", "-tx", "T.ZIP"}, 1, "PKUNZIP: unknown option -tx"},
        {{"NONE"}, 2, "PKUNZIP: NONE.ZIP: archive not found"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {bin("pkunzip")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = run(argv, s.dir());
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first);
    }
}

TEST(Pkunzip, UnderDospcFromADisketteIntoTheCurrentDirectory) {
    Scratch s;
    s.write("A/PKUNZIP.EXE", readfile(bin("pkunzip")), 0755);
    // This must follow the write above, which creates A; libzip makes no directories. KORBAN.EXE
    // goes in with the default 0644.
    makezip(s.path("A/TOLVA.ZIP"), {{"KORBAN.EXE", readfile(bin("korban"))}});
    s.write("C/TL/.keep", "");
    Dospc d =
        dospc(s, {"--drive", "A=" + s.path("A"), "--drive", "C=" + s.path("C"), "--cd", "C:\\TL"},
              {"A:\\pkunzip.exe", "A:\\tolva.zip"});
    EXPECT_EQ(d.result.status, 0) << d.result.err;
    EXPECT_EQ(d.rows[0], "Searching ZIP: A:\\TOLVA.ZIP");
    EXPECT_EQ(d.rows[1], "   Inflating: KORBAN.EXE");
    EXPECT_TRUE(isexecutable(s.path("C/TL/KORBAN.EXE")));
    // Drive A is no longer mapped, so the extracted program has to start from C alone.
    d = dospc(s, {"--drive", "C=" + s.path("C"), "--cd", "C:\\TL"}, {"C:\\TL\\KORBAN.EXE", "go"});
    EXPECT_EQ(d.rows[0], "KORBAN (placeholder indexer): asked to run with go");
}

} // namespace
