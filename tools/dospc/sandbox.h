// The sandbox of a run: every program on the PC runs in one Landlock domain
// that dospc's first child enters just before the first program starts, so
// that a program reaches the drives and nothing else of the host's files,
// whoever built it.
#pragma once
#include <string>
#include <vector>

namespace dospc {

// The Landlock ABI that the running kernel gives; 0 when it has none (too
// old, or Landlock is off).
int landlockabi();

// Makes the sandbox's rules, before the first program starts: reading,
// writing, making, removing and renaming files and directories, and running
// programs, beneath each of drives (host directories); reading what a program
// needs to start (the dynamic loader, which may run, the library directories,
// the loader's cache), the time zone files and /dev/null; no network. When
// the kernel has no Landlock, says so on standard error and gives true: the
// rest of the sandbox still holds. False with why in *error when a rule
// cannot be made.
bool makesandbox(const std::vector<std::string> &drives, std::string *error);

// In the child, just before the exec of the first program: no new
// privileges, the filter that refuses sockets, and the Landlock domain of
// makesandbox. Gives 0, or the host errno of the step that failed (the
// program must then not run).
int entersandbox();

} // namespace dospc
