// What the tests of the kit's tools share: a scratch directory per test,
// running the kit's programs (dospc above all) as a user would, and reading
// the screens and files they leave.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace kit {

// The programs of this build and its diskette and disk trees.
std::string bin(const std::string &program);
std::string disks();

// A fresh directory under the test's temporary area, removed at the end.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &rel) const { return dir_ + "/" + rel; }
    // Writes a file (directories made as needed).
    void write(const std::string &rel, const std::string &data, int mode = 0644) const;
    // A copy of one of the trees of build/disks (PROGRAM, SAMPLE, C).
    std::string copydisk(const std::string &tree, const std::string &as = "") const;

  private:
    support::TempDir tmp_;
    std::string dir_;
};

using support::Result;
using support::run;

// Runs dospc with the options and program; adds --keys (an empty script when
// keys is empty) and --screen into the scratch directory.
struct Dospc {
    Result result;
    std::string screen;            // the --screen file
    std::vector<std::string> rows; // its 25 rows (after the header line)
    std::string header;            // "=== screen 1 cursor R,C"
};
Dospc dospc(const Scratch &s, const std::vector<std::string> &options,
            const std::vector<std::string> &program, const std::string &keys = "",
            const std::string &trace = "");

// The screens of a --trace file.
struct TraceScreen {
    std::string header;
    std::vector<std::string> rows;
    std::string text() const; // the rows joined with "\n"
};
std::vector<TraceScreen> readtrace(const std::string &path);

// A ZIP archive of members, each deflated unless stored, with its host mode.
struct Member {
    std::string name;
    std::string data;
    bool stored = false;
    int mode = 0644;
};
void makezip(const std::string &path, const std::vector<Member> &members);

using support::readfile;
bool exists(const std::string &path);
bool isexecutable(const std::string &path);
// Names in a directory, sorted.
std::vector<std::string> listdir(const std::string &path);

} // namespace kit
