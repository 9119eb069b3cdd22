// The emulated PC's drives: DOS paths turned into host paths (the one place
// that does it), drive letters and diskettes, the current drive and the
// current directory of each drive, directories, free space, the BIOS
// diskette read, and the fault hooks that tests arm.
//
//   mapping      mappath, hostpath, errnofromhost
//   set-up       mapdrive, mapdiskettes, swapdiskette, setcurrent, setfree...
//   faults       failcall, diskfull, losewrites, clearfaults, faulted, the
//                count and name of the failures, HoldFaults
//   DOS calls    pc_getdrive ... pc_getattr, pc_getdiskfree, pc_biosdiskread
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/common/devices.h"
#include "platform/disk.h"
#include "platform/host/hostpc.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace hostpc {

// ---- names ------------------------------------------------------------------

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

char upcase(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// The characters DOS refuses in a file name, besides the control codes.
bool forbidden(unsigned char c) {
    static const struct Table {
        bool no[256] = {};
        Table() {
            for (int c = 0; c < 0x20; c++)
                no[c] = true;
            for (const char *p = "\"*+,/:;<=>?[\\]|"; *p; p++)
                no[(unsigned char)*p] = true;
        }
    } table;
    return table.no[c];
}

// One name of a DOS path as DOS makes it: upper case, the part before the
// dot cut to 8 characters and the part after it to 3, each without its
// trailing blanks (a name is kept blank-padded in the directory entry).
// False when DOS refuses it: a forbidden character, a second dot, nothing
// before the dot.
bool makename(const char *name, size_t n, std::string *out) {
    size_t dot = n, basen = 0, extn = 0;
    char base[8], ext[3];
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        if (forbidden((unsigned char)c))
            return false;
        if (c == '.') {
            if (dot < n)
                return false; // a second dot
            dot = i;
        } else if (dot == n) {
            if (basen < sizeof base)
                base[basen++] = upcase(c);
        } else if (extn < sizeof ext) {
            ext[extn++] = upcase(c);
        }
    }
    while (basen && base[basen - 1] == ' ')
        basen--;
    while (extn && ext[extn - 1] == ' ')
        extn--;
    if (!basen)
        return false;
    out->assign(base, basen);
    if (extn)
        out->append(1, '.').append(ext, extn);
    return true;
}

// The device a name stands for in any directory, with any extension.
Device devicenamed(const std::string &name) {
    size_t n = std::min(name.find('.'), name.size());
    if (n != 3 && n != 4 && n != 6) // no device name has another length
        return NODEVICE;
    const char *d = dosdevices::named(name.data(), n);
    if (!d)
        return NODEVICE;
    return d[0] == 'C' && d[1] == 'O' && d[2] == 'N' ? CONSOLE : NULLDEVICE;
}

