// Running a DOS program as a host process on the shared PC (under dospc): for
// pc_system and for the command interpreter stand-in, which starts programs
// found on the drives.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The note that marks a host program built for the emulated PC (main.cpp
// puts it into every one): owner name, its size with the NUL, and type.
#define DOSPC_NOTE_NAME "DOSPC"
#define DOSPC_NOTE_NAMESZ "6"
#define DOSPC_NOTE_TYPE "1"

namespace hostpc {

// True when the open file fd is an ELF program of this machine that carries
// the mark: only such a file runs as a DOS program.
bool dosprogram(int fd);

// Runs the DOS program at dospath (a marked host program on a mapped drive) with
// argv[0] its DOS path and then args, waiting for it. The child gets a copy of
// the environment and of errno (both put back afterwards); drives, current
// directories, screen and keyboard are shared. Returns the child's exit
// status, or -1 with errno set: PC_ENOENT (no such program), PC_ENOEXEC (not
// a program built for the PC: a script, a foreign binary), PC_E2BIG (command tail over 126 bytes),
// PC_EAGAIN or PC_ENOMEM (no process). When the child ended because the key script was used up,
// this program ends the same way at once.
int runprogram(const std::string &dospath, const std::vector<std::string> &args);

// Opens the program at dospath (a full DOS path) for starting it: a host
// descriptor of a marked host program (close-on-exec); or -1 with errno
// PC_ENOENT (no such file) or PC_ENOEXEC (not a program built for the PC).
int opendosprogram(const std::string &dospath);

// A DOS path made full as DOS hands a program its own path, the drives'
// reading of it (dosname): "korban.exe" with C:\TL current becomes
// "C:\TL\KORBAN.EXE", "C:\TL\SUB\...\X.EXE" "C:\X.EXE". A path the drives
// refuse is only made full and upper case.
std::string fulldospath(const std::string &path);

// The command interpreter's DOS path: COMSPEC, else C:\COMMAND.COM.
std::string interpreterpath();

// Starts the very file open as execfd (from opendosprogram) as a process
// with argv (argv[0] first), by fexecve, never through a shell. The child is killed when the
// process that started it ends (PR_SET_PDEATHSIG). In the child, prepare (if any) runs
// just before the exec; in the parent, started (if any) runs as soon as the child exists. Returns
// the child's pid once its exec has succeeded, or -1 with the host errno in *err when the pipe, the
// fork or the exec failed (a child whose exec failed has been waited for).
pid_t startprocess(int execfd, std::vector<std::string> argv, const std::function<void()> &prepare,
                   const std::function<void(pid_t)> &started, int *err);

// pc_system under dospc: COMSPEC (else C:\COMMAND.COM) with /C and cmdline.
int spawncommand(const char *cmdline);

// pc_spawn under dospc: the program at path with the words of args, as DOS
// would hand them over in its command tail.
int spawnprogram(const char *path, const char *args);

} // namespace hostpc
