// The report on a failed child command: what the error number left by the
// command interpreter call says went wrong, then a wait for a key and the end
// of the installer with exit code 3.
#include "installer/explain.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace {

// One entry a known error number: its title (with the empty line after it)
// and its explanation, lines of at most 53 characters, paragraphs apart by
// one empty line.
struct explanation {
    // Compared with the value of pc_geterrno. The scan stops at the first match, so a second entry
    // with the same number would never be shown.
    int number;
    // Printed directly in front of text with nothing put between them, so the two line ends that
    // close it are what make the empty line.
    const char *title;
    // Ends with a single line end. The prompt that follows begins with another, which leaves one
    // empty line between explanation and prompt.
    const char *text;
};

// The order of the entries does not matter to the lookup. An error number without an entry is
// legal and gets the prompt alone; callers rely on this when they set errno to 0 because no cause
// is known. For example, when a missing file needs 1000 bytes and the drive has 400 left, notdone
// sets PC_ENOSPC and the disk-full text appears; with 5000 left it sets 0 and no explanation is
// printed.
const explanation explanations[] = {
    {PC_ENOENT, "No such file or directory.\n\n",
     "The file or directory named in the command does not\n"
     "exist, or one of the directories on its path does\n"
     "not exist. Check that the disk holds every file the\n"
     "installation needs.\n"},
    {PC_E2BIG, "Arg list too long.\n\n",
     "The arguments or the environment handed to the new\n"
     "process are too large. Under MS-DOS the arguments\n"
     "may hold 128 bytes and the environment 32K at most.\n"
     "\n"
     "Under OS/2 the arguments and the environment\n"
     "together may not exceed 32K.\n"},
    {PC_ENOEXEC, "Exec format error.\n\n",
     "The file that was to be run is not an executable\n"
     "program, or its executable format is invalid or\n"
     "damaged.\n"},
    {PC_EBADF, "Bad file number.\n\n",
     "A file handle was used that is not valid or does not\n"
     "refer to an open file, or a file that was opened for\n"
     "reading only was written to (or a file opened for\n"
     "writing only was read).\n"},
    {PC_ECHILD, "No child processes.\n\n",
     "The program waited for a child process to end, but\n"
     "there was no child process to wait for.\n"
     "No program had been started.\n"},
    {PC_EAGAIN, "No more processes.\n\n",
     "No new process could be created: there is no free\n"
     "process slot, there is too little memory for it, or\n"
     "the limit on nested processes has been reached.\n"
     "Close other programs and try again.\n"},
    {PC_ENOMEM, "Not enough core.\n\n",
     "There is not enough memory for the operation. Too\n"
     "little memory is free to run the child process, or\n"
     "an allocation failed, such as the one made by getcwd.\n"
     "Remove resident programs or drivers to free memory,\n"
     "then run the installation again.\n"},
    {PC_EACCES, "Permission denied.\n\n",
     "The attributes of the file do not permit the access\n"
     "that was attempted. A read-only file cannot be\n"
     "opened for writing, and a directory cannot be\n"
     "opened as a file. The file may also be in use by\n"
     "another program.\n"
     "\n"
     "Examples: a file marked read-only was to be written\n"
     "or replaced; a directory name was given where a file\n"
     "was expected; under MS-DOS 3.0 and later a locking\n"
     "or sharing violation occurred because another\n"
     "process holds the file or a region of it locked or\n"
     "open in a mode that excludes this access.\n"
     "\n"
     "Renaming a file to the name of an existing file or\n"
     "directory, or removing a read-only file or a\n"
     "directory that is not empty, also gives this error.\n"},
    {PC_EEXIST, "File exists.\n\n",
     "A file that was to be newly created exists already.\n"
     "For example, an open with both O_CREAT and O_EXCL\n"
     "given fails when a file of that name is present.\n"
     "Remove or rename the file and try again.\n"},
    {PC_EXDEV, "Cross-device link.\n\n",
     "A rename tried to move a file to another device.\n"
     "Files can be renamed only within one drive.\n"},
    {PC_EINVAL, "Invalid argument.\n\n",
     "A function received an argument that is not valid.\n"
     "For example, a seek to a position before the start\n"
     "of a file, or an unknown mode given to an open,\n"
     "gives this error.\n"},
    {PC_EMFILE, "Too many open files.\n\n",
     "All file handles are in use, so no further file can\n"
     "be opened. Raise FILES= in CONFIG.SYS and reboot.\n"},
    {PC_ENOSPC, "No space left on device.\n\n",
     "The device has no room left for writing: the disk\n"
     "is full. Free some space and try again.\n"},
    {PC_EDOM, "Math argument.\n\n",
     "The argument given to a math function lies outside\n"
     "the domain of that function.\n"},
    {PC_ERANGE, "Result too large.\n\n",
     "The result of a math function is too large to be\n"
     "represented.\n"
     "In other functions an argument was larger than\n"
     "expected: for example, the current directory path\n"
     "was longer than the buffer given to getcwd.\n"
     "Use a shorter directory path.\n"},
    {PC_EDEADLOCK, "Resource deadlock would occur.\n\n",
     "Locking a file region failed after 10 attempts\n"
     "(MS-DOS 3.0 and later). Try again later.\n"},
};

} // namespace

// Takes its input from errno alone, so a caller sets or clears that first, as runcommand does
// before it starts the command. Control does not come back: whatever a caller still has to release
// or restore must be done before the call.
void explainerror(void) {
    // Fetched once, ahead of all output, because the console calls below may change errno
    // themselves.
    int e = pc_geterrno();
    // A number that matches no entry, 0 among them, runs off the end of the table without printing
    // anything.
    for (const explanation &x : explanations) {
        if (x.number == e) {
            // Both strings go in as arguments and not as the format, so a percent sign in an
            // explanation would print as itself.
            pc_printf("%s%s", x.title, x.text);
            break;
        }
    }
    // Reached with or without an explanation; the leading line end also sets the prompt apart from
    // output the failed command left on screen.
    pc_printf("\nPress any key to continue.");
    // The key is left waiting: whatever reads the keyboard next gets it.
    while (!pc_kbhit()) {
    }
    // This call must not return, since the function is declared noreturn.
    pc_exit(3);
}
