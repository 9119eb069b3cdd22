// The PC's text screen as a picture: each cell an 8 x 16 glyph of code page
// 437 in the 16 colours of the PC's text mode, 640 x 400 pixels, written as
// a PNG with a 16-colour palette (small files) by libpng.
#pragma once
#include <cstdint>
#include <string>

namespace dospc {

struct Frame;

// The glyphs, one byte a pixel row, the high bit leftmost (font437.cpp,
// made at build time from a console font of the Debian package console-data).
extern const uint8_t FONT437[256][16];

// Writes the screen to path; the cursor is drawn where the PC shows one.
// False, with a message in error, when the file cannot be written.
bool writepng(const std::string &path, const Frame &f, std::string &error);

} // namespace dospc
