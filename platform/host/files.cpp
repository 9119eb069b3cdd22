// File handles of the emulated PC: the raw calls under the shared buffered
// file layer (platform/common/files.cpp, which does text mode and buffering).
// A per-program handle table as DOS keeps one, read-only honoured here (the
// host lets root write anything), the emulated full disk and the read and
// write faults, and the standard handles.
//
//   the table         handles, open and close
//   raw calls         read, write, seek, commit, buffers, the full disk, faults
//   standard handles  stdin, standard output on the console
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/common/fileraw.h"
#include "platform/host/internal.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace hostpc {

namespace {

// ---- the table --------------------------------------------------------------

constexpr unsigned BUFSIZE = 262144;

struct Handle {
    bool used;
    int fd;
    int drive;
    char name[80]; // as opened, for the fault hooks
    bool console;  // CON: written to the screen
    bool device;   // CON, NUL or a port: no host file
    bool created;  // the open made the file (it has the mode it was made with)
    // Set on the host file when it is closed, after its last bytes are
    // written (sethosthandle).
    bool keep, exec;
    time_t mtime;
};

Handle handles[pcfile::NSLOTS];

Handle *handle(int h) {
    int i = h - pcfile::FIRSTHANDLE;
    if (i < 0 || i >= pcfile::NSLOTS || !handles[i].used)
        return fail(PC_EBADF), nullptr;
    return &handles[i];
}

// ---- raw calls ----------------------------------------------------------------

// read(2) or write(2) until done, the end or an error: the count moved, or -1
// with errno set when nothing was.
int hostio(bool writing, int fd, void *buf, unsigned n) {
    char *p = static_cast<char *>(buf);
    unsigned done = 0;
    while (done < n) {
        ssize_t k = writing ? ::write(fd, p + done, n - done) : ::read(fd, p + done, n - done);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0) {
            if (done)
                break;
            return fail(errnofromhost(errno));
        }
        if (k == 0)
            break;
        done += (unsigned)k;
        if (!writing)
            break; // a read gives what there is
    }
    return (int)done;
}

// The execute bits and modification time sethosthandle asked for. A file
// this handle made has no execute bits yet (it was made 0644).
void keephost(const Handle &h) {
    struct stat st;
    if (h.exec || !h.created) {
        if (::fstat(h.fd, &st) != 0)
            return;
        mode_t mode = (st.st_mode & 07777 & ~0111u) | (h.exec ? (st.st_mode & 0444) >> 2 : 0);
        if (mode != (st.st_mode & 07777))
            ::fchmod(h.fd, mode);
    }
    const timespec times[2] = {{h.mtime, 0}, {h.mtime, 0}};
    ::futimens(h.fd, times);
}

} // namespace

bool sethosthandle(int h, bool exec, time_t mtime) {
    Handle *p = handle(h);
    if (!p || p->device)
        return false;
    p->keep = true;
    p->exec = exec;
    p->mtime = mtime;
    return true;
}

void closeallfiles() {
    pcfile::closeall();
}

} // namespace hostpc

using namespace hostpc;

int pcfile::rawopen(const char *path, bool create) {
    if (faulted(create ? F_CREATE : F_OPEN, path))
        return -1;
    MappedPath m;
    if (!mappath(path, &m))
        return -1;
    if (m.exists && (m.isdir || (create && m.readonly)))
        return fail(PC_EACCES);
    if (!m.exists && (!create || !m.parentexists))
        return fail(PC_ENOENT);
    int slot = 0;
    while (slot < NSLOTS && handles[slot].used)
        slot++;
    if (slot == NSLOTS)
        return fail(PC_EMFILE);
    int flags = create ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    // A device: the screen or nothing; either gives nothing to read.
    int fd = m.device ? ::open("/dev/null", (create ? O_WRONLY : O_RDONLY) | O_CLOEXEC)
                      : openmapped(m, flags, 0644);
    if (fd < 0)
        return fail(errnofromhost(errno));
    Handle &h = handles[slot];
    h = Handle{};
    h.used = true;
    h.fd = fd;
    h.drive = m.drive;
    h.console = m.device == CONSOLE;
    h.device = m.device != NODEVICE;
    h.created = !m.exists;
    std::snprintf(handles[slot].name, sizeof handles[slot].name, "%s", path);
    return FIRSTHANDLE + slot;
}

int pcfile::rawclose(int h) {
    Handle *p = handle(h);
    if (!p)
        return -1;
    bool refused = faulted(F_CLOSE, p->name);
    if (p->keep)
        keephost(*p);
    int rc = ::close(p->fd);
    int err = errno;
    *p = Handle{};
    if (refused)
        return -1;
    return rc == 0 ? 0 : fail(errnofromhost(err));
}

