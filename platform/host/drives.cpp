// The emulated PC's drives: drive letters and diskettes set up, the current
// drive and the current directory of each drive, the DOS calls on paths
// (mapped by mapping.cpp), what the stand-ins do to the host files of a
// drive, and the BIOS diskette read. The rest of the drive layer is in the
// files drive.h lists.
//
//   stand-ins    hostpath, stathostfile, dosname, listdosdir, openhostfile
//   errors       errnofromhost, fail
//   set-up       mapdrive, mapdiskettes, swapdiskette, setcurrent, setfree...
//   DOS calls    pc_getdrive ... pc_getattr, pc_biosdiskread
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/host/drive.h"
#include "platform/host/hostpc.h"
#include "platform/host/names.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace hostpc {

// ---- stand-ins ------------------------------------------------------------------

namespace {
// The errno of the PC, kept as it was across a host-side call of a stand-in.
struct KeepErrno {
    int saved = pc->doserrno;
    ~KeepErrno() { pc->doserrno = saved; }
};
} // namespace

std::string hostpath(const char *dospath) {
    KeepErrno keep;
    MappedPath m;
    bool ok = mappath(dospath, &m, false);
    // A path that does not map and a device both give the empty string; a path that maps need not
    // exist.
    return ok && m.device == NODEVICE ? m.hostname() : std::string();
}

bool stathostfile(const char *dospath, struct stat *st) {
    KeepErrno keep;
    MappedPath m;
    if (!mappath(dospath, &m) || !m.exists || m.device)
        return false;
    // The root of a drive has no parent directory and so no dirfd; its status comes from the open
    // root.
    if (m.dirfd >= 0)
        *st = m.st;
    else if (m.rootfd < 0 || fstat(m.rootfd, st) != 0) // the root itself
        return false;
    return true;
}

std::string dosname(const char *path) {
    KeepErrno keep;
    MappedPath m;
    if (!mappath(path, &m))
        return "";
    // Drives count from 1, so drive 3 with the path \TOOLS gives C:\TOOLS.
    return std::string(1, (char)('A' + m.drive - 1)) + ":" + m.dos;
}

bool listdosdir(const char *dospath, std::vector<DosEntry> *out) {
    KeepErrno keep;
    MappedPath m;
    if (!mappath(dospath, &m) || !m.exists || !m.isdir || m.rootfd < 0)
        return false;
    const int flags = O_RDONLY | O_DIRECTORY;
    // The root is opened anew as ".", since closedir below closes the descriptor it reads and the
    // drive's open root must stay. A link is followed only beneath the root. Any other entry is
    // opened with O_NOFOLLOW, so one that has become a link since it was looked up is refused.
    int fd = m.dirfd < 0 ? openat(m.rootfd, ".", flags | O_CLOEXEC)
             : m.link    ? openbeneath(m.rootfd, m.rel, flags, 0)
                         : openat(m.dirfd, m.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    DIR *d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        // fdopendir takes the descriptor over only when it succeeds; after a failure it is still
        // ours to close.
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool root = m.dos == "\\";
    // The root's path already ends in a backslash; a second one is added only below it.
    std::string dir = std::string(1, (char)('A' + m.drive - 1)) + ":" + m.dos + (root ? "" : "\\");
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string host = e->d_name, name;
        if (host == "." || host == "..") {
            if (!root) // a root has neither
                names.push_back(host);
        } else if (makename(host.data(), host.size(), &name) && name == upper(host)) {
            // The two forms may differ in case only: readme.txt is listed as README.TXT, while a
            // name that DOS would have to shorten is left out.
            names.push_back(name); // else a name DOS could not have made
        }
    }
    closedir(d);
    for (const std::string &name : names) {
        // Each through the drive, as every other look: a name two host
        // entries share, a link that leaves the drive, what is neither a
        // file nor a directory, is not there.
        struct stat st;
        if (stathostfile((dir + name).c_str(), &st))
            out->push_back({name, S_ISDIR(st.st_mode), (uint64_t)st.st_size, st.st_mtime});
    }
    return true;
}

