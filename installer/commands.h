// Child commands run through the command interpreter, and the checks of what
// they left behind: many interpreters give 0 for /C whatever the child did,
// so a command counts as done only when its result is on disk.
#pragma once

// Runs a command line with errno cleared first; a nonzero result is
// explained and ends the installer.
void runcommand(const char *line);

// After "COPY X:\NAME": NAME in the current directory, as long as the source.
void checkcopy(char drive, const char *name);

// After the unpacking of archive, which lies in the current directory: every
// member of its central directory is there, under its last name, with its size.
void checkunpacked(const char *archive);

// Each of the n names is a file in the current directory.
void checkpresent(const char *const *names, int n);
