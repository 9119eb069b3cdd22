// The in-process emulated PC as tests use it: a fresh one over a temporary
// tree, and its screen as tests compare it, rows without their trailing
// blanks. Header only, for tests that link the host back end.
#pragma once
#include <string>
#include <vector>

#include "platform/host/testpc.h"
#include "tests/support/tempdir.h"

namespace support {

// A temporary tree and a PC reset to its first state (no drives mapped yet),
// reset again at the end so that no state reaches the next test.
struct TempPc : TempDir {
    explicit TempPc(const std::string &prefix = "kitpc") : TempDir(prefix) { hostpc::reset(); }
    ~TempPc() { hostpc::reset(); }
};

inline std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Row r (1 to 25) of the emulated PC's screen, trailing blanks removed.
inline std::string row(int r) {
    return trimmed(hostpc::row(r));
}

inline std::vector<std::string> rows() {
    std::vector<std::string> v;
    for (int r = 1; r <= 25; r++)
        v.push_back(row(r));
    return v;
}

} // namespace support
