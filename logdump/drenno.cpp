// DRENNO, the log dumper: lists every record of the dBASE III table LOG.DBF
// on the screen, writes each as one line to LOG.ASC, and then empties
// LOG.DBF, keeping its header and field descriptors.
//
//   reading the table   header, field descriptors, terminator, records
//   LOG.ASC             one line a record, every write checked
//   emptying LOG.DBF    a new table beside the old one, swapped in by renames,
//                       once LOG.ASC is seen whole on disk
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

// Exit codes besides the 0 of every ending the table itself causes.
enum {
    EXIT_DUMPFAILED = 1, // LOG.ASC could not be written, or LOG.DBF read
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
uint8_t descriptors[MAXFIELDS * DESCSIZE];
// A record, then the NUL that ends its text or its CR LF; before it, room
// for the record's number, so that its screen line is one write.
enum { NUMBERROOM = 10 }; // the digits of a 32-bit count
char line[NUMBERROOM + MAXRECORD + 2];
char *const record = line + NUMBERROOM;

unsigned field16(int at) {
    return (unsigned)header[at] | (unsigned)header[at + 1] << 8;
}

uint32_t field32(int at) {
    return (uint32_t)header[at] | (uint32_t)header[at + 1] << 8 | (uint32_t)header[at + 2] << 16 |
           (uint32_t)header[at + 3] << 24;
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

// True when LOG.ASC, reopened, is as long as what was written to it: a full
// disk may take every write and keep none of it.
bool ondisk(uint32_t written) {
    uint32_t size;
    return pc_filesize(ASCFILE, &size) == 0 && size == written;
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

int readfailed() {
    return say("\nCan't read log file. Program halted.\n", EXIT_DUMPFAILED);
}

int writefailed() {
    return say("\nCan't write output file. LOG.DBF not emptied. Program halted.\n",
               EXIT_DUMPFAILED);
}

// ---- emptying LOG.DBF -------------------------------------------------------

int notemptied(int code) {
    return say("\nLOG.ASC is complete, but LOG.DBF could not be emptied.\n", code);
}

bool writeall(int fd, const void *buf, unsigned n) {
    return n == 0 || pc_write(fd, buf, n) == (int)n;
}

// Writes the emptied table (the header as read with a record count of 0,
// the descriptors, the terminator) under a new name and swaps it in for
// LOG.DBF, so that at every moment one whole table is on disk. A read-only
// LOG.DBF is left alone, as DOS would refuse to create it anew.
int emptylog(int fields) {
    // Until this run's own swap, a LOG.$$O is one it found.
    uint16_t attr = 0;
    if (pc_getattr(OLDFILE, &attr) == 0)
        return say("\nLOG.$$O found: LOG.DBF not emptied.\n", EXIT_NOTEMPTIED);
    if (pc_getattr(LOGFILE, &attr) == 0 && (attr & PC_A_RDONLY))
        return notemptied(EXIT_NOTEMPTIED);
    header[4] = header[5] = header[6] = header[7] = 0;
    static const uint8_t terminator = TERMINATOR;

    int fd = pc_open(NEWFILE, PC_O_CREATE | PC_O_BINARY);
    if (fd < 0)
        return notemptied(EXIT_NOTEMPTIED);
    bool written = writeall(fd, header, HEADERSIZE) &&
                   writeall(fd, descriptors, (unsigned)fields * DESCSIZE) &&
                   writeall(fd, &terminator, 1);
    bool closed = pc_close(fd) == 0;
    if (!written || !closed) {
        pc_remove(NEWFILE);
        return notemptied(written ? EXIT_CLOSEFAILED : EXIT_NOTEMPTIED);
    }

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

// The screen line of record n, "%lu. %s\n" with its text up to the first
// zero byte, put together here rather than by printf: a log holds many
// thousands of records, and this is most of the program's work. The number
// and ". " go in front of the text, over the two bytes of the record that are
// not copied; the "\n" takes the place of the text's end for a moment.
void showrecord(uint32_t n, unsigned length) {
    record[0] = '.';
    record[1] = ' ';
    char *start = decimal(n, record);
    record[length] = 0;
    char *text = record + 2;
    unsigned shown = (unsigned)pc_strlen(text);
    text[shown] = '\n';
    pc_write(1, start, (unsigned)(text + shown + 1 - start));
    text[shown] = 0;
}

// Reads the header, the field descriptors and their terminator of the table
// open as in, and sets *fields. -1 when they are whole, else the exit code
// (and the message said).
int readheader(int in, int *fields) {
    long got = readfull(in, header, HEADERSIZE);
    if (got < 0)
        return readfailed();
    if (got < HEADERSIZE)
        return say("\nFile is not a DBF file.\n", 0);

    // The header length is a signed 16-bit number; it gives the count of
    // field descriptors and is used for nothing else.
    int headerlength = (int16_t)field16(8);
    if (headerlength < HEADERSIZE)
        return say("\nError in header format: Header length below 32.\n", 0);
    int d = headerlength / DESCSIZE - 1;
    if (d > MAXFIELDS)
        return say("\nLog file not supported: more than 128 fields.\n", 0);
    *fields = d;
    got = readfull(in, descriptors, (unsigned)d * DESCSIZE);
    if (got < 0)
        return readfailed();
    if (got < (long)d * DESCSIZE)
        return say("\nError in header format: Missing field descriptor.\n", 0);
    uint8_t terminator = 0;
    got = readfull(in, &terminator, 1);
    if (got < 0)
        return readfailed();
    if (got < 1 || terminator != TERMINATOR)
        return say("\nError in header format: Terminator not found.\n", 0);
    return -1;
}

// Lists the count records of length bytes and copies them into out. Bytes 0
// and 1 of a record (the deletion flag and one more) are not copied; the
// rest is its text, taken as stored. -1 when all are copied, else the exit
// code, out closed.
int copyrecords(int in, int out, uint32_t count, unsigned length) {
    for (uint32_t n = 1;; n++) {
        long got = readfull(in, record, length);
        if (got < 0 || got < (long)length) {
            if (got >= 0)
                saynumber("\nRecord ", n, ": Unexpected end of file.\n");
            bool closed = pc_close(out) == 0;
            if (got < 0)
                return readfailed();
            return closed ? 0 : writefailed();
        }
        showrecord(n, length);
        record[length] = '\r';
        record[length + 1] = '\n';
        if (pc_write(out, record + 2, length) != (int)length) {
            pc_close(out);
            return writefailed();
        }
        if (n == count)
            return -1;
    }
}

// Lists and copies the records; LOG.DBF is open as in. Returns the exit
// code, or -1 when LOG.ASC is complete and closed and the log may be emptied.
int dump(int in, int *fields) {
    int code = readheader(in, fields);
    if (code >= 0)
        return code;
    uint32_t count = field32(4);
    if (count == 0)
        return say("\nLog file is empty.\n", 0);
    unsigned length = field16(10);
    if (length < 2)
        return say("\nError in header format: Record length below 2.\n", 0);
    if (length > MAXRECORD)
        return say("\nLog file not supported: records longer than 4000 bytes.\n", 0);

    saynumber("\nCopying ", count, " records to LOG.ASC\n\n");
    int out = pc_open(ASCFILE, PC_O_CREATE | PC_O_BINARY);
    if (out < 0)
        return say("\nCan't create output file. Program halted.\n", 0);
    code = copyrecords(in, out, count, length);
    if (code >= 0)
        return code;
    if (pc_close(out) != 0 || !ondisk(count * length))
        return writefailed();
    return -1;
}

} // namespace

int pc_main(int argc, char *argv[]) {
    (void)argc, (void)argv;
    int in = pc_open(LOGFILE, PC_O_READ | PC_O_BINARY);
    if (in < 0)
        return say("\nLog file not found.\n", 0);
    int fields = 0;
    int code = dump(in, &fields);
    pc_close(in);
    return code >= 0 ? code : emptylog(fields);
}
