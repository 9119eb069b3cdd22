// File handles of the emulated PC: a per-program handle table as DOS keeps
// one, binary and text mode (CR LF on disk, Ctrl-Z ends a text file), a
// buffer of its own for each handle, read-only honoured here (the host lets
// root write anything), and the write, close and full-disk faults.
//
//   the table    handles, open and close
//   reading      raw buffer, text translation, pc_read, pc_gets, pc_rewind
//   writing      full-disk accounting, text translation, pc_write, pc_puts, pc_fprintf
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/host/internal.h"
#include "platform/process.h"
#include "platform/text.h"

namespace hostpc {

namespace {

// ---- the table --------------------------------------------------------------

// DOS gives a program 20 handles, five of them taken by the standard devices.
constexpr int FIRSTHANDLE = 5;
constexpr int NHANDLES = 15;
constexpr unsigned BUFSIZE = 65536;

struct Handle {
    bool used;
    bool writing; // opened with PC_O_CREATE
    bool text;
    bool eof; // text mode: Ctrl-Z met, nothing more to read
    int fd;
    int drive;
    char *buf;
    unsigned pos, len; // reading: unread bytes buf[pos..len); writing: len bytes pending
    int error;         // a failed write-out, reported again by pc_close
    bool console;      // CON: written out to the screen
};

Handle handles[NHANDLES];

Handle *handle(int fd) {
    int i = fd - FIRSTHANDLE;
    if (i < 0 || i >= NHANDLES || !handles[i].used)
        return fail(PC_EBADF), nullptr;
    return &handles[i];
}

bool writeout(Handle &h) {
    if (h.console) {
        pc_printf("%.*s", (int)h.len, h.buf);
        h.len = 0;
        return true;
    }
    unsigned done = 0;
    while (done < h.len) {
        ssize_t n = ::write(h.fd, h.buf + done, h.len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            h.error = n < 0 ? doserror(errno) : PC_ENOSPC;
            h.len = 0;
            pc_seterrno(h.error);
            return false;
        }
        done += (unsigned)n;
    }
    h.len = 0;
    return true;
}

// Writes out and releases; false with errno set when anything failed.
bool release(Handle &h) {
    bool ok = !h.writing || writeout(h);
    if (h.writing && h.error) {
        pc_seterrno(h.error);
        ok = false;
    }
    if (::close(h.fd) != 0 && ok) {
        pc_seterrno(doserror(errno));
        ok = false;
    }
    delete[] h.buf;
    h = Handle{};
    return ok;
}

// ---- reading ----------------------------------------------------------------

// Refills an empty buffer: true when there is a byte to read, false at the
// end of the file or (with *err set) on a read error.
bool fill(Handle &h, bool *err) {
    if (h.pos < h.len)
        return true;
    h.pos = h.len = 0;
    for (;;) {
        ssize_t n = ::read(h.fd, h.buf, BUFSIZE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            pc_seterrno(doserror(errno));
            *err = true;
            return false;
        }
        h.len = (unsigned)n;
        return n > 0;
    }
}

// The next character as the program sees it: -1 at the end, -2 on an error.
int getch(Handle &h) {
    bool err = false;
    if (h.eof || !fill(h, &err))
        return err ? -2 : -1;
    int c = (unsigned char)h.buf[h.pos++];
    if (!h.text)
        return c;
    if (c == 0x1A) {
        h.eof = true;
        return -1;
    }
    if (c == '\r') {
        if (!fill(h, &err))
            return err ? -2 : c;
        if (h.buf[h.pos] == '\n') {
            h.pos++;
            return '\n';
        }
    }
    return c;
}

bool readable(Handle *h) {
    if (!h)
        return false;
    if (h->writing) {
        pc_seterrno(PC_EACCES);
        return false;
    }
    return !faulted(F_READ);
}

// ---- writing ----------------------------------------------------------------

// Puts n bytes into the file as they are; returns how many the disk took
// (fewer, with errno PC_ENOSPC, when it is full), or -1 on a write error.
int putraw(Handle &h, const char *p, unsigned n) {
    if (h.error)
        return fail(h.error);
    int64_t &left = pc->drives[h.drive - 1].writable;
    unsigned take = n;
    if (left >= 0 && (int64_t)take > left)
        take = (unsigned)left;
    if (left >= 0)
        left -= take;
    unsigned done = 0;
    while (done < take) {
        if (h.len == BUFSIZE && !writeout(h))
            return -1;
        unsigned room = BUFSIZE - h.len;
        unsigned chunk = take - done < room ? take - done : room;
        std::memcpy(h.buf + h.len, p + done, chunk);
        h.len += chunk;
        done += chunk;
    }
    if (take < n)
        pc_seterrno(PC_ENOSPC);
    return (int)take;
}

// Puts n bytes of the program's text: "\n" goes to disk as CR LF in text
// mode. Returns the program's bytes written, fewer when the disk filled up,
// or -1 on a write error.
int put(Handle &h, const char *p, unsigned n) {
    if (!h.text)
        return putraw(h, p, n);
    unsigned done = 0;
    while (done < n) {
        const char *nl = static_cast<const char *>(std::memchr(p + done, '\n', n - done));
        unsigned run = nl ? (unsigned)(nl - (p + done)) : n - done;
        int w = putraw(h, p + done, run);
        if (w < 0)
            return -1;
        done += (unsigned)w;
        if ((unsigned)w < run || !nl)
            return (int)done;
        w = putraw(h, "\r\n", 2);
        if (w < 0)
            return -1;
        if (w < 2)
            return (int)done;
        done++;
    }
    return (int)done;
}

Handle *writable(int fd) {
    Handle *h = handle(fd);
    if (h && !h->writing)
        return fail(PC_EACCES), nullptr;
    if (h && faulted(F_WRITE))
        return nullptr;
    return h;
}

struct PrintTo {
    Handle *h;
    bool failed;
};
void printsink(void *ctx, const char *s, int n) {
    PrintTo *t = static_cast<PrintTo *>(ctx);
    if (!t->failed && n > 0 && put(*t->h, s, (unsigned)n) != n)
        t->failed = true;
}

} // namespace

void closeallfiles() {
    for (Handle &h : handles)
        if (h.used)
            release(h);
}

} // namespace hostpc

