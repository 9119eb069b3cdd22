// Files through DOS handles. The handle DOS gives is the program's file
// number; each open file has a slot with a small buffer, used for reading or
// for writing. Text mode is done here, as a DOS C runtime does it: "\n" goes
// out as CR LF, CR LF comes in as "\n", and Ctrl-Z ends the file on reading.
// DOS reports a full disk only by a short write, which becomes PC_ENOSPC.
//
//   slots      finding, taking and releasing them
//   reading    raw bytes, text bytes, pc_read, pc_gets, pc_rewind
//   writing    the buffer, pc_write, pc_puts, pc_fprintf
//   open/close
#include "platform/dos/dos.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

enum { NSLOTS = 6, BUFSIZE = 512 };

struct Slot {
    int16_t handle; // DOS handle; 0 when the slot is free (handle 0 is stdin, never opened here)
    uint8_t text;
    uint8_t writing;
    uint8_t eof;       // Ctrl-Z met or DOS reported the end: reads give 0
    uint8_t failed;    // a buffered write was lost; pc_close reports it
    int16_t failerr;   // errno of that failure
    uint16_t pos, len; // reading: unread bytes are buf[pos..len); writing: buf[0..len)
    char buf[BUFSIZE];
};

Slot slots[NSLOTS];

Slot *findslot(int fd) {
    if (fd <= 0)
        return nullptr;
    for (Slot &s : slots)
        if (s.handle == fd)
            return &s;
    return nullptr;
}

// ---- raw DOS calls -----------------------------------------------------------

// 3Fh / 40h: the count moved (a short write means the disk is full; 0 read
// is the end), or -1 with errno set.
int dosrw(uint16_t ax, int fd, const void *buf, unsigned n) {
    DosRegs r = {};
    r.ax = ax;
    r.bx = (uint16_t)fd;
    r.cx = (uint16_t)n;
    r.dx = (uint16_t)(uintptr_t)buf;
    if (dos_int21(&r))
        return dos_fail(r.ax);
    return r.ax;
}
int dosread(int fd, void *buf, unsigned n) {
    return dosrw(0x3F00, fd, buf, n);
}
int doswrite(int fd, const void *buf, unsigned n) {
    return dosrw(0x4000, fd, buf, n);
}

int dosclose(int fd) {
    DosRegs r = {};
    r.ax = 0x3E00;
    r.bx = (uint16_t)fd;
    return dos_int21(&r) ? dos_fail(r.ax) : 0;
}

// ---- reading -----------------------------------------------------------------

enum { END = -1, ERROR = -2 };

// The next byte of the file, END or ERROR.
int rawbyte(Slot *s) {
    if (s->pos == s->len) {
        if (s->eof)
            return END;
        int n = dosread(s->handle, s->buf, BUFSIZE);
        if (n < 0)
            return ERROR;
        s->pos = 0;
        s->len = (uint16_t)n;
        if (n == 0) {
            s->eof = 1;
            return END;
        }
    }
    return (unsigned char)s->buf[s->pos++];
}

// The next byte as the program sees it: in text mode CR LF becomes "\n" (a
// lone CR stays) and Ctrl-Z is the end, for good.
int nextbyte(Slot *s) {
    int c = rawbyte(s);
    if (!s->text || c < 0)
        return c;
    if (c == 0x1A) {
        s->eof = 1;
        s->pos = s->len;
        return END;
    }
    if (c == '\r') {
        int d = rawbyte(s);
        if (d == '\n')
            return '\n';
        if (d >= 0)
            s->pos--; // rawbyte has just filled or advanced the buffer: d is still there
    }
    return c;
}

// ---- writing -----------------------------------------------------------------

// Writes out the buffer. Returns the count DOS took; a short or failed write
// marks the slot failed and empties the buffer, since its bytes are lost.
int flush(Slot *s) {
    if (!s->writing || s->len == 0)
        return 0;
    unsigned len = s->len;
    int n = doswrite(s->handle, s->buf, len);
    s->len = 0;
    if (n < 0) {
        s->failed = 1;
        s->failerr = (int16_t)pc_geterrno();
        return -1;
    }
    if ((unsigned)n < len) {
        s->failed = 1;
        s->failerr = PC_ENOSPC;
        pc_seterrno(PC_ENOSPC);
    }
    return n;
}

} // namespace

// ---- the calls -----------------------------------------------------------------

int pc_open(const char *path, int mode) {
    DosRegs r = {};
    r.dx = (uint16_t)(uintptr_t)path;
    if (mode & PC_O_CREATE) {
        r.ax = 0x3C00;
        r.cx = 0;
    } else {
        r.ax = 0x3D00; // a directory's name is refused (error 5)
    }
    if (dos_int21(&r))
        return dos_fail(r.ax);
    int fd = r.ax;
    Slot *s = findslot(fd); // a stale slot cannot exist, but never share one
    for (int i = 0; !s && i < NSLOTS; i++)
        if (slots[i].handle == 0)
            s = &slots[i];
    if (!s || fd == 0) {
        dosclose(fd);
        pc_seterrno(PC_EMFILE);
        return -1;
    }
    pc_memset(s, 0, sizeof *s - BUFSIZE);
    s->handle = (int16_t)fd;
    s->text = (mode & PC_O_TEXT) != 0;
    s->writing = (mode & PC_O_CREATE) != 0;
    return fd;
}

