// Child commands run through the command interpreter, and the checks of what
// they left behind: many interpreters give 0 for /C whatever the child did,
// so a command counts as done only when its result is on disk.
#pragma once

// Runs a command line with errno cleared first; a nonzero result is
// explained and ends the installer.
void runcommand(const char *line);

// Results proven fresh: before a command whose result is checked, the
// existing files it is to write are moved aside, under temporary names in
// the current directory, so that an old file can never pass for a new one.
// When the command or its check fails, each is put back under its name
// (over whatever the command left there) before the failure is explained;
// when both pass, keepresults removes them. A file that cannot be moved
// aside, or that the command could not replace (read-only, a directory),
// ends the installer as a failed command, with what was moved put back.
void setaside(const char *name);
// Every member's last name of archive, which lies in the current directory
// (the archive's own name excepted).
void setasidemembers(const char *archive);
void keepresults();

// After "COPY X:\NAME": NAME in the current directory, as long as the source.
void checkcopy(char drive, const char *name);

// "COPY X:\NAME" run and checked, a NAME there before moved aside meanwhile.
void copyfromdrive(char drive, const char *name);

// After the unpacking of archive, which lies in the current directory: every
// member of its central directory is there, under its last name, with its size.
void checkunpacked(const char *archive);

// Each of the n names is a file in the current directory.
void checkpresent(const char *const *names, int n);