using namespace hostpc;

int pc_open(const char *path, int mode) {
    bool create = mode & PC_O_CREATE;
    if (faulted(create ? F_CREATE : F_OPEN))
        return -1;
    MappedPath m;
    if (!mappath(path, &m))
        return -1;
    if (m.exists && (m.isdir || (create && m.readonly)))
        return fail(PC_EACCES);
    if (!m.exists && (!create || !m.parentexists))
        return fail(PC_ENOENT);
    int slot = 0;
    while (slot < NHANDLES && handles[slot].used)
        slot++;
    if (slot == NHANDLES)
        return fail(PC_EMFILE);
    int flags = create ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    // A device: the screen or nothing; either gives nothing to read.
    int fd = m.device ? ::open("/dev/null", (create ? O_WRONLY : O_RDONLY) | O_CLOEXEC)
                      : openmapped(m, flags, 0644);
    if (fd < 0)
        return fail(doserror(errno));
    Handle &h = handles[slot];
    h = Handle{};
    h.used = true;
    h.writing = create;
    h.text = mode & PC_O_TEXT;
    h.fd = fd;
    h.drive = m.drive;
    h.console = m.device == CONSOLE;
    h.buf = new char[BUFSIZE];
    return FIRSTHANDLE + slot;
}

int pc_close(int fd) {
    Handle *h = handle(fd);
    if (!h)
        return -1;
    bool fail = faulted(F_CLOSE);
    int err = pc_geterrno();
    bool ok = release(*h);
    if (fail)
        pc_seterrno(err);
    return ok && !fail ? 0 : -1;
}

int pc_read(int fd, void *buf, unsigned size) {
    Handle *h = handle(fd);
    if (!readable(h))
        return -1;
    char *out = static_cast<char *>(buf);
    unsigned n = 0;
    if (!h->text) {
        while (n < size) {
            bool err = false;
            if (!fill(*h, &err)) {
                if (err)
                    return -1;
                break;
            }
            unsigned chunk = h->len - h->pos < size - n ? h->len - h->pos : size - n;
            std::memcpy(out + n, h->buf + h->pos, chunk);
            h->pos += chunk;
            n += chunk;
        }
        return (int)n;
    }
    while (n < size) {
        int c = getch(*h);
        if (c == -2)
            return -1;
        if (c == -1)
            break;
        out[n++] = (char)c;
    }
    return (int)n;
}

int pc_gets(int fd, char *buf, int size) {
    Handle *h = handle(fd);
    if (!readable(h))
        return -1;
    if (size < 1)
        return fail(PC_EINVAL);
    int n = 0;
    while (n < size - 1) {
        int c = getch(*h);
        if (c == -2) {
            buf[n] = 0;
            return -1;
        }
        if (c == -1)
            break;
        buf[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buf[n] = 0;
    return n > 0 ? 1 : 0;
}

int pc_rewind(int fd) {
    Handle *h = handle(fd);
    if (!h)
        return -1;
    if (h->writing && !writeout(*h))
        return -1;
    if (::lseek(h->fd, 0, SEEK_SET) < 0)
        return fail(doserror(errno));
    h->pos = h->len = 0;
    h->eof = false;
    return 0;
}

int pc_write(int fd, const void *buf, unsigned size) {
    Handle *h = writable(fd);
    if (!h)
        return -1;
    return put(*h, static_cast<const char *>(buf), size);
}

int pc_puts(int fd, const char *s) {
    Handle *h = writable(fd);
    if (!h)
        return -1;
    unsigned n = (unsigned)std::strlen(s);
    return put(*h, s, n) == (int)n ? 0 : -1;
}

int pc_fprintf(int fd, const char *fmt, ...) {
    Handle *h = writable(fd);
    if (!h)
        return -1;
    PrintTo t = {h, false};
    va_list ap;
    va_start(ap, fmt);
    int n = pc_vformat(printsink, &t, fmt, ap);
    va_end(ap);
    return t.failed ? -1 : n;
}
