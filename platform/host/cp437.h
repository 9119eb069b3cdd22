// Code page 437, the PC's character set, against Unicode: what each screen
// byte looks like in a UTF-8 terminal, and which byte a typed character is.
#pragma once
#include <cstdint>
#include <string>

namespace hostpc {

// The character that screen byte b shows (0 shows as a blank).
uint32_t cp437char(uint8_t b);

// Appends the UTF-8 form of screen byte b.
void appendcp437(std::string &out, uint8_t b);

// The code page 437 code of a typed character from U+0080 up, or -1 when the
// code page has none. (Below U+0080 a character is its own code.)
int cp437code(uint32_t ch);

} // namespace hostpc
