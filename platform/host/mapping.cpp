// Names and mapping: DOS paths turned into host paths, the one place that
// does it. Names as DOS makes them (8.3, upper case, the characters it
// refuses, the devices), the open root of each drive, and the walk of a path
// beneath that root, one name at a time, looked up without regard to case
// (listings.cpp) and never off the drive.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/devices.h"
#include "platform/host/drive.h"
#include "platform/process.h"

namespace hostpc {

// ---- names ------------------------------------------------------------------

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

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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
              bool limits) {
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

namespace {

// The open root of each drive, kept while its host directory stays the same.
struct RootDir {
    std::string path;
    int fd = -1;
};
RootDir roots[26];

// A DOS call that maps two paths (a rename) looks at the root's status once,
// for both: nothing changes the drive between the two mappings.
struct HeldRoot {
    int depth = 0;  // OneLook in scope
    int number = 0; // the drive whose status st is, 0 for none yet
    struct stat st;
} held;

} // namespace

void closeroot(int number) {
    RootDir &r = roots[number - 1];
    if (r.fd >= 0)
        close(r.fd);
    r.fd = -1;
}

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
OneLook::OneLook() {
    held.depth++;
}
OneLook::~OneLook() {
    if (--held.depth == 0)
        held.number = 0;
}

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

} // namespace hostpc
