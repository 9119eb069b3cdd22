// The running program: its entry, the DOS environment, the command
// interpreter, the error number and the exit.
#pragma once

// Each program defines pc_main; the back end calls it with the argument
// vector, argv[0] being the program's own full DOS path ("A:\TLSETUP.EXE").
// Returning from it ends the program with its result as the exit code.
int pc_main(int argc, char *argv[]);

// Ends the program with an exit code; open output is written out first.
[[noreturn]] void pc_exit(int code);

// The value of a DOS environment variable (names match exactly, as DOS
// stores them upper case), or 0 when it is not set.
const char *pc_getenv(const char *name);

// Runs cmdline through the command interpreter named by COMSPEC (else
// COMMAND.COM) with /C, waiting for it. Returns the interpreter's exit status,
// or -1 with errno set when the interpreter cannot be started.
int pc_system(const char *cmdline);

// Runs the program at path (a .COM or .EXE, by its full DOS path) itself,
// not through the command interpreter, with the command tail args (at most
// 126 characters with the blank before it), waiting for it. With
// PC_OUT_NUL its standard output goes to the NUL device for the run, as
// "> NUL" would send it. Returns the program's exit code, or -1 with errno
// set when it cannot be started.
enum { PC_OUT_KEEP = 0, PC_OUT_NUL = 1 };
int pc_spawn(const char *path, const char *args, int output);

// The error number of the last failing call, numbered as a DOS C runtime
// numbers it (PC_E* below) on every back end.
int pc_geterrno(void);
void pc_seterrno(int e);

enum {
    PC_ENOENT = 2,
    PC_E2BIG = 7,
    PC_ENOEXEC = 8,
    PC_EBADF = 9,
    PC_ECHILD = 10,
    PC_EAGAIN = 11,
    PC_ENOMEM = 12,
    PC_EACCES = 13,
    PC_EEXIST = 17,
    PC_EXDEV = 18,
    PC_EINVAL = 22,
    PC_EMFILE = 24,
    PC_ENOSPC = 28,
    PC_EDOM = 33,
    PC_ERANGE = 34,
    PC_EDEADLOCK = 36,
};
