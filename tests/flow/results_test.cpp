// What a child command left, checked whatever the interpreter answered: an
// unpack or COPY that gave 0 without its result ends the run like a failed
// command, and the report tells what that command left, not an older errno.
#include <gtest/gtest.h>

#include <fstream>

#include "installer/commands.h"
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
