// Files through DOS handles, the same on every back end: a buffer for each open
// file, used for reading or for writing and moved in blocks, and text mode as
// a DOS C runtime does it ("\n" goes out as CR LF, CR LF comes in as "\n", and
// Ctrl-Z ends the file on reading). The back end gives the raw calls
// (platform/common/fileraw.h). A write the disk takes only in part becomes
// PC_ENOSPC, as DOS reports a full disk only by a short write.
//
//   slots      finding, taking and releasing them
//   reading    filling the buffer, text translation, pc_read, pc_gets, pc_rewind
//   writing    the buffer, text translation, pc_write, pc_puts, pc_fprintf
//   open/close
#include "platform/common/fileraw.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

using namespace pcfile;

namespace {

// ---- slots ------------------------------------------------------------------

struct Slot {
    int handle; // 0 when the slot is free (handle 0 is stdin, never opened here)
    bool text;
    bool writing;
    bool eof;          // the back end reported the end, or Ctrl-Z was met: nothing more to read
    bool failed;       // a write-out was lost; writes and pc_close report failerr
    int failerr;       //
    char *buf;         //
    unsigned size;     // of buf
    unsigned pos, len; // reading: unread bytes are buf[pos..len); writing: buf[0..len)
};

Slot slots[NSLOTS];

Slot *findslot(int fd) {
    if (fd < FIRSTHANDLE)
        return nullptr;
    for (Slot &s : slots)
        if (s.handle == fd)
            return &s;
    return nullptr;
}

int fail(int err) {
    pc_seterrno(err);
    return -1;
}

unsigned least(unsigned a, unsigned b) {
    return a < b ? a : b;
}

void copy(char *dst, const char *src, unsigned n) {
    __builtin_memcpy(dst, src, n);
}

// The first of n bytes at p that is c or d, or p + n.
const char *findeither(const char *p, unsigned n, char c, char d) {
    const char *end = p + n;
    while (p < end && *p != c && *p != d)
        p++;
    return p;
}

// ---- reading ----------------------------------------------------------------

// Refills an empty buffer, keeping the keep bytes at its end in front (a CR
// whose LF may follow). Returns 1 when there is more to read, 0 at the end,
// -1 on a read error.
int fill(Slot &s, unsigned keep) {
    if (s.eof)
        return 0;
    if (keep)
        __builtin_memmove(s.buf, s.buf + s.len - keep, keep);
    s.pos = 0;
    s.len = keep;
    int n = rawread(s.handle, s.buf + keep, s.size - keep);
    if (n < 0)
        return -1;
    s.len += (unsigned)n;
    if (n == 0)
        s.eof = true;
    return n > 0;
}

// Copies up to max bytes of the file, as the program sees them, to out; with
// line set it stops after a "\n". Returns the count, or -1 on a read error
// before anything was copied.
int take(Slot &s, char *out, unsigned max, bool line) {
    unsigned got = 0;
    while (got < max) {
        if (s.pos == s.len) {
            if (!s.text && !line && !s.eof && max - got >= s.size) {
                // A large binary read goes straight into the caller's buffer.
                int n = rawread(s.handle, out + got, max - got);
                if (n < 0)
                    return got ? (int)got : -1;
                if (n == 0)
                    s.eof = true;
                got += (unsigned)n;
                continue;
            }
            int f = fill(s, 0);
            if (f < 0)
                return got ? (int)got : -1;
            if (f == 0)
                break;
        }
        const char *p = s.buf + s.pos;
        unsigned want = least(s.len - s.pos, max - got);
        unsigned run;
        if (!s.text) {
            const char *nl = line ? findeither(p, want, '\n', '\n') : p + want;
            run = (unsigned)(nl - p) + (nl < p + want);
            copy(out + got, p, run);
            got += run;
            s.pos += run;
            if (nl < p + want)
                break;
            continue;
        }
        const char *stop = findeither(p, want, '\r', 0x1A);
        if (line)
            stop = p + (unsigned)(findeither(p, (unsigned)(stop - p), '\n', '\n') - p);
        run = (unsigned)(stop - p);
        copy(out + got, p, run);
        got += run;
        s.pos += run;
        if (run == want)
            continue;
        if (*stop == '\n') {
            out[got++] = '\n';
            s.pos++;
            break;
        }
        if (*stop == 0x1A) {
            s.eof = true; // for good: what follows Ctrl-Z is never read
            s.len = s.pos;
            break;
        }
        // A CR: with its LF it is "\n"; alone it stays. At the buffer's end
        // the next byte is read first.
        if (s.pos + 1 == s.len) {
            int f = fill(s, 1);
            if (f < 0)
                return got ? (int)got : -1;
            if (f == 0) {
                out[got++] = '\r';
                s.pos++;
                continue;
            }
        }
        bool crlf = s.buf[s.pos + 1] == '\n';
        out[got++] = crlf ? '\n' : '\r';
        s.pos += crlf ? 2 : 1;
        if (crlf && line)
            break;
    }
    return (int)got;
}

Slot *readable(int fd) {
    Slot *s = findslot(fd);
    if (!s || s->writing)
        return fail(PC_EBADF), nullptr;
    return rawrefused(READ) ? nullptr : s;
}

// ---- writing ----------------------------------------------------------------

// Writes out the buffer. A short or failed write marks the slot failed and
// empties the buffer, since its bytes are lost. Returns the count the disk
// took, or -1 on a write error.
int flush(Slot &s) {
    if (!s.writing || s.len == 0)
        return 0;
    unsigned len = s.len;
    s.len = 0;
    int n = rawwrite(s.handle, s.buf, len);
    if (n < 0 || (unsigned)n < len) {
        s.failed = true;
        s.failerr = n < 0 ? pc_geterrno() : PC_ENOSPC;
        pc_seterrno(s.failerr);
    }
    return n;
}

// Puts n bytes into the file as they are. Returns how many the disk took
// (fewer, with errno PC_ENOSPC, when it is full), or -1 on a write error.
int putraw(Slot &s, const char *p, unsigned n) {
    if (s.failed)
        return fail(s.failerr);
    unsigned room = rawroom(s.handle, n);
    unsigned done = 0;
    while (done < room) {
        if (s.len == s.size) {
            unsigned mine = least(done, s.len); // bytes of this call in the buffer
            int w = flush(s);
            if (s.failed) {
                if (w < 0)
                    return -1;
                unsigned before = s.size - mine;
                return (int)(done - mine + ((unsigned)w > before ? (unsigned)w - before : 0));
            }
        }
        if (s.len == 0 && room - done >= s.size) {
            // A large write goes straight from the caller's buffer.
            int w = rawwrite(s.handle, p + done, room - done);
            if (w < 0 || (unsigned)w < room - done) {
                s.failed = true;
                s.failerr = w < 0 ? pc_geterrno() : PC_ENOSPC;
                pc_seterrno(s.failerr);
                return w < 0 ? -1 : (int)(done + (unsigned)w);
            }
            done = room;
            break;
        }
        unsigned chunk = least(room - done, s.size - s.len);
        copy(s.buf + s.len, p + done, chunk);
        s.len += chunk;
        done += chunk;
    }
    if (room < n)
        pc_seterrno(PC_ENOSPC);
    return (int)done;
}

// Puts n bytes of the program's text: "\n" goes to disk as CR LF in text
// mode. Returns the program's bytes written, fewer when the disk filled up,
// or -1 on a write error.
int put(Slot &s, const char *p, unsigned n) {
    if (!s.text)
        return putraw(s, p, n);
    unsigned done = 0;
    while (done < n) {
        const char *nl = findeither(p + done, n - done, '\n', '\n');
        unsigned run = (unsigned)(nl - (p + done));
        int w = putraw(s, p + done, run);
        if (w < 0)
            return -1;
        done += (unsigned)w;
        if ((unsigned)w < run || done == n)
            return (int)done;
        w = putraw(s, "\r\n", 2);
        if (w < 0)
            return -1;
        if (w < 2)
            return (int)done;
        done++;
    }
    return (int)done;
}

// The slot of a file open for writing; nullptr with errno set otherwise.
Slot *writable(int fd) {
    Slot *s = findslot(fd);
    if (!s || !s->writing)
        return fail(PC_EBADF), nullptr;
    return rawrefused(WRITE) ? nullptr : s;
}

// pc_write's work for any handle: a file's buffer or a standard device.
int writeto(int fd, const char *p, unsigned n) {
    if (fd >= 0 && fd < FIRSTHANDLE)
        return stdwrite(fd, p, n);
    Slot *s = writable(fd);
    return s ? put(*s, p, n) : -1;
}

struct Out {
    int fd;
    Slot *slot; // nullptr for a standard device
    bool failed;
};
void tofile(void *ctx, const char *s, int n) {
    Out *o = static_cast<Out *>(ctx);
    if (o->failed || n <= 0)
        return;
    int w = o->slot ? put(*o->slot, s, (unsigned)n) : stdwrite(o->fd, s, (unsigned)n);
    o->failed = w != n;
}

// Writes out and releases a slot: 0, or -1 with errno set when a write-out or
// the close failed (the close's error wins).
int release(Slot &s) {
    flush(s);
    bool failed = s.failed;
    int err = s.failerr;
    int rc = rawclose(s.handle);
    rawunbuffer(s.buf);
    s = Slot{};
    if (rc != 0)
        return -1;
    return failed ? fail(err) : 0;
}

} // namespace

