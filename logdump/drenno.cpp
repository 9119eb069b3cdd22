// DRENNO, the log dumper: lists every record of the dBASE III table LOG.DBF
// on the screen, writes each as one line to LOG.ASC, and then empties
// LOG.DBF, keeping its header and field descriptors.
//
//   reading the table   header, field descriptors, terminator, records
//   LOG.ASC             one line a record, every write checked
//   emptying LOG.DBF    a new table beside the old one, swapped in by renames,
//                       once LOG.ASC is seen whole on disk
//
// Every ending that leaves the log undumped, or LOG.ASC incomplete, has exit
// code 1, so that a batch file can tell it from a dump.
#include <cstdint>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

enum {
    HEADERSIZE = 32,
    DESCSIZE = 32,
    MAXFIELDS = 128,
    MAXRECORD = 4000,
    TERMINATOR = 0x0D,
};

// Exit codes besides the 0 of a dump and of an empty log.
enum {
    EXIT_DUMPFAILED = 1, // LOG.DBF not dumped, or not in full: LOG.DBF kept
    EXIT_NOTEMPTIED = 2, // LOG.ASC is complete; LOG.DBF keeps its records
    EXIT_CLOSEFAILED = 255,
};

const char LOGFILE[] = "LOG.DBF";
const char ASCFILE[] = "LOG.ASC";
// The emptied table is written beside the old one, which steps aside under
// its own name until the new one is in place. A LOG.$$O found at the start
// may be the only copy of a table (a run that could not put it back says
// so), or a file of the user's: it is never removed, and the log is then
// not emptied.
const char NEWFILE[] = "LOG.$$N";
const char OLDFILE[] = "LOG.$$O";

// Static rather than on the stack: the DOS build's stack is small.
uint8_t header[HEADERSIZE];
// The field descriptors as read, kept for the emptied table: up to 4 KB, at
// the front of the screen block (below).
uint8_t *descriptors;
// A header longer than its descriptors and terminator need is padded: the
// records start where the header length says. Padding of 31 bytes or more
// would hold one more descriptor.
enum { MAXPADDING = DESCSIZE - 2 };
uint8_t padding[MAXPADDING];
unsigned padded; // bytes of padding
// The screen lines of the records are put together in a block from the file
// layer, each ended as standard output ends a line, and written with one
// call; without room for a line there, each line is written as it is made.
// Where memory is short (DOS), LOG.DBF is opened first, for large blocks:
// its buffer counts twice (each of its blocks is a read of the table and a
// write of LOG.ASC) and gets the most; the screen block, taken then, gets
// what is left, still large enough that a screen takes a write about as long
// as one of many.
// The block's first bytes hold the field descriptors and the two records'
// worth of memory below, so that no memory is set aside for the most fields
// or for records of the longest kind.
enum { NUMBERROOM = 10 }; // the digits of a 32-bit count
struct Screen {
    char *block; // from the file layer, or nullptr
    unsigned blocksize;
    char *buf;                   // the lines' part of the block; nullptr: no room
    unsigned size, used, most;   // most: the longest line, "%lu. %s" and its end
    unsigned endlength;          // of pc_lineend()
    char digits[NUMBERROOM + 2]; // the record's number, counted up where it stands, ". "
    char *number;                // its first digit
};
Screen screen;
// A record that two blocks of the table share, gathered; at the end the last
// line of LOG.ASC, to be checked on the disk. Then the first line of LOG.ASC
// as written, to be checked too. A record's length each, in the screen block.
char *record;
char *firstline;

unsigned field16(int at) {
    return (unsigned)header[at] | (unsigned)header[at + 1] << 8;
}

uint32_t field32(int at) {
    return (uint32_t)header[at] | (uint32_t)header[at + 1] << 8 | (uint32_t)header[at + 2] << 16 |
           (uint32_t)header[at + 3] << 24;
}

unsigned least(unsigned a, unsigned b) {
    return a < b ? a : b;
}