// Adds the names of a DOS path (after its drive) to parts as DOS makes them:
// "." stays where it is, a run of k dots goes k-1 levels up, never above the
// root. False when a name is refused.
bool addcomponents(std::vector<std::string> &parts, const char *p) {
    while (*p) {
        while (*p == '\\' || *p == '/')
            p++;
        const char *start = p;
        while (*p && *p != '\\' && *p != '/')
            p++;
        size_t n = (size_t)(p - start);
        while (n && start[n - 1] == ' ')
            n--;
        if (p == start)
            continue;
        size_t dots = 0;
        while (dots < n && start[dots] == '.')
            dots++;
        if (n && dots == n) {
            for (size_t k = 1; k < n && !parts.empty(); k++)
                parts.pop_back();
            continue;
        }
        parts.emplace_back();
        if (!makename(start, n, &parts.back()))
            return false;
    }
    return true;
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

// The names of path, from its drive's root, and the path DOS makes of them
// ("\" or "\TL\LOG.DBF"). False with errno PC_ENOENT when DOS would refuse
// it: a name it refuses, a directory longer than DOS can hold as a current
// directory, or a path longer than DOS takes.
bool dosparts(int number, const char *rest, std::vector<std::string> &parts, std::string *dos,
              bool limits = true) {
    parts.clear();
    bool ok = true;
    if (rest[0] != '\\' && rest[0] != '/')
        ok = addcomponents(parts, drive(number).cwd);
    ok = ok && addcomponents(parts, rest);
    dos->clear();
    for (const std::string &p : parts)
        dos->append(1, '\\').append(p);
    if (dos->empty())
        *dos = "\\";
    size_t dirlen = parts.empty() ? 1 : std::max<size_t>(dos->size() - parts.back().size() - 1, 1);
    if (!ok || (limits && (dirlen > DOSDIRMAX || dos->size() > DOSPATHMAX))) {
        pc_seterrno(PC_ENOENT);
        return false;
    }
    return true;
}

// ---- the host side ------------------------------------------------------------

// Every host call on a drive is made relative to a descriptor of the drive's
// root, one name at a time, without following links; a link on the drive is
// followed only by the kernel's own resolution beneath the root (openat2), so
// that no link, however it is swapped in during a run, leads outside.

// The open root of each drive, kept while its host directory stays the same.
struct RootDir {
    std::string path;
    int fd = -1;
};
RootDir roots[26];

void closeroot(int number) {
    RootDir &r = roots[number - 1];
    if (r.fd >= 0)
        close(r.fd);
    r.fd = -1;
}

// A DOS call that maps two paths (a rename) looks at the root's status once,
// for both: nothing changes the drive between the two mappings.
struct HeldRoot {
    int depth = 0;  // OneLook in scope
    int number = 0; // the drive whose status st is, 0 for none yet
    struct stat st;
} held;

// The open root of a drive and its status (st): opened again when the
// drive's host directory changes or has been removed.
int rootfd(int number, struct stat *st) {
    const char *path = driveroot(number);
    RootDir &r = roots[number - 1];
    if (held.number == number && r.fd >= 0 && r.path == path) {
        *st = held.st;
        return r.fd;
    }
    if (!(r.fd >= 0 && r.path == path && fstat(r.fd, st) == 0 && st->st_nlink > 0)) {
        closeroot(number);
        r.fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (r.fd >= 0 && fstat(r.fd, st) != 0)
            closeroot(number);
        r.path = path;
    }
    if (held.depth > 0 && r.fd >= 0) {
        held.number = number;
        held.st = *st;
    }
    return r.fd;
}

// While one is in scope, the roots' status is looked at only once.
struct OneLook {
    OneLook() { held.depth++; }
    ~OneLook() {
        if (--held.depth == 0)
            held.number = 0;
    }
};

// Opens rel (host names from the root) beneath root, following links only
// while they stay beneath it. Without openat2 no link is followed.
int openbeneath(int root, const std::string &rel, int flags, mode_t mode) {
#ifdef SYS_openat2
    struct open_how how = {};
    how.flags = (uint64_t)(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0; tries < 8; tries++) {
        long fd = syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
        if (fd >= 0)
            return (int)fd;
        if (errno != EAGAIN)
            break; // EAGAIN: a rename raced the resolution
    }
    if (errno == EXDEV || errno == ELOOP || errno == ENOSYS || errno == EAGAIN)
        errno = ENOENT; // a link leading off the drive, as if it were not there
    return -1;
#else
    (void)root, (void)rel, (void)flags, (void)mode;
    errno = ENOENT;
    return -1;
#endif
}

// ---- the listing cache ----------------------------------------------------------

// Names match without regard to case, which the host cannot look up by
// itself: each directory's names are read once and kept, grouped by their
// upper-case form, while the directory's change time stays the same. This
// process's own creates, renames and removes update the kept listing instead
// of dropping it, so that filling a directory costs no rereading.
//
// A listing read in the same clock tick as the directory's last change may
// miss a change made later in that tick (the host stamps times coarsely), so
// it is read again at the next look-up; so is a listing that an exact-name
// look-up contradicts.
struct Listing {
    timespec ctime;
    timespec ownctime; // the change time this process's own last change left
    bool trusted;
    // This process changed the directory between these times and brought
    // the names up to date; the change time it left is not yet known.
    bool pending;
    timespec pendfrom, pendto;
    // Host names by their upper-case form: the first, and how many there are.
    struct Names {
        std::string first;
        unsigned count = 0;
    };
    std::unordered_map<std::string, Names> names;
};
std::map<std::pair<dev_t, ino_t>, Listing> listings;

bool sametime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool later(const timespec &a, const timespec &b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

bool readlisting(int dirfd, Listing &l) {
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    struct stat before, after;
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &before) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    l.names.clear();
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name.size() > 12)
            continue; // longer than any DOS name: DOS cannot reach it
        Listing::Names &n = l.names[upper(name)];
        if (!n.count++)
            n.first = name;
    }
    bool same = fstat(fd, &after) == 0 && sametime(before.st_ctim, after.st_ctim);
    closedir(d);
    l.ctime = after.st_ctim;
    l.trusted = same && (later(now, after.st_ctim) || sametime(after.st_ctim, l.ownctime));
    return true;
}