// ---- the calls -----------------------------------------------------------------

int pc_open(const char *path, int mode) {
    bool create = (mode & PC_O_CREATE) != 0;
    Slot *s = nullptr;
    for (int i = 0; !s && i < NSLOTS; i++)
        if (slots[i].handle == 0)
            s = &slots[i];
    if (!s)
        return fail(PC_EMFILE);
    unsigned size = 0;
    char *buf = rawbuffer(&size);
    if (!buf)
        return fail(PC_ENOMEM);
    int fd = rawopen(path, create);
    if (fd < 0) {
        rawunbuffer(buf);
        return -1;
    }
    *s = Slot{};
    s->handle = fd;
    s->text = (mode & PC_O_TEXT) != 0;
    s->writing = create;
    s->buf = buf;
    s->size = size;
    return fd;
}

int pc_close(int fd) {
    Slot *s = findslot(fd);
    return s ? release(*s) : fail(PC_EBADF);
}

int pc_read(int fd, void *buf, unsigned size) {
    if (fd >= 0 && fd < FIRSTHANDLE)
        return stdread(fd, buf, size);
    Slot *s = readable(fd);
    return s ? take(*s, static_cast<char *>(buf), size, false) : -1;
}

int pc_gets(int fd, char *buf, int size) {
    Slot *s = readable(fd);
    if (!s || size < 1)
        return fail(PC_EBADF);
    int n = take(*s, buf, (unsigned)size - 1, true);
    buf[n < 0 ? 0 : n] = 0;
    return n < 0 ? -1 : n > 0;
}

int pc_rewind(int fd) {
    Slot *s = findslot(fd);
    if (!s)
        return fail(PC_EBADF);
    if (flush(*s) < 0)
        return -1;
    if (rawrewind(fd) != 0)
        return -1;
    s->pos = s->len = 0;
    s->eof = false;
    return 0;
}

int pc_write(int fd, const void *buf, unsigned size) {
    return writeto(fd, static_cast<const char *>(buf), size);
}

int pc_puts(int fd, const char *s) {
    unsigned n = (unsigned)pc_strlen(s);
    return writeto(fd, s, n) == (int)n ? 0 : -1;
}

int pc_fprintf(int fd, const char *fmt, ...) {
    Out o = {fd, nullptr, false};
    if (fd < 0 || fd >= FIRSTHANDLE) {
        o.slot = writable(fd);
        if (!o.slot)
            return -1;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = pc_vformat(tofile, &o, fmt, ap);
    va_end(ap);
    return o.failed ? -1 : n;
}

void pcfile::flushall() {
    for (Slot &s : slots)
        if (s.handle)
            flush(s);
}

void pcfile::closeall() {
    for (Slot &s : slots)
        if (s.handle)
            release(s);
}
