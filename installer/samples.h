// Installation of the sample database from its own diskette.
#pragma once
#include <cstdint>

void installsamples(char drive, const char *programdir, char *sampledir);
int16_t checksampledisk(char drive);
