// The installer's screen frame, its yes/no and any-key prompts, and the stop
// at the user's request; also the installer-wide screen colours.
#pragma once
#include <cstdint>

extern int16_t fgcolor; // normal text colour, 7 (light grey)
extern int32_t bgcolor; // normal background colour, 0 (black)

void drawframe(char clear, char footer);
int16_t getyesno(void);
int16_t readkey(void);
void pressanykey(void);
[[noreturn]] void abortinstall(void);
