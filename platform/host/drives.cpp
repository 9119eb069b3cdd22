// The emulated PC's drives: DOS paths turned into host paths (the one place
// that does it), drive letters and diskettes, the current drive and the
// current directory of each drive, directories, free space, the BIOS
// diskette read, and the fault hooks that tests arm.
//
//   mapping      mappath, hostpath, doserror
//   set-up       mapdrive, mapdiskettes, swapdiskette, setcurrent, setfree...
//   faults       failcall, diskfull, losewrites, clearfaults, faulted, the
//                count and name of the failures, HoldFaults
//   DOS calls    pc_getdrive ... pc_getattr, pc_getdiskfree, pc_biosdiskread
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/host/internal.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace hostpc {

// ---- mapping ----------------------------------------------------------------

namespace {

int driveindex(char letter) {
    if (letter >= 'a' && letter <= 'z')
        letter = (char)(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0;
}

Drive &drive(int number) {
    return pc->drives[number - 1];
}

// The host directory of a drive, or nullptr when there is nothing in it.
const char *driveroot(int number) {
    if (number < 1 || number > 26)
        return nullptr;
    Drive &d = drive(number);
    if (d.kind == FIXED)
        return d.dirs[0][0] ? d.dirs[0] : nullptr;
    if (d.kind == DISKETTE && d.inserted < d.ndiskettes && d.dirs[d.inserted][0])
        return d.dirs[d.inserted];
    return nullptr;
}

// Why a drive cannot be used: no such drive, or a diskette drive that is empty.
bool driveready(int number) {
    if (driveroot(number))
        return true;
    bool known = number >= 1 && number <= 26 && drive(number).kind != NODRIVE;
    pc_seterrno(known ? PC_EACCES : PC_ENOENT);
    return false;
}

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return s;
}

// Splits a DOS path (after its drive) onto the components of base, handling
// "." and ".." as DOS does: ".." at the root stays at the root.
void addcomponents(std::vector<std::string> &parts, const char *p) {
    while (*p) {
        while (*p == '\\' || *p == '/')
            p++;
        const char *start = p;
        while (*p && *p != '\\' && *p != '/')
            p++;
        std::string name(start, p);
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(upper(name));
    }
}

// The drive number a DOS path names and the rest of it after "X:".
int splitdrive(const char *path, const char **rest) {
    if (path[0] && path[1] == ':' && driveindex(path[0])) {
        *rest = path + 2;
        return driveindex(path[0]);
    }
    *rest = path;
    return pc->curdrive;
}

// The components of path, absolute from its drive's root.
std::vector<std::string> dosparts(int number, const char *rest) {
    std::vector<std::string> parts;
    if (rest[0] != '\\' && rest[0] != '/')
        addcomponents(parts, drive(number).cwd);
    addcomponents(parts, rest);
    return parts;
}

bool inside(const std::string &real, const std::string &root) {
    if (root == "/")
        return true;
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

std::string realof(const std::string &p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// The entry of dir whose name matches name without regard to case: the
// exact name first, else the first match in name order. "" when none.
std::string findentry(const std::string &dir, const std::string &name) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0)
        return name;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return "";
    std::string best;
    while (struct dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

} // namespace

bool mappath(const char *path, MappedPath *out) {
    const char *rest;
    int number = splitdrive(path, &rest);
    if (!path[0]) {
        pc_seterrno(PC_ENOENT);
        return false;
    }
    if (!driveready(number))
        return false;
    std::string root = driveroot(number);
    std::string rootreal = realof(root);
    if (rootreal.empty())
        rootreal = root;
    std::vector<std::string> parts = dosparts(number, rest);

    out->drive = number;
    out->dos.clear();
    out->host = root;
    out->exists = true;
    out->isdir = true;
    out->readonly = false;
    out->parentexists = true;
    for (size_t i = 0; i < parts.size(); i++) {
        out->dos += "\\" + parts[i];
        out->parentexists = out->exists && out->isdir;
        std::string name = out->parentexists ? findentry(out->host, parts[i]) : "";
        if (name.empty()) {
            out->exists = false;
            out->isdir = false;
            out->host += "/" + parts[i];
            continue;
        }
        out->host += "/" + name;
        struct stat st;
        lstat(out->host.c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            // A link is followed only while it stays on the drive.
            std::string real = realof(out->host);
            if (real.empty() || !inside(real, rootreal)) {
                pc_seterrno(PC_ENOENT);
                return false;
            }
            stat(out->host.c_str(), &st);
        }
        out->isdir = S_ISDIR(st.st_mode);
        out->readonly = !(st.st_mode & S_IWUSR);
    }
    if (out->dos.empty())
        out->dos = "\\";
    if (!out->exists)
        out->readonly = false;
    return true;
}

std::string hostpath(const char *dospath) {
    MappedPath m;
    int saved = pc->doserrno;
    bool ok = mappath(dospath, &m);
    pc->doserrno = saved;
    return ok ? m.host : std::string();
}

int doserror(int e) {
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
    pc_seterrno(err);
    return -1;
}

// ---- set-up -----------------------------------------------------------------

namespace {
void copyhostdir(char *dst, const std::string &dir) {
    std::string abs = dir;
    if (!abs.empty() && abs[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            abs = std::string(cwd) + "/" + abs;
    }
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    std::snprintf(dst, HOSTPATH, "%s", abs.c_str());
}
} // namespace

void mapdrive(char letter, const std::string &hostdir) {
    int n = driveindex(letter);
    if (!n)
        return;
    Drive &d = drive(n);
    d.kind = FIXED;
    d.ndiskettes = 1;
    d.inserted = 0;
    copyhostdir(d.dirs[0], hostdir);
    std::strcpy(d.cwd, "\\");
}

void mapdiskettes(char letter, const std::vector<std::string> &dirs) {
    int n = driveindex(letter);
    if (!n)
        return;
    Drive &d = drive(n);
    d.kind = DISKETTE;
    d.ndiskettes = (uint8_t)std::min<size_t>(dirs.size(), MAXDISKETTES);
    d.inserted = 0;
    for (int i = 0; i < d.ndiskettes; i++) {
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
    if (d.inserted < d.ndiskettes)
        d.inserted++;
    std::strcpy(d.cwd, "\\"); // a new diskette starts at its root
}

void setcurrent(const char *dospath) {
    const char *rest;
    int n = splitdrive(dospath, &rest);
    pc->curdrive = (int16_t)n;
    std::string cwd;
    for (const std::string &p : dosparts(n, rest))
        cwd += "\\" + p;
    std::snprintf(drive(n).cwd, DOSCWD, "%s", cwd.empty() ? "\\" : cwd.c_str());
}

void setfree(char letter, int64_t bytes) {
    if (int n = driveindex(letter))
        drive(n).freebytes = bytes < 0 ? -1 : bytes;
}

void failbiosreads(char letter, int32_t n) {
    if (int d = driveindex(letter))
        drive(d).biosfails = n;
}

// ---- faults -----------------------------------------------------------------

namespace {
int faultshold;        // HoldFaults in scope
std::string faultname; // what the first failure was about

// The call about name is one that the fault counts.
bool aimedat(const Fault &f, const char *name) {
    size_t want = std::strlen(f.name), have = name ? std::strlen(name) : 0;
    return want == 0 || (have >= want && strcasecmp(name + have - want, f.name) == 0);
}
} // namespace

void failcall(FaultOp op, int32_t skip, bool sticky, int err, const char *name) {
    if (op >= F_NOPS)
        return;
    Fault &f = pc->faults[op];
    f = Fault{skip < 0 ? -1 : skip, (uint8_t)sticky, (int16_t)err, 0, {}}; // < 0: disarmed
    std::snprintf(f.name, sizeof f.name, "%s", name ? name : "");
}

void losewrites(char letter, bool on) {
    if (int n = driveindex(letter))
        drive(n).losewrites = on;
}

int32_t faultsfired() {
    int32_t n = 0;
    for (const Fault &f : pc->faults)
        n += f.fired;
    return n;
}

std::string firstfault() {
    return faultname;
}

HoldFaults::HoldFaults() {
    faultshold++;
}
HoldFaults::~HoldFaults() {
    faultshold--;
}

void diskfull(char letter, int64_t bytesleft) {
    if (int n = driveindex(letter))
        drive(n).writable = bytesleft < 0 ? -1 : bytesleft;
}

void clearfaults() {
    for (Fault &f : pc->faults)
        f = Fault{-1, 0, 0, 0, {}};
    for (Drive &d : pc->drives) {
        d.writable = -1;
        d.losewrites = 0;
        d.biosfails = 0;
    }
    faultname.clear();
}

bool faulted(FaultOp op, const char *name) {
    Fault &f = pc->faults[op];
    if (f.skip < 0 || faultshold > 0 || !aimedat(f, name))
        return false;
    if (f.skip > 0) {
        f.skip--;
        return false;
    }
    pc_seterrno(f.err);
    if (!f.sticky)
        f.skip = -1;
    if (faultsfired() == 0)
        faultname = name ? name : "";
    f.fired++;
    return true;
}

} // namespace hostpc

using namespace hostpc;

// ---- DOS calls --------------------------------------------------------------

namespace {
// The start of most DOS calls on a path: the fault hook, then the mapping.
bool mapfor(FaultOp op, const char *path, MappedPath *m) {
    return !faulted(op, path) && mappath(path, m);
}
} // namespace

int16_t pc_getdrive(void) {
    return pc->curdrive;
}

void pc_setdrive(int16_t number) {
    if (number >= 1 && number <= 26 && pc->drives[number - 1].kind != NODRIVE)
        pc->curdrive = number;
}

int pc_getcwd(int16_t number, char *buf, int size) {
    if (number == 0)
        number = pc->curdrive;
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
    if (!m.exists || !m.isdir)
        return fail(PC_ENOENT);
    std::snprintf(drive(m.drive).cwd, DOSCWD, "%s", m.dos.c_str());
    return 0;
}

int pc_mkdir(const char *path) {
    MappedPath m;
    if (!mapfor(F_MKDIR, path, &m))
        return -1;
    if (m.exists || m.dos == "\\")
        return fail(PC_EACCES);
    if (!m.parentexists)
        return fail(PC_ENOENT);
    if (mkdir(m.host.c_str(), 0755) != 0)
        return fail(doserror(errno));
    return 0;
}

int pc_remove(const char *path) {
    MappedPath m;
    if (!mapfor(F_REMOVE, path, &m))
        return -1;
    if (!m.exists)
        return fail(PC_ENOENT);
    if (m.isdir || m.readonly)
        return fail(PC_EACCES);
    if (unlink(m.host.c_str()) != 0)
        return fail(doserror(errno));
    return 0;
}

int pc_rename(const char *oldname, const char *newname) {
    if (faulted(F_RENAME, oldname))
        return -1;
    MappedPath from, to;
    if (!mappath(oldname, &from) || !mappath(newname, &to))
        return -1;
    if (from.drive != to.drive)
        return fail(PC_EXDEV);
    if (!from.exists || !to.parentexists)
        return fail(PC_ENOENT);
    // DOS never replaces an existing entry.
    if (to.exists)
        return fail(PC_EACCES);
    if (from.dos == "\\")
        return fail(PC_EACCES);
    if (rename(from.host.c_str(), to.host.c_str()) != 0)
        return fail(doserror(errno));
    return 0;
}

int pc_getattr(const char *path, uint16_t *attr) {
    MappedPath m;
    if (!mappath(path, &m))
        return -1;
    if (!m.exists)
        return fail(PC_ENOENT);
    uint16_t a = m.isdir ? PC_A_SUBDIR : PC_A_ARCH;
    if (m.readonly && !m.isdir)
        a |= PC_A_RDONLY;
    if (attr)
        *attr = a;
    return 0;
}

// ---- free space -------------------------------------------------------------

namespace {

constexpr uint64_t F16 = 65535;

// n as a product of three 16-bit numbers, preferring the look of a DOS disk:
// 512-byte sectors and a power of two sectors to the cluster.
bool factor3(uint64_t n, uint64_t *clusters, uint64_t *spc, uint64_t *bps) {
    if (n == 0) {
        *clusters = 0, *spc = 64, *bps = 512;
        return true;
    }
    for (uint64_t s = 1; s <= 64; s *= 2)
        if (n % (512 * s) == 0 && n / (512 * s) <= F16) {
            *clusters = n / (512 * s), *spc = s, *bps = 512;
            return true;
        }
    // Any factor above 65535 rules n out.
    std::vector<std::pair<uint64_t, int>> primes;
    uint64_t m = n;
    for (uint64_t p = 2; p <= F16 && p * p <= m; p++) {
        if (m % p)
            continue;
        int k = 0;
        while (m % p == 0)
            m /= p, k++;
        primes.push_back({p, k});
    }
    if (m > F16)
        return false;
    if (m > 1)
        primes.push_back({m, 1});
    std::vector<uint64_t> divs{1};
    for (auto [p, k] : primes) {
        size_t have = divs.size();
        for (size_t i = 0; i < have; i++) {
            uint64_t d = divs[i];
            for (int j = 0; j < k && d * p <= F16; j++) {
                d *= p;
                divs.push_back(d);
            }
        }
    }
    std::sort(divs.begin(), divs.end());
    // The largest sector size below 64 KiB first, then the smallest cluster.
    for (size_t i = divs.size(); i-- > 0;) {
        uint64_t rest = n / divs[i];
        if (rest > F16 * F16)
            continue;
        for (uint64_t s : divs)
            if (rest % s == 0 && rest / s <= F16) {
                *clusters = rest / s, *spc = s, *bps = divs[i];
                return true;
            }
    }
    return false;
}

// The largest product of three 16-bit numbers up to n. Such products lie
// close together below 2^40 or so, where counting down finds the next one
// within a few steps; nearer the top of the range they thin out, and the
// best of a coarse grid of factors near 65535 stands in when counting down
// takes too long.
void nearestbelow(uint64_t n, uint64_t *clusters, uint64_t *spc, uint64_t *bps) {
    uint64_t best = 0;
    *clusters = 0, *spc = 64, *bps = 512;
    static const uint64_t powers[] = {512, 1024, 2048, 4096, 8192, 16384, 32768};
    std::vector<uint64_t> grid(std::begin(powers), std::end(powers));
    for (uint64_t v = F16; v > F16 - 64; v--)
        grid.push_back(v);
    for (uint64_t b : grid)
        for (uint64_t s : grid) {
            uint64_t c = std::min(F16, n / (b * s));
            if (c * s * b > best)
                best = c * s * b, *clusters = c, *spc = s, *bps = b;
        }
    for (int tries = 0; n > best && tries < 400; n--, tries++)
        if (factor3(n, clusters, spc, bps))
            return;
}

} // namespace

int pc_getdiskfree(int16_t number, pc_diskfree_t *df) {
    if (number == 0)
        number = pc->curdrive;
    const char *root = driveroot(number);
    if (!root || !df)
        return fail(root ? PC_EINVAL : PC_ENOENT);
    int64_t set = drive(number).freebytes;
    if (set < 0) {
        // From the host, as DOS shows a big disk: at most 65535 clusters of
        // 64 sectors of 512 bytes.
        struct statvfs vs;
        uint64_t avail = 0, total = 0;
        if (statvfs(root, &vs) == 0) {
            avail = (uint64_t)vs.f_bavail * vs.f_frsize / 32768;
            total = (uint64_t)vs.f_blocks * vs.f_frsize / 32768;
        }
        df->avail_clusters = (uint16_t)std::min(avail, F16);
        df->total_clusters = (uint16_t)std::max(std::min(total, F16), (uint64_t)df->avail_clusters);
        df->sectors_per_cluster = 64;
        df->bytes_per_sector = 512;
        return 0;
    }
    // A set count, exactly where it can be said in three 16-bit fields,
    // else the largest count below that can.
    uint64_t n = std::min<uint64_t>((uint64_t)set, F16 * F16 * F16);
    uint64_t c, s, b;
    nearestbelow(n, &c, &s, &b);
    df->avail_clusters = (uint16_t)c;
    df->total_clusters = (uint16_t)F16;
    df->sectors_per_cluster = (uint16_t)s;
    df->bytes_per_sector = (uint16_t)b;
    return 0;
}

// ---- BIOS -------------------------------------------------------------------

int pc_biosdiskread(int16_t biosdrive, int16_t head, int16_t track, int16_t sector, int16_t count,
                    void *buf) {
    (void)head, (void)track;
    if (biosdrive != 0 && biosdrive != 1)
        return 0x01; // bad command: only the diskette drives are served
    if (count < 1 || sector < 1)
        return 0x01;
    Drive &d = pc->drives[biosdrive];
    if (d.biosfails != 0) {
        if (d.biosfails > 0)
            d.biosfails--;
        return 0x80;
    }
    if (!driveroot(biosdrive + 1))
        return 0x80; // not ready: no diskette
    if (buf)
        std::memset(buf, 0, (size_t)count * 512);
    return 0;
}
