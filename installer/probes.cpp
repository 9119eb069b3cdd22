// The drive and directory probes: free space, diskette readiness through the
// BIOS, a change of drive and directory that puts everything back when it
// fails, and the test whether a file can be opened. None of them prints or
// ends the program: each answers by its result alone.
#include "installer/probes.h"

#include "platform/disk.h"
#include "platform/file.h"
#include "platform/text.h"

// Available clusters x sectors per cluster x bytes per sector, each product
// kept to its low 32 bits: from 2^31 bytes up the count wraps, as DOS-era
// arithmetic does. A drive DOS refuses leaves the record empty: 0 bytes.
int32_t diskfree(int16_t drive) {
    pc_diskfree_t df = {0, 0, 0, 0};
    pc_getdiskfree(drive, &df);
    uint32_t bytes = (uint32_t)df.avail_clusters * (uint32_t)df.sectors_per_cluster;
    bytes = bytes * (uint32_t)df.bytes_per_sector;
    return (int32_t)bytes;
}

// Only A: and B: are tested, by reading track 1, sector 1 through the BIOS so
// that an empty drive gives a failed status and never DOS's critical-error
// prompt. Three tries, since a diskette motor that is just starting up often
// fails the first read.
int16_t drivenotready(int16_t drive) {
    int d = drive - 1;
    if (d < 0)
        return 1;
    if (d > 1)
        return 0;
    char sector[512];
    int status = 1;
    for (int tries = 0; tries < 3 && status != 0; tries++)
        status = pc_biosdiskread((int16_t)d, 0, 1, 1, 1, sector);
    return status != 0 ? 1 : 0;
}

// Moves to the drive and directory of path (upper-cased in place). On a
// failure the previous drive and its directory are in force again.
int16_t changedir(char *path) {
    int16_t cur = pc_getdrive();
    if (drivenotready(cur))
        return 1;
    char saved[300];
    if (pc_getcwd(0, saved, 299) != 0)
        return 1;
    pc_strupr(saved);
    pc_strupr(path);
    int16_t target = path[0] == '\\' ? cur : (int16_t)((unsigned char)path[0] - 64);
    if (drivenotready(target))
        return 1;
    pc_setdrive(target);
    if (pc_getdrive() != target)
        return 1;
    if (pc_chdir(path) == 0)
        return 0;
    pc_setdrive(cur);
    pc_chdir(saved);
    return 1;
}

int16_t filemissing(const char *path) {
    int fd = pc_open(path, PC_O_READ | PC_O_BINARY);
    if (fd < 0)
        return 1;
    pc_close(fd);
    return 0;
}
