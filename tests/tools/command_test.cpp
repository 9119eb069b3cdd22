// The command interpreter stand-in, run as the installer runs it: dospc
// starts C:\COMMAND.COM /C with a command line, on a PC with a diskette in
// A: and a hard disk C:. Each case is a command line against what the screen
// shows, the exit status and the files afterwards.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>

#include "kit.h"

using namespace kit;

namespace {

// A PC with A: holding X.TXT and C: holding the interpreter, a program
// directory C:\BIN (PROG.EXE, the indexer placeholder) on PATH.
struct Pc {
    Scratch s;
    // Writing SUB/KEEP is what brings C:\SUB into being, as an empty file the DIR cases list at 0
    // bytes. Programs are written with mode 0755 because the copied bytes alone carry no execute
    // permission. X.TXT holds the 7 bytes that the copy tests compare afterwards, so changing it
    // here breaks those expectations.
    Pc() {
        s.write("A/X.TXT", "hello\r\n");
        s.write("C/COMMAND.COM", readfile(bin("command")), 0755);
        s.write("C/BIN/PROG.EXE", readfile(bin("korban")), 0755);
        s.write("C/SUB/KEEP", "");
    }
    // Starts a new interpreter on the same tree: files left by one call are there for the next,
    // while the current directory and the environment begin again from options(). The line stays a
    // single argument, however many blanks it holds.
    Dospc cmd(const std::string &line, const std::string &cd = "C:\\") {
        return dospc(s, options(cd), {"C:\\COMMAND.COM", "/C", line});
    }
    // The interpreter at its prompt, a person typing keys.
    Dospc prompt(const std::string &keys) {
        // Without /C the interpreter keeps reading commands, so the keys should finish with
        // EXIT{Enter}. A run still waiting for a key when the script is used up ends with status
        // 125 instead, as the DIR /P test shows.
        return dospc(s, options("C:\\"), {"C:\\COMMAND.COM"}, keys);
    }
    std::vector<std::string> options(const std::string &cd) {
        // These values are part of the expected screens. PATH names C:\BIN alone, so a program
        // elsewhere must be found through the current directory, a full path or a batch file's own
        // PATH. The fixed free space gives DIR's last line a known number, 1048576, whatever the
        // host's disk holds.
        return {"--drive", "A=" + s.path("A"), "--drive", "C=" + s.path("C"),
                "--set",   "PATH=C:\\BIN",     "--cd",    cd,
                "--free",  "C=1048576"};
    }
};

// The screen's rows up to the last one that holds text.
std::vector<std::string> text(const Dospc &d) {
    std::vector<std::string> r = d.rows;
    // Trailing empty rows are dropped, but leading and inner ones stay: {"", "a", "", "b", "", ""}
    // becomes {"", "a", "", "b"}. Expected screens must therefore spell out their blank lines and
    // can never end with one. A blank screen gives an empty list.
    while (!r.empty() && r.back().empty())
        r.pop_back();
    return r;
}

using Rows = std::vector<std::string>;

// Takes a by value and appends to that copy, so a shared piece such as head in the Dir test can
// begin many expected screens without changing.
Rows operator+(Rows a, const Rows &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Command, CopyOneFile) {
    // A null made skips the check of the target; status, screen and source are still compared.
    struct Case {
        const char *line;
        int status;
        Rows screen;
        const char *made; // file that must now hold hello (relative to the scratch dir)
    } cases[] = {
        {"COPY A:\\X.TXT", 0, {"        1 file(s) copied"}, "C/X.TXT"},
        {"copy a:\\x.txt", 0, {"        1 file(s) copied"}, "C/X.TXT"},
        {"COPY A:\\X.TXT C:\\SUB", 0, {"        1 file(s) copied"}, "C/SUB/X.TXT"},
        {"COPY A:\\X.TXT C:\\SUB\\", 0, {"        1 file(s) copied"}, "C/SUB/X.TXT"},
        {"COPY A:\\X.TXT C:\\SUB\\Y.TXT", 0, {"        1 file(s) copied"}, "C/SUB/Y.TXT"},
        {"COPY /B A:\\X.TXT /V", 0, {"        1 file(s) copied"}, "C/X.TXT"},
        {"COPY A:\\MISSING.TXT",
         1,
         {"File not found - A:\\MISSING.TXT", "        0 file(s) copied"},
         nullptr},
        {"COPY A:\\*.TXT",
         1,
         {"Wildcards are not supported here - A:\\*.TXT", "        0 file(s) copied"},
         nullptr},
        {"COPY", 1, {"Required parameter missing"}, nullptr},
        {"COPY A:\\X.TXT C:\\ C:\\SUB", 1, {"Too many parameters - C:\\SUB"}, nullptr},
        {"COPY A:\\X.TXT C:\\NODIR\\X.TXT",
         1,
         {"File creation error - C:\\NODIR\\X.TXT", "        0 file(s) copied"},
         nullptr},
    };
    for (const Case &c : cases) {
        // A new PC for each case: several cases make C:\X.TXT or C:\SUB\X.TXT, and a copy left by
        // an earlier one would let a later case pass without copying anything.
        Pc pc;
        Dospc d = pc.cmd(c.line);
        EXPECT_EQ(d.result.status, c.status) << c.line << "\n" << d.result.err;
        // The whole screen is compared, so an extra message fails the case as surely as a missing
        // one.
        EXPECT_EQ(text(d), c.screen) << c.line;
        if (c.made) {
            EXPECT_EQ(readfile(pc.s.path(c.made)), "hello\r\n") << c.line;
        }
        // The source is checked after failed copies too, since an error path could damage it.
        EXPECT_EQ(readfile(pc.s.path("A/X.TXT")), "hello\r\n") << c.line;
    }
}

TEST(Command, CopyRefusesACopyOntoItself) {
    for (const char *line : {"COPY X.TXT", "COPY A:\\X.TXT a:\\x.txt", "COPY X.TXT A:\\"}) {
        Pc pc;
        Dospc d = pc.cmd(line, "A:\\");
        EXPECT_EQ(d.result.status, 1) << line;
        EXPECT_EQ(text(d), (Rows{"File cannot be copied onto itself", "        0 file(s) copied"}))
            << line;
        // The message alone would not be enough: opening the target for writing before noticing
        // that it is the source would already have cut the file to nothing.
        EXPECT_EQ(readfile(pc.s.path("A/X.TXT")), "hello\r\n") << line;
    }
}

TEST(Command, CopyDoesNotOverwriteAReadOnlyTarget) {
    Pc pc;
    pc.s.write("C/RO.TXT", "old", 0444);
    Dospc d = pc.cmd("COPY A:\\X.TXT C:\\RO.TXT");
    EXPECT_EQ(d.result.status, 1);
    EXPECT_EQ(text(d), (Rows{"File creation error - C:\\RO.TXT", "        0 file(s) copied"}));
    // The old contents must survive both the refused create and any clearing up after it, which
    // could otherwise remove a file the copy never made.
    EXPECT_EQ(readfile(pc.s.path("C/RO.TXT")), "old");
}

TEST(Command, CopiedProgramStaysRunnable) {
    Pc pc;
    struct utimbuf old = {740000000, 740000000}; // 1993, as a file of the diskette
    // The old date is set before copying, so a target that merely got the time of its creation
    // cannot match it.
    utime(pc.s.path("C/BIN/PROG.EXE").c_str(), &old);
    Dospc d = pc.cmd("COPY C:\\BIN\\PROG.EXE C:\\SUB");
    EXPECT_EQ(d.result.status, 0);
    // The execute permission belongs to the host file, not to its bytes, so a copy that moved only
    // the contents would fail here and in the run below.
    EXPECT_TRUE(isexecutable(pc.s.path("C/SUB/PROG.EXE")));
    struct stat st;
    ASSERT_EQ(stat(pc.s.path("C/SUB/PROG.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, old.modtime) << "the source's date";
    // A second interpreter on the same tree runs the copy by path without its extension; the
    // answer shows that .EXE was added and that both arguments arrived.
    d = pc.cmd("C:\\SUB\\PROG 1 2");
    EXPECT_EQ(d.result.status, 0);
    EXPECT_EQ(text(d), (Rows{"KORBAN (placeholder indexer): asked to run with 1 2"}));
}

TEST(Command, ProgramLookup) {
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> files; // C: file, "korban"/"tolva"/text
        const char *line;
        int status;
        Rows screen;
    } cases[] = {
        {"along PATH", {}, "PROG a b", 0, {"KORBAN (placeholder indexer): asked to run with a b"}},
        {"in lower case",
         {},
         "prog",
         0,
         {"KORBAN (placeholder indexer): asked to run with no arguments"}},
        {"with its extension",
         {},
         "PROG.EXE x",
         0,
         {"KORBAN (placeholder indexer): asked to run with x"}},
        {"by its full path",
         {},
         "C:\\BIN\\PROG.EXE",
         0,
         {"KORBAN (placeholder indexer): asked to run with no arguments"}},
        {"the current directory before PATH",
         {{"PROG.EXE", "tolva"}},
         "PROG",
         0,
         {"TOLVA (placeholder search program): asked to run with no arguments"}},
        {".COM before .EXE",
         {{"BIN/PROG.COM", "tolva"}},
         "PROG",
         0,
         {"TOLVA (placeholder search program): asked to run with no arguments"}},
        {".EXE before .BAT",
         {{"BIN/PROG.BAT", "@ECHO batch\r\n"}},
         "PROG",
         0,
         {"KORBAN (placeholder indexer): asked to run with no arguments"}},
        {"a batch file", {{"RUN.BAT", "@ECHO batch %1\r\n"}}, "RUN one", 0, {"batch one"}},
        {"nothing of that name", {}, "NOSUCH", 1, {"Bad command or file name"}},
        {"no program extension", {{"DATA.TXT", "x"}}, "DATA.TXT", 1, {"Bad command or file name"}},
        {"a directory is no program", {}, "SUB", 1, {"Bad command or file name"}},
        {"not executable",
         {{"BIN/BAD.EXE", "text"}},
         "BAD",
         1,
         {"Cannot execute C:\\BIN\\BAD.EXE"}},
        {"a program's failure is the status",
         {},
         "C:\\BIN\\PK NOSUCH.ZIP",
         2,
         {"PKUNZIP: NOSUCH.ZIP: archive not found"}},
    };
    for (const Case &c : cases) {
        Pc pc;
        // The last case needs a program that fails. Its status 2 differs from the 1 that the
        // interpreter's own errors give in these cases, so it can only pass if the program's
        // status is handed through.
        pc.s.write("C/BIN/PK.EXE", readfile(bin("pkunzip")), 0755);
        // Files are laid over the standard tree. "tolva" stands for the built program, written
        // executable; other text becomes the file's contents. With {"PROG.EXE", "tolva"},
        // C:\PROG.EXE answers as TOLVA while C:\BIN\PROG.EXE would answer as KORBAN, so the screen
        // tells which of the two was chosen.
        for (auto &f : c.files) {
            std::string what = f.second;
            if (what == "korban" || what == "tolva")
                pc.s.write(std::string("C/") + f.first, readfile(bin(what)), 0755);
            else
                pc.s.write(std::string("C/") + f.first, what);
        }
        Dospc d = pc.cmd(c.line);
        EXPECT_EQ(d.result.status, c.status) << c.what << "\n" << d.result.err;
        EXPECT_EQ(text(d), c.screen) << c.what;
    }
}

TEST(Command, BatchFiles) {
    // batch is a std::string, not a char pointer, so that the case with a NUL byte can give its
    // length, 29, and keep what follows the NUL.
    struct Case {
        const char *what;
        std::string batch; // C:\T.BAT, LF line ends (written with CR LF)
        int status;
        Rows screen;
    } cases[] = {
        {"echo off, remarks, empty lines",
         "@echo off\n\nREM nothing to see\n\necho one\nECHO two\n",
         0,
         {"one", "two"}},
        {"echo on shows each command",
         "echo hi\n@echo quiet\n",
         0,
         {"", "C:\\>echo hi", "hi", "quiet"}},
        {"ECHO alone and ECHO.",
         "@ECHO OFF\nECHO\nECHO.\nECHO ON\n@ECHO\n",
         0,
         {"ECHO is off", "", "ECHO is on"}},
        {"SET and %NAME%",
         "@echo off\nset Foo=bar\necho [%FOO%] [%foo%] [%NONE%] 100%%\n",
         0,
         {"[bar] [bar] [] 100%"}},
        {"SET with an empty value removes", "@echo off\nSET A=1\nSET A=\necho [%A%]\n", 0, {"[]"}},
        {"PATH= and %PATH%",
         "@echo off\nPATH=C:\\TL;%PATH%\necho %PATH%\nPATH\n",
         0,
         {"C:\\TL;C:\\BIN", "PATH=C:\\TL;C:\\BIN"}},
        {"programs from the batch's PATH",
         "@echo off\nPATH=C:\\TL;%PATH%\nKORBAN paths.lst /br /nums\nTOLVA /new\n",
         0,
         {"KORBAN (placeholder indexer): asked to run with paths.lst /br /nums",
          "TOLVA (placeholder search program): asked to run with /new"}},
        {"a failing command makes the status, the batch goes on",
         "@echo off\nNOSUCH\necho still here\n",
         1,
         {"Bad command or file name", "still here"}},
        {"a batch started without CALL does not come back",
         "@echo off\nSUB2\necho not shown\n",
         0,
         {"in sub"}},
        {"CALL comes back", "@echo off\nCALL SUB2\necho back\n", 0, {"in sub", "back"}},
        {"labels are passed over", "@echo off\n:here\necho x\n", 0, {"x"}},
        {"CD and drive changes",
         "@echo off\nCD SUB\nCD\nA:\nCD\nC:\nCD..\nCD\n",
         0,
         {"C:\\SUB", "A:\\", "C:\\"}},
        {"a NUL byte is part of its line",
         std::string("@echo off\necho a\0b\necho next\n", 29),
         0,
         {std::string("a\0b", 3), "next"}},
        {"the prompt of an echoed line is PROMPT's",
         "@PROMPT [$N$G]\necho hi\n",
         0,
         {"", "[C>]echo hi", "hi"}},
        {"a batch file that calls itself is stopped, every level",
         "@echo off\nCALL T\necho not shown\n",
         1,
         {"Batch nesting too deep"}},
        {"CALLs one after another are no nesting",
         "@echo off\n" +
             [] {
                 std::string calls;
                 // Each call has finished before the next begins, so the depth stays one level
                 // below T.BAT; a counter not lowered on return would climb to 80. The 81 lines of
                 // output scroll on a 25-row screen: the last 23 "in sub", "done" and the empty
                 // row after it remain, and text() drops that empty row.
                 for (int i = 0; i < 80; i++)
                     calls += "CALL SUB2\n";
                 return calls;
             }() +
             "echo done\n",
         0, Rows(23, "in sub") + Rows{"done"}},
    };
    for (const Case &c : cases) {
        Pc pc;
        std::string b;
        // Goes through the string by its length, so a NUL is copied like any other character while
        // each LF becomes CR LF.
        for (char ch : std::string(c.batch))
            b += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        pc.s.write("C/T.BAT", b);
        // The helper hides its own command with @, so each run of it adds exactly one row.
        pc.s.write("C/SUB2.BAT", "@echo in sub\r\n");
        // C:\TL is not on the starting PATH, and C:\BIN has no program called KORBAN or TOLVA. The
        // case that runs them by name works only if the batch file's PATH= line takes effect at
        // once.
        pc.s.write("C/TL/KORBAN.EXE", readfile(bin("korban")), 0755);
        pc.s.write("C/TL/TOLVA.EXE", readfile(bin("tolva")), 0755);
        Dospc d = pc.cmd("T.BAT");
        EXPECT_EQ(d.result.status, c.status) << c.what << "\n" << d.result.err;
        EXPECT_EQ(text(d), c.screen) << c.what;
    }
}

TEST(Command, TheKitsAutoexecRuns) {
    Pc pc;
    pc.s.write("C/AUTOEXEC.BAT", readfile(disks() + "/C/AUTOEXEC.BAT"));
    // CALL is needed: without it control would not return to T.BAT and SET would never list the
    // result. PATH starts as C:\BIN, so C:\DOS in the listing proves that AUTOEXEC.BAT's change
    // reached the caller.
    pc.s.write("C/T.BAT", "@echo off\r\nCALL C:\\AUTOEXEC.BAT\r\nSET\r\n");
    Dospc d = pc.cmd("T");
    EXPECT_EQ(d.result.status, 0) << d.result.err;
    EXPECT_EQ(text(d),
              (Rows{"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G", "PATH=C:\\DOS", "TEMP=C:\\DOS"}));
}

TEST(Command, AtThePrompt) {
    // Each command shows after the prompt it was typed at; a batch file's
    // ECHO OFF ends with it, one typed at the prompt hides the prompt.
    Pc pc;
    pc.s.write("C/AUTOEXEC.BAT", readfile(disks() + "/C/AUTOEXEC.BAT"));
    // $N$G gives "C>" inside the brackets. In the second prompt $$ $Q $B $L give "$=|<", $_ starts
    // a new row and $P$G gives "C:\>", so that prompt covers two rows. PROMPT alone goes back to
    // the plain "C:\>".
    Dospc d = pc.prompt("PROMPT [$N$G]{Enter}PROMPT $$$Q$B$L$_$P$G{Enter}PROMPT{Enter}"
                        "AUTOEXEC{Enter}ECHO OFF{Enter}ECHO x{Enter}EXIT{Enter}");
    EXPECT_EQ(d.result.status, 0) << d.result.err;
    // An empty row comes before each prompt that is shown. After the typed ECHO OFF both that row
    // and the prompt are gone, leaving the bare keys "ECHO x" and "EXIT"; the prompt after
    // AUTOEXEC is still there.
    EXPECT_EQ(text(d), (Rows{"", "C:\\>PROMPT [$N$G]", "", "[C>]PROMPT $$$Q$B$L$_$P$G", "", "$=|<",
                             "C:\\>PROMPT", "", "C:\\>AUTOEXEC", "", "C:\\>ECHO OFF", "ECHO x", "x",
                             "EXIT"}));
}

TEST(Command, Dir) {
    Pc pc;
    pc.s.write("C/SUB/AB.TXT", "12345");
    pc.s.write("C/SUB/B.TXT", "");
    pc.s.write("C/SUB/CODE.EXE", std::string(123456, 'x'));
    pc.s.write("C/SUB/README", "1");
    // Left out: a name DOS cannot make, a name two host files share in
    // different cases (the drive reaches neither), a link that leaves the
    // drive.
    pc.s.write("C/SUB/not a dos name.text", "");
    // With this second spelling neither AB.TXT nor ab.txt may be listed, which is why *.TXT in
    // C:\SUB finds B.TXT alone.
    pc.s.write("C/SUB/ab.txt", "12345");
    pc.s.write("OUTSIDE.TXT", "secret");
    ASSERT_EQ(symlink(pc.s.path("OUTSIDE.TXT").c_str(), pc.s.path("C/SUB/OUT.TXT").c_str()), 0);
    // Every entry 15 June 1993, 2:05 in the afternoon here.
    struct tm when = {};
    // tm_year counts from 1900 and tm_mon from 0, so 93 and 5 mean June 1993.
    when.tm_year = 93, when.tm_mon = 5, when.tm_mday = 15, when.tm_hour = 14, when.tm_min = 5;
    // -1 lets mktime work out whether summer time applies. With 0, a zone that has it in June
    // would show the files an hour off.
    when.tm_isdst = -1;
    struct utimbuf t = {mktime(&when), mktime(&when)};
    pc.s.write("C/X.TXT", "");
    // The dates must be set after the last file is made, because adding an entry changes its
    // directory's own time. The empty name is C: itself, whose date shows in the ".." row of
    // C:\SUB.
    for (const char *f : {"", "/SUB", "/SUB/AB.TXT", "/SUB/B.TXT", "/SUB/CODE.EXE", "/SUB/README",
                          "/SUB/KEEP", "/BIN", "/X.TXT", "/COMMAND.COM"})
        utime(pc.s.path(std::string("C") + f).c_str(), &t);

    const Rows head = {"", " Volume in drive C has no label", " Directory of C:\\SUB", ""};
    const std::string dot = ".            <DIR>     06-15-93   2:05p";
    const std::string dotdot = "..           <DIR>     06-15-93   2:05p";
    const std::string b = "B        TXT         0 06-15-93   2:05p";
    const std::string code = "CODE     EXE    123456 06-15-93   2:05p";
    const std::string keep = "KEEP                 0 06-15-93   2:05p";
    const std::string readme = "README               1 06-15-93   2:05p";
    const std::string free = "                     1048576 bytes free";
    // The interpreter's size changes with each build, so it is measured and formatted into the
    // row. It is also the root's whole total, as X.TXT is empty and directories add no bytes.
    size_t interpreter = readfile(bin("command")).size();
    char command[64], total[64];
    std::snprintf(command, sizeof command, "COMMAND  COM %9zu 06-15-93   2:05p", interpreter);
    std::snprintf(total, sizeof total, "        4 file(s) %10zu bytes", interpreter);
    const Rows root = {"",
                       " Volume in drive C has no label",
                       " Directory of C:\\",
                       "",
                       "BIN          <DIR>     06-15-93   2:05p",
                       command,
                       "SUB          <DIR>     06-15-93   2:05p",
                       "X        TXT         0 06-15-93   2:05p",
                       total,
                       free};
    // The count takes in directories: for C:\SUB it is ".", "..", and four files, 6 in all, with 0
    // + 123456 + 0 + 1 = 123457 bytes. In the /W form names stand in 16-column fields, five to a
    // row, so README, the sixth, starts a new one.
    struct Case {
        const char *line;
        int status;
        Rows screen;
    } cases[] = {
        {"DIR SUB", 0,
         head +
             Rows{dot, dotdot, b, code, keep, readme, "        6 file(s)     123457 bytes", free}},
        {"dir c:\\sub\\*.txt", 0, head + Rows{b, "        1 file(s)          0 bytes", free}},
        {"DIR SUB\\?.TXT", 0, head + Rows{b, "        1 file(s)          0 bytes", free}},
        {"DIR SUB\\README", 0, head + Rows{readme, "        1 file(s)          1 bytes", free}},
        {"DIR SUB\\CODE", 0, head + Rows{code, "        1 file(s)     123456 bytes", free}},
        {"DIR SUB /W", 0,
         head + Rows{"[.]             [..]            B.TXT           CODE.EXE        KEEP",
                     "README", "        6 file(s)     123457 bytes", free}},
        {"DIR", 0, root},
        {"DIR SUB\\*.DOC", 1, head + Rows{"File not found"}},
        {"DIR NOSUCH\\",
         1,
         {"", " Volume in drive C has no label", " Directory of C:\\NOSUCH", "", "File not found"}},
        {"DIR /X", 1, {"Invalid switch - /X"}},
        {"DIR SUB SUB", 1, {"Too many parameters - SUB"}},
        {"DIR Q:", 1, {"Invalid drive specification"}},
    };
    for (const Case &c : cases) {
        // One PC serves all the cases, since DIR changes no file and a new one would lose the
        // dates set above.
        Dospc d = pc.cmd(c.line);
        EXPECT_EQ(d.result.status, c.status) << c.line << "\n" << d.result.err;
        EXPECT_EQ(text(d), c.screen) << c.line;
    }
}

// Every spelling of a path means what the drives make of it: "..." is two
// levels up, for DIR's heading and listing as for CD and TYPE.
TEST(Command, PathsAreWhatTheDrivesMakeOfThem) {
    Pc pc;
    // From C:\TL\SUB, "..." goes past C:\TL to the root, where A.TXT lies.
    pc.s.write("C/TL/SUB/F.TXT", "");
    pc.s.write("C/A.TXT", "in the root");
    Dospc d = pc.cmd("DIR C:\\TL\\SUB\\...");
    EXPECT_EQ(d.result.status, 0);
    Rows t = text(d);
    // Stops the test here when rows are missing, because t[2] and t[4] below are read without a
    // range check.
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[2], " Directory of C:\\");
    EXPECT_EQ(t[4].substr(0, 12), "A        TXT") << "a root has no . and ..";
    d = pc.cmd("DIR ...", "C:\\TL\\SUB");
    EXPECT_EQ(text(d).at(2), " Directory of C:\\");
    EXPECT_EQ(text(pc.cmd("TYPE C:\\TL\\SUB\\...\\A.TXT")), Rows{"in the root"});
    // The path climbs to the root and goes down again, so the bare CD must print the resolved
    // C:\TL, not the spelling it was given.
    pc.s.write("C/GO.BAT", "@ECHO OFF\r\nCD C:\\TL\\SUB\\...\\TL\r\nCD\r\n");
    EXPECT_EQ(text(pc.cmd("C:\\GO.BAT")), Rows{"C:\\TL"});
}

TEST(Command, DirWaitsForAKeyAfterEachScreenful) {
    Pc pc;
    // Thirty files with "." and ".." make 32 entries; four heading rows and two closing ones bring
    // the listing to 38 lines. That is more than one 25-row screen and less than two, so the
    // question comes exactly once.
    for (int i = 0; i < 30; i++)
        pc.s.write("C/MANY/F" + std::to_string(i), "");
    for (const char *keys : {"", "{Space}"}) {
        // Calls dospc directly because cmd() sends no keys and prompt() passes no /C command.
        Dospc d = dospc(pc.s, pc.options("C:\\MANY"), {"C:\\COMMAND.COM", "/C", "DIR /P"}, keys);
        // The question comes when the first screenful is full; without a key
        // the run ends there, with the keys used up.
        EXPECT_EQ(d.result.status, *keys ? 0 : 125) << keys;
        Rows t = text(d);
        EXPECT_EQ(std::count(t.begin(), t.end(), "Press any key to continue . . ."), 1) << keys;
        EXPECT_EQ(t.back(), *keys ? "                     1048576 bytes free"
                                  : "Press any key to continue . . .");
    }
}

TEST(Command, Type) {
    // The tab after "two" fills up to column 8, so the second row is 8 characters, the NUL and
    // "three": 14 bytes, the length given to the string. Without that length the text would end at
    // the NUL.
    struct Case {
        const char *line;
        int status;
        Rows screen;
    } cases[] = {
        {"TYPE A:\\T.TXT", 0, {"one", std::string("two     \0three", 14)}},
        {"type a:\\t.txt", 0, {"one", std::string("two     \0three", 14)}},
        {"TYPE", 1, {"Required parameter missing"}},
        {"TYPE A:\\NOSUCH.TXT", 1, {"File not found - A:\\NOSUCH.TXT"}},
        {"TYPE SUB", 1, {"File not found - SUB"}},
        {"TYPE A:\\*.TXT", 1, {"Wildcards are not supported here - A:\\*.TXT"}},
        {"TYPE A:\\T.TXT A:\\X.TXT", 1, {"Too many parameters - A:\\X.TXT"}},
    };
    for (const Case &c : cases) {
        Pc pc;
        // Ctrl-Z ends the text; a tab and a NUL are characters of the screen.
        pc.s.write("A/T.TXT", std::string("one\r\ntwo\t\0three\r\n\x1Anot shown\r\n", 29));
        Dospc d = pc.cmd(c.line);
        EXPECT_EQ(d.result.status, c.status) << c.line << "\n" << d.result.err;
        EXPECT_EQ(text(d), c.screen) << c.line;
    }
}

TEST(Command, EnvironmentChangesEndWithTheInterpreter) {
    // The interpreter works on a copy of the environment: a SET in one /C
    // run is gone in the next, as under DOS.
    Pc pc;
    pc.s.write("C/T.BAT", "@echo off\r\nSET X=1\r\nPATH=C:\\NEW\r\n");
    pc.s.write("C/U.BAT", "@echo off\r\necho [%X%] %PATH%\r\n");
    // T.BAT first runs in a second interpreter, whose changes are lost when it ends, so U shows an
    // empty X and the old PATH. Then CALL runs it in this interpreter and U shows both new values.
    // The pair proves that the first result is not just a SET that does nothing.
    pc.s.write("C/BOTH.BAT",
               "@echo off\r\nC:\\COMMAND.COM /C T.BAT\r\nCALL U\r\nCALL T\r\nCALL U\r\n");
    Dospc d = pc.cmd("BOTH");
    EXPECT_EQ(text(d), (Rows{"[] C:\\BIN", "[1] C:\\NEW"}));
}

TEST(Command, ShellCharactersAreOnlyCharacters) {
    // Nothing of a command line reaches a host shell: these would make
    // files there if one ran them.
    const char *lines[] = {
        "ECHO a;b|c&d $(touch pwned1) `touch pwned2` > pwned3",
        "$(touch pwned4)",
        "`touch pwned5`",
        "NOSUCH;touch pwned6",
        "PROG x;touch pwned7|touch pwned8&&id",
        "COPY A:\\X.TXT \"C:\\$(touch pwned10)\"",
        "T.BAT",
    };
    // All lines run on one PC, so a stray file made by any of them is still there for the search
    // at the end.
    Pc pc;
    pc.s.write("C/T.BAT",
               "@echo off\r\necho %PATH%;$(touch pwned11)|`touch pwned12`&touch pwned13\r\n");
    std::vector<Rows> screens;
    // Screens are kept in the order of lines, and the indexes below rely on it: a new line belongs
    // at the end, or the numbers must move.
    for (const char *line : lines)
        screens.push_back(text(pc.cmd(line)));
    // The > is printed with the rest: a redirection would have left the screen without this row.
    EXPECT_EQ(screens[0], (Rows{"a;b|c&d $(touch pwned1) `touch pwned2` > pwned3"}));
    EXPECT_EQ(screens[1], (Rows{"Bad command or file name"}));
    EXPECT_EQ(screens[2], (Rows{"Bad command or file name"}));
    EXPECT_EQ(screens[3], (Rows{"Bad command or file name"}));
    // The program's own answer shows that everything after PROG reached it as its arguments, with
    // no second command split off at ; or | or &&.
    EXPECT_EQ(screens[4], (Rows{"KORBAN (placeholder indexer): asked to run with x;touch "
                                "pwned7|touch pwned8&&id"}));
    EXPECT_EQ(screens[6], (Rows{"C:\\BIN;$(touch pwned11)|`touch pwned12`&touch pwned13"}));
    // A touch with a relative name writes into the current directory of the process that runs it,
    // so the test's own directory is searched as well as the scratch tree.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // (A file named "$(TOUCH PWNED10)" on C: would be only a name.)
    for (const std::string &dir : {pc.s.dir(), pc.s.path("A"), pc.s.path("C"), std::string(here)})
        for (const std::string &f : listdir(dir))
            EXPECT_EQ(f.find("pwned"), std::string::npos) << dir << "/" << f;
}

} // namespace
