// The program directory put on the PATH line of C:\AUTOEXEC.BAT.
#pragma once
#include <cstdint>

extern uint8_t autoexecchanged; // set once C:\AUTOEXEC.BAT is being changed

void updateautoexec(const char *programdir);
