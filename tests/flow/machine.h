// A fresh emulated PC for the installer's tests: a program diskette and a
// Sample Database diskette for drive A:, a hard disk C: with an AUTOEXEC.BAT,
// each in a temporary host directory of its own, and the stand-in command
// interpreter in place.
#pragma once
#include <string>
#include <vector>

#include "tests/support/pc.h"

namespace flow {

struct Machine {
    support::TempPc pc{"flowpc"};
    std::string root;    // the temporary directory holding all below
    std::string program; // the program diskette
    std::string sample;  // the Sample Database diskette
    std::string c;       // drive C:

    // Builds the trees and resets the PC: A: holds the program diskette with
    // the Sample Database diskette queued behind it, C: is mapped, with
    // 10,000,000 bytes free, PATH=C:\DOS, the stand-in interpreter installed.
    Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Host paths and files below root; a DOS path of a mapped drive.
    std::string host(const char *dospath) const;
    bool exists(const char *dospath) const;
    std::string read(const char *dospath) const; // "" when missing
    void write(const char *dospath, const std::string &text) const;
    void mkdir(const char *dospath) const;
    void remove(const std::string &hostpath) const;
};

// The package programs that TOLVA.ZIP holds, in the installer's order.
extern const std::vector<std::string> programfiles;

// The contents of a packed file as the fixture archives hold it.
std::string packed(const std::string &name);

// The installer started as from the program diskette, argv[0] as given.
int runsetup(const char *self = "A:\\TLSETUP.EXE");

// Screen rows without their trailing blanks.
std::string line(int row);
std::vector<std::string> screen();
std::string screentext(); // every row, trailing blanks removed, ended by "\n"

// Lines of a text with CR LF line ends, and the other way round.
std::vector<std::string> lines(const std::string &text);
std::string crlf(const std::vector<std::string> &lines);

} // namespace flow
