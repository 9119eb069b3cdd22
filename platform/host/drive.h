// What the files of the drive layer share besides internal.h; not for the
// rest of the back end.
//
//   drives.cpp    the drives and diskettes set up, the DOS calls on paths,
//                 the stand-ins' host calls, the BIOS diskette read
//   mapping.cpp   names and mapping: DOS names as DOS makes them, the open
//                 roots of the drives, mappath and openmapped
//   listings.cpp  the listing cache: names matched without regard to case
//   faults.cpp    the fault hooks that tests arm
//   diskfree.cpp  the free space, as DOS function 36h says it
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host/internal.h"

namespace hostpc {

// ---- mapping.cpp ----------------------------------------------------------------

int driveindex(char letter);       // 1 = A:, 0 for no drive letter
Drive &drive(int number);          // the state of drive number (1 = A:)
const char *driveroot(int number); // its host directory, nullptr: nothing in it
// False with errno set when the drive cannot be used: none, or no diskette.
bool driveready(int number);
// One name as DOS makes it (8.3, upper case); false when DOS refuses it.
bool makename(const char *name, size_t n, std::string *out);
// The drive number a DOS path names and the rest of it after "X:".
int splitdrive(const char *path, const char **rest);
// The names of a path from its drive's root and the DOS path they make.
bool dosparts(int number, const char *rest, std::vector<std::string> &parts, std::string *dos,
              bool limits = true);
// The open root of a drive and its status, and forgetting it.
int rootfd(int number, struct stat *st);
void closeroot(int number);
// While one is in scope, the roots' status is looked at only once.
struct OneLook {
    OneLook();
    ~OneLook();
    OneLook(const OneLook &) = delete;
    OneLook &operator=(const OneLook &) = delete;
};
// Opens rel beneath root, following links only while they stay beneath it.
int openbeneath(int root, const std::string &rel, int flags, mode_t mode);

// ---- listings.cpp ---------------------------------------------------------------

// Looks a DOS name up in directory dirfd: 1 (its host name and lstat), 0 (no
// such entry), -1 with errno set.
int lookup(int dirfd, const struct stat *dirst, const std::string &name, std::string *host,
           struct stat *st, MappedPath *m);

} // namespace hostpc
