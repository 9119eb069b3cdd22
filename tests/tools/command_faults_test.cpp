// COPY of the command interpreter when the disk or the files fail part way,
// run in-process on a test PC with the back end's fault injection: every
// failure is reported, and no half-copied target stays behind.
#include <gtest/gtest.h>

#include <functional>

#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/support/tempdir.h"

using namespace hostpc;

namespace {

TEST(CommandFaults, FailedCopyLeavesNoPartialTarget) {
    struct Case {
        const char *what;
        std::function<void()> arm;
        const char *message;
    } cases[] = {
        {"disk full", [] { diskfull('C', 40000); }, "Insufficient disk space"},
        {"a write fails", [] { failcall(F_WRITE, 1, true, PC_EACCES); }, "Insufficient disk space"},
        {"the close fails", [] { failcall(F_CLOSE, 1, false, PC_ENOSPC); },
         "Insufficient disk space"},
        {"a read fails", [] { failcall(F_READ, 1, true, PC_EACCES); }, "Read error - A:\\BIG.DAT"},
        {"the create fails", [] { failcall(F_CREATE, 0, false, PC_EACCES); },
         "File creation error - BIG.DAT"},
    };
    for (const Case &c : cases) {
        support::TempDir t("kitfault");
        t.write("A/BIG.DAT", std::string(200000, 'x'));
        reset();
        mapdrive('A', t.path("A"));
        mapdrive('C', t.mkdir("C"));
        setcurrent("C:\\");
        c.arm();
        int status = runmain({"C:\\COMMAND.COM", "/C", "COPY A:\\BIG.DAT"});
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(row(1).substr(0, std::string(c.message).size()), c.message) << c.what;
        EXPECT_EQ(row(2).substr(0, 24), "        0 file(s) copied") << c.what;
        EXPECT_FALSE(t.exists("C/BIG.DAT")) << c.what << ": the partial target is still there";
    }
}

} // namespace