int openhostfile(const char *dospath) {
    KeepErrno keep;
    MappedPath m;
    if (!mappath(dospath, &m) || !m.exists || m.isdir || m.device)
        return -1;
    // This is a host descriptor, not a DOS handle: the caller closes it with the host's close. On
    // failure the PC's errno does not say why.
    return openmapped(m, O_RDONLY, 0);
}

// ---- errors -------------------------------------------------------------------

int errnofromhost(int e) {
    // Many host errors fold into the few a DOS program knows. A path through a plain file or a
    // loop of links is simply not found, and a quota or file size limit looks like a full disk.
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return PC_ENOENT;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ENOTEMPTY:
    case ETXTBSY:
        return PC_EACCES;
    case EEXIST:
        return PC_EEXIST;
    case EXDEV:
        return PC_EXDEV;
    case EMFILE:
    case ENFILE:
        return PC_EMFILE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return PC_ENOSPC;
    case EBADF:
        return PC_EBADF;
    case ENOMEM:
        return PC_ENOMEM;
    case EIO:
        return PC_EACCES; // a critical error: DOS reports access denied
    default:
        return PC_EINVAL;
    }
}

int fail(int err) {
    // The result is -1 whatever the error, so that a call can set errno and return in one
    // statement.
    pc_seterrno(err);
    return -1;
}

// ---- set-up -----------------------------------------------------------------

namespace {
void copyhostdir(char *dst, const std::string &dir) {
    std::string abs = dir;
    // A relative directory is fixed against the current one now, as it would mean another place
    // after a change of directory: disk/a/ set from /work is kept as /work/disk/a. An empty name
    // stays empty, which stands for no diskette.
    if (!abs.empty() && abs[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            abs = std::string(cwd) + "/" + abs;
    }
    // The size test keeps "/" itself from being stripped to nothing.
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    std::snprintf(dst, HOSTPATH, "%s", abs.c_str());
}
} // namespace

void mapdrive(char letter, const std::string &hostdir) {
    int n = driveindex(letter);
    if (!n)
        return;
    // The open root belongs to the directory mapped before; it is forgotten first, so that later
    // calls open the new one.
    closeroot(n);
    Drive &d = drive(n);
    d.kind = FIXED;
    // A fixed disk is kept as a single diskette that is in from the start, so code that walks
    // dirs, such as drivedirs, needs no case for it.
    d.ndiskettes = 1;
    d.inserted = 0;
    copyhostdir(d.dirs[0], hostdir);
    std::strcpy(d.cwd, "\\");
}

void mapdiskettes(char letter, const std::vector<std::string> &dirs) {
    int n = driveindex(letter);
    if (!n)
        return;
    closeroot(n);
    Drive &d = drive(n);
    d.kind = DISKETTE;
    // Directories past MAXDISKETTES are left out.
    d.ndiskettes = (uint8_t)std::min<size_t>(dirs.size(), MAXDISKETTES);
    d.inserted = 0;
    for (int i = 0; i < d.ndiskettes; i++) {
        // An empty slot keeps its place in the order: with "-" first and a directory second, the
        // drive starts empty and the first swap puts the diskette in.
        if (dirs[i].empty() || dirs[i] == "-")
            d.dirs[i][0] = 0;
        else
            copyhostdir(d.dirs[i], dirs[i]);
    }
    std::strcpy(d.cwd, "\\");
}

void swapdiskette(char letter) {
    int n = driveindex(letter);
    if (!n || drive(n).kind != DISKETTE)
        return;
    Drive &d = drive(n);
    // The index may go one past the last diskette and stays there: with two diskettes it runs 0,
    // 1, 2, 2.
    if (d.inserted < d.ndiskettes)
        d.inserted++;
    std::strcpy(d.cwd, "\\"); // a new diskette starts at its root
}

bool rotatediskette(char letter, int *index, int *count, std::string *dir) {
    int n = driveindex(letter);
    if (!n || drive(n).kind != DISKETTE || drive(n).ndiskettes < 2)
        return false;
    Drive &d = drive(n);
    swapdiskette(letter);
    if (d.inserted >= d.ndiskettes) // past the last: round to the first again
        d.inserted = 0;
    *index = d.inserted, *count = d.ndiskettes, *dir = d.dirs[d.inserted];
    return true;
}

bool queueddiskette(char letter, int *index, int *count, std::string *dir) {
    int n = driveindex(letter);
    // This only looks ahead and swaps nothing. It is false on the last diskette and past it; a
    // queued empty slot gives true with an empty dir.
    if (!n || drive(n).kind != DISKETTE || drive(n).inserted + 1 >= drive(n).ndiskettes)
        return false;
    const Drive &d = drive(n);
    *index = d.inserted + 1, *count = d.ndiskettes, *dir = d.dirs[d.inserted + 1];
    return true;
}

bool hasdrive(char letter) {
    int n = driveindex(letter);
    return n && drive(n).kind != NODRIVE;
}

std::vector<std::string> drivedirs() {
    std::vector<std::string> dirs;
    // Every diskette set up counts, not just the one inserted; a directory mapped twice is listed
    // twice.
    for (const Drive &d : pc->drives)
        for (int i = 0; d.kind != NODRIVE && i < d.ndiskettes; i++)
            if (d.dirs[i][0])
                dirs.push_back(d.dirs[i]);
    return dirs;
}

bool setcurrent(const char *dospath) {
    const char *rest;
    int n = splitdrive(dospath, &rest);
    std::vector<std::string> parts;
    std::string dos;
    // The drive number is checked before it is used as an index. Unlike pc_chdir, this does not
    // test that the directory exists, and it changes the current drive as well.
    if (n < 1 || n > 26 || !dosparts(n, rest, parts, &dos) || dos.size() > DOSDIRMAX)
        return false;
    pc->curdrive = (int16_t)n;
    std::snprintf(drive(n).cwd, DOSCWD, "%s", dos.c_str());
    return true;
}

void setfree(char letter, int64_t bytes) {
    // Any negative count becomes -1, for which pc_getdiskfree asks the host; 0 is a real count, a
    // disk with nothing free.
    if (int n = driveindex(letter))
        drive(n).freebytes = bytes < 0 ? -1 : bytes;
}

void failbiosreads(char letter, int32_t n) {
    if (int d = driveindex(letter))
        drive(d).biosfails = n;
}

} // namespace hostpc

