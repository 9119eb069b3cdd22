// PKUNZIP.EXE on the emulated PC: the archive read from its host file, the
// members inflated by zlib, the files written through the PC's drives (so
// they stay inside them); the rest is unzip.cpp.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tools/pkunzip/unzip.h"

namespace {

int archfd = -1;
uint32_t archbytes;
const char *archmap; // the archive mapped whole, when the host can map it
int outfd = -1;

// The last member date turned into a host time, and that time: the members
// of an archive mostly share a few dates, and mktime looks at the host's
// time zone file on every call. Forgotten at each run's start.
uint32_t lastdos = 0xFFFFFFFF;
time_t lastwhen;

} // namespace

bool archopen(const char *dosname) {
    // Through the drive, as every other call: no link leads off it.
    lastdos = 0xFFFFFFFF;
    archfd = hostpc::openhostfile(dosname);
    struct stat st;
    if (archfd < 0 || fstat(archfd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (archfd >= 0)
            close(archfd);
        archfd = -1;
        return false;
    }
    // An archive past 4 GiB is read as its first 4 GiB: its end record is
    // then not found.
    archbytes = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)st.st_size;
    // Mapped, the many small reads of the directory and headers cost no host
    // call; pread stays the way when it cannot be mapped.
    void *p = archbytes ? mmap(nullptr, archbytes, PROT_READ, MAP_PRIVATE, archfd, 0) : MAP_FAILED;
    archmap = p == MAP_FAILED ? nullptr : static_cast<const char *>(p);
    return true;
}

uint32_t archsize() {
    return archbytes;
}

bool archread(uint32_t pos, void *buf, unsigned n) {
    if (archmap) {
        if (pos > archbytes || archbytes - pos < n)
            return false;
        std::memcpy(buf, archmap + pos, n);
        return true;
    }
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = pread(archfd, p, n, pos);
        if (r <= 0)
            return false;
        p += r;
        pos += (uint32_t)r;
        n -= (unsigned)r;
    }
    return true;
}

void archclose() {
    if (archmap)
        munmap(const_cast<char *>(archmap), archbytes);
    archmap = nullptr;
    close(archfd);
    archfd = -1;
}

int unpackdata(const ZipMember &m) {
    static unsigned char in[1 << 16], out[1 << 16];
    uint32_t pos = m.data, left = m.csize;
    if (m.method == 0) {
        while (left > 0) {
            unsigned n = left < sizeof in ? left : (unsigned)sizeof in;
            if (!archread(pos, in, n))
                return UNZIP_DAMAGED;
            int r = unzipemit(in, n);
            if (r != UNZIP_OK)
                return r;
            pos += n;
            left -= n;
        }
        return UNZIP_OK;
    }
    z_stream z = {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return UNZIP_DAMAGED;
    int result = UNZIP_DAMAGED;
    for (int zr = Z_OK; zr == Z_OK;) {
        if (z.avail_in == 0 && left > 0) {
            unsigned n = left < sizeof in ? left : (unsigned)sizeof in;
            if (!archread(pos, in, n))
                break;
            z.next_in = in;
            z.avail_in = n;
            pos += n;
            left -= n;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        zr = inflate(&z, Z_NO_FLUSH);
        if (zr == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
            break; // the data end before the deflate stream does
        unsigned got = (unsigned)(sizeof out - z.avail_out);
        if (got) {
            int r = unzipemit(out, got);
            if (r != UNZIP_OK) {
                result = r;
                break;
            }
        }
        if (zr == Z_BUF_ERROR)
            zr = Z_OK; // no progress this round: more input or room comes next
        if (zr == Z_STREAM_END)
            result = UNZIP_OK;
    }
    inflateEnd(&z);
    return result;
}

namespace {
std::vector<uint32_t> seen; // two words a slot: hash, position
} // namespace

bool seenroom(uint32_t slots) {
    seen.assign((size_t)slots * 2, 0);
    return true;
}

uint32_t seenat(uint32_t slot, uint32_t *hash) {
    *hash = seen[(size_t)slot * 2];
    return seen[(size_t)slot * 2 + 1];
}

void seenput(uint32_t slot, uint32_t hash, uint32_t pos) {
    seen[(size_t)slot * 2] = hash;
    seen[(size_t)slot * 2 + 1] = pos;
}

int outcreate(const char *name) {
    outfd = pc_open(name, PC_O_CREATE | PC_O_BINARY);
    return outfd < 0 ? -1 : 0;
}

int outwrite(const void *buf, unsigned n) {
    return pc_write(outfd, buf, n) == (int)n ? 0 : -1;
}

int outclose() {
    int r = pc_close(outfd);
    outfd = -1;
    return r;
}

uint32_t crcupdate(uint32_t crc, const void *buf, unsigned n) {
    return (uint32_t)crc32(crc, static_cast<const Bytef *>(buf), n);
}

// The host file keeps what the PC cannot say: a program stays executable
// (it is a host program), and the member's date is kept as DOS keeps it.
void keepattributes(const ZipMember &m, const char *name) {
    std::string n = name;
    bool exec = n.size() > 4 && (n.compare(n.size() - 4, 4, ".EXE") == 0 ||
                                 n.compare(n.size() - 4, 4, ".COM") == 0);
    if ((m.madeby >> 8) == 3) // made on Unix: the mode is in the high half
        exec = exec || ((m.extattr >> 16) & 0111);
    uint32_t dos = (uint32_t)m.date << 16 | m.time;
    if (dos != lastdos) {
        struct tm t = {};
        t.tm_year = (m.date >> 9) + 80;
        t.tm_mon = ((m.date >> 5) & 15) - 1;
        t.tm_mday = m.date & 31;
        t.tm_hour = m.time >> 11;
        t.tm_min = (m.time >> 5) & 63;
        t.tm_sec = (m.time & 31) * 2;
        t.tm_isdst = -1;
        lastwhen = mktime(&t);
        lastdos = dos;
    }
    if (lastwhen != (time_t)-1)
        hostpc::sethosthandle(outfd, exec, lastwhen);
}

int pc_main(int argc, char *argv[]) {
    return unzipmain(argc, argv);
}
