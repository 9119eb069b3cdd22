/* The benchmark's floor for DRENNO: the least a program does to give the same
   results. It reads LOG.DBF (in the current directory) in 1 MiB blocks,
   formats the screen lines and the LOG.ASC lines by hand into 1 MiB buffers,
   and then cuts the table back to its header with a record count of 0.
   Nothing is checked beyond what the header gives. */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 1 << 20 };

static char in[BLOCK + 4096];
static char screen[BLOCK];
static char asc[BLOCK];
static size_t nscreen, nasc;

static void writeall(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t k = write(fd, p, n);
        if (k <= 0)
            _exit(1);
        p += k;
        n -= (size_t)k;
    }
}

static void put(int fd, char *buf, size_t *used, const char *p, size_t n) {
    if (*used + n > BLOCK) {
        writeall(fd, buf, *used);
        *used = 0;
    }
    memcpy(buf + *used, p, n);
    *used += n;
}

/* The decimal digits of n, ". " behind them, ending at end; returns their start. */
static char *number(char *end, uint32_t n) {
    *--end = ' ';
    *--end = '.';
    do
        *--end = (char)('0' + n % 10);
    while ((n /= 10) != 0);
    return end;
}

int main(void) {
    int fd = open("LOG.DBF", O_RDWR);
    int out = open("LOG.ASC", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    unsigned char h[32];
    if (fd < 0 || out < 0 || read(fd, h, 32) != 32)
        return 1;
    uint32_t count = h[4] | h[5] << 8 | h[6] << 16 | (uint32_t)h[7] << 24;
    int d = (int16_t)(h[8] | h[9] << 8) / 32 - 1;
    size_t length = h[10] | h[11] << 8;
    off_t start = 32 + 32 * d + 1;
    char head[64];
    int k = 0;
    memcpy(head, "\nCopying ", 9);
    k = 9;
    char digits[16];
    char *p = number(digits + sizeof digits, count);
    k += (int)(digits + sizeof digits - 2 - p);
    memcpy(head + 9, p, (size_t)(digits + sizeof digits - 2 - p));
    memcpy(head + k, " records to LOG.ASC\n\n", 21);
    put(1, screen, &nscreen, head, (size_t)k + 21);

    lseek(fd, start, SEEK_SET);
    size_t have = 0;
    uint32_t n = 0;
    char line[16];
    while (n < count) {
        ssize_t got = read(fd, in + have, BLOCK - have);
        if (got <= 0)
            break;
        have += (size_t)got;
        char *r = in;
        while (have >= length && n < count) {
            char *text = r + 2;
            size_t t = length - 2;
            char *z = memchr(text, 0, t);
            char *num = number(line + sizeof line, ++n);
            put(1, screen, &nscreen, num, (size_t)(line + sizeof line - num));
            put(1, screen, &nscreen, text, z ? (size_t)(z - text) : t);
            put(1, screen, &nscreen, "\n", 1);
            put(out, asc, &nasc, text, t);
            put(out, asc, &nasc, "\r\n", 2);
            r += length;
            have -= length;
        }
        memmove(in, r, have);
    }
    writeall(1, screen, nscreen);
    writeall(out, asc, nasc);
    close(out);
    h[4] = h[5] = h[6] = h[7] = 0;
    pwrite(fd, h, 32, 0);
    ftruncate(fd, start);
    close(fd);
    return 0;
}
