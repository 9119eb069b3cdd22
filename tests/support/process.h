// Running a host program from a test: an argument vector handed to execv,
// never a command line through a shell, so no path needs quoting.
#pragma once
#include <string>
#include <vector>

namespace support {

struct Result {
    int status = -1; // exit status, 128 + signal when killed
    std::string out; // standard output
    std::string err; // standard error
};

// Runs argv (argv[0] the program's path) in dir (the current one when empty),
// with stdin from /dev/null, and waits for it.
Result run(const std::vector<std::string> &argv, const std::string &dir = "");

} // namespace support
