// libFuzzer target for the unpacker: any bytes as the archive, unpacked in
// C:\W. Each run must end with one of the unpacker's exit codes, nothing
// written outside C:\W, and in C:\W only the archive and upper-case DOS 8.3
// names, no temporary file or directory left.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/testpc.h"
#include "tests/support/tempdir.h"

namespace {
std::string dir;

std::vector<std::string> names(const std::string &path) {
    std::vector<std::string> out;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

bool dosname(const std::string &n) {
    size_t dot = n.find('.');
    std::string base = n.substr(0, dot), ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    for (char c : base + ext)
        if (c < '!' || c > '~' || (c >= 'a' && c <= 'z'))
            return false;
    return n.rfind("PKTMP", 0) != 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static support::TempDir tree("unzipfuzz");
    static bool once = (dir = tree.dir(), std::atexit(hostpc::reset), true);
    (void)once;
    // The last run's files go; a directory among them (which the unpacker
    // never makes) ends the fuzzing.
    mkdir((dir + "/W").c_str(), 0755);
    for (const std::string &n : names(dir + "/W"))
        if (unlink((dir + "/W/" + n).c_str()) != 0)
            std::abort();
    std::ofstream(dir + "/W/X.ZIP", std::ios::binary).write((const char *)data, (long)size);

    hostpc::reset();
    hostpc::mapdrive('C', dir);
    hostpc::setcurrent("C:\\W");
    int rc = hostpc::runmain({"C:\\PKUNZIP.EXE", "X.ZIP"});
    if (rc != 0 && rc != 3 && rc != 4 && rc != 5 && rc != 6)
        std::abort();
    if (names(dir) != std::vector<std::string>{"W"})
        std::abort();
    for (const std::string &n : names(dir + "/W"))
        if (n != "X.ZIP" && !dosname(n))
            std::abort();
    return 0;
}
