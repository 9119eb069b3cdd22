// The host terminal while dospc shows the PC in it: raw mode on the
// alternate screen, entered once and left on every way out (normal exit, a
// fatal signal, a crash), and writes that survive short counts and EINTR.
#pragma once
#include <string>

namespace dospc {

// Puts the terminal on fd 0/1 into raw mode on the alternate screen. Returns
// false when stdin or stdout is no terminal. Safe to call twice.
bool enterterminal();
// Gives the terminal back as it was; safe to call at any time, twice, and
// from a signal handler.
void leaveterminal();
// The terminal's size.
void terminalsize(int *rows, int *cols);
// Asks a terminal smaller than rows x cols to grow (CSI 8 ; rows ; cols t,
// which xterm and others take) and gives it a moment to do so.
void askforsize(int rows, int cols);

// Writes all of s to fd, retrying short writes and interrupted calls.
bool writeall(int fd, const std::string &s);

// Catches the signals that end dospc (hangup, interrupt, termination, and
// the crashes): cleanup runs (it must be async-signal-safe), the terminal is
// given back, and the signal then ends dospc as it would have.
void catchsignals(void (*cleanup)());

} // namespace dospc
