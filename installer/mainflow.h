// The installer's entry (pc_main) and the routines that serve only it.
#pragma once
#include <cstdint>

int16_t findonpath(const char *name, char *directory);
int16_t findinstalled(char *directory);
int16_t checkprogramdisk(char drive);
