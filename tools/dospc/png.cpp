// The screen picture, through libpng: the cells become 4-bit palette
// indices (the attribute's colours), the cursor scan lines are drawn in the
// cell's foreground colour.
#include "tools/dospc/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/dospc/render.h"

namespace dospc {

namespace {

// The PC's 16 text colours as its VGA shows them.
const png_color PALETTE[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

constexpr int W = 80 * 8, H = 25 * 16;

// The pixel rows of the cursor in a 16-row cell, from its shape (scan lines
// 0-7 of the CGA cell, doubled); false when it is hidden.
bool cursorrows(uint16_t shape, int *first, int *last) {
    int a = shape >> 8 & 0x1F, b = shape & 0x1F;
    if ((shape & 0x2000) || a > b)
        return false;
    *first = a > 7 ? 15 : a * 2;
    *last = b > 7 ? 15 : b * 2 + 1;
    return true;
}

} // namespace

bool writepng(const std::string &path, const Frame &f, std::string &error) {
    // One palette index a pixel first, packed two a byte below.
    std::vector<uint8_t> px((size_t)W * H);
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            uint8_t a = f.attr[r][c], fg = a & 0x0F, bg = a >> 4 & 0x07;
            for (int y = 0; y < 16; y++) {
                uint8_t bits = FONT437[f.ch[r][c]][y];
                for (int x = 0; x < 8; x++)
                    px[(size_t)(r * 16 + y) * W + c * 8 + x] = bits & (0x80 >> x) ? fg : bg;
            }
        }
    int first, last;
    if (f.currow >= 0 && f.currow < 25 && f.curcol >= 0 && f.curcol < 80 &&
        cursorrows(f.cursorshape, &first, &last)) {
        uint8_t fg = f.attr[f.currow][f.curcol] & 0x0F;
        for (int y = first; y <= last; y++)
            std::memset(&px[(size_t)(f.currow * 16 + y) * W + f.curcol * 8], fg, 8);
    }

    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(W / 2);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        error = path + ": the picture could not be written";
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, W, H, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, PALETTE, 16);
    png_write_info(png, info);
    for (int y = 0; y < H; y++) {
        const uint8_t *p = &px[(size_t)y * W];
        for (int x = 0; x < W; x += 2)
            row[x / 2] = (uint8_t)(p[x] << 4 | p[x + 1]);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace dospc
