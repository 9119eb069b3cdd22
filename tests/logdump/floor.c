/* The benchmark's floor for DRENNO: the least a plain C program does to give
   the same results. It reads LOG.DBF (in the current directory) in 1 MiB
   blocks into a page-aligned buffer, finds each record's first zero byte with
   memchr, puts its screen line (a hand-made number, ". ", the text, "\n")
   and its LOG.ASC line (the text, CR LF) into 1 MiB buffers with one copy
   each, has the disk keep LOG.ASC (fdatasync, as DRENNO does) and then cuts
   the table back to its header with a record count of 0. Nothing is checked
   beyond what the header gives. */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 1 << 20, PAGE = 4096, MAXRECORD = 4000, ROOM = MAXRECORD + 16 };

/* A record that two blocks share is completed in front of the block: the
   block's own bytes always start on a page. */
static char in[PAGE + BLOCK] __attribute__((aligned(PAGE)));
static char screen[BLOCK + ROOM] __attribute__((aligned(PAGE)));
static char asc[BLOCK + ROOM] __attribute__((aligned(PAGE)));

static void writeall(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t k = write(fd, p, n);
        if (k <= 0)
            _exit(1);
        p += k;
        n -= (size_t)k;
    }
}

/* n in decimal, ending at end; returns its start. */
static char *number(char *end, uint32_t n) {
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
    int hl = (int16_t)(h[8] | h[9] << 8);
    int d = hl / 32 - 1;
    size_t length = h[10] | h[11] << 8, text = length - 2;
    off_t start = 32 + 32 * d + 1;
    if (hl > start)
        start = hl;

    char *s = screen, *a = asc;
    char num[16];
    char *ne = num + sizeof num, *nb = number(ne, count);
    memcpy(s, "\nCopying ", 9);
    s += 9;
    memcpy(s, nb, (size_t)(ne - nb));
    s += ne - nb;
    memcpy(s, " records to LOG.ASC\n\n", 21);
    s += 21;
    /* The record's number, counted up in decimal where it stands. */
    nb = ne - 1;
    *nb = '0';

    lseek(fd, start, SEEK_SET);
    size_t have = 0; /* bytes of a record begun in the last block, in front of in + PAGE */
    uint32_t n = 0;
    while (n < count) {
        ssize_t got = read(fd, in + PAGE, BLOCK);
        if (got <= 0)
            break;
        char *r = in + PAGE - have, *end = in + PAGE + got;
        for (; (size_t)(end - r) >= length && n < count; r += length, n++) {
            char *q = ne - 1;
            while (q >= nb && *q == '9')
                *q-- = '0';
            if (q < nb)
                *--nb = '1';
            else
                (*q)++;
            const char *t = r + 2;
            const char *z = memchr(t, 0, text);
            size_t shown = z ? (size_t)(z - t) : text;
            memcpy(s, nb, (size_t)(ne - nb));
            s += ne - nb;
            *s++ = '.';
            *s++ = ' ';
            memcpy(s, t, shown);
            s += shown;
            *s++ = '\n';
            memcpy(a, t, text);
            a += text;
            *a++ = '\r';
            *a++ = '\n';
            if (s >= screen + BLOCK) {
                writeall(1, screen, (size_t)(s - screen));
                s = screen;
            }
            if (a >= asc + BLOCK) {
                writeall(out, asc, (size_t)(a - asc));
                a = asc;
            }
        }
        have = (size_t)(end - r);
        memcpy(in + PAGE - have, r, have);
    }
    writeall(1, screen, (size_t)(s - screen));
    writeall(out, asc, (size_t)(a - asc));
    if (fdatasync(out) != 0 || close(out) != 0)
        return 1;
    h[4] = h[5] = h[6] = h[7] = 0;
    if (pwrite(fd, h, 32, 0) != 32 || ftruncate(fd, start) != 0)
        return 1;
    close(fd);
    return 0;
}
