// The key-script parser and the keyboard: the key queue as DOS and the BIOS
// present it, the queued events, the trace and the end of the keys.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/hostpc.h"
#include "platform/host/keyscript.h"
#include "platform/host/pcstate.h"
#include "platform/host/testpc.h"
#include "platform/keyboard.h"

using namespace hostpc;

namespace {

// These tests drive the emulated machine from a script: text is parsed into 32-bit items, the
// items are queued, and the console calls (key test, key read, shift poll) take them off one by
// one. An item is a plain character code, a scan code with KEY_EXT set, or an event such as Alt
// held or a diskette swap, which yields no keystroke. The machine's state is global, so it is
// reset before keys are queued. Calls that may run out of keys go through run(), which returns the
// exit code.
constexpr uint32_t X(uint32_t scan) {
    return KEY_EXT | scan;
}

struct ScriptCase {
    const char *script;
    // Expected result in script order, one item per key or event; an extended key is a single item
    // here, although reading it takes two calls.
    std::vector<uint32_t> items;
};

TEST(KeyScript, ParsesCharactersAndNames) {
    // Line ends in a script type nothing, so Enter has to be spelled {Enter}. {F1} and {0x3B}
    // share the number 0x3b and differ only in KEY_EXT. The \x82 case would fail if a signed char
    // were widened with its sign.
    const ScriptCase cases[] = {
        {"C:\\TL{Enter}", {'C', ':', '\\', 'T', 'L', 0x0d}},
        {"a\nb\r\nc", {'a', 'b', 'c'}},
        {"{Esc}{Tab}{Shift-Tab}{Backspace}{Space}", {0x1b, 0x09, X(0x0f), 0x08, 0x20}},
        {"{Up}{Down}{Left}{Right}", {X(0x48), X(0x50), X(0x4b), X(0x4d)}},
        {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
         {X(0x47), X(0x4f), X(0x49), X(0x51), X(0x52), X(0x53)}},
        {"{F1}{F10}{F11}{F12}", {X(0x3b), X(0x44), X(0x85), X(0x86)}},
        {"{Shift-F1}{Shift-F10}{Shift-F11}{Shift-F12}", {X(0x54), X(0x5d), X(0x87), X(0x88)}},
        {"{Ctrl-F1}{Ctrl-F4}{Ctrl-F11}{Ctrl-F12}", {X(0x5e), X(0x61), X(0x89), X(0x8a)}},
        {"{Alt-F1}{Alt-F10}{Alt-F11}{Alt-F12}", {X(0x68), X(0x71), X(0x8b), X(0x8c)}},
        {"{0x00}{0x3B}{0xff}", {0x00, 0x3b, 0xff}},
        {"{AltHeld}{Swap A}{swap b}", {KEY_ALTHELD, KEY_SWAP | 'A', KEY_SWAP | 'B'}},
        {"{enter}{f2}{SHIFT-TAB}", {0x0d, X(0x3c), X(0x0f)}},
        {"}x\x82", {'}', 'x', 0x82}},
        {"", {}},
    };
    for (const ScriptCase &c : cases) {
        std::vector<uint32_t> items;
        std::string error;
        EXPECT_TRUE(parsekeyscript(c.script, items, error)) << c.script << ": " << error;
        EXPECT_EQ(items, c.items) << c.script;
    }
}

TEST(KeyScript, BadScriptsNameTheFaultAndItsPlace) {
    const std::pair<const char *, const char *> cases[] = {
        {"ab{Foo}", "line 1, column 3: unknown key name {Foo}"},
        {"ab\ncd{F13}", "line 2, column 3: unknown key name {F13}"},
        {"{Enter", "line 1, column 1: { without a closing }"},
        {"{Ent\ner}", "line 1, column 1: { without a closing }"},
        {"{}", "line 1, column 1: unknown key name {}"},
        {"{Ctrl-Shift-Up}", "line 1, column 1: unknown key name {Ctrl-Shift-Up}"},
        {"{Swap 1}", "line 1, column 1: unknown key name {Swap 1}"},
        {"{0x1G}", "line 1, column 1: unknown key name {0x1G}"},
        {"{0x100}", "line 1, column 1: unknown key name {0x100}"},
        {"{Alt-}", "line 1, column 1: unknown key name {Alt-}"},
    };
    for (const auto &c : cases) {
        // The 1 is a marker: a parser that appended the good part of a script, such as "ab" before
        // {Foo}, or cleared the list, would change it.
        std::vector<uint32_t> items = {1};
        std::string error;
        EXPECT_FALSE(parsekeyscript(c.first, items, error)) << c.first;
        EXPECT_EQ(error, c.second);
        EXPECT_EQ(items, std::vector<uint32_t>{1}) << "nothing appended for " << c.first;
    }
    // keys() reports a bad script by throwing, and the valid x before the fault must not be queued
    // either.
    reset();
    EXPECT_THROW(keys("x{Nope}"), std::invalid_argument);
    EXPECT_EQ(keysleft(), 0);
}

struct Keyboard : ::testing::Test {
    void SetUp() override { reset(); }
};

TEST_F(Keyboard, ExtendedKeysComeAsZeroThenTheScanCode) {
    keys("a{F1}b");
    EXPECT_EQ(keysleft(), 3);
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 'a');
    EXPECT_EQ(pc_getch(), 0);
    EXPECT_TRUE(pc_kbhit()); // the scan code is waiting
    // F1 is only half read, so it still counts as a key: F1 and b make 2.
    EXPECT_EQ(keysleft(), 2);
    EXPECT_EQ(pc_getch(), 0x3b);
    EXPECT_EQ(pc_getch(), 'b');
    EXPECT_EQ(keysleft(), 0);
}

