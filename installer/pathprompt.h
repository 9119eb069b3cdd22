// The destination path prompts and the path test behind them.
#pragma once
#include <cstdint>

enum { PATHFIELD = 60 }; // the width of the path field: the longest path accepted

int16_t getprogrampath(char *path);
int16_t getsamplepath(char *path);
int16_t checkpath(char *path);
