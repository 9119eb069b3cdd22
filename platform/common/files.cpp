// Files through DOS handles, the same on every back end: a buffer for each open
// file, used for reading or for writing and moved in blocks, and text mode as
// a DOS C runtime does it ("\n" goes out as CR LF, CR LF comes in as "\n", and
// Ctrl-Z ends the file on reading). The back end gives the raw calls
// (platform/common/fileraw.h). A write the disk takes only in part becomes
// PC_ENOSPC, as DOS reports a full disk only by a short write.
//
//   slots      finding, taking and releasing them
//   reading    filling the buffer, text translation, pc_read, pc_readblock, pc_gets, pc_seek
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
    char spare[16];    // the buffer when the back end has no memory left for one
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

// The first of n bytes at p that is c, or p + n.
const char *findbyte(const char *p, unsigned n, char c) {
    const char *end = p + n;
    while (p < end && *p != c)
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
        pc_memmove(s.buf, s.buf + s.len - keep, keep);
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

// How many of the want bytes at the buffer's position need nothing done and
// go over in one copy: for a line they end at a "\n" and, in text mode, at a
// CR or Ctrl-Z.
unsigned plainrun(const Slot &s, unsigned want, bool line) {
    if (!s.text && !line)
        return want;
    const char *p = s.buf + s.pos, *stop = p, *end = p + want;
    while (stop < end && !(line && *stop == '\n') && !(s.text && (*stop == '\r' || *stop == 0x1A)))
        stop++;
    return (unsigned)(stop - p);
}

// The CR at the buffer's position, into *to: with its LF it is "\n"; alone it
// stays. At the buffer's end the next byte is read first. Returns 1 for a CR
// LF, 0 for a CR alone, -1 on a read error.
int takecr(Slot &s, char *to) {
    if (s.pos + 1 == s.len) {
        int f = fill(s, 1);
        if (f < 0)
            return -1;
        if (f == 0) {
            *to = '\r';
            s.pos++;
            return 0;
        }
    }
    bool crlf = s.buf[s.pos + 1] == '\n';
    *to = crlf ? '\n' : '\r';
    s.pos += crlf ? 2 : 1;
    return crlf;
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
        unsigned want = least(s.len - s.pos, max - got);
        unsigned run = plainrun(s, want, line);
        pc_memcpy(out + got, s.buf + s.pos, run);
        got += run;
        s.pos += run;
        if (run == want)
            continue;
        if (s.buf[s.pos] == '\n') {
            out[got++] = '\n';
            s.pos++;
            break;
        }
        if (s.buf[s.pos] == 0x1A) {
            s.eof = true; // for good: what follows Ctrl-Z is never read
            s.len = s.pos;
            break;
        }
        int crlf = takecr(s, out + got);
        if (crlf < 0)
            return got ? (int)got : -1;
        got++;
        if (crlf && line)
            break;
    }
    return (int)got;
}

Slot *readable(int fd) {
    Slot *s = findslot(fd);
    if (!s || s->writing)
        return fail(PC_EBADF), nullptr;
    return rawrefused(READ, s->handle) ? nullptr : s;
}

// ---- writing ----------------------------------------------------------------

// Hands n bytes to the back end; a short or failed write marks the slot
// failed, since bytes are lost. Returns true when all were written.
bool writeraw(Slot &s, const char *p, unsigned n) {
    int w = rawwrite(s.handle, p, n);
    if (w >= 0 && (unsigned)w == n)
        return true;
    s.failed = true;
    s.failerr = w < 0 ? pc_geterrno() : PC_ENOSPC;
    pc_seterrno(s.failerr);
    return false;
}

// Writes out the buffer: false with errno set when it was lost.
bool flush(Slot &s) {
    if (!s.writing || s.len == 0)
        return true; // a file being read keeps what it has read ahead
    unsigned len = s.len;
    s.len = 0;
    return writeraw(s, s.buf, len);
}

// Puts n bytes into the file as they are. Returns how many the disk took
// (fewer, with errno PC_ENOSPC, when it is full), or -1 when a write failed.
int putraw(Slot &s, const char *p, unsigned n) {
    if (s.failed)
        return fail(s.failerr);
    unsigned room = rawroom(s.handle, n);
    // A large write goes straight from the caller's buffer, after what is
    // buffered.
    bool direct = room >= s.size / 2;
    if ((direct || s.len + room > s.size) && !flush(s))
        return -1;
    if (direct && !writeraw(s, p, room))
        return -1;
    if (!direct) {
        pc_memcpy(s.buf + s.len, p, room);
        s.len += room;
    }
    if (room < n)
        pc_seterrno(PC_ENOSPC);
    return (int)room;
}

// Puts n bytes of the program's text: "\n" goes to disk as CR LF in text
// mode. Returns the program's bytes written, fewer when the disk filled up,
// or -1 on a write error.
int put(Slot &s, const char *p, unsigned n) {
    if (!s.text)
        return putraw(s, p, n);
    unsigned done = 0;
    while (done < n) {
        const char *nl = findbyte(p + done, n - done, '\n');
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
    return rawrefused(WRITE, s->handle) ? nullptr : s;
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
    if (s.buf != s.spare)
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
    Slot *s = slots;
    while (s < slots + NSLOTS && s->handle)
        s++;
    if (s == slots + NSLOTS)
        return fail(PC_EMFILE);
    int fd = rawopen(path, create);
    if (fd < 0)
        return -1;
    s->handle = fd; // the rest of a free slot is zero
    s->text = (mode & PC_O_TEXT) != 0;
    s->writing = create;
    s->buf = rawbuffer(&s->size, (mode & PC_O_BLOCKS) ? LARGEST : EVEN);
    if (!s->buf) {
        // Slower, but every handle DOS gives can be used.
        s->buf = s->spare;
        s->size = sizeof s->spare;
    }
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

int pc_readblock(int fd, char **p) {
    Slot *s = readable(fd);
    if (!s)
        return -1;
    if (s->text)
        return fail(PC_EINVAL);
    if (s->pos == s->len) {
        int f = fill(*s, 0);
        if (f <= 0)
            return f;
    }
    *p = s->buf + s->pos;
    unsigned n = s->len - s->pos;
    s->pos = s->len;
    return (int)n;
}

char *pc_block(unsigned *size) {
    return rawbuffer(size, REST);
}

void pc_freeblock(char *block) {
    rawunbuffer(block);
}

int pc_gets(int fd, char *buf, int size) {
    if (size < 1)
        return fail(PC_EBADF);
    Slot *s = readable(fd);
    if (!s)
        return -1; // errno as readable set it: a bad handle, or a fault's
    int n = take(*s, buf, (unsigned)size - 1, true);
    buf[n < 0 ? 0 : n] = 0;
    return n < 0 ? -1 : n > 0;
}

int pc_seek(int fd, uint32_t offset) {
    Slot *s = findslot(fd);
    if (!s)
        return fail(PC_EBADF);
    if (!flush(*s) || rawseek(fd, offset) != 0)
        return -1;
    s->pos = s->len = 0;
    s->eof = false;
    return 0;
}

int pc_rewind(int fd) {
    return pc_seek(fd, 0);
}

int pc_commit(int fd) {
    Slot *s = writable(fd);
    if (!s)
        return -1;
    if (!flush(*s))
        return -1;
    if (s->failed)
        return fail(s->failerr);
    return rawcommit(fd) == 0 ? 0 : -1;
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
