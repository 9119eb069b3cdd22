// The program directory put on the PATH line of C:\AUTOEXEC.BAT.
#pragma once
#include <cstdint>

extern uint8_t autoexecchanged; // set once C:\AUTOEXEC.BAT is being changed

void updateautoexec(const char *programdir);

// Writes the batch line "PATH=dir;%PATH%" and its line end to the open text
// file fd, with each '%' of dir doubled. 0 when all was written, else -1.
int writepathstatement(int fd, const char *dir);
