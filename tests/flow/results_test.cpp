// What a child command left, checked whatever the interpreter answered: an
// unpack or COPY that gave 0 without its result ends the run like a failed
// command, and the report tells what that command left, not an older errno.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/commands.h"
#include "platform/disk.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/flow/machine.h"
#include "tests/flow/standin.h"

namespace {

using flow::Machine;
using flow::runsetup;

const std::string toSamples = "{Enter}..Y{Swap A}.{Enter}";
const std::string oldautoexec = "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n";

TEST(Results, AResultMissingAfterAZeroIsAFailedCommand) {
    struct Case {
        const char *what;
        std::string keys; // up to the command; a key for the report follows
        std::function<void(const Machine &)> arm;
        const char *title; // of the report; nullptr: errno 0, the prompt alone
        const char *last;  // the last command run
    } cases[] = {
        {"the unpacker did nothing", "{Enter}",
         [](const Machine &) { standin::failon("A:\\pkunzip.exe A:\\tolva.zip", 0, 0); }, nullptr,
         "A:\\pkunzip.exe A:\\tolva.zip"},
        {"a program file is missing", "{Enter}",
         [](const Machine &m) {
             standin::after("A:\\pkunzip.exe", [&m] { m.remove(m.host("C:\\TL\\FERNIK.EXE")); });
         },
         nullptr, "A:\\pkunzip.exe A:\\tolva.zip"},
        {"a COPY did nothing", "{Enter}",
         [](const Machine &) { standin::failon("COPY A:\\TOLVA.TPG", 0, 0); }, nullptr,
         "COPY A:\\TOLVA.TPG"},
        {"a COPY cut short", "{Enter}",
         [](const Machine &m) {
             standin::after("COPY A:\\README.1ST",
                            [&m] { m.write("C:\\TL\\README.1ST", "read me"); });
         },
         nullptr, "COPY A:\\README.1ST"},
        {"a COPY cut short by a full disk", "{Enter}",
         [](const Machine &m) {
             standin::after("COPY A:\\README.1ST", [&m] {
                 m.write("C:\\TL\\README.1ST", "read me");
                 hostpc::setfree('C', 0);
             });
         },
         "No space left on device.", "COPY A:\\README.1ST"},
        {"a sample COPY did nothing", toSamples,
         [](const Machine &) { standin::failon("COPY A:\\EXCLUDE.LST", 0, 0); }, nullptr,
         "COPY A:\\EXCLUDE.LST"},
        {"a sample archive not unpacked", toSamples,
         [](const Machine &) { standin::failon("A:\\PKUNZIP.EXE NOV89.ZIP", 0, 0); }, nullptr,
         "A:\\PKUNZIP.EXE NOV89.ZIP"},
        {"a member cut short", toSamples,
         [](const Machine &m) {
             standin::after("A:\\PKUNZIP.EXE OCT89.ZIP",
                            [&m] { m.write("C:\\TL\\SAMPLE\\OCT89\\OCT02.TXT", "OCT"); });
         },
         nullptr, "A:\\PKUNZIP.EXE OCT89.ZIP"},
        {"a damaged archive", toSamples,
         [](const Machine &m) { // its central directory cut off
             std::string zip = standin::ziparchive({"DEC01.TXT"});
             std::ofstream(m.sample + "/DEC89.ZIP", std::ios::binary)
                 << zip.substr(0, zip.size() - 30);
             standin::failon("A:\\PKUNZIP.EXE DEC89.ZIP", 0, 0);
         },
         nullptr, "A:\\PKUNZIP.EXE DEC89.ZIP"},
        {"a damaged archive past its first member", toSamples,
         [](const Machine &m) { // one member more counted than there are
             std::string zip = standin::ziparchive({"DEC01.TXT"});
             size_t end = zip.size() - 22; // the end record, with no comment
             zip[end + 8] = zip[end + 10] = 2;
             std::ofstream(m.sample + "/DEC89.ZIP", std::ios::binary) << zip;
             standin::failon("A:\\PKUNZIP.EXE DEC89.ZIP", 0, 0);
         },
         nullptr, "A:\\PKUNZIP.EXE DEC89.ZIP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        c.arm(m);
        hostpc::keys(c.keys + "x");
        EXPECT_EQ(runsetup(), 3);
        EXPECT_EQ(hostpc::keysleft(), 1) << "the key that ends the report stays waiting";
        ASSERT_FALSE(hostpc::commands().empty());
        EXPECT_EQ(hostpc::commands().back().line, c.last);
        std::string text = flow::screentext();
        if (c.title) {
            EXPECT_NE(text.find(std::string(c.title) + "\n\n"), std::string::npos) << text;
        } else {
            for (const char *t : {"No such file", "Permission denied.", "No space left"}) {
                EXPECT_EQ(text.find(t), std::string::npos) << "errno 0: " << text;
            }
        }
        EXPECT_NE(text.find("\nPress any key to continue.\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("complete."), std::string::npos) << text;
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT") == oldautoexec, c.keys == "{Enter}");
    }
}

// Names in a directory that the installer's set-aside files would have.
std::vector<std::string> setaside(const Machine &m, const char *dir) {
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(m.host(dir)))
        if (e.path().filename().string().rfind("TLSETUP.", 0) == 0)
            found.push_back(e.path().filename().string());
    return found;
}

void installold(const Machine &m) {
    m.mkdir("C:\\TL");
    for (const std::string &f : flow::programfiles)
        m.write(("C:\\TL\\" + f).c_str(), "old " + f + "\r\n");
    hostpc::setdosenv("PATH", "C:\\TL");
}

void samplesbefore(const Machine &m) {
    for (const char *d : {"OCT89", "NOV89", "DEC89", "INDEX"})
        m.mkdir((std::string("C:\\TL\\SAMPLE\\") + d).c_str());
}

// A file left by an earlier installation, of the same name and size as the
// new one, never passes for it: behind a command that did nothing the run
// fails, and the old file is back under its name. A command that failed, or
// left its result half done, has the old files put back over what it left.
TEST(Results, AnOldFileNeverPassesForANewOne) {
    struct Case {
        const char *what;
        std::string keys;
        std::function<void(const Machine &)> arm;
        std::vector<std::pair<const char *, std::string>> old; // in place before and after
    } cases[] = {
        {"README.1ST behind a COPY that did nothing",
         "{Enter}",
         [](const Machine &) { standin::failon("COPY A:\\README.1ST", 0, 0); },
         {{"C:\\TL\\README.1ST", "READ ME FIRST\r\n"}}},
        {"TOLVA.TPG behind a COPY that failed",
         "{Enter}",
         [](const Machine &) {
             standin::after("COPY A:\\TOLVA.TPG", [] { hostpc::setfree('C', 0); });
             standin::failon("COPY A:\\TOLVA.TPG", 1, PC_ENOSPC);
         },
         {{"C:\\TL\\TOLVA.TPG", "an old template"}}},
        {"a sample member behind an unpack that did nothing",
         toSamples,
         [](const Machine &m) {
             samplesbefore(m);
             standin::failon("A:\\PKUNZIP.EXE OCT89.ZIP", 0, 0);
         },
         {{"C:\\TL\\SAMPLE\\OCT89\\OCT02.TXT", "OCT02.TXT 1.3"},
          {"C:\\TL\\SAMPLE\\OCT89\\OCT01.TXT", "OCT01.TXT 1.3"}}},
        {"sample members behind an unpack cut short",
         toSamples,
         [](const Machine &m) {
             samplesbefore(m);
             standin::after("A:\\PKUNZIP.EXE NOV89.ZIP",
                            [&m] { m.write("C:\\TL\\SAMPLE\\NOV89\\NOV01.TXT", "NOV"); });
         },
         {{"C:\\TL\\SAMPLE\\NOV89\\NOV01.TXT", "NOV01.TXT 1.3"}}},
        {"the programs behind an unpack that left one out",
         "{Enter}Y",
         [](const Machine &m) {
             installold(m);
             standin::after("A:\\pkunzip.exe A:\\tolva.zip",
                            [] { pc_remove("C:\\TL\\FERNIK.EXE"); });
         },
         {{"C:\\TL\\KORBAN.EXE", "old KORBAN.EXE\r\n"},
          {"C:\\TL\\FERNIK.EXE", "old FERNIK.EXE\r\n"},
          {"C:\\TL\\DRENNO.EXE", "old DRENNO.EXE\r\n"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.mkdir("C:\\TL");
        c.arm(m);
        for (const auto &[file, text] : c.old)
            m.write(file, text);
        hostpc::keys(c.keys + "x");
        EXPECT_EQ(runsetup(), 3);
        EXPECT_EQ(flow::screentext().find("complete."), std::string::npos);
        for (const auto &[file, text] : c.old) {
            EXPECT_EQ(m.read(file), text) << file;
            std::string dir(file, std::string(file).rfind('\\'));
            EXPECT_EQ(setaside(m, dir.c_str()), std::vector<std::string>{}) << dir;
        }
    }
}

// A sound run replaces the old files and leaves nothing set aside.
TEST(Results, ASoundRunLeavesNothingAside) {
    Machine m;
    installold(m);
    samplesbefore(m);
    m.write("C:\\TL\\README.1ST", "READ ME FIRST\r\n");
    m.write("C:\\TL\\SAMPLE\\OCT89\\OCT01.TXT", "OCT01.TXT 1.3");
    hostpc::keys("{Enter}Y..Y{Swap A}.{Enter}N");
    EXPECT_EQ(runsetup(), 0);
    EXPECT_EQ(m.read("C:\\TL\\README.1ST"), "read me first\r\n");
    EXPECT_EQ(m.read("C:\\TL\\KORBAN.EXE"), flow::packed("KORBAN.EXE"));
    EXPECT_EQ(m.read("C:\\TL\\SAMPLE\\OCT89\\OCT01.TXT"), flow::packed("OCT01.TXT"));
    for (const char *dir : {"C:\\TL", "C:\\TL\\SAMPLE\\OCT89"})
        EXPECT_EQ(setaside(m, dir), std::vector<std::string>{}) << dir;
}

// Removing the absent program files leaves ENOENT behind; an unpacker that
// fails without a word of its own is not explained by it.
TEST(Results, TheReportIsNotOfAnOlderError) {
    Machine m;
    standin::failon("A:\\pkunzip.exe", 1, -1);
    hostpc::keys("{Enter}x");
    EXPECT_EQ(runsetup(), 3);
    std::string text = flow::screentext();
    EXPECT_EQ(text.find("No such file or directory."), std::string::npos) << text;
    EXPECT_NE(text.find("\nPress any key to continue.\n"), std::string::npos) << text;
}

// Members stored in folders land under their last names, as the DOS unpacker
// puts them, and pass the check; folders themselves are not looked for. The
// archive's comment, however long, is passed over.
TEST(Results, MembersInFoldersPassUnderTheirLastNames) {
    Machine m;
    std::string comment(3000, 'c');
    comment.replace(1000, 4, "PK\x05\x06"); // not the end record: the comment goes on
    std::ofstream(m.sample + "/OCT89.ZIP", std::ios::binary) << standin::ziparchive(
        {"TEXTS/", "TEXTS/OCT01.TXT=one", "TEXTS\\MORE\\OCT02.TXT=two"}, comment);
    hostpc::keys(toSamples + "N");
    EXPECT_EQ(runsetup(), 0);
    EXPECT_EQ(m.read("C:\\TL\\SAMPLE\\OCT89\\OCT02.TXT"), "two");
    EXPECT_FALSE(m.exists("C:\\TL\\SAMPLE\\OCT89\\OCT89.ZIP"));
}

// The end record found wherever the blocks read fall: for every place up to
// past two blocks, moved on byte by byte by a member that grows, the check
// passes with the members in place and fails with one cut short.
TEST(Results, TheEndRecordIsFoundWhereverTheBlocksFall) {
    Machine m;
    m.mkdir("C:\\TL");
    hostpc::setcurrent("C:\\TL");
    hostpc::keys("x"); // for the report, which only waits for it
    for (size_t n = 0; n < 1100; n++) {
        SCOPED_TRACE(n);
        std::string body(n, 'a');
        m.write("C:\\TL\\X.ZIP", standin::ziparchive({"A.TXT=" + body, "B.TXT=beta"}));
        m.write("C:\\TL\\A.TXT", body);
        m.write("C:\\TL\\B.TXT", "beta");
        ASSERT_EQ(hostpc::run([] { checkunpacked("X.ZIP"); }), -1);
        m.write("C:\\TL\\B.TXT", "bet");
        ASSERT_EQ(hostpc::run([] { checkunpacked("X.ZIP"); }), 3);
    }
}

} // namespace
