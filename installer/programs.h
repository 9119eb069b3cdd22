// Installation of the program files from the program diskette.
#pragma once

// The package's program files, all in TOLVA.ZIP.
enum { NPROGRAMFILES = 7 };
extern const char *const programfiles[NPROGRAMFILES];

void installprograms(char drive, char *programdir);
