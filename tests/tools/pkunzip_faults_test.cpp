// The unpacker on a disk that fills up or refuses writes, run in-process on
// a test PC with the back end's fault injection: the member's temporary file
// is removed again, a file of its name keeps its old bytes, the status says
// the write failed, and on a full disk the members after it are not tried.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/support/pc.h"

using namespace hostpc;

namespace {

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return f ? s.str() : "(none)";
}

TEST(PkunzipFaults, AFailedWriteLeavesTheOldFile) {
    struct Case {
        const char *what;
        std::function<void()> arm;
        const char *message;
        bool secondtried;
    } cases[] = {
        {"disk full", [] { diskfull('C', 30000); }, "the disk is full", false},
        {"a write fails", [] { failcall(F_WRITE, 0, false, PC_EACCES); }, "cannot write it", true},
        {"the create fails", [] { failcall(F_CREATE, 0, false, PC_EACCES); }, "cannot create it",
         true},
        {"the old file cannot be moved aside", [] { failcall(F_RENAME, 0, false, PC_EACCES); },
         "cannot replace the file of that name", true},
        {"the new file cannot take its place", [] { failcall(F_RENAME, 1, false, PC_EACCES); },
         "cannot rename it into place", true},
    };
    for (const Case &c : cases) {
        support::TempPc pc("kitunzip");
        const std::string &dir = pc.dir();
        std::string big(200000, 'x'), small = "small";
        int err;
        zip_t *z = zip_open((dir + "/T.ZIP").c_str(), ZIP_CREATE, &err);
        zip_file_add(z, "BIG.TXT", zip_source_buffer(z, big.data(), big.size(), 0), 0);
        zip_file_add(z, "SMALL.TXT", zip_source_buffer(z, small.data(), small.size(), 0), 0);
        ASSERT_EQ(zip_close(z), 0);
        std::ofstream(dir + "/BIG.TXT") << "old";
        mapdrive('C', dir);
        setcurrent("C:\\");
        c.arm();
        EXPECT_EQ(runmain({"A:\\PKUNZIP.EXE", "T.ZIP"}), 4) << c.what;
        std::string want = std::string("PKUNZIP: T.ZIP: BIG.TXT: ") + c.message;
        EXPECT_EQ(row(3), want + std::string(80 - want.size(), ' ')) << c.what;
        EXPECT_EQ(slurp(dir + "/BIG.TXT"), "old") << c.what;
        EXPECT_EQ(slurp(dir + "/SMALL.TXT"), c.secondtried ? "small" : "(none)") << c.what;
        EXPECT_EQ(slurp(dir + "/PKTMP000.$$$"), "(none)") << c.what;
        EXPECT_EQ(slurp(dir + "/PKTMP001.$$$"), "(none)") << c.what;
    }
}

} // namespace
