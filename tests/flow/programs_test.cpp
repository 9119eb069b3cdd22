// The program files step on its own: the directory it is given, as the main
// flow hands it over.
#include <gtest/gtest.h>

#include "installer/programs.h"
#include "platform/host/testpc.h"
#include "tests/flow/machine.h"

namespace {

using flow::line;
using flow::Machine;

TEST(Programs, ADirectoryThatCannotBeEntered) {
    Machine m;
    hostpc::keys(".");
    char dir[128] = "C:\\NONE";
    EXPECT_EQ(hostpc::run([&] { installprograms('A', dir); }), 1);
    // Below whatever the screen showed: here a blank one.
    EXPECT_EQ(line(1), "Unable to access directory C:\\NONE");
    EXPECT_EQ(line(2), "Installation aborted.");
    EXPECT_TRUE(hostpc::commands().empty());
    EXPECT_EQ(hostpc::keysleft(), 1);
}

TEST(Programs, ALowerCaseDirectoryReachesAutoexecInUpperCase) {
    Machine m;
    m.mkdir("C:\\TL");
    hostpc::keys(".");
    char dir[128] = "c:\\tl";
    EXPECT_EQ(hostpc::run([&] { installprograms('A', dir); }), -1);
    EXPECT_STREQ(dir, "C:\\TL");
    EXPECT_NE(m.read("C:\\AUTOEXEC.BAT").find("\r\nPATH=C:\\TL;%PATH%\r\n"), std::string::npos);
    EXPECT_EQ(hostpc::commands().at(0).cwd, "C:\\TL");
}

} // namespace
