// How DOS's command line finds the program a command word names, for the
// command interpreter and for dospc, which takes its PROGRAM the same way.
#pragma once
#include <string>

namespace dosfind {

// Whether the DOS path p names a file (not a directory) on the PC.
bool isfile(const std::string &p);

// The file that word names, as DOS finds it: as given when it has an
// extension (.COM, .EXE or .BAT only), else with .COM, .EXE and .BAT in
// turn; in the current directory of its drive and then along the PATH of
// the PC's environment, unless the word names a drive or directory of its
// own (A:TLSETUP, \TL\KORBAN). Returns the DOS path found, upper case (as
// relative as the word was), or "" when there is none.
std::string findprogram(const std::string &word);

} // namespace dosfind