// The listing of dirfd, read again when it may be out of date (or when
// reread says so); nullptr when the directory cannot be read.
Listing *listing(int dirfd, const struct stat *known, bool reread, timespec *ctime,
                 std::pair<dev_t, ino_t> *id) {
    struct stat st;
    if (known)
        st = *known;
    else if (fstat(dirfd, &st) != 0)
        return nullptr;
    auto key = std::make_pair(st.st_dev, st.st_ino);
    *id = key;
    auto it = listings.find(key);
    if (it == listings.end()) {
        it = listings.emplace(key, Listing{}).first;
        reread = true;
    }
    Listing &l = it->second;
    if (!reread && l.pending && !sametime(l.ctime, st.st_ctim) && !later(l.pendfrom, st.st_ctim) &&
        !later(st.st_ctim, l.pendto))
        l.ctime = l.ownctime = st.st_ctim; // the stamp of this process's own change
    l.pending = false;
    if (reread || !l.trusted || !sametime(l.ctime, st.st_ctim)) {
        if (!readlisting(dirfd, l)) {
            listings.erase(it);
            return nullptr;
        }
    }
    *ctime = l.ctime;
    return &l;
}

// Looks name (a DOS name) up in dirfd (whose status is dirst when known): 1 with its host name and
// lstat, 0 when there is no such entry, -1 with errno set when the directory cannot be read or the
// name matches more than one host entry (LOG.DBF and log.dbf), which DOS could not tell apart.
int lookup(int dirfd, const struct stat *dirst, const std::string &name, std::string *host,
           struct stat *st, MappedPath *m) {
    for (int pass = 0; pass < 2; pass++) {
        Listing *l = listing(dirfd, pass ? nullptr : dirst, pass > 0, &m->dirctime, &m->dirid);
        if (!l) {
            pc_seterrno(PC_EACCES);
            return -1;
        }
        auto it = l->names.find(name);
        size_t n = it == l->names.end() ? 0 : it->second.count;
        if (n > 1) {
            pc_seterrno(PC_EACCES);
            return -1;
        }
        *host = n ? it->second.first : name;
        if (!n && !pass && l->trusted)
            return 0; // a listing known to be whole
        bool there = fstatat(dirfd, host->c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
        if (there == (n == 1))
            return there ? 1 : 0;
        // The listing is out of date: read it again once.
    }
    return 0;
}

} // namespace

void forgetlistings() {
    listings.clear();
}

// After this process added or removed an entry of dirfd: the kept listing
// follows when it was up to date when the path was mapped, else it is
// dropped and read again when next needed.
void notechange(const MappedPath &m, const std::string &removed, const std::string &added) {
    auto it = listings.find(m.dirid);
    if (m.dirfd < 0 || it == listings.end())
        return;
    Listing &l = it->second;
    if (!sametime(l.ctime, m.dirctime)) {
        listings.erase(it);
        return;
    }
    if (!removed.empty()) {
        auto r = l.names.find(upper(removed));
        if (r == l.names.end() || r->second.count != 1 || r->second.first != removed) {
            listings.erase(it); // one of several: read them all again when needed
            return;
        }
        l.names.erase(r);
    }
    if (!added.empty()) {
        Listing::Names &e = l.names[upper(added)];
        if (!e.count++)
            e.first = added;
    }
    if (!l.pending)
        l.pendfrom = m.mappedat;
    l.pending = true;
    clock_gettime(CLOCK_REALTIME, &l.pendto);
}

// ---- mapping ----------------------------------------------------------------

MappedPath::~MappedPath() {
    if (owndir)
        close(dirfd);
}

std::string MappedPath::hostname() const {
    const char *root = driveroot(drive);
    std::string h = root ? root : "";
    if (!rel.empty())
        h.append("/").append(rel);
    return h + tail;
}

void MappedPath::clear() {
    if (owndir)
        close(dirfd);
    owndir = false;
    drive = 0;
    dos.clear(), name.clear(), rel.clear(), tail.clear();
    exists = isdir = parentexists = true;
    readonly = link = special = false;
    device = NODEVICE;
    dirfd = rootfd = -1;
    st = {};
    dirctime = mappedat = {};
    dirid = {};
}

