// A command interpreter stand-in for in-process tests of the installer: it
// understands the installer's own command lines well enough for the
// scenarios, on the emulated PC's drives, and can be told to fail.
//
//   X:\pkunzip.exe X:\tolva.zip    unpacks an archive (either case, absolute
//   X:\PKUNZIP.EXE OCT89.ZIP       or in the current directory)
//   X:\PKUNZIP.EXE -t X:\TOLVA.ZIP tests it: 0 when its members can be read
//                                  and pass their CRC, 3 when not or when it
//                                  has none
//   COPY X:\NAME                   copies into the current directory
//   NAME.BAT                       runs a batch file: its lines are kept
//
// A fixture archive is a ZIP archive of stored members, each given as NAME
// (its contents "NAME" and CR LF) or NAME=contents. Unpacking writes each
// into the current directory under its last name, as the DOS unpacker does.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace standin {

// A fixture archive (with an archive comment, when given), and the same
// written at the host path file.
std::string ziparchive(const std::vector<std::string> &entries, const std::string &comment = "");
void writearchive(const std::string &file, const std::vector<std::string> &entries);

// Puts the stand-in in place as the PC's command interpreter, with no
// failures armed and no batch runs recorded (call after hostpc::reset).
void install();

// The next command line that begins with prefix (letter case ignored) does
// not run: it returns result, with errno set to err (left as it is when err
// is negative).
void failon(const std::string &prefix, int result, int err);

// After a command line that begins with prefix has run, act is called.
void after(const std::string &prefix, std::function<void()> act);

// The lines of each batch file run, in order of the runs.
const std::vector<std::vector<std::string>> &batchruns();

} // namespace standin
