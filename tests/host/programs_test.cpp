// Which host files run as DOS programs: only programs built for the PC (they
// carry its mark); a script or a foreign binary fails as a file that is not
// a program, so no command line reaches a host shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/host/spawn.h"
#include "platform/process.h"
#include "tests/host/hostfixture.h"

using namespace hostpc;

namespace {

bool marked(const std::string &hostfile) {
    int fd = open(hostfile.c_str(), O_RDONLY);
    bool yes = fd >= 0 && dosprogram(fd);
    if (fd >= 0)
        close(fd);
    return yes;
}

} // namespace

class DosPrograms : public HostPc {
  protected:
    void SetUp() override {
        HostPc::SetUp();
        dir("c");
        mapdrive('C', tmp + "/c");
        setcurrent("C:\\");
    }
    void program(const std::string &rel, const std::string &from) {
        std::filesystem::copy_file(from, tmp + "/" + rel);
        chmod((tmp + "/" + rel).c_str(), 0755);
    }
    void script(const std::string &rel, const std::string &text) {
        write(rel, text);
        chmod((tmp + "/" + rel).c_str(), 0755);
    }
};

TEST_F(DosPrograms, OnlyMarkedProgramsAreDosPrograms) {
    program("c/KORBAN.EXE", KIT_BIN_DIR "/korban");
    program("c/TRUE.COM", "/bin/true");
    program("c/TESTS.EXE", "/proc/self/exe"); // an ELF program of this machine, unmarked
    script("c/SH.COM", "#!/bin/sh\necho reached\n");
    write("c/EMPTY.COM", "");
    write("c/SHORT.COM", "\x7F"
                         "ELF\x02\x01\x01");
    EXPECT_TRUE(marked(tmp + "/c/KORBAN.EXE"));
    for (const char *f : {"TRUE.COM", "TESTS.EXE", "SH.COM", "EMPTY.COM", "SHORT.COM"})
        EXPECT_FALSE(marked(tmp + "/c/" + f)) << f;

    pc_seterrno(0);
    EXPECT_EQ(runprogram("C:\\KORBAN.EXE", {"/Q"}), 0);
    for (const char *f : {"C:\\TRUE.COM", "C:\\TESTS.EXE", "C:\\SH.COM", "C:\\EMPTY.COM"}) {
        SCOPED_TRACE(f);
        pc_seterrno(0);
        EXPECT_EQ(runprogram(f, {}), -1);
        EXPECT_EQ(pc_geterrno(), PC_ENOEXEC);
    }
    EXPECT_EQ(runprogram("C:\\NONE.EXE", {}), -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOENT);
}

TEST_F(DosPrograms, AnInterpreterThatIsAScriptNeverRuns) {
    script("c/SH.COM", "#!/bin/sh\ntouch \"" + tmp + "/reached\"\n");
    hostpc::setdosenv("COMSPEC", "C:\\SH.COM");
    pc_seterrno(0);
    EXPECT_EQ(spawncommand("COPY A:\\X.TXT C:\\"), -1);
    EXPECT_EQ(pc_geterrno(), PC_ENOEXEC);
    EXPECT_FALSE(exists("reached"));
}
