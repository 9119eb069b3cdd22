// Random texts through the path test on a small PC: a result of 0, 1 or 2,
// nothing read or written past the text (ASan), the text only upper-cased,
// and the current drive and directory as they were.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "installer/pathprompt.h"
#include "platform/disk.h"
#include "platform/host/testpc.h"
#include "platform/text.h"
#include "tests/support/tempdir.h"

using namespace hostpc;

namespace {

// One tree for the whole run, removed at exit.
std::string tree() {
    static support::TempDir root("tlfuzz");
    static bool made = false;
    if (!made) {
        for (const char *d : {"c/TL/SAMPLE", "c/OLD.V1", "c/A B", "d/DATA", "a"})
            root.mkdir(d);
        made = true;
    }
    return root.dir();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string root = tree();
    reset();
    mapdrive('C', root + "/c");
    mapdrive('D', root + "/d");
    mapdiskettes('A', {root + "/a"});
    mapdiskettes('B', {"-"});
    setcurrent("C:\\TL");
    pc_chdir("D:\\DATA");

    std::vector<char> path(size + 1);
    std::memcpy(path.data(), data, size);
    path[size] = 0;
    std::string original(path.data());

    int16_t result = -1;
    int code = run([&] { result = checkpath(path.data()); });
    check(code == -1);
    check(result >= 0 && result <= 2);
    std::string after(path.data());
    check(after.size() == original.size());
    for (size_t i = 0; i < after.size(); i++)
        check(after[i] == original[i] || after[i] == (char)pc_toupper((unsigned char)original[i]));
    if (result != 0) {
        check(after.size() >= 3 && after[0] >= 'A' && after[0] <= 'Z' && after[1] == ':' &&
              after[2] == '\\');
        check(after.size() == 3 || after.back() != '\\');
    }
    char cwd[400];
    check(pc_getdrive() == 3);
    check(pc_getcwd(0, cwd, sizeof cwd) == 0 && std::string(cwd) == "C:\\TL");
    if (result != 2)
        check(pc_getcwd(4, cwd, sizeof cwd) == 0 && std::string(cwd) == "D:\\DATA");
    return 0;
}
