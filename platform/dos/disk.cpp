// Drives and directories through DOS (19h, 0Eh, 47h, 3Bh, 39h, 36h, 41h,
// 56h, 4300h) and the diskette read through the BIOS (int 13h, 02h), with
// DOS asked (int 25h) when the BIOS has no diskette behind a drive letter.
#include "platform/disk.h"
#include "platform/dos/dos.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {
// One DOS call on a path in DX: 0, or -1 with errno set.
int pathcall(uint16_t ax, const char *path) {
    DosRegs r = {};
    r.ax = ax;
    r.dx = (uint16_t)(uintptr_t)path;
    return dos_int21(&r) ? dos_fail(r.ax) : 0;
}
} // namespace

int pc_getdiskfree(int16_t drive, pc_diskfree_t *df) {
    DosRegs r = {};
    r.ax = 0x3600;
    r.dx = (uint16_t)drive;
    dos_int21(&r);
    if (r.ax == 0xFFFF) {
        pc_seterrno(PC_ENOENT);
        return -1;
    }
    df->sectors_per_cluster = r.ax;
    df->avail_clusters = r.bx;
    df->bytes_per_sector = r.cx;
    df->total_clusters = r.dx;
    return 0;
}

int pc_biosdiskread(int16_t biosdrive, int16_t head, int16_t track, int16_t sector, int16_t count,
                    void *buf) {
    // The diskette controller's DMA cannot cross a physical 64 KiB boundary:
    // each sector is read into whichever half of this buffer does not, then
    // copied out. Sectors after the first follow on the same track.
    static char bounce[1024];
    uint32_t phys = (uint32_t)dos_psp() * 16 + (uint32_t)(uintptr_t)bounce;
    char *sectorbuf = ((phys & 0xFFFF) > 0xFE00) ? bounce + 512 : bounce;
    if (count < 1)
        count = 1; // the BIOS answers a count of 0 with status 1
    char *out = static_cast<char *>(buf);
    for (int16_t i = 0; i < count; i++) {
        DosRegs r = {};
        r.ax = 0x0201;
        r.bx = (uint16_t)(uintptr_t)sectorbuf;
        uint16_t s = (uint16_t)(sector + i);
        r.cx = (uint16_t)(((track & 0xFF) << 8) | ((track >> 2) & 0xC0) | (s & 0x3F));
        r.dx = (uint16_t)(((head & 0xFF) << 8) | (biosdrive & 0xFF));
        int status = dos_int13(&r) ? ((r.ax >> 8) ? (r.ax >> 8) : 0xFF) : (r.ax >> 8);
        if (status == 0) {
            pc_memcpy(out + 512 * i, sectorbuf, 512);
            continue;
        }
        // A drive that times out (80h) has no diskette: DOS would only wait
        // for it again. Any other failure of A: or B: may be a drive that
        // DOS reaches without the BIOS (DOSBox gives FFh for those), so DOS
        // is asked to read its first sector. Its absolute read, unlike a
        // find-first, never raises a critical error and never reports an
        // empty drive as readable (FreeDOS's find-first "succeeds" when the
        // critical error is answered Fail; SeaBIOS gives 20h for an empty
        // drive).
        bool dosreads = status != 0x80 && (biosdrive == 0 || biosdrive == 1) &&
                        dos_absread(biosdrive, sectorbuf) == 0;
        return dosreads ? 0 : status;
    }
    return 0;
}

int16_t pc_getdrive(void) {
    DosRegs r = {};
    r.ax = 0x1900;
    dos_int21(&r);
    return (int16_t)((r.ax & 0xFF) + 1);
}

void pc_setdrive(int16_t drive) {
    DosRegs r = {};
    r.ax = 0x0E00;
    r.dx = (uint16_t)(drive - 1);
    if (drive >= 1 && drive <= 26)
        dos_int21(&r);
}

// 47h copies the directory with no size given: 64 bytes on DOS, up to 78 in
// DOSBox (measured: 77 characters and the NUL), so it gets a buffer well past
// both, and a name that fits the caller's buffer only in part is an error.
int pc_getcwd(int16_t drive, char *buf, int size) {
    if (drive == 0)
        drive = pc_getdrive();
    if (drive < 1 || drive > 26)
        return dos_fail(0x0F);
    static char dir[256];
    dir[sizeof dir - 1] = 0;
    DosRegs r = {};
    r.ax = 0x4700;
    r.dx = (uint16_t)drive;
    r.si = (uint16_t)(uintptr_t)dir;
    if (dos_int21(&r))
        return dos_fail(r.ax);
    // A name that filled even this buffer is too long for any caller.
    int len = dir[sizeof dir - 1] == 0 ? pc_strlen(dir) : (int)sizeof dir;
    if (len == (int)sizeof dir || 3 + len + 1 > size) {
        pc_seterrno(PC_ERANGE);
        return -1;
    }
    buf[0] = (char)('A' + drive - 1);
    buf[1] = ':';
    buf[2] = '\\';
    pc_memcpy(buf + 3, dir, (size_t)len + 1);
    return 0;
}

int pc_chdir(const char *path) {
    return pathcall(0x3B00, path);
}
int pc_mkdir(const char *path) {
    return pathcall(0x3900, path);
}
int pc_remove(const char *path) {
    return pathcall(0x4100, path);
}

int pc_rename(const char *oldname, const char *newname) {
    DosRegs r = {};
    r.ax = 0x5600;
    r.dx = (uint16_t)(uintptr_t)oldname;
    r.di = (uint16_t)(uintptr_t)newname; // ES:DI, and ES is our segment
    return dos_int21(&r) ? dos_fail(r.ax) : 0;
}

int pc_getattr(const char *path, uint16_t *attr) {
    DosRegs r = {};
    r.ax = 0x4300;
    r.dx = (uint16_t)(uintptr_t)path;
    if (dos_int21(&r))
        return dos_fail(r.ax);
    *attr = r.cx;
    return 0;
}
