// libFuzzer target for DRENNO's table reader: any bytes as LOG.DBF. Each
// run must end with LOG.DBF unchanged or emptied exactly (the header with a
// count of 0, the descriptors, 0x0D, the header's padding) and with one of
// DRENNO's exit codes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host/testpc.h"
#include "tests/support/tempdir.h"

namespace {
std::string dir;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static support::TempDir tree("drennofuzz");
    if (dir.empty()) {
        dir = tree.dir();
        std::atexit([] { hostpc::reset(); });
    }
    std::string in((const char *)data, size);
    std::ofstream(dir + "/LOG.DBF", std::ios::binary) << in;
    unlink((dir + "/LOG.ASC").c_str());

    hostpc::reset();
    hostpc::mapdrive('C', dir);
    hostpc::setcurrent("C:\\");
    int rc = hostpc::runmain({"C:\\DRENNO.EXE"});
    if (rc != 0 && rc != 1 && rc != 2 && rc != 255)
        std::abort();

    std::string now = support::readfile(dir + "/LOG.DBF");
    if (now != in) {
        // Emptied: only a table that passed every test is, and exactly so.
        if (size < 33 || rc != 0)
            std::abort();
        int headerlength = (int16_t)(data[8] | data[9] << 8);
        int d = headerlength / 32 - 1;
        int terminator = 32 + 32 * d;
        // The records start after the terminator, or where the header
        // length says when it is longer: the padding is kept.
        int start = headerlength > terminator + 1 ? headerlength : terminator + 1;
        std::string want = in.substr(0, 4) + std::string(4, '\0') + in.substr(8, start - 8);
        if (now != want || in[terminator] != '\r')
            std::abort();
        unsigned length = data[10] | data[11] << 8;
        uint32_t count = data[4] | data[5] << 8 | data[6] << 16 | (uint32_t)data[7] << 24;
        std::string asc = support::readfile(dir + "/LOG.ASC");
        if (asc.size() != (size_t)count * length)
            std::abort();
    }
    return 0;
}
