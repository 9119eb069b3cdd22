// The benchmark's floor for DRENNO: the least a plain C++ program does to
// give the same results. It reads LOG.DBF (in the current directory) in
// large blocks and writes the same LOG.ASC bytes and the same screen lines,
// nothing else: no checks beyond the header, no emptying of the table.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    FILE *in = std::fopen("LOG.DBF", "rb");
    FILE *out = std::fopen("LOG.ASC", "wb");
    if (!in || !out)
        return 1;
    static char outbuf[1 << 20];
    static char screenbuf[1 << 20];
    std::setvbuf(out, outbuf, _IOFBF, sizeof outbuf);
    std::setvbuf(stdout, screenbuf, _IOFBF, sizeof screenbuf);

    unsigned char h[32];
    if (std::fread(h, 1, 32, in) != 32)
        return 1;
    uint32_t count = h[4] | h[5] << 8 | h[6] << 16 | (uint32_t)h[7] << 24;
    int d = (int16_t)(h[8] | h[9] << 8) / 32 - 1;
    unsigned length = h[10] | h[11] << 8;
    std::fseek(in, 32 + 32 * d + 1, SEEK_SET);
    std::printf("\nCopying %lu records to LOG.ASC\n\n", (unsigned long)count);

    // Whole blocks of records at a time, with a record's line end in place.
    const size_t perblock = (1 << 20) / length;
    std::vector<char> block(perblock * length + 2);
    std::vector<char> line(length + 1);
    uint32_t n = 0;
    while (n < count) {
        size_t want = count - n < perblock ? count - n : perblock;
        size_t got = std::fread(block.data(), length, want, in);
        for (size_t i = 0; i < got; i++) {
            char *r = block.data() + i * length;
            std::memcpy(line.data(), r + 2, length - 2);
            line[length - 2] = 0;
            std::printf("%lu. %s\n", (unsigned long)++n, line.data());
            line[length - 2] = '\r';
            line[length - 1] = '\n';
            std::fwrite(line.data(), 1, length, out);
        }
        if (got < want) {
            std::printf("\nRecord %lu: Unexpected end of file.\n", (unsigned long)n + 1);
            break;
        }
    }
    std::fclose(out);
    std::fclose(in);
    return 0;
}