int pc_read(int fd, void *buf, unsigned size) {
    Slot *s = findslot(fd);
    if (!s)
        return dosread(fd, buf, size);
    if (s->writing) {
        pc_seterrno(PC_EBADF);
        return -1;
    }
    char *out = static_cast<char *>(buf);
    unsigned got = 0;
    if (!s->text) {
        // Buffered bytes first; a large rest goes straight into the caller's buffer.
        unsigned have = s->len - s->pos;
        unsigned k = have < size ? have : size;
        pc_memcpy(out, s->buf + s->pos, k);
        s->pos = (uint16_t)(s->pos + k);
        got = k;
        while (got < size && !s->eof && size - got >= BUFSIZE) {
            int n = dosread(fd, out + got, size - got);
            if (n < 0)
                return got ? (int)got : -1;
            if (n == 0)
                s->eof = 1;
            got += (unsigned)n;
        }
    }
    while (got < size) {
        int c = nextbyte(s);
        if (c == ERROR)
            return got ? (int)got : -1;
        if (c == END)
            break;
        out[got++] = (char)c;
    }
    return (int)got;
}

int pc_gets(int fd, char *buf, int size) {
    Slot *s = findslot(fd);
    if (!s || s->writing || size < 1) {
        pc_seterrno(PC_EBADF);
        return -1;
    }
    int n = 0;
    while (n < size - 1) {
        int c = nextbyte(s);
        if (c == ERROR) {
            buf[n] = 0;
            return -1;
        }
        if (c == END)
            break;
        buf[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buf[n] = 0;
    return n > 0 ? 1 : 0;
}

int pc_rewind(int fd) {
    Slot *s = findslot(fd);
    if (s && flush(s) < 0)
        return -1;
    DosRegs r = {};
    r.ax = 0x4200;
    r.bx = (uint16_t)fd;
    if (dos_int21(&r))
        return dos_fail(r.ax);
    if (s)
        s->pos = s->len = s->eof = 0;
    return 0;
}

// 42h with a distance of 0 from the end: the length, from the handle's
// directory entry.
int pc_filesize(const char *path, uint32_t *size) {
    int fd = pc_open(path, PC_O_READ | PC_O_BINARY);
    if (fd < 0)
        return -1;
    DosRegs r = {};
    r.ax = 0x4202;
    r.bx = (uint16_t)fd;
    int failed = dos_int21(&r);
    *size = (uint32_t)r.dx << 16 | r.ax;
    pc_close(fd);
    return failed ? dos_fail(r.ax) : 0;
}

int pc_write(int fd, const void *buf, unsigned size) {
    const char *in = static_cast<const char *>(buf);
    Slot *s = findslot(fd);
    if (!s) {
        // A standard handle: standard output and error are text, as in C.
        if (fd != 1 && fd != 2)
            return doswrite(fd, buf, size);
        unsigned done = 0;
        while (done < size) {
            unsigned run = 0;
            while (done + run < size && in[done + run] != '\n')
                run++;
            int w = run ? doswrite(fd, in + done, run) : 0;
            if (w >= 0)
                done += (unsigned)w;
            if (w != (int)run || (done < size && doswrite(fd, "\r\n", 2) != 2)) {
                if (w < 0)
                    return done ? (int)done : -1;
                pc_seterrno(PC_ENOSPC);
                return (int)done;
            }
            if (done < size)
                done++;
        }
        return (int)size;
    }
    if (!s->writing) {
        pc_seterrno(PC_EBADF);
        return -1;
    }
    unsigned done = 0;
    unsigned mine = 0; // bytes of this call in the buffer
    while (done < size) {
        if (s->len >= BUFSIZE - 1) {
            unsigned before = s->len - mine;
            int w = flush(s);
            if (s->failed) {
                if (w < 0)
                    return -1;
                unsigned ondisk = (unsigned)w > before ? (unsigned)w - before : 0;
                return (int)(ondisk < size ? ondisk : size - 1);
            }
            mine = 0;
        }
        char c = in[done++];
        if (s->text && c == '\n') {
            s->buf[s->len++] = '\r';
            mine++;
        }
        s->buf[s->len++] = c;
        mine++;
    }
    return (int)size;
}

int pc_puts(int fd, const char *s) {
    unsigned n = (unsigned)pc_strlen(s);
    return pc_write(fd, s, n) == (int)n ? 0 : -1;
}

namespace {
struct Out {
    int fd;
    bool failed;
};
void tofile(void *ctx, const char *s, int n) {
    Out *o = static_cast<Out *>(ctx);
    if (!o->failed && pc_write(o->fd, s, (unsigned)n) != n)
        o->failed = true;
}
} // namespace

int pc_fprintf(int fd, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Out o = {fd, false};
    int n = pc_vformat(tofile, &o, fmt, ap);
    va_end(ap);
    return o.failed ? -1 : n;
}

int pc_close(int fd) {
    Slot *s = findslot(fd);
    if (!s)
        return dosclose(fd);
    flush(s);
    bool failed = s->failed;
    int err = s->failerr;
    s->handle = 0;
    int rc = dosclose(fd);
    if (failed) {
        pc_seterrno(err);
        return -1;
    }
    return rc;
}

int dos_appendfile(const char *path, const void *data, unsigned n) {
    DosRegs r = {};
    r.ax = 0x3D01;
    r.dx = (uint16_t)(uintptr_t)path;
    if (dos_int21(&r)) {
        r.ax = 0x3C00;
        r.cx = 0;
        if (dos_int21(&r))
            return dos_fail(r.ax);
    }
    int fd = r.ax;
    r = DosRegs{};
    r.ax = 0x4202;
    r.bx = (uint16_t)fd;
    dos_int21(&r);
    int w = doswrite(fd, data, n);
    return dosclose(fd) == 0 && w == (int)n ? 0 : -1;
}

void dos_flushall() {
    dos_flushstdout();
    for (Slot &s : slots)
        if (s.handle)
            flush(&s);
}