namespace {

// Where mappath's walk stands: the drive's root and its status, the
// directory reached so far and whether that one is ours to close.
struct Walk {
    int root;
    const struct stat *rootst;
    int cur;
    bool own;
    void release() {
        if (own)
            close(cur);
    }
};

// What one component of the walk came to: the path is mapped (out holds
// w.cur), what follows cannot exist (out->tail has the component), the walk
// goes on in the component's directory, or the mapping failed (errno set).
enum class Step { mapped, below, descend, failed };

// The components from i on, all below something that does not exist.
void appendtail(MappedPath *out, const std::vector<std::string> &parts, size_t i) {
    for (; i < parts.size(); i++)
        out->tail.append("/").append(parts[i]);
}

// A device is there in every directory that exists, and nowhere below it.
Step mapdevice(Device dev, const std::string &part, bool last, MappedPath *out) {
    out->exists = last;
    out->isdir = false;
    out->parentexists = last;
    out->device = last ? dev : NODEVICE;
    out->tail.append("/").append(part);
    return Step::below;
}

// The path ends at name in the walk's directory, which out now holds.
Step mapentry(Walk &w, std::string &name, std::string &rel, MappedPath *out) {
    out->dirfd = w.cur;
    out->owndir = w.own;
    out->name = std::move(name);
    out->rel = std::move(rel);
    return Step::mapped;
}

// A link's target, opened beneath the drive's root, with its status in st;
// -1 with errno set for a link that leaves the drive or leads nowhere.
int followlink(int root, const std::string &rel, struct stat *st) {
    int fd = openbeneath(root, rel, O_PATH, 0);
    if (fd < 0 || fstat(fd, st) != 0) {
        if (fd >= 0)
            close(fd);
        pc_seterrno(PC_ENOENT);
        return -1;
    }
    return fd;
}

// Goes on in directory name (a link's target already open as fd).
Step descend(Walk &w, const std::string &name, bool link, int fd, const struct stat &st,
             std::string &rel, MappedPath *out) {
    if (!link)
        fd = openat(w.cur, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    w.release();
    w.own = false;
    if (fd < 0 || (link && !S_ISDIR(st.st_mode))) {
        if (fd >= 0)
            close(fd);
        pc_seterrno(PC_ENOENT); // changed into a link or removed meanwhile
        return Step::failed;
    }
    w.cur = fd;
    w.own = true;
    out->rel = std::move(rel);
    return Step::descend;
}

// Looks part up in the walk's directory.
Step mapstep(Walk &w, const std::string &part, bool last, MappedPath *out) {
    Device dev = devicenamed(part);
    if (dev != NODEVICE)
        return mapdevice(dev, part, last, out);
    std::string name;
    struct stat st;
    int found = lookup(w.cur, w.own ? nullptr : w.rootst, part, &name, &st, out);
    if (found < 0)
        return Step::failed;
    std::string rel = out->rel;
    if (!rel.empty())
        rel += '/';
    rel += name;
    bool link = found && S_ISLNK(st.st_mode);
    int fd = link ? followlink(w.root, rel, &st) : -1;
    if (link && fd < 0)
        return Step::failed;
    // A FIFO, a socket or a device node is no file of DOS's: opening it
    // could block, or reach the host's devices.
    bool special = found && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
    if (!found || special || (!last && !link && !S_ISDIR(st.st_mode))) {
        if (fd >= 0)
            close(fd);
        out->exists = out->isdir = false;
        out->special = special && last;
        out->parentexists = last;
        if (last)
            return mapentry(w, name, rel, out);
        out->tail.append("/").append(name);
        return Step::below;
    }
    if (!last)
        return descend(w, name, link, fd, st, rel, out);
    if (fd >= 0)
        close(fd);
    out->link = link;
    out->st = st;
    out->isdir = S_ISDIR(st.st_mode);
    out->readonly = !out->isdir && !(st.st_mode & S_IWUSR);
    return mapentry(w, name, rel, out);
}

} // namespace

bool mappath(const char *path, MappedPath *out, bool limits) {
    out->clear();
    clock_gettime(CLOCK_REALTIME_COARSE, &out->mappedat);
    const char *rest;
    int number = splitdrive(path, &rest);
    if (!path[0]) {
        pc_seterrno(PC_ENOENT);
        return false;
    }
    if (!driveready(number))
        return false;
    std::vector<std::string> parts;
    if (!dosparts(number, rest, parts, &out->dos, limits))
        return false;
    out->drive = number;
    struct stat rootst;
    int root = rootfd(number, &rootst);
    if (root < 0) {
        // The drive's host directory is gone: nothing on it exists.
        out->exists = out->isdir = out->parentexists = parts.empty();
        appendtail(out, parts, 0);
        return true;
    }
    out->rootfd = root;
    Walk w{root, &rootst, root, false};
    for (size_t i = 0; i < parts.size(); i++) {
        switch (mapstep(w, parts[i], i + 1 == parts.size(), out)) {
        case Step::mapped:
            return true;
        case Step::failed:
            w.release();
            return false;
        case Step::below:
            w.release();
            appendtail(out, parts, i + 1);
            return true;
        case Step::descend:
            break;
        }
    }
    w.release();
    return true;
}

int openmapped(const MappedPath &m, int flags, mode_t mode) {
    int refused = (flags & O_CREAT) ? EACCES : ENOENT;
    if (m.dirfd < 0 || m.special) {
        errno = m.special ? refused : ENOENT;
        return -1;
    }
    // Without blocking, in case what is there now is a FIFO or a device: a
    // file opens the same either way, and anything else is refused.
    flags |= O_NONBLOCK | O_NOCTTY;
    int fd = m.link ? openbeneath(m.rootfd, m.rel, flags, mode)
                    : openat(m.dirfd, m.name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        close(fd);
        errno = refused;
        return -1;
    }
    if (fd < 0 && errno == ENXIO)
        errno = refused; // a FIFO without a reader, for writing
    if (fd >= 0 && !m.exists && (flags & O_CREAT))
        notechange(m, "", m.name);
    return fd;
}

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
    return ok && m.device == NODEVICE ? m.hostname() : std::string();
}