using namespace hostpc;

// ---- DOS calls --------------------------------------------------------------

namespace {
// The start of most DOS calls on a path: the fault hook, then the mapping.
bool mapfor(FaultOp op, const char *path, MappedPath *m) {
    // The fault comes first, so an armed one fires even for a path that would not map. Either
    // failure has set errno, and callers just return -1.
    return !faulted(op, path) && mappath(path, m);
}
} // namespace

int16_t pc_getdrive(void) {
    return pc->curdrive;
}

void pc_setdrive(int16_t number) {
    // A number out of range or without a drive changes nothing and reports nothing; pc_getdrive
    // tells whether the change took.
    if (number >= 1 && number <= 26 && pc->drives[number - 1].kind != NODRIVE)
        pc->curdrive = number;
}

int pc_getcwd(int16_t number, char *buf, int size) {
    if (number == 0)
        number = pc->curdrive;
    // The fault hook is given the drive as its name, "C:" for drive 3, so a test can aim at one
    // drive.
    const char drivename[] = {(char)('A' + number - 1), ':', 0};
    if (faulted(F_GETCWD, drivename) || !driveready(number))
        return -1;
    int need = std::snprintf(nullptr, 0, "%c:%s", 'A' + number - 1, drive(number).cwd);
    if (!buf || need + 1 > size)
        return fail(PC_ERANGE);
    std::snprintf(buf, size, "%c:%s", 'A' + number - 1, drive(number).cwd);
    return 0;
}

int pc_chdir(const char *path) {
    MappedPath m;
    if (!mapfor(F_CHDIR, path, &m))
        return -1;
    if (!m.exists || !m.isdir || m.dos.size() > DOSDIRMAX)
        return fail(PC_ENOENT);
    // Only that drive's directory changes; the current drive stays, even when the path names
    // another.
    std::snprintf(drive(m.drive).cwd, DOSCWD, "%s", m.dos.c_str());
    return 0;
}

