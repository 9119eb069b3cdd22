// mkfont: turns a PC console font (PSF version 1, 8 x 16, with its Unicode
// table, as the Debian package console-data ships it) into the C++ source of
// a code page 437 glyph table, built into dospc for its pictures:
//   mkfont FONT.psf.gz OUT.cpp
// Each code page 437 byte takes the glyph that the font's table gives for
// the character the byte shows (cp437.cpp); a byte whose character the table
// lacks keeps the glyph of the same number, the PC's own order.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/cp437.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkfont FONT.psf.gz OUT.cpp\n");
        return 2;
    }
    gzFile in = gzopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "mkfont: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> psf;
    uint8_t buf[4096];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0)
        psf.insert(psf.end(), buf, buf + n);
    gzclose(in);
    // PSF1: 36h 04h, mode (1: 512 glyphs, 2: a Unicode table), glyph height.
    if (psf.size() < 4 || psf[0] != 0x36 || psf[1] != 0x04 || psf[3] != 16) {
        std::fprintf(stderr, "mkfont: %s is no 8 x 16 PSF1 font\n", argv[1]);
        return 1;
    }
    size_t glyphs = psf[2] & 1 ? 512 : 256;
    size_t table = 4 + glyphs * 16;
    if (psf.size() < table) {
        std::fprintf(stderr, "mkfont: %s is cut short\n", argv[1]);
        return 1;
    }
    // The Unicode table: for each glyph, 16-bit characters up to FFFFh.
    std::vector<int> glyphof(0x10000, -1);
    if (psf[2] & 2) {
        size_t g = 0;
        for (size_t i = table; i + 1 < psf.size() && g < glyphs; i += 2) {
            unsigned u = psf[i] | psf[i + 1] << 8;
            if (u == 0xFFFF)
                g++;
            else if (u != 0xFFFE && glyphof[u] < 0)
                glyphof[u] = (int)g;
        }
    }
    std::FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "mkfont: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// Made by mkfont from %s: 8 x 16 glyphs in code page 437 order.\n"
                 "#include \"tools/dospc/png.h\"\n\n"
                 "namespace dospc {\n\nconst uint8_t FONT437[256][16] = {\n",
                 argv[1]);
    for (int b = 0; b < 256; b++) {
        uint32_t ch = b == 0 ? 0x20 : hostpc::cp437char((uint8_t)b);
        int g = ch < 0x10000 && glyphof[ch] >= 0 ? glyphof[ch] : b;
        std::fprintf(out, "    {");
        for (int r = 0; r < 16; r++)
            std::fprintf(out, "0x%02x%s", psf[4 + g * 16 + r], r < 15 ? ", " : "");
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n\n} // namespace dospc\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