TEST_F(Keyboard, RawCodesAreKeystrokesOfTheirOwn) {
    // The same bytes an extended key would give, but here 0 and 0x48 are separate items; 0xe9 must
    // come back as 233, not as a negative number.
    pushcodes({0, 0x48, 0xe9});
    EXPECT_EQ(pc_getch(), 0);
    EXPECT_EQ(pc_getch(), 0x48);
    EXPECT_EQ(pc_getch(), 0xe9);
}

TEST_F(Keyboard, UsedUpKeysEndTheRunWith125) {
    keys("x");
    int got = 0;
    EXPECT_EQ(run([&] {
                  got = pc_getch();
                  pc_getch();
              }),
              125);
    EXPECT_EQ(got, 'x');
    // The queue is still empty, so the key test itself has to end the run; if it merely returned
    // false, this loop would never finish.
    EXPECT_EQ(run([] {
                  while (!pc_kbhit()) {
                  }
              }),
              125);
}

TEST_F(Keyboard, AltHeldIsSeenByTheNextAltPollWithNoKeyWaiting) {
    keys("{AltHeld}x");
    // The key test stops at the Alt event and reports no key, which gives a polling program its
    // chance to ask for the shift state. The first poll uses the event up, so the second gives 0.
    EXPECT_FALSE(pc_kbhit());
    EXPECT_EQ(pc_shiftflags() & PC_SHIFT_ALT, PC_SHIFT_ALT);
    EXPECT_EQ(pc_shiftflags(), 0);
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 'x');
}

TEST_F(Keyboard, AltHeldPolledBeforeTheKeyTestIsConsumedToo) {
    keys("{AltHeld}y");
    EXPECT_EQ(pc_shiftflags(), PC_SHIFT_ALT);
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_shiftflags(), 0);
    EXPECT_EQ(pc_getch(), 'y');
}

TEST_F(Keyboard, AnAltHeldThatNobodyPollsIsPassedOver) {
    keys("{AltHeld}a{AltHeld}b");
    // Reading a key skips the Alt event in front of it. A key test reports the second one once as
    // no key, and the next test passes over it to b.
    EXPECT_EQ(pc_getch(), 'a');
    EXPECT_FALSE(pc_kbhit());
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 'b');
    EXPECT_EQ(pc_shiftflags(), 0) << "Alt was let go when b came";
}

