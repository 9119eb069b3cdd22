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

// How a failed installation ends: a fresh frame, message (a printf format with
// at most one argument, arg), the closing line and the exit code. Most
// failures close with "Installation aborted." and a few, as they always have,
// without the full stop.
enum closing { ABORTED, ABORTED_BARE };
[[noreturn]] void failend(const char *message, const char *arg, closing how, int code);
// The same ending without the fresh frame: the message goes below what is on
// the screen.
[[noreturn]] void failhere(const char *message, const char *arg, closing how, int code);
