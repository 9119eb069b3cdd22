// Drive and directory probes: free space, diskette readiness, a change of
// drive and directory that undoes itself on failure, and a file test.
#pragma once
#include <cstdint>

int32_t diskfree(int16_t drive);
int16_t drivenotready(int16_t drive);
int16_t changedir(char *path);
int16_t filemissing(const char *path);
