// The unpacker on a disk that fills up or refuses writes, run in-process on
// a test PC with the back end's fault injection: the member being written is
// removed again, the status says the write failed, and on a full disk the
// members after it are not tried.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

#include "platform/host/testpc.h"
#include "platform/process.h"

using namespace hostpc;

namespace {

TEST(PkunzipFaults, FailedWriteRemovesThePartialMember) {
    struct Case {
        const char *what;
        std::function<void()> arm;
        const char *message;
        bool secondtried;
    } cases[] = {
        {"disk full", [] { diskfull('C', 30000); }, "PKUNZIP: BIG.TXT: the disk is full", false},
        {"a write fails", [] { failcall(F_WRITE, 0, false, PC_EACCES); },
         "PKUNZIP: BIG.TXT: cannot write it", true},
        {"the create fails", [] { failcall(F_CREATE, 0, false, PC_EACCES); },
         "PKUNZIP: BIG.TXT: cannot create it", true},
    };
    for (const Case &c : cases) {
        char t[] = "/tmp/kitunzip-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        std::string dir = t;
        std::string big(200000, 'x'), small = "small";
        int err;
        zip_t *z = zip_open((dir + "/T.ZIP").c_str(), ZIP_CREATE, &err);
        zip_file_add(z, "BIG.TXT", zip_source_buffer(z, big.data(), big.size(), 0), 0);
        zip_file_add(z, "SMALL.TXT", zip_source_buffer(z, small.data(), small.size(), 0), 0);
        ASSERT_EQ(zip_close(z), 0);
        reset();
        mapdrive('C', dir);
        setcurrent("C:\\");
        c.arm();
        EXPECT_EQ(runmain({"A:\\PKUNZIP.EXE", "T.ZIP"}), 4) << c.what;
        EXPECT_EQ(row(3).substr(0, std::string(c.message).size()), c.message) << c.what;
        EXPECT_FALSE(std::ifstream(dir + "/BIG.TXT").good()) << c.what;
        EXPECT_EQ(std::ifstream(dir + "/SMALL.TXT").good(), c.secondtried) << c.what;
        std::system(("rm -rf " + dir).c_str());
    }
}

} // namespace