// Reads n bytes unless the file ends first: the count read, or -1 on a read
// error.
long readfull(int fd, void *buf, unsigned n) {
    char *p = static_cast<char *>(buf);
    unsigned done = 0;
    while (done < n) {
        int got = pc_read(fd, p + done, n - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += (unsigned)got;
    }
    return (long)done;
}

int say(const char *message, int code) {
    pc_puts(1, message);
    return code;
}

// Puts n in decimal just before end; returns where its digits start. DRENNO's
// numbers are put together here rather than by printf, which keeps the
// general formatter out of the DOS image.
char *decimal(uint32_t n, char *end) {
    do
        *--end = (char)('0' + n % 10);
    while ((n /= 10) != 0);
    return end;
}

// Writes head, n in decimal, then tail to standard output.
void saynumber(const char *head, uint32_t n, const char *tail) {
    pc_puts(1, head);
    char digits[10];
    char *p = decimal(n, digits + sizeof digits);
    pc_write(1, p, (unsigned)(digits + sizeof digits - p));
    pc_puts(1, tail);
}

const char NOMEMORY[] = "\nNot enough memory. Program halted.\n";

int readfailed() {
    return say("\nCan't read log file. Program halted.\n", EXIT_DUMPFAILED);
}

int writefailed() {
    return say("\nCan't write output file. LOG.DBF not emptied. Program halted.\n",
               EXIT_DUMPFAILED);
}

// ---- LOG.ASC on the disk ------------------------------------------------------

// Room on the current drive for count lines of length bytes: its free
// clusters and those of the LOG.ASC that creating it anew frees. DOS shows a
// large disk as at most 65535 clusters of 32 KB, which says only that there
// is at least that much: such a figure refuses nothing. A drive that gives
// no figure refuses nothing either; the check on the disk afterwards holds.
bool room(uint32_t count, unsigned length) {
    pc_diskfree_t df;
    if (pc_getdiskfree(0, &df) != 0)
        return true;
    uint32_t cluster = (uint32_t)df.sectors_per_cluster * df.bytes_per_sector;
    uint32_t clusters = df.avail_clusters;
    uint32_t old;
    if (cluster && pc_filesize(ASCFILE, &old) == 0)
        clusters += old / cluster + (old % cluster != 0);
    uint64_t bytes = (uint64_t)clusters * cluster;
    return bytes >= 65535ull * 32768 || (uint64_t)count * length <= bytes;
}

// The n bytes that follow in fd are those at want.
bool readsame(int fd, const char *want, unsigned n) {
    static char chunk[512];
    while (n) {
        unsigned k = n < sizeof chunk ? n : (unsigned)sizeof chunk;
        if (readfull(fd, chunk, k) != (long)k || pc_memcmp(chunk, want, k) != 0)
            return false;
        want += k;
        n -= k;
    }
    return true;
}

// What was written to LOG.ASC: count lines of length bytes, the last of them
// still in the record buffer.
uint32_t ascount;
unsigned asclength;

// True when LOG.ASC, reopened, is as long as what was written and its first
// and last lines are those written: a full disk may take every write and keep
// none of it, or (DOSBox's, on a FAT image) keep a file's bytes where the next
// file written overwrites them.
bool ondisk() {
    unsigned length = asclength;
    uint64_t size = (uint64_t)ascount * length;
    if (size > 0xFFFFFFFFu)
        return false;
    int fd = pc_open(ASCFILE, PC_O_READ | PC_O_BINARY);
    if (fd < 0)
        return false;
    char more;
    bool same = readsame(fd, firstline, length) && pc_seek(fd, (uint32_t)size - length) == 0 &&
                readsame(fd, record, length) && readfull(fd, &more, 1) == 0;
    pc_close(fd);
    return same;
}

// ---- emptying LOG.DBF -------------------------------------------------------

// LOG.ASC is seen whole on the disk once, at the last moment before the log
// is emptied or LOG.ASC is said to be complete: after the emptied table is
// written, since that write may be what overwrites it.
bool proven;

bool complete() {
    if (!proven)
        proven = ondisk();
    return proven;
}

int notemptied(int code) {
    if (!complete())
        return writefailed();
    return say("\nLOG.ASC is complete, but LOG.DBF could not be emptied.\n", code);
}

bool writeall(int fd, const void *buf, unsigned n) {
    return n == 0 || pc_write(fd, buf, n) == (int)n;
}

const uint8_t terminator = TERMINATOR;

// The emptied table, reopened, holds what was written to it and no more.
bool tableondisk(int fields) {
    int fd = pc_open(NEWFILE, PC_O_READ | PC_O_BINARY);
    if (fd < 0)
        return false;
    char more;
    bool same = readsame(fd, (const char *)header, HEADERSIZE) &&
                readsame(fd, (const char *)descriptors, (unsigned)fields * DESCSIZE) &&
                readsame(fd, (const char *)&terminator, 1) &&
                readsame(fd, (const char *)padding, padded) && readfull(fd, &more, 1) == 0;
    pc_close(fd);
    return same;
}

// Writes the emptied table (the header as read with a record count of 0,
// the descriptors, the terminator, the padding) under a new name and swaps it
// in for LOG.DBF, so that at every moment one whole table is on disk, once
// both it and LOG.ASC are seen whole there. A read-only LOG.DBF is left
// alone, as DOS would refuse to create it anew. LOG.DBF, open as in, is
// closed before it is renamed (in is then -1): until then the files read
// back take other buffers than its own, the same whatever the log's size.
int emptylog(int fields, int &in) {
    // Until this run's own swap, a LOG.$$O is one it found.
    uint16_t attr = 0;
    if (pc_getattr(OLDFILE, &attr) == 0)
        return complete() ? say("\nLOG.$$O found: LOG.DBF not emptied.\n", EXIT_NOTEMPTIED)
                          : writefailed();
    if (pc_getattr(LOGFILE, &attr) == 0 && (attr & PC_A_RDONLY))
        return notemptied(EXIT_NOTEMPTIED);
    header[4] = header[5] = header[6] = header[7] = 0;

    int fd = pc_open(NEWFILE, PC_O_CREATE | PC_O_BINARY);
    if (fd < 0)
        return notemptied(EXIT_NOTEMPTIED);
    bool written = writeall(fd, header, HEADERSIZE) &&
                   writeall(fd, descriptors, (unsigned)fields * DESCSIZE) &&
                   writeall(fd, &terminator, 1) && writeall(fd, padding, padded) &&
                   pc_commit(fd) == 0;
    bool closed = pc_close(fd) == 0;
    if (!written || !closed) {
        pc_remove(NEWFILE);
        return notemptied(written ? EXIT_CLOSEFAILED : EXIT_NOTEMPTIED);
    }
    if (!tableondisk(fields)) {
        pc_remove(NEWFILE);
        return notemptied(EXIT_NOTEMPTIED);
    }
    if (!complete()) {
        pc_remove(NEWFILE);
        return writefailed();
    }

    pc_close(in);
    in = -1;
    if (pc_rename(LOGFILE, OLDFILE) != 0) {
        pc_remove(NEWFILE);
        return notemptied(EXIT_NOTEMPTIED);
    }
    if (pc_rename(NEWFILE, LOGFILE) != 0) {
        // The emptied table goes either way: only the old one is kept.
        pc_remove(NEWFILE);
        if (pc_rename(OLDFILE, LOGFILE) != 0) {
            notemptied(0);
            return say("It is kept as LOG.$$O.\n", EXIT_NOTEMPTIED);
        }
        return notemptied(EXIT_NOTEMPTIED);
    }
    pc_remove(OLDFILE);
    return 0;
}

// ---- reading the table and writing LOG.ASC -------------------------------------

void flushscreen() {
    if (screen.used)
        pc_putlines(screen.buf, screen.used);
    screen.used = 0;
}

void takescreen() {
    screen.block = pc_block(&screen.blocksize);
}

// The room for the descriptors of fields fields at the front of the screen
// block: false when it has none.
bool descriptorroom(int fields) {
    descriptors = reinterpret_cast<uint8_t *>(screen.block);
    return screen.block && screen.blocksize >= (unsigned)fields * DESCSIZE;
}

// Makes the screen block ready for records of length bytes, behind the
// descriptors of fields fields: false when it has no room for the two
// records.
bool openscreen(int fields, unsigned length) {
    unsigned front = (unsigned)fields * DESCSIZE;
    if (screen.blocksize - front < 2 * length)
        return false;
    record = screen.block + front;
    firstline = record + length;
    screen.buf = firstline + length;
    screen.size = screen.blocksize - front - 2 * length;
    screen.endlength = (unsigned)pc_strlen(pc_lineend());
    screen.most = NUMBERROOM + 2 + (length - 2) + screen.endlength;
    if (screen.size < screen.most)
        screen.buf = nullptr;
    screen.used = 0;
    screen.number = screen.digits + NUMBERROOM - 1;
    *screen.number = '0';
    screen.digits[NUMBERROOM] = '.';
    screen.digits[NUMBERROOM + 1] = ' ';
    return true;
}

void closescreen() {
    flushscreen();
    if (screen.block)
        pc_freeblock(screen.block);
    screen.block = screen.buf = nullptr;
}

// The screen line of a record whose text is shown bytes at text: into the
// block, or without one a piece at a time.
void showline(const char *text, unsigned shown) {
    unsigned digits = (unsigned)(screen.digits + NUMBERROOM + 2 - screen.number);
    if (!screen.buf) {
        pc_write(1, screen.number, digits);
        pc_write(1, text, shown);
        pc_write(1, "\n", 1);
        return;
    }
    if (screen.size - screen.used < screen.most)
        flushscreen();
    char *p = screen.buf + screen.used;
    pc_memcpy(p, screen.number, digits);
    p += digits;
    pc_memcpy(p, text, shown);
    pc_memcpy(p + shown, pc_lineend(), screen.endlength);
    screen.used = (unsigned)(p + shown + screen.endlength - screen.buf);
}

// Lists the next record, the length bytes at r. The screen line, "%lu. %s\n"
// with the text up to its first zero byte, is put together here rather than
// by printf: a log holds many thousands of records, and this is most of the
// program's work.
void showrecord(const char *r, unsigned length) {
    char *d = screen.digits + NUMBERROOM - 1;
    while (d >= screen.number && *d == '9')
        *d-- = '0';
    if (d < screen.number)
        *--screen.number = '1';
    else
        ++*d;

    unsigned textlength = length - 2;
    const char *zero = static_cast<const char *>(pc_memchr(r + 2, 0, textlength));
    showline(r + 2, zero ? (unsigned)(zero - (r + 2)) : textlength);
}

const char CRLF[] = "\r\n";

// The line of the length-byte record at r (its text, then CR LF) into line.
void lineof(char *line, const char *r, unsigned length) {
    pc_memmove(line, r + 2, length - 2);
    line[length - 2] = '\r';
    line[length - 1] = '\n';
}

// Reads the header, the field descriptors and their terminator of the table
// open as in, and sets *fields. -1 when they are whole, else the exit code
// (and the message said).
int readheader(int in, int *fields) {
    long got = readfull(in, header, HEADERSIZE);
    if (got < 0)
        return readfailed();
    if (got < HEADERSIZE)
        return say("\nFile is not a DBF file.\n", EXIT_DUMPFAILED);

    // The header length is a signed 16-bit number; it gives the count of
    // field descriptors, and the padding after the terminator when it is
    // longer than they need.
    int headerlength = (int16_t)field16(8);
    if (headerlength < HEADERSIZE)
        return say("\nError in header format: Header length below 32.\n", EXIT_DUMPFAILED);
    int d = headerlength / DESCSIZE - 1;
    if (d > MAXFIELDS)
        return say("\nLog file not supported: more than 128 fields.\n", EXIT_DUMPFAILED);
    int terminatorat = HEADERSIZE + DESCSIZE * d;
    padded = headerlength > terminatorat + 1 ? (unsigned)(headerlength - terminatorat - 1) : 0;
    *fields = d;
    if (!descriptorroom(d))
        return say(NOMEMORY, EXIT_DUMPFAILED);
    got = readfull(in, descriptors, (unsigned)d * DESCSIZE);
    if (got < 0)
        return readfailed();
    if (got < (long)d * DESCSIZE)
        return say("\nError in header format: Missing field descriptor.\n", EXIT_DUMPFAILED);
    uint8_t terminator = 0;
    got = readfull(in, &terminator, 1);
    if (got < 0)
        return readfailed();
    if (got < 1 || terminator != TERMINATOR)
        return say("\nError in header format: Terminator not found.\n", EXIT_DUMPFAILED);
    return -1;
}

// Ends the copy at record n, which the file ends before or inside (got >= 0)
// or a read error stopped: the exit code, out closed.
int cutshort(int out, uint32_t n, long got) {
    if (got >= 0)
        saynumber("\nRecord ", n, ": Unexpected end of file.\n");
    bool closed = pc_close(out) == 0;
    if (got < 0)
        return readfailed();
    return closed ? EXIT_DUMPFAILED : writefailed();
}

// Where the copy stands: the next record, and how much of it and of the
// header's padding has been read.
struct Copy {
    uint32_t n;       // the next record, from 1
    uint32_t count;   // the last
    unsigned length;  // of a record
    unsigned padleft; // bytes of the padding still to come
    unsigned have;    // bytes of record n gathered in record
};

// Takes the bytes [p, end) of the table: the padding, the rest of a record
// the block before began, the whole records, and the start of the next.
// The records are listed and their lines written to out without a copy: the
// lines of a run of records are the run's bytes from the first text on, each
// record's first two bytes (the ones not copied) made the CR LF of the line
// before; the last CR LF follows. True when the writes took them all.
bool takeblock(Copy &c, char *p, char *end, int out) {
    if (c.padleft) {
        unsigned k = least(c.padleft, (unsigned)(end - p));
        pc_memcpy(padding + (padded - c.padleft), p, k);
        c.padleft -= k;
        p += k;
    }
    if (c.have && p < end) {
        unsigned k = least(c.length - c.have, (unsigned)(end - p));
        pc_memcpy(record + c.have, p, k);
        c.have += k;
        p += k;
        if (c.have < c.length)
            return true;
        c.have = 0;
        showrecord(record, c.length);
        lineof(record, record, c.length);
        if (c.n == 1)
            pc_memcpy(firstline, record, c.length);
        if (pc_write(out, record, c.length) != (int)c.length)
            return false;
        c.n++;
    }
    char *first = p;
    for (; c.n <= c.count && (unsigned)(end - p) >= c.length; c.n++, p += c.length) {
        showrecord(p, c.length);
        if (c.n == 1)
            lineof(firstline, p, c.length);
        if (p != first) {
            p[0] = '\r';
            p[1] = '\n';
        }
    }
    bool done = c.n > c.count;
    if (done && p != first)
        lineof(record, p - c.length, c.length); // the last line, for the check
    if (!done) {
        c.have = (unsigned)(end - p);
        pc_memcpy(record, p, c.have);
    }
    if (p != first) {
        // The last CR LF goes over the two bytes that follow, when the block
        // holds them (they are taken, or not needed): one write.
        unsigned lines = (unsigned)(p - first);
        bool room = end - p >= 2;
        if (room) {
            p[0] = '\r';
            p[1] = '\n';
        }
        unsigned n = room ? lines : lines - 2;
        if (pc_write(out, first + 2, n) != (int)n || (!room && pc_write(out, CRLF, 2) != 2))
            return false;
    }
    return true;
}

// Lists the count records of length bytes and copies them into out, after
// the header's padding. Bytes 0 and 1 of a record (the deletion flag and one
// more) are not copied; the rest is its text, taken as stored. The table is
// read a block at a time. -1 when all are copied, else the exit code, out
// closed.
int copyrecords(int in, int out, uint32_t count, unsigned length) {
    Copy c = {1, count, length, padded, 0};
    while (c.n <= count) {
        char *p;
        int got = pc_readblock(in, &p);
        if (got <= 0) {
            flushscreen();
            return cutshort(out, c.n, got);
        }
        if (!takeblock(c, p, p + got, out)) {
            flushscreen();
            pc_close(out);
            return writefailed();
        }
    }
    flushscreen();
    return -1;
}

// Lists and copies the records; LOG.DBF is open as in. Returns the exit
// code, or -1 when LOG.ASC is written, committed and closed, to be seen on
// the disk before the log is emptied.
int dump(int in, int *fields) {
    int code = readheader(in, fields);
    if (code >= 0)
        return code;
    uint32_t count = field32(4);
    if (count == 0)
        return say("\nLog file is empty.\n", 0);
    unsigned length = field16(10);
    if (length < 2)
        return say("\nError in header format: Record length below 2.\n", EXIT_DUMPFAILED);
    if (length > MAXRECORD)
        return say("\nLog file not supported: records longer than 4000 bytes.\n", EXIT_DUMPFAILED);

    saynumber("\nCopying ", count, " records to LOG.ASC\n\n");
    if (!openscreen(*fields, length))
        return say(NOMEMORY, EXIT_DUMPFAILED);
    if (!room(count, length))
        return say("\nNot enough disk space for LOG.ASC. Program halted.\n", EXIT_DUMPFAILED);
    int out = pc_open(ASCFILE, PC_O_CREATE | PC_O_BINARY);
    if (out < 0)
        return say("\nCan't create output file. Program halted.\n", EXIT_DUMPFAILED);
    code = copyrecords(in, out, count, length);
    if (code >= 0)
        return code;
    // On the disk for good; emptylog sees it there.
    bool committed = pc_commit(out) == 0;
    ascount = count;
    asclength = length;
    proven = false;
    if (pc_close(out) != 0 || !committed)
        return writefailed();
    return -1;
}

} // namespace

int pc_main(int argc, char *argv[]) {
    (void)argc, (void)argv;
    int in = pc_open(LOGFILE, PC_O_READ | PC_O_BINARY | PC_O_BLOCKS);
    if (in < 0)
        return say("\nLog file not found.\n", EXIT_DUMPFAILED);
    takescreen();
    int fields = 0;
    // The screen block holds the descriptors until the log is emptied; what
    // a run touches of memory does not depend on the size of the log.
    int code = dump(in, &fields);
    if (code < 0)
        code = emptylog(fields, in);
    if (in >= 0)
        pc_close(in);
    closescreen();
    return code;
}
