// The listing cache: DOS names match host names without regard to case,
// which the host cannot look up by itself, so each directory's names are
// read once and kept while the directory stays the same; lookup answers
// mapping.cpp's walk, and this process's own changes keep the listings up to
// date (notechange) until another program may have changed the drives
// (forgetlistings).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/host/drive.h"
#include "platform/host/names.h"
#include "platform/process.h"

namespace hostpc {

namespace {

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

} // namespace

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

} // namespace hostpc
