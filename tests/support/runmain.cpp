// The in-process harness's entry for a whole program: its pc_main run with
// argv on the test PC. Only the tests that run a program link it (as objects,
// so that the program's pc_main may come from a library listed after it);
// the back end itself calls no pc_main, so nothing else needs one.
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace hostpc {

int runmain(const std::vector<std::string> &argv) {
    std::vector<std::string> copy = argv;
    std::vector<char *> ptrs;
    for (std::string &s : copy)
        ptrs.push_back(&s[0]);
    ptrs.push_back(nullptr);
    int result = 0;
    int code = run([&] { result = pc_main((int)copy.size(), ptrs.data()); });
    return code == -1 ? result : code;
}

} // namespace hostpc
