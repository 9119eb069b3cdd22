// Drives and directories: DOS drive numbers (1 = A:), the current drive, one
// current directory per drive, free space, and the BIOS diskette read.
#pragma once
#include <cstdint>

// Filled by DOS function 36h; every field is 16 bits wide, as DOS gives it.
struct pc_diskfree_t {
    uint16_t total_clusters;
    uint16_t avail_clusters;
    uint16_t sectors_per_cluster;
    uint16_t bytes_per_sector;
};

// DOS function 36h for drive (0 = current, 1 = A:). Returns 0, or -1 when DOS
// refuses the drive (the record is then left as it was).
int pc_getdiskfree(int16_t drive, pc_diskfree_t *df);

// BIOS disk service 02h (int 13h): reads count sectors into buf (512 bytes a
// sector) from BIOS drive biosdrive (0 = A:, 1 = B:). Returns the status byte
// (AH): 0 on success. No retries are made here. On DOS, a diskette drive
// that the BIOS fails on other than by a time-out (80h, no diskette) but DOS
// can read (its first sector, through DOS's absolute read, int 25h) counts
// as read, buf then holding no sector: DOSBox serves directory mounts and
// B: only through DOS.
int pc_biosdiskread(int16_t biosdrive, int16_t head, int16_t track, int16_t sector, int16_t count,
                    void *buf);

// DOS functions 19h and 0Eh. Selecting a drive that DOS does not know leaves
// the current drive as it was; read it back to see.
int16_t pc_getdrive(void);
void pc_setdrive(int16_t drive);

// The current directory of drive (0 = current, 1 = A:) as a full path with
// drive letter, colon and backslash ("C:\", "C:\TL"), from DOS function 47h.
// Returns 0, or -1 (errno set) when the drive cannot be read or the path does
// not fit in size bytes with its NUL.
int pc_getcwd(int16_t drive, char *buf, int size);

// DOS functions 3Bh, 39h, 41h, 56h and 4300h. Each returns 0, or -1 with
// errno set. pc_chdir changes the current directory of the drive that the
// path names (or of the current drive), not the current drive itself.
int pc_chdir(const char *path);
int pc_mkdir(const char *path);
int pc_remove(const char *path);
int pc_rename(const char *oldname, const char *newname);
int pc_getattr(const char *path, uint16_t *attr);

enum {
    PC_A_RDONLY = 0x01,
    PC_A_HIDDEN = 0x02,
    PC_A_SYSTEM = 0x04,
    PC_A_SUBDIR = 0x10,
    PC_A_ARCH = 0x20,
};