bool stathostfile(const char *dospath, struct stat *st) {
    KeepErrno keep;
    MappedPath m;
    if (!mappath(dospath, &m) || !m.exists || m.device)
        return false;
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
    return std::string(1, (char)('A' + m.drive - 1)) + ":" + m.dos;
}

bool listdosdir(const char *dospath, std::vector<DosEntry> *out) {
    KeepErrno keep;
    MappedPath m;
    if (!mappath(dospath, &m) || !m.exists || !m.isdir || m.rootfd < 0)
        return false;
    const int flags = O_RDONLY | O_DIRECTORY;
    int fd = m.dirfd < 0 ? openat(m.rootfd, ".", flags | O_CLOEXEC)
             : m.link    ? openbeneath(m.rootfd, m.rel, flags, 0)
                         : openat(m.dirfd, m.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    DIR *d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool root = m.dos == "\\";
    std::string dir = std::string(1, (char)('A' + m.drive - 1)) + ":" + m.dos + (root ? "" : "\\");
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string host = e->d_name, name;
        if (host == "." || host == "..") {
            if (!root) // a root has neither
                names.push_back(host);
        } else if (makename(host.data(), host.size(), &name) && name == upper(host)) {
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
    return openmapped(m, O_RDONLY, 0);
}

int errnofromhost(int e) {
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
    closeroot(n);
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
    closeroot(n);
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

bool hasdrive(char letter) {
    int n = driveindex(letter);
    return n && drive(n).kind != NODRIVE;
}

std::vector<std::string> drivedirs() {
    std::vector<std::string> dirs;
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
    if (n < 1 || n > 26 || !dosparts(n, rest, parts, &dos) || dos.size() > DOSDIRMAX)
        return false;
    pc->curdrive = (int16_t)n;
    std::snprintf(drive(n).cwd, DOSCWD, "%s", dos.c_str());
    return true;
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
    if (!m.exists || !m.isdir || m.dos.size() > DOSDIRMAX)
        return fail(PC_ENOENT);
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
    notechange(m, "", m.name);
    return 0;
}

int pc_remove(const char *path) {
    MappedPath m;
    if (!mapfor(F_REMOVE, path, &m))
        return -1;
    if (!m.exists)
        return fail(PC_ENOENT);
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
    if (from.isdir && to.dos.size() > DOSDIRMAX)
        return fail(PC_ENOENT);
    int r = (int)syscall(SYS_renameat2, from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(),
                         RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS))
        r = renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str());
    if (r != 0)
        return fail(errnofromhost(errno));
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
    struct stat rootst;
    int rfd = rootfd(number, &rootst);
    int64_t set = drive(number).freebytes;
    if (set < 0) {
        // From the host, as DOS shows a big disk: at most 65535 clusters of
        // 64 sectors of 512 bytes.
        struct statvfs vs;
        uint64_t avail = 0, total = 0;
        if (rfd >= 0 && fstatvfs(rfd, &vs) == 0) {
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