int pcfile::rawread(int h, void *buf, unsigned n) {
    Handle *p = handle(h);
    return p ? hostio(false, p->fd, buf, n) : -1;
}

int pcfile::rawwrite(int h, const void *buf, unsigned n) {
    Handle *p = handle(h);
    if (!p)
        return -1;
    if (p->console) {
        stdoutwrite(static_cast<const char *>(buf), n);
        return (int)n;
    }
    if (pc->drives[p->drive - 1].losewrites) {
        // A test's disk that takes the bytes and keeps none: only the
        // length moves on.
        off_t at = ::lseek(p->fd, (off_t)n, SEEK_CUR);
        struct stat st;
        if (at >= 0 && ::fstat(p->fd, &st) == 0 && st.st_size < at && ::ftruncate(p->fd, at) != 0)
            return fail(errnofromhost(errno));
        return (int)n;
    }
    return hostio(true, p->fd, const_cast<void *>(buf), n);
}

int pcfile::rawseek(int h, uint32_t offset) {
    Handle *p = handle(h);
    if (!p)
        return -1;
    return ::lseek(p->fd, (off_t)offset, SEEK_SET) < 0 ? fail(errnofromhost(errno)) : 0;
}

// A device, or a disk that keeps nothing, has nothing to sync; nor has a
// host file that cannot be synced at all (EINVAL: a pipe or a special file).
int pcfile::rawcommit(int h) {
    Handle *p = handle(h);
    if (!p)
        return -1;
    if (p->device || pc->drives[p->drive - 1].losewrites)
        return 0;
    if (::fdatasync(p->fd) == 0 || errno == EINVAL)
        return 0;
    return fail(errnofromhost(errno));
}

// The file buffers, one for each slot, in one allocation made at the first
// open and kept: each starts on a page of its own, since the kernel's copy to
// and from a buffer is several times slower when it starts a few bytes into
// a page, and taking them from the heap at every open and close costs more
// than the copy.
namespace {
constexpr unsigned PAGE = 4096;
char *pool;
bool taken[pcfile::NSLOTS];
} // namespace

// Memory is not short here: every buffer, whatever its share, is the same size.
char *pcfile::rawbuffer(unsigned *size, Share) {
    if (!pool) {
        static char *block = new char[(size_t)BUFSIZE * NSLOTS + PAGE];
        pool = block + (PAGE - (uintptr_t)block % PAGE) % PAGE;
    }
    for (int i = 0; i < NSLOTS; i++)
        if (!taken[i]) {
            taken[i] = true;
            *size = BUFSIZE;
            return pool + (size_t)BUFSIZE * i;
        }
    return nullptr;
}

void pcfile::rawunbuffer(char *buf) {
    taken[(buf - pool) / BUFSIZE] = false;
}

// The emulated full disk counts every byte as it is written by the program,
// so that a write meets it at once, as a full diskette would stop it.
unsigned pcfile::rawroom(int h, unsigned n) {
    Handle *p = handle(h);
    if (!p)
        return n;
    int64_t &left = pc->drives[p->drive - 1].writable;
    if (left < 0)
        return n;
    unsigned take = (int64_t)n > left ? (unsigned)left : n;
    left -= take;
    return take;
}

bool pcfile::rawrefused(Op op, int h) {
    FaultOp f = op == READ ? F_READ : F_WRITE;
    if (pc->faults[f].skip < 0)
        return false; // the usual case, on every read and write: nothing armed
    Handle *p = handle(h);
    return faulted(f, p ? p->name : "");
}

int pc_filesize(const char *path, uint32_t *size) {
    int fd = pcfile::rawopen(path, false);
    Handle *h = fd < 0 ? nullptr : handle(fd);
    if (!h)
        return -1;
    struct stat st;
    bool ok = ::fstat(h->fd, &st) == 0;
    int err = errno;
    pcfile::rawclose(fd);
    if (!ok)
        return fail(errnofromhost(err));
    *size = (uint32_t)st.st_size;
    return 0;
}

// ---- standard handles --------------------------------------------------------------

// Standard input: the host's when the program runs as a plain host command;
// on the emulated PC the console has no input redirected to it, and a read
// gives the end of the file.
int pcfile::stdread(int h, void *buf, unsigned n) {
    if (h != 0)
        return fail(PC_EBADF);
    return pc->plain ? hostio(false, 0, buf, n) : 0;
}

const char *pc_lineend() {
    return "\n";
}

int pc_putlines(const char *text, unsigned size) {
    stdoutwrite(text, size);
    return (int)size;
}

int pcfile::stdwrite(int h, const void *buf, unsigned n) {
    if (h != 1 && h != 2)
        return fail(PC_EBADF);
    stdoutwrite(static_cast<const char *>(buf), n);
    return (int)n;
}
