// PKUNZIP.EXE for the DOS test machine: extracts the stored members of a ZIP
// archive into the current directory, replacing files of the same name and
// listing each member. A member name that would land outside the current
// directory (a drive, a leading backslash, a ".." part) and a compressed
// member are found in a first pass over the archive's directory, before any
// file is written; a damaged member or a CRC mismatch is found while it is
// extracted, and its file is removed. Each ends with a message and exit
// code 1.
//
//   PKUNZIP ARCHIVE[.ZIP]
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// ---- the archive, through raw DOS calls (it needs seeking) ----------------------

int archive = -1;

bool seekto(uint32_t pos) {
    DosRegs r = {};
    r.ax = 0x4200;
    r.bx = (uint16_t)archive;
    r.cx = (uint16_t)(pos >> 16);
    r.dx = (uint16_t)pos;
    return !dos_int21(&r);
}

uint32_t filesize() {
    DosRegs r = {};
    r.ax = 0x4202;
    r.bx = (uint16_t)archive;
    dos_int21(&r);
    return ((uint32_t)r.dx << 16) | r.ax;
}

bool readexact(void *buf, unsigned n) {
    DosRegs r = {};
    r.ax = 0x3F00;
    r.bx = (uint16_t)archive;
    r.cx = (uint16_t)n;
    r.dx = (uint16_t)(uintptr_t)buf;
    return !dos_int21(&r) && r.ax == n;
}

uint16_t le16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return le16(p) | (uint32_t)le16(p + 2) << 16;
}

// CRC-32 of the ZIP format, four bits at a time.
uint32_t crc32(uint32_t crc, const uint8_t *p, unsigned n) {
    static const uint32_t nibble[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC,
                                        0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
                                        0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                        0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        crc = (crc >> 4) ^ nibble[crc & 15];
        crc = (crc >> 4) ^ nibble[crc & 15];
    }
    return ~crc;
}

int fail(const char *what, const char *name) {
    pc_printf("PKUNZIP: %s%s%s\n", what, name ? ": " : "", name ? name : "");
    return 1;
}

// The member name as a DOS path under the current directory, or false.
bool safename(const char *in, char *out, int size) {
    int n = pc_strlcpy(out, in, size);
    if (n >= size || n == 0)
        return false;
    for (char *p = out; *p; p++)
        if (*p == '/')
            *p = '\\';
    if (out[0] == '\\' || pc_strchr(out, ':'))
        return false;
    // Every part between backslashes: not empty (but a trailing one), not "..".
    for (const char *p = out; *p;) {
        const char *e = pc_strchr(p, '\\');
        int len = e ? (int)(e - p) : pc_strlen(p);
        if ((len == 0 && e) || (len == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        p += len + (e ? 1 : 0);
    }
    return true;
}

// Makes the directories on the way to a member.
void makedirs(char *path) {
    for (char *p = path; *p; p++)
        if (*p == '\\') {
            *p = 0;
            pc_mkdir(path);
            *p = '\\';
        }
}

uint8_t buf[1024];

// Checks a member (extracting false) or extracts it.
int member(const uint8_t *central, const char *name, bool extracting) {
    uint16_t method = le16(central + 10);
    uint32_t crc = le32(central + 16);
    uint32_t csize = le32(central + 20), usize = le32(central + 24);
    uint32_t local = le32(central + 42);
    char path[80];
    if (!safename(name, path, sizeof path))
        return fail("member name outside the current directory", name);
    if (path[pc_strlen(path) - 1] == '\\') {
        if (!extracting)
            return 0;
        path[pc_strlen(path) - 1] = 0;
        makedirs(path);
        pc_mkdir(path);
        return 0;
    }
    if (method != 0)
        return fail("compressed member not supported", name);
    if (csize != usize)
        return fail("damaged archive (sizes)", name);
    if (!extracting)
        return 0;
    uint8_t head[30];
    if (!seekto(local) || !readexact(head, 30) || le32(head) != 0x04034B50)
        return fail("damaged archive (local header)", name);
    if (!seekto(local + 30 + le16(head + 26) + le16(head + 28)))
        return fail("damaged archive", name);
    makedirs(path);
    pc_printf("  Extracting: %s\n", path);
    int fd = pc_open(path, PC_O_CREATE | PC_O_BINARY);
    if (fd < 0)
        return fail("cannot create", path);
    uint32_t left = csize, sum = 0;
    while (left) {
        unsigned n = left < sizeof buf ? (unsigned)left : (unsigned)sizeof buf;
        const char *error = nullptr;
        if (!readexact(buf, n))
            error = "damaged archive (data)";
        else if (pc_write(fd, buf, n) != (int)n)
            error = "write failed (disk full?)";
        if (error) {
            pc_close(fd);
            pc_remove(path);
            return fail(error, name);
        }
        sum = crc32(sum, buf, n);
        left -= n;
    }
    const char *error = pc_close(fd) != 0 ? "write failed (disk full?)"
                        : sum != crc      ? "CRC error"
                                          : nullptr;
    if (error) {
        pc_remove(path);
        return fail(error, name);
    }
    return 0;
}

} // namespace

int pc_main(int argc, char *argv[]) {
    if (argc < 2) {
        pc_printf("usage: PKUNZIP ARCHIVE[.ZIP]\n");
        return 1;
    }
    char name[80];
    pc_strlcpy(name, argv[1], sizeof name - 4);
    const char *base = pc_strrchr(name, '\\') ? pc_strrchr(name, '\\') + 1 : name;
    if (!pc_strchr(base, '.'))
        pc_strlcat(name, ".ZIP", sizeof name);
    archive = pc_open(name, PC_O_READ | PC_O_BINARY); // read through raw calls only
    if (archive < 0)
        return fail("cannot find the archive", name);
    pc_printf("Archive: %s\n", name);

    // The end record: its signature within the last 22 + comment bytes.
    uint32_t size = filesize();
    unsigned tailn = size < sizeof buf ? (unsigned)size : (unsigned)sizeof buf;
    if (tailn < 22 || !seekto(size - tailn) || !readexact(buf, tailn))
        return fail("not a ZIP archive", name);
    int end = -1;
    for (int i = (int)tailn - 22; i >= 0 && end < 0; i--)
        if (le32(buf + i) == 0x06054B50)
            end = i;
    if (end < 0)
        return fail("not a ZIP archive", name);
    uint16_t count = le16(buf + end + 10);
    uint32_t start = le32(buf + end + 16);

    for (int pass = 0; pass < 2; pass++) {
        uint32_t pos = start;
        for (uint16_t i = 0; i < count; i++) {
            uint8_t central[46];
            static char membername[260];
            if (!seekto(pos) || !readexact(central, 46) || le32(central) != 0x02014B50)
                return fail("damaged archive (directory)", name);
            uint16_t n = le16(central + 28);
            if (n >= sizeof membername || !readexact(membername, n))
                return fail("damaged archive (directory)", name);
            membername[n] = 0;
            pos += 46 + n + le16(central + 30) + le16(central + 32);
            if (member(central, membername, pass == 1) != 0)
                return 1;
        }
    }
    pc_close(archive);
    return 0;
}