TEST_F(Keyboard, SwapPutsTheNextDisketteInWhenItIsReached) {
    mapdiskettes('A', {"/tmp/first", "/tmp/second"});
    keys("a{Swap a}b{Swap A}");
    EXPECT_EQ(pc_getch(), 'a');
    EXPECT_EQ(hostpath("A:\\X"), "/tmp/first/X");
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(hostpath("A:\\X"), "/tmp/second/X") << "the key test reached it";
    EXPECT_EQ(pc_getch(), 'b');
    // The last swap is reached while looking for a key: it empties the drive, then the keys run
    // out and the run ends with 125.
    EXPECT_EQ(run([] { pc_getch(); }), 125);
    EXPECT_EQ(hostpath("A:\\X"), "") << "no diskette left";
}

TEST_F(Keyboard, TraceWritesAScreenBeforeEachKeystroke) {
    char path[] = "/tmp/kbdtraceXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    settrace(fd);
    keys("{F2}z");
    pc_printf("first");
    pc_getch();
    pc_getch(); // the scan code: no screen of its own
    pc_printf("\nsecond");
    pc_getch();
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    std::remove(path);
    std::string blank(23, '\n');
    // Positions count from 1, so the cursor stands at column 6 after five letters. Each dump holds
    // 25 rows: one of text and 24 empty, then two and 23.
    EXPECT_EQ(got.str(), "=== screen 1 cursor 1,6\nfirst\n" + std::string(24, '\n') +
                             "=== screen 2 cursor 2,7\nfirst\nsecond\n" + blank);
    // Three reads but two keystrokes, as F2 takes two of them.
    EXPECT_EQ(pc->kbd.screensdumped, 2u);
}

// The wake-up of dospc: a screen change writes to the eventfd once dospc
// has armed it, and only once until it arms it again; a handed-down number
// that has become another file is never written to. Each case in a process
// of its own, as each program decides once.
TEST(Wake, AScreenChangeWakesDospcOnceAndNeverAForeignFile) {
    struct Case {
        bool reused; // the eventfd's number now names a file of the program's
        uint64_t wakes;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case &c : cases) {
        pid_t child = fork();
        if (child == 0) {
            reset();
            // Non-blocking, so that reading a counter nobody wrote to fails at once instead of
            // hanging the child.
            int fd = eventfd(0, EFD_NONBLOCK);
            struct stat st;
            fstat(fd, &st);
            pc->wake.fd = fd;
            // Device and inode identify the eventfd itself; once the number is reused, they no
            // longer match the file behind it.
            pc->wake.dev = st.st_dev;
            pc->wake.ino = st.st_ino;
            // A second descriptor keeps the eventfd alive and readable after fd is closed below.
            int keep = dup(fd);
            char name[] = "/tmp/wake-test-XXXXXX";
            if (c.reused) {
                close(fd);
                // A new descriptor gets the lowest free number, which is the one just closed. The
                // unlinked file stays open, so its size can still be checked.
                int file = mkstemp(name); // takes the number
                unlink(name);
                if (file != fd)
                    _exit(90);
            }
            pc->wake.armed.store(1);
            pc_printf("x");
            pc_printf("y"); // not armed any more: no second write
            // Reading an eventfd returns the sum of the writes, so a second wake-up would show as
            // 2 rather than 1.
            uint64_t n = 0;
            if (read(keep, &n, sizeof n) != (ssize_t)sizeof n)
                n = 0;
            struct stat now;
            fstat(fd, &now);
            bool untouched = !c.reused || now.st_size == 0;
            // A wake-up clears the flag, while a refused one leaves it at 1. _exit keeps the
            // forked child from running on into the parent's remaining tests.
            _exit(n == c.wakes && pc->wake.armed.load() == (c.reused ? 1u : 0u) && untouched ? 0
                                                                                             : 91);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The status printed is the raw wait value: exit code 90 (number not reused) shows as
        // 23040, 91 (wrong result) as 23296.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (c.reused ? "reused number" : "the eventfd") << ": status " << status;
    }
}

} // namespace