int pc_mkdir(const char *path) {
    MappedPath m;
    if (!mapfor(F_MKDIR, path, &m))
        return -1;
    if (m.exists || m.special || m.dos == "\\")
        return fail(PC_EACCES);
    if (!m.parentexists || m.dos.size() > DOSDIRMAX)
        return fail(PC_ENOENT);
    if (mkdirat(m.dirfd, m.name.c_str(), 0755) != 0)
        return fail(errnofromhost(errno));
    // The names are the entry that went and the entry that came, empty for none. The listing cache
    // is told only once the host call has succeeded.
    notechange(m, "", m.name);
    return 0;
}

int pc_remove(const char *path) {
    MappedPath m;
    if (!mapfor(F_REMOVE, path, &m))
        return -1;
    if (!m.exists)
        return fail(PC_ENOENT);
    // Read-only is tested here because the host's unlink goes by the permissions of the directory,
    // not of the file.
    if (m.isdir || m.readonly || m.device)
        return fail(PC_EACCES);
    if (unlinkat(m.dirfd, m.name.c_str(), 0) != 0)
        return fail(errnofromhost(errno));
    notechange(m, m.name, "");
    return 0;
}

int pc_rename(const char *oldname, const char *newname) {
    if (faulted(F_RENAME, oldname))
        return -1;
    // Both paths are mapped with a single look at the roots' status.
    OneLook once;
    MappedPath from, to;
    if (!mappath(oldname, &from) || !mappath(newname, &to))
        return -1;
    if (from.drive != to.drive)
        return fail(PC_EXDEV);
    if (!from.exists || !to.parentexists)
        return fail(PC_ENOENT);
    // DOS never replaces an existing entry, nor renames a device or the root.
    if (to.exists || to.special || from.dos == "\\" || from.device)
        return fail(PC_EACCES);
    // The length limit holds for directories; a file may be renamed to a longer path.
    if (from.isdir && to.dos.size() > DOSDIRMAX)
        return fail(PC_ENOENT);
    // With RENAME_NOREPLACE the host itself refuses a target that appeared after the test of
    // to.exists. EINVAL or ENOSYS means that the file system or the kernel lacks the flag, and the
    // plain rename is used.
    int r = (int)syscall(SYS_renameat2, from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                         RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS))
        r = renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str());
    if (r != 0)
        return fail(errnofromhost(errno));
    // Within one directory a single note carries both names; otherwise each directory gets its
    // own.
    if (from.dirid == to.dirid) {
        notechange(to, from.name, to.name);
    } else {
        notechange(from, from.name, "");
        notechange(to, "", to.name);
    }
    return 0;
}

int pc_getattr(const char *path, uint16_t *attr) {
    MappedPath m;
    if (!mappath(path, &m))
        return -1;
    if (!m.exists)
        return fail(PC_ENOENT);
    uint16_t a = m.isdir ? PC_A_SUBDIR : m.device ? 0 : PC_A_ARCH;
    if (m.readonly && !m.isdir)
        a |= PC_A_RDONLY;
    // A null attr is allowed, for a caller that only asks whether the path exists.
    if (attr)
        *attr = a;
    return 0;
}

// ---- BIOS -------------------------------------------------------------------

int pc_biosdiskread(int16_t biosdrive, int16_t head, int16_t track, int16_t sector, int16_t count,
                    void *buf) {
    (void)head, (void)track;
    // The BIOS counts drives from 0 (A:) and the DOS calls from 1, hence the + 1 for driveroot
    // below. The result is a BIOS status, 0 for success, and errno is not set.
    if (biosdrive != 0 && biosdrive != 1)
        return 0x01; // bad command: only the diskette drives are served
    if (count < 1 || sector < 1)
        return 0x01;
    Drive &d = pc->drives[biosdrive];
    if (d.biosfails != 0) {
        // A positive count runs down, so 2 fails two reads and lets the third through; a negative
        // one fails every read until it is set again.
        if (d.biosfails > 0)
            d.biosfails--;
        return 0x80;
    }
    if (!driveroot(biosdrive + 1))
        return 0x80; // not ready: no diskette
    // No sector contents are emulated: the read gives zeros, 512 bytes to the sector, so buf must
    // hold 1536 bytes for a count of 3.
    if (buf)
        std::memset(buf, 0, (size_t)count * 512);
    return 0;
}
