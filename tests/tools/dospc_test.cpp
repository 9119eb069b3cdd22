// dospc's command line: the options of its contract, the screen file, the
// PC each program sees, and the clear refusals of a bad command line.
#include <algorithm>
#include <regex>
#include <set>

#include "kit.h"
#include "platform/common/keytable.h"

using namespace kit;

namespace {

// A PC with C:\COMMAND.COM and a batch file that shows the environment, the
// current directory and free space through the interpreter.
struct Pc {
    // The constructor fills this directory and raw() runs in it; its subtrees C, A and B become
    // drives only when a test names them in a --drive option.
    Scratch s;
    Pc() {
        // The execute bits matter: an interpreter without them is not run as a program.
        s.write("C/COMMAND.COM", readfile(bin("command")), 0755);
        s.write("C/TL/SUB/.keep", "");
        s.write("A/ON.A", "a");
        s.write("B/ON.B", "b");
    }
    // Passes args exactly as given, without the --keys, --screen and -- that dospc() adds, so a
    // case can leave out or spoil any part of the command line.
    Result raw(const std::vector<std::string> &args) {
        std::vector<std::string> argv{bin("dospc")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, s.dir());
    }
};

TEST(Dospc, ScreenFileFormat) {
    Pc pc;
    Dospc d =
        dospc(pc.s, {"--drive", "C=" + pc.s.path("C")}, {"C:\\COMMAND.COM", "/C", "ECHO one   "});
    EXPECT_EQ(d.result.status, 0);
    // The file has 26 lines: the header, the row with text and 24 empty rows. The three blanks
    // echoed after "one" are not in it, and ECHO's line end has moved the cursor to row 2, column
    // 1.
    std::string want = "=== screen 1 cursor 2,1\none\n" + std::string(24, '\n');
    EXPECT_EQ(d.screen, want);
}

TEST(Dospc, TheProgramSeesThePcOfTheOptions) {
    Pc pc;
    std::string c = "C=" + pc.s.path("C");
    struct Case {
        std::vector<std::string> options;
        const char *line;
        std::vector<std::string> rows;
    } cases[] = {
        // Without --set the environment holds COMSPEC only.
        {{"--drive", c}, "SET", {"COMSPEC=C:\\COMMAND.COM"}},
        {{"--drive", c, "--set", "path=C:\\TL", "--set", "X=a=b"},
         "SET",
         {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\TL", "X=a=b"}},
        {{"--drive", c, "--set", "COMSPEC=C:\\COMMAND.COM"}, "SET", {"COMSPEC=C:\\COMMAND.COM"}},
        // The current drive and directory: --cd, else C:\ ...
        {{"--drive", c}, "CD", {"C:\\"}},
        {{"--drive", c, "--cd", "C:\\TL\\SUB"}, "CD", {"C:\\TL\\SUB"}},
        {{"--drive", c, "--cd", "c:\\tl"}, "CD", {"C:\\TL"}},
        // ... and diskettes: the first is in, "-" is an empty drive.
        {{"--drive", c, "--drive", "A=" + pc.s.path("A") + "," + pc.s.path("B")},
         "COPY A:\\ON.A C:\\TL",
         {"        1 file(s) copied"}},
        {{"--drive", c, "--drive", "A=-," + pc.s.path("A")},
         "COPY A:\\ON.A C:\\TL",
         {"File not found - A:\\ON.A", "        0 file(s) copied"}},
    };
    for (const Case &k : cases) {
        // The cases share one directory tree, so the ON.A that the first COPY puts in C:\TL is
        // still there for the second. That one fails all the same, because its source is the empty
        // drive A:.
        Dospc d = dospc(pc.s, k.options, {"C:\\COMMAND.COM", "/C", k.line});
        std::vector<std::string> rows = d.rows;
        // A screen has 25 rows, so the empty ones at the end are cut before the comparison; an
        // empty row between two lines of text would stay and count.
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        EXPECT_EQ(rows, k.rows) << k.line << " " << d.result.err;
    }

    // Without C:, the current drive is A:.
    Dospc d = dospc(pc.s, {"--drive", "A=" + pc.s.path("C")}, {"COMMAND.COM", "/C", "CD"});
    // The tree C is mapped as A: here, so COMMAND.COM is found although it is given without a
    // drive letter.
    EXPECT_EQ(d.rows[0], "A:\\");
    // A batch file as the program runs through the interpreter.
    pc.s.write("C/GO.BAT", "@echo off\r\necho [%1]\r\n");
    d = dospc(pc.s, {"--drive", c}, {"C:\\GO.BAT", "x"});
    EXPECT_EQ(d.rows[0], "[x]");
}

TEST(Dospc, FreeSpaceAsSetForADrive) {
    // Through the installer's own check: C: with too little room is refused.
    Scratch s;
    std::string a = s.copydisk("PROGRAM"), c = s.copydisk("C");
    std::string trace = s.path("trace");
    Dospc d = dospc(s, {"--drive", "A=" + a, "--drive", "C=" + c, "--free", "C=100000"},
                    {"A:\\TLSETUP.EXE"}, "{Enter}x{Esc}", trace);
    EXPECT_EQ(d.result.status, 0);
    std::vector<TraceScreen> t = readtrace(trace);
    // The script's three keys give four screens: one before each key and the last one. So t[1] is
    // what {Enter} brought up.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].rows[3], "Not enough free space on drive \"C:\" to install program.");
    EXPECT_FALSE(exists(c + "/TL"));
}

TEST(Dospc, TheDefaultPcHasAnEmptyDriveB) {
    Scratch s;
    std::string a = s.copydisk("PROGRAM"), c = s.copydisk("C");
    std::string trace = s.path("trace");
    // The five {Backspace} keys clear the five characters of the suggested C:\TL before B:\TL is
    // typed; a longer suggestion would need more of them.
    Dospc d =
        dospc(s, {"--drive", "A=" + a, "--drive", "C=" + c, "--cd", "A:\\"}, {"A:\\TLSETUP.EXE"},
              "{End}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}B:\\TL{Enter}", trace);
    std::vector<TraceScreen> t = readtrace(trace);
    // Stops the test here if there is no trace, since back() on an empty vector is undefined.
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().rows[3], "Drive \"B:\" not ready") << t.back().text();
    // Without C: and A:, the current drive is the first mapped, never the empty B:.
    d = dospc(s, {"--drive", "D=" + c}, {"COMMAND.COM", "/C", "CD"});
    EXPECT_EQ(d.rows[0], "D:\\");
}

TEST(Dospc, PicturesOfTheLastScreenAndOfEveryTracedOne) {
    Scratch s;
    std::string a = s.copydisk("PROGRAM"), c = s.copydisk("C");
    std::string trace = s.path("trace");
    Dospc d = dospc(s,
                    {"--drive", "A=" + a, "--drive", "C=" + c, "--cd", "A:\\", "--png",
                     s.path("last.png"), "--png-trace", s.path("shot")},
                    {"A:\\TLSETUP.EXE"}, "{Enter}", trace);
    // The script holds one key and the installer then waits for another, so 125 is the expected
    // end. The pictures must be written even so.
    EXPECT_EQ(d.result.status, 125) << d.result.err;
    size_t screens = readtrace(trace).size();
    ASSERT_EQ(screens, 2u);
    std::vector<std::string> want = {"last.png", "shot-1.png", "shot-2.png"};
    for (const std::string &name : want) {
        // 26 bytes reach just far enough: 8 of signature, 4 of chunk length, 4 of chunk type, 4
        // each of width and height, then one of bit depth and one of colour type.
        std::string png = readfile(s.path(name));
        // The signature, then IHDR: 640 x 400, 4 bits, a palette.
        ASSERT_GE(png.size(), 26u) << name;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        // The length 10 must be given because the literal begins with a zero byte, which would
        // otherwise end the string at once. 02 80 is 2 * 256 + 128 = 640 and 01 90 is 256 + 144 =
        // 400.
        EXPECT_EQ(png.substr(16, 10), std::string("\0\0\x02\x80\0\0\x01\x90\x04\x03", 10)) << name;
    }
    EXPECT_EQ(readfile(s.path("last.png")), readfile(s.path("shot-2.png")));
    // Without this check the comparison above would also hold if every picture were the same.
    EXPECT_NE(readfile(s.path("shot-1.png")), readfile(s.path("shot-2.png")));
    EXPECT_FALSE(exists(s.path("shot-3.png")));
}

TEST(Dospc, BadCommandLinesAreRefusedClearly) {
    Pc pc;
    std::string c = "C=" + pc.s.path("C");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {{}, 126, "no PROGRAM given"},
        {{"--drive", c, "--bogus", "x", "C:\\COMMAND.COM"}, 126, "unknown option --bogus"},
        {{"--drive"}, 126, "--drive wants a value"},
        {{"--drive", "C:" + pc.s.path("C"), "X"}, 126, "--drive wants X=..."},
        {{"--drive", "C=/no/such/dir", "X"}, 126, "no such directory: /no/such/dir"},
        {{"--drive", "C=" + pc.s.path("C") + "," + pc.s.path("A"), "X"},
         126,
         "only the diskette drives"},
        {{"--drive", c, "--drive", c, "X"}, 126, "mapped twice"},
        {{"--set", "NOVALUE", "X"}, 126, "--set wants NAME=VALUE"},
        {{"--free", "C=lots", "X"}, 126, "--free wants X=BYTES"},
        {{"--drive", c, "--keys", "/dev/null", "--cd", "D:\\", "X"}, 126, "drive D: is not mapped"},
        {{"--drive", c, "--keys", "/dev/null", "--cd", "C:\\NONE", "X"},
         126,
         "no such directory on the PC"},
        {{"--drive", c, "--keys", "/no/such/keys", "X"}, 126, "cannot read the key script"},
        {{"--drive", c, "--keys", "/dev/null", "--png", "/no/such/dir/x.png", "X"},
         126,
         "cannot write the picture /no/such/dir/x.png"},
        {{"--drive", c, "--keys", "/dev/null", "--png-trace", "/no/such/dir/x", "X"},
         126,
         "cannot write the pictures /no/such/dir/x-N.png"},
        {{"--drive", c, "--keys", "/dev/null", "C:\\NONE.EXE"},
         127,
         "C:\\NONE.EXE: no such program on the PC's drives"},
        {{"--drive", c, "--keys", "/dev/null", "D:\\X.EXE"}, 127, "no such program"},
    };
    for (const Case &k : cases) {
        Result r = pc.raw(k.args);
        EXPECT_EQ(r.status, k.status) << k.says;
        EXPECT_NE(r.err.find(k.says), std::string::npos) << k.says << ": " << r.err;
        // The line that matters stays in sight: no usage text after it.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    }
    EXPECT_EQ(pc.raw({"--drive"}).err, "dospc: --drive wants a value\n"
                                       "dospc --help lists the options\n");
    pc.s.write("bad.keys", "ab{F13}");
    Result r = pc.raw({"--drive", c, "--keys", pc.s.path("bad.keys"), "C:\\COMMAND.COM"});
    EXPECT_EQ(r.status, 126);
    EXPECT_NE(r.err.find("F13"), std::string::npos) << r.err;
    r = pc.raw({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: dospc [OPTION...] [--] PROGRAM [ARG...]"), std::string::npos);
}

TEST(Dospc, ProgramsAreNamedAsOnDossCommandLine) {
    Pc pc;
    pc.s.write("C/TL/KORBAN.EXE", readfile(bin("korban")), 0755);
    pc.s.write("C/TL/K.COM", readfile(bin("tolva")), 0755);
    pc.s.write("C/TL/K.EXE", readfile(bin("korban")), 0755);
    pc.s.write("C/TL/README.TXT", "text");
    pc.s.write("C/TL/GO.BAT", "@echo off\r\necho batch [%1]\r\n");
    std::string c = "C=" + pc.s.path("C"), a = "A=" + pc.s.path("A");
    const std::string korban = "KORBAN (placeholder indexer): asked to run with no arguments";
    const std::string tolva = "TOLVA (placeholder search program): asked to run with no arguments";
    struct Case {
        std::vector<std::string> options;
        std::string program;
        std::string row; // the first row of the screen
    } cases[] = {
        // A bare name in the current directory, without its extension, in any case.
        {{"--cd", "C:\\TL"}, "korban", korban},
        {{"--cd", "C:\\TL"}, "KORBAN.EXE", korban},
        // ... else along the PC's PATH.
        {{"--set", "PATH=C:\\DOS;C:\\TL"}, "KORBAN", korban},
        // A drive without a backslash is that drive's current directory.
        {{"--cd", "A:\\"}, "C:TL\\KORBAN", korban},
        {{"--cd", "A:\\"}, "C:\\TL\\KORBAN", korban},
        // .COM before .EXE before .BAT, as DOS looks them up.
        {{"--cd", "C:\\TL"}, "K", tolva},
        {{"--cd", "C:\\TL"}, "K.EXE", korban},
        {{"--cd", "C:\\TL"}, "GO", "batch []"},
    };
    for (const Case &k : cases) {
        std::vector<std::string> options{"--drive", c, "--drive", a};
        options.insert(options.end(), k.options.begin(), k.options.end());
        Dospc d = dospc(pc.s, options, {k.program});
        EXPECT_EQ(d.result.status, 0) << k.program << ": " << d.result.err;
        ASSERT_FALSE(d.rows.empty()) << k.program;
        EXPECT_EQ(d.rows[0], k.row) << k.program;
    }

    // What finds nothing says so in one line, and where it looked.
    std::string host = pc.s.path("C") + "/TL/KORBAN.EXE";
    struct Refusal {
        std::vector<std::string> options;
        std::string program, says;
    } refusals[] = {
        {{}, "KORBAN", "dospc: KORBAN: no such program in C:\\ (and there is no PATH)\n"},
        {{"--set", "PATH=C:\\DOS"},
         "KORBAN",
         "dospc: KORBAN: no such program in C:\\ or along PATH=C:\\DOS\n"},
        {{}, "A:KORBAN", "dospc: A:\\KORBAN: no such program on the PC's drives\n"},
        {{},
         "C:\\TL\\README.TXT",
         "dospc: C:\\TL\\README.TXT: not a program (DOS runs .COM, .EXE and .BAT files)\n"},
        // A host path: the PC's name for it where a drive holds it, else how
        // to give its directory as a drive.
        {{}, host, "dospc: " + host + " is a host path; on the PC it is C:\\TL\\KORBAN.EXE\n"},
        {{},
         "/no/such/dir/tlsetup.exe",
         "dospc: /no/such/dir/tlsetup.exe is a host path; give its directory as a drive and "
         "the program on it: --drive D=/no/such/dir D:TLSETUP.EXE\n"},
    };
    for (const Refusal &k : refusals) {
        std::vector<std::string> args{"--drive", c, "--drive", a, "--keys", "/dev/null"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        args.push_back(k.program);
        Result r = pc.raw(args);
        EXPECT_EQ(r.status, 127) << k.program;
        EXPECT_EQ(r.err, k.says);
    }
}

TEST(Dospc, KeysUsedUpInAChildEndEveryProgram) {
    // The inner interpreter waits at its prompt for keys that the script
    // does not have: it and every program above it end at once with 125.
    Pc pc;
    // "after" would appear only if the outer interpreter went on with the batch file once the
    // inner one had ended.
    pc.s.write("C/T.BAT", "@echo off\r\necho before\r\nC:\\COMMAND.COM\r\necho after\r\n");
    Dospc d =
        dospc(pc.s, {"--drive", "C=" + pc.s.path("C")}, {"C:\\COMMAND.COM", "/C", "T"}, "dir");
    EXPECT_EQ(d.result.status, 125);
    // The whole of err is compared, so the message must come exactly once although more than one
    // program is ended.
    EXPECT_EQ(d.result.err, "dospc: key script used up\n");
    EXPECT_EQ(d.rows[0], "before");
    // The script has no {Enter} after dir, so the three letters are echoed at the inner prompt but
    // the command is never run.
    EXPECT_EQ(d.rows[2], "C:\\>dir");
    EXPECT_EQ(d.screen.find("after"), std::string::npos);
}

TEST(Dospc, ArgumentsAfterTheProgramAreItsOwn) {
    Pc pc;
    pc.s.write("C/K.EXE", readfile(bin("korban")), 0755);
    // These arguments look like an option of dospc, its separator and a shell substitution. They
    // must arrive unchanged, which shows that dospc stops reading options at the program and that
    // no shell expands them.
    Dospc d = dospc(pc.s, {"--drive", "C=" + pc.s.path("C")},
                    {"C:\\K.EXE", "--drive", "x", "--", "$(id)"});
    EXPECT_EQ(d.rows[0], "KORBAN (placeholder indexer): asked to run with --drive x -- $(id)");
}

// ---- the keys that the README and --help name ---------------------------------------

using Keys = std::set<std::string>;

// The text from the first from up to the next to after it.
std::string between(const std::string &text, const std::string &from, const std::string &to) {
    size_t b = text.find(from);
    size_t e = b == std::string::npos ? b : text.find(to, b);
    EXPECT_NE(e, std::string::npos) << "no \"" << from << "\" ... \"" << to << "\"";
    return e == std::string::npos ? "" : text.substr(b, e - b);
}

// What the {...} names of a text about key scripts stand for: the keys of
// the shared table by their names, each modifier written in one ("Ctrl-"),
// "0xNN" for a raw code, "AltHeld", "Swap X"; one that no script takes as
// "{...}?". A range such as {F1}..{F12} names every key in it.
Keys scriptkeys(std::string text) {
    static const std::regex range(R"(\{([A-Za-z]+)(\d+)\}[` ]*\.\.[` ]*\{\1(\d+)\})");
    std::smatch m;
    while (std::regex_search(text, m, range)) {
        std::string all;
        for (int i = std::stoi(m[2]); i <= std::stoi(m[3]); i++)
            all += "{" + m[1].str() + std::to_string(i) + "}";
        text.replace((size_t)m.position(0), (size_t)m.length(0), all);
    }
    Keys named;
    static const std::regex brace(R"(\{([^{}]*)\})");
    for (std::sregex_iterator i(text.begin(), text.end(), brace), end; i != end; ++i) {
        std::string t = (*i)[1];
        for (int c = keytable::SHIFT; c < keytable::NCOLUMNS; c++) {
            std::string p = keytable::PREFIX[c];
            if (t.size() > p.size() && keytable::sameword(t.c_str(), p.size(), p.c_str())) {
                named.insert(p);
                t.erase(0, p.size());
            }
        }
        uint16_t v = 0;
        const keytable::Key *k = keytable::find(t.c_str(), t.size());
        keytable::Kind kind = keytable::parsename(t.c_str(), t.size(), &v);
        if (t == "...")
            continue; // {Ctrl-...}: the modifier with any key
        else if (k)
            named.insert(k->name);
        else if (t == "0xNN" || (kind == keytable::KEY && t.compare(0, 2, "0x") == 0))
            named.insert("0xNN");
        else if (kind == keytable::ALTHELD)
            named.insert("AltHeld");
        else if (kind == keytable::SWAP)
            named.insert("Swap X");
        else
            named.insert("{" + t + "}?");
    }
    return named;
}

// The keys with a modifier that a text about the terminal names (Ctrl-F9).
Keys terminalkeys(const std::string &text) {
    static const std::regex key(R"(\b(Shift|Ctrl|Alt)-(F\d+|[A-Z])\b)");
    Keys named;
    for (std::sregex_iterator i(text.begin(), text.end(), key), end; i != end; ++i)
        named.insert((*i)[0]);
    return named;
}

TEST(Dospc, TheReadmeAndHelpNameTheSameKeys) {
    std::string readme = readfile(std::string(KIT_SOURCE_DIR) + "/README.md");
    Result r = run({bin("dospc"), "--help"});
    ASSERT_EQ(r.status, 0);
    const std::string &help = r.out;

    // Every key of a key script, in both, and no other.
    Keys table{"Shift-", "Ctrl-", "Alt-", "0xNN", "AltHeld", "Swap X"};
    for (const keytable::Key &k : keytable::KEYS)
        table.insert(k.name);
    Keys inreadme = scriptkeys(between(readme, "### Key scripts", "\n### "));
    Keys inhelp = scriptkeys(between(help, "A key script", "Exit status"));
    EXPECT_EQ(inreadme, table);
    EXPECT_EQ(inhelp, table);

    // dospc's own keys in the terminal, and Ctrl-C, which is the PC's.
    Keys terminal{"Ctrl-F4", "Ctrl-F5", "Ctrl-F9", "Ctrl-C"};
    EXPECT_EQ(terminalkeys(between(readme, "**In a terminal**", "Without a terminal")), terminal);
    EXPECT_EQ(terminalkeys(between(help, "In the terminal", "A key script")), terminal);
}

} // namespace
