// Installation of the program files from the program diskette.
#pragma once

void installprograms(char drive, char *programdir);
