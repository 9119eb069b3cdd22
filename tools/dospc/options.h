// dospc's options, read from its command line. A bad one ends dospc with
// one line that says what is wrong, and EXIT_USAGE.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dospc {

// Exit codes of dospc itself (the program's own pass through).
constexpr int EXIT_USAGE = 126;  // bad options, the PC cannot be set up
constexpr int EXIT_NOPROG = 127; // the program cannot be found or started
constexpr int EXIT_KEYSDONE = 125;

struct Options {
    struct DriveMap {
        char letter;
        std::vector<std::string> dirs;
    };
    std::vector<DriveMap> drives;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::pair<char, int64_t>> free;
    std::string cd, keys, screen, trace, png, pngtrace, program;
    std::vector<std::string> args;
};

Options parseoptions(int argc, char **argv);

// Ends dospc: msg and a pointer to --help on standard error, EXIT_USAGE.
[[noreturn]] void usage(const std::string &msg);

bool isdir(const std::string &p);
// p made absolute against the current directory (as it stands when p is
// already absolute or the current directory cannot be read).
std::string absolute(const std::string &p);

} // namespace dospc
