// The destination path prompts and the path test: the prompt's screen and
// field, every refusal with its screen, acceptance, and a table of paths.
#include "installer/pathprompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "installer/frame.h"
#include "pcfixture.h"

using namespace hostpc;

namespace {

// Plays scripted keys into the path prompts on an emulated PC and checks the returned code, the
// caller's path and the screen at the moment the keys run out. A refusal makes the prompt wait for
// a key and ask again, so most refusal tests end in -2 with the message still showing. The later
// tests call checkpath directly over the same drives; its 0, 1 and 2 stand for invalid, valid but
// not enterable, and enterable. An accepted path makes the prompt return one less than that.
struct Prompt : PcFixture {
    char path[128] = "C:\\TL";
    void SetUp() override {
        // The base makes the drives first; the colours set after it give the cells outside the
        // field the 07h that expectfield looks for.
        PcFixture::SetUp();
        pc_settextcolor(fgcolor);
        pc_setbkcolor(bgcolor);
    }
    // Keys that replace the field's text by s and press Enter.
    static std::string retype(const std::string &s) {
        std::string k = "{Home}";
        // The field is 60 columns wide, so 60 deletions from its start empty it whatever it held.
        for (int i = 0; i < 60; i++)
            k += "{Del}";
        return k + s + "{Enter}";
    }
    // Runs the program path prompt; -2 when it waits for a key that is not there.
    int prompt(bool samples = false) {
        int16_t result = -1;
        int code = run([&] { result = samples ? getsamplepath(path) : getprogrampath(path); });
        // Exit codes are moved up by 1000 so that the user's stop, which exits with 0, is not
        // mistaken for the result 0 of a new directory.
        return code == 125 ? -2 : code == -1 ? result : 1000 + code;
    }
    void expectfield(const std::string &shown) {
        // The text shown must not be longer than 80 characters, or the unsigned subtraction wraps
        // round.
        EXPECT_EQ(row(7), shown + std::string(80 - shown.size(), ' '));
        for (int c = 1; c <= 60; c++)
            ASSERT_EQ(cellattr(7, c), 0x70) << "column " << c;
        // The first cell after the field must keep the screen's colours, which pins the width at
        // 60.
        EXPECT_EQ(cellattr(7, 61), 0x07);
    }
};

TEST_F(Prompt, ShowsThePromptAndTheFieldUnderIt) {
    // With no keys queued the prompt stops at its first read, leaving the screen just as the user
    // first meets it.
    EXPECT_EQ(prompt(), -2);
    EXPECT_EQ(text(1), "Tolvara Installation Program 1.4");
    EXPECT_EQ(text(4), "Please enter path to install EXE files :");
    EXPECT_EQ(text(5), "");
    EXPECT_EQ(text(6), "");
    expectfield("C:\\TL" + std::string(55, ' '));
    EXPECT_EQ(text(25), "ESC = exit");
    int r, c;
    cursor(&r, &c);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(c, 1);
}

TEST_F(Prompt, SamplePromptHasItsOwnText) {
    EXPECT_EQ(prompt(true), -2);
    EXPECT_EQ(text(4), "Please enter path to install SAMPLE files :");
}

TEST_F(Prompt, AcceptsAnExistingDirectoryWith1AndANewOneWith0) {
    dir("c", "TL");
    keys("{Enter}");
    EXPECT_EQ(prompt(), 1);
    EXPECT_STREQ(path, "C:\\TL");
    // The same path now names nothing, so only the result changes from 1 to 0.
    std::filesystem::remove(root / "c" / "TL");
    keys("{Enter}");
    EXPECT_EQ(prompt(), 0);
    EXPECT_STREQ(path, "C:\\TL");
    // Drives count from A: as 1, so 3 is C:.
    EXPECT_EQ(pc_getdrive(), 3);
    EXPECT_EQ(cwd(), "C:\\") << "the test leaves the current directory alone";
}

TEST_F(Prompt, TypedLowerCaseComesBackUpperCaseWithoutTrailingBlanks) {
    // The field is padded with blanks to 60 columns, and these must be gone from the path handed
    // back.
    keys(retype("d:\\new\\x.y"));
    EXPECT_EQ(prompt(), 0);
    EXPECT_STREQ(path, "D:\\NEW\\X.Y");
    keys(retype("c:\\"));
    EXPECT_EQ(prompt(), 1) << "the root directory";
    EXPECT_STREQ(path, "C:\\");
}

TEST_F(Prompt, AnOverlongProposalIsCutToTheField) {
    // 73 characters, cut to 60: "C:\" and a name of 57, well over the eight allowed.
    std::string longpath = "C:\\" + std::string(70, 'A');
    std::strcpy(path, longpath.c_str());
    keys("{Enter}");
    EXPECT_EQ(prompt(), -2) << "refused: a component of 57 characters";
    expectfield(longpath.substr(0, 60));
    EXPECT_EQ(text(9), "Invalid Directory path.");
    EXPECT_STREQ(path, longpath.c_str()) << "the caller's text is kept when nothing is accepted";
}

TEST_F(Prompt, EscAbortsTheInstallation) {
    keys("{Esc}");
    // 1000 is exit code 0, the ending of abortinstall.
    EXPECT_EQ(prompt(), 1000);
    EXPECT_EQ(text(4), "Installation aborted.");
    EXPECT_EQ(text(7), "");
    EXPECT_EQ(text(25), "");
}

TEST_F(Prompt, FunctionKeysOnlyBeep) {
    dir("c", "TL");
    // Four keys that neither edit nor leave the field, one beep for each; Enter then accepts the
    // unchanged path.
    keys("{F1}{Shift-F12}{Alt-F3}{Up}{Enter}");
    EXPECT_EQ(prompt(), 1);
    EXPECT_EQ(bells(), 4u);
}

struct RefusalCase {
    const char *typed;
    std::vector<std::string> screen; // rows from 4
};

TEST_F(Prompt, UnusableDrivesAreRefusedOnAFreshFrame) {
    // An emptied field has no drive letter, so the message carries a zero character in its place,
    // and the expected text needs a std::string to hold it. B: exists but has no diskette, hence
    // its different message.
    const RefusalCase cases[] = {
        {"q:\\tl", {"Cannot access drive \"Q:\"", "Press any key to continue."}},
        {"1:\\", {"Cannot access drive \"1:\"", "Press any key to continue."}},
        {"", {std::string("Cannot access drive \"") + '\0' + ":\"", "Press any key to continue."}},
        {"b:\\tl", {"Drive \"B:\" not ready", "Press any key to continue."}},
    };
    for (const RefusalCase &c : cases) {
        keys(retype(c.typed));
        // The prompt stops at the message because no key is queued to dismiss it. The caller's
        // path stays C:\TL from case to case, since nothing is accepted.
        EXPECT_EQ(prompt(), -2) << c.typed;
        for (size_t i = 0; i < c.screen.size(); i++)
            EXPECT_EQ(text(4 + (int)i), c.screen[i]) << c.typed;
        // The field's row is blank, so the message stands on a cleared frame and not under the old
        // prompt.
        EXPECT_EQ(text(7), "");
        EXPECT_EQ(text(25), "") << "no Esc footer";
        EXPECT_EQ(pc_getdrive(), 3) << c.typed;
    }
}

TEST_F(Prompt, AfterARefusalTheFieldShowsTheCallersPathAgain) {
    dir("c", "TL");
    // The "x" dismisses the message and is used up by it; it must not turn up in the new field.
    keys(retype("q:\\") + "x");
    EXPECT_EQ(prompt(), -2);
    EXPECT_EQ(text(4), "Please enter path to install EXE files :");
    expectfield("C:\\TL" + std::string(55, ' '));
    keys("{Enter}");
    EXPECT_EQ(prompt(), 1);
}

TEST_F(Prompt, AnInvalidPathIsReportedTwoRowsUnderTheFieldWithoutARedraw) {
    // End puts the cursor behind the text, so the backslash makes "C:\TL\", which is refused for
    // its last character.
    keys("{End}\\{Enter}");
    EXPECT_EQ(prompt(), -2);
    EXPECT_EQ(text(4), "Please enter path to install EXE files :");
    expectfield("C:\\TL\\" + std::string(54, ' '));
    EXPECT_EQ(text(8), "");
    EXPECT_EQ(text(9), "Invalid Directory path.");
    EXPECT_EQ(text(10), "Press any key to continue.");
    EXPECT_EQ(text(25), "ESC = exit");
    // The final blank answers the message. The field then starts from the caller's path again,
    // without the added backslash.
    keys("{End}\\{Enter} ");
    EXPECT_EQ(prompt(), -2) << "a key, then the prompt again";
    expectfield("C:\\TL" + std::string(55, ' '));
    EXPECT_EQ(text(9), "");
}

TEST_F(Prompt, TooLittleSpaceShowsTheFiguresInKB) {
    dir("c", "TL");
    // One byte short. A KB here is 1000 bytes, and 399.999 rounds to 400.00, so both figures look
    // alike although the space is refused.
    setfree('C', 399999);
    keys("{Enter}");
    EXPECT_EQ(prompt(), -2);
    EXPECT_EQ(text(4), "Not enough free space on drive \"C:\" to install program.");
    EXPECT_EQ(text(5), "");
    EXPECT_EQ(text(6), "Free space       :   400.00 KB.");
    EXPECT_EQ(text(7), "Minimum required :   400.00 KB.");
    EXPECT_EQ(text(8), "Press any key to continue.");
    EXPECT_EQ(text(25), "");
    setfree('C', 400000);
    keys("{Enter}");
    EXPECT_EQ(prompt(), 1) << "exactly the minimum is enough";
}

TEST_F(Prompt, SamplesNeedThreeMillionBytes) {
    std::strcpy(path, "C:\\TL\\SAMPLE");
    setfree('C', 123456);
    keys("{Enter}");
    EXPECT_EQ(prompt(true), -2);
    EXPECT_EQ(text(4), "Not enough free space on drive \"C:\" to install samples.");
    EXPECT_EQ(text(6), "Free space       :   123.46 KB.");
    EXPECT_EQ(text(7), "Minimum required :  3000.00 KB.");
    setfree('C', 2999999);
    keys("{Enter}");
    EXPECT_EQ(prompt(true), -2);
    setfree('C', 3000000);
    keys("{Enter}");
    // The space is now enough, and the result is 0 because the SAMPLE directory does not exist
    // yet.
    EXPECT_EQ(prompt(true), 0);
    EXPECT_STREQ(path, "C:\\TL\\SAMPLE");
}

TEST_F(Prompt, AFreeCountPast2GBReadsNegativeAndIsRefused) {
    setfree('D', 3000000000LL);
    keys(retype("D:\\TL"));
    EXPECT_EQ(prompt(), -2);
    // The count is held in 32 signed bits: 3000000000 - 4294967296 = -1294967296 bytes, shown in
    // thousands and below the minimum.
    EXPECT_EQ(text(6), "Free space       : -1294967.30 KB.");
}

TEST_F(Prompt, ADisketteDestinationIsReadFirst) {
    // One diskette test makes three tries, so three failing reads refuse the first Enter. The
    // blank dismisses the message, and the second attempt reads.
    failbiosreads('A', 3);
    keys(retype("A:\\") + " " + retype("A:\\"));
    EXPECT_EQ(prompt(), 1) << "not ready once, then the diskette reads";
}

// A proposal the field cannot show is refused by the field editor; the user
// then gets an empty field to type a path into, not the same refusal again.
TEST_F(Prompt, AProposalTheFieldRefusesGivesAnEmptyField) {
    // C9h lies outside 20h to 7Fh, the range the field editor accepts as starting text.
    std::strcpy(path, "C:\\PROGRAMM\xc9");
    dir("c", "TL");
    EXPECT_EQ(prompt(), -2);
    EXPECT_EQ(row(1).substr(0, 50), "function getascii : field not ascii : C:\\PROGRAMM\xc9");
    // Each call starts again from the caller's unchanged path, so the refusal comes back and needs
    // its own key before the empty field appears.
    keys("x");
    EXPECT_EQ(prompt(), -2);
    EXPECT_EQ(text(4), "Please enter path to install EXE files :");
    expectfield(std::string(60, ' '));
    keys("x");
    keys("c:\\tl{Enter}");
    EXPECT_EQ(prompt(), 1);
    EXPECT_STREQ(path, "C:\\TL");
}

using Checkpath = PcFixture;

TEST_F(Checkpath, PathsAgainstResults) {
    dir("c", "TL/SAMPLE");
    dir("c", "OLD.V1");
    // A name may have up to eight characters and an extension up to three, with at most one dot. A
    // backslash may end the path only in the root directory. A missing directory or drive still
    // gives 1, because the syntax is judged apart from whether the path can be entered.
    const std::pair<const char *, int> cases[] = {
        {"C:\\", 2},
        {"c:\\tl", 2},
        {"C:\\TL\\SAMPLE", 2},
        {"C:\\OLD.V1", 2},
        {"D:\\", 2},
        {"C:\\NEW", 1},
        {"C:\\TL\\NEW\\DEEP", 1},
        {"B:\\", 1}, // no diskette: valid, but cannot be entered
        {"Q:\\", 1},
        {"C:", 0},
        {"C", 0},
        {"", 0},
        {"C:TL", 0},
        {"C;\\TL", 0},
        {"1:\\TL", 0},
        {"\xe9:\\TL", 0},
        {"C:\\TL\\", 0},
        {"C:\\TL\\SAMPLE\\", 0},
        {"C:\\ABCDEFGH", 1},
        {"C:\\ABCDEFGHI", 0},
        {"C:\\ABCDEFGH.ABC", 1},
        {"C:\\ABCDEFGHI.A", 0},
        {"C:\\ABC.DEFG", 0},
        {"C:\\A.B.C", 0},
        {"C:\\TL\\..", 0},
        {"C:\\.TL", 1},
        {"C:\\NEW.", 1},
        {"C:\\.", 2},
        {"C:\\MY DIR", 0},
        {"C:\\TL ", 0},
        {"C:\\!#$%&'()\\-@^_`{}~", 1},
        {"C:\\\x80\xe9\xff", 1},
        {"C:\\\x7f", 1},
    };
    for (const auto &c : cases) {
        // Starting on D: while most paths name C: shows that the drive is put back whatever the
        // result.
        setcurrent("D:\\");
        char path[64];
        // checkpath upper-cases its argument in place, so it needs a writable copy of the literal.
        std::strcpy(path, c.first);
        EXPECT_EQ(checkpath(path), c.second) << c.first;
        EXPECT_EQ(pc_getdrive(), 4) << c.first;
        EXPECT_EQ(cwd(), "D:\\") << c.first;
    }
}

TEST_F(Checkpath, EveryRefusedCharacterMakesAPathInvalid) {
    // The backslash, the sixteenth, only ever separates components.
    for (char c : std::string(" ?\"/[]:|<>+=;,*")) {
        char path[16];
        // The character stands inside a name, so it is refused for itself and not for its place at
        // an end.
        std::snprintf(path, sizeof path, "C:\\A%cB", c);
        EXPECT_EQ(checkpath(path), 0) << path;
    }
}

TEST_F(Checkpath, ATextTooLongToTestIsNoPath) {
    // Cut to its first 299 characters it would pass; whole, it ends in "\".
    std::string text = "C:\\TL";
    // Grows from 5 characters by 2 at a time, so a cut at 299 falls just behind an "A" and would
    // look like a valid path.
    while (text.size() < 400)
        text += "\\A";
    text += "\\";
    std::vector<char> path(text.begin(), text.end());
    path.push_back(0);
    EXPECT_EQ(checkpath(path.data()), 0);
}

TEST_F(Checkpath, TwoBackslashesInARowPassTheSyntaxTest) {
    dir("c", "TL");
    char path[] = "C:\\\\TL";
    // Only the syntax is pinned here; whether the directory can be entered is left open.
    EXPECT_NE(checkpath(path), 0);
}

TEST_F(Checkpath, TheTextIsUpperCasedAndTheTestedDriveKeepsItsNewDirectory) {
    dir("d", "DATA");
    char path[] = "d:\\data";
    EXPECT_EQ(checkpath(path), 2);
    EXPECT_STREQ(path, "D:\\DATA");
    EXPECT_EQ(pc_getdrive(), 3);
    EXPECT_EQ(cwd(), "C:\\");
    // Only the current drive gets its directory back; D: stays where the test moved it.
    EXPECT_EQ(cwd(4), "D:\\DATA");
}

TEST_F(Checkpath, AnUnreadableCurrentDirectoryEndsTheInstaller) {
    // The very first read of the current directory fails. This ends with exit code 2, unlike the
    // user's own stop, which ends with 0.
    failcall(F_GETCWD, 0, false, PC_EACCES);
    char path[] = "C:\\TL";
    EXPECT_EQ(run([&] { checkpath(path); }), 2);
    EXPECT_EQ(text(1), "Tolvara Installation Program 1.4");
    EXPECT_EQ(text(4), "Unable to read Current working directory");
    EXPECT_EQ(text(5), "Installation aborted.");
    EXPECT_EQ(text(25), "");
}

TEST_F(Checkpath, NoWayBackEndsTheInstaller) {
    dir("c", "TL");
    setcurrent("C:\\TL");
    // Lets one directory change through, the one into D:\, and fails the next, which is the way
    // back to C:\TL.
    failcall(F_CHDIR, 1, false, PC_EACCES);
    char path[] = "D:\\";
    EXPECT_EQ(run([&] { checkpath(path); }), 2);
    EXPECT_EQ(text(4), "Unable to access directory C:\\TL");
    EXPECT_EQ(text(5), "Installation aborted");
}

} // namespace
