// The child commands of the installation and the checks of their results.
// A result missing after a command that gave 0 is explained like a failed
// command: with the error number of a check that could not read what it had
// to, with "No space left on device" when the drive has too little room left
// for what is missing, else with errno 0. The files a command is to replace
// are moved aside before it and put back when it or its check fails.
//
//   set aside    the files moved aside, put back, removed
//   running      runcommand
//   files here   checkcopy, checkpresent
//   archives     the central directory of a ZIP archive, checkunpacked,
//                setasidemembers
#include "installer/commands.h"

#include "installer/explain.h"
#include "installer/probes.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

enum {
    NAMEBUF = 100,
    ENDRECORD = 22,    // the end of central directory record, without its comment
    BLOCK = 512,       // read at a time when looking for the end record
    CENTRALENTRY = 46, // a central directory entry, without its name and extras
    MEMBERNAME = 64,   // the last name of a member, as kept for the check
};

// Static rather than on the stack: the DOS build's stack is small.
uint8_t block[BLOCK];

// ---- set aside ------------------------------------------------------------------

// The files moved aside for the command under way: their names and the
// temporary names they have now, "TLSETUP.nnn" in the same directory.
enum { ASIDEMAX = 64, DOSNAME = 13 };
struct aside {
    char name[DOSNAME];
    char temp[DOSNAME];
};
aside asides[ASIDEMAX];
int nasides;
int nexttemp; // the next temporary number to try

bool present(const char *name) {
    uint16_t attr;
    return pc_getattr(name, &attr) == 0;
}

// Every file moved aside back under its name, the error number kept for the
// report that follows.
void putback() {
    int err = pc_geterrno();
    while (nasides > 0) {
        const aside &a = asides[--nasides];
        if (present(a.name))
            pc_remove(a.name); // what the failed command left there
        pc_rename(a.temp, a.name);
    }
    pc_seterrno(err);
}

[[noreturn]] void failed() {
    putback();
    explainerror();
}

[[noreturn]] void notdone(uint32_t shortfall) {
    int32_t room = diskfree(0);
    pc_seterrno(room >= 0 && (uint32_t)room < shortfall ? PC_ENOSPC : 0);
    failed();
}

// The file name is in the current directory, with want bytes when sized. A
// file that cannot be opened or measured for another reason than its absence
// is explained by that error number.
void expectfile(const char *name, bool sized, uint32_t want) {
    uint32_t have = 0;
    if (pc_filesize(name, &have) != 0) {
        if (pc_geterrno() != PC_ENOENT)
            failed();
        notdone(sized && want > 0 ? want : 1);
    }
    if (sized && have != want)
        notdone(have < want ? want - have : 0);
}

unsigned get16(const uint8_t *p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

uint32_t get32(const uint8_t *p) {
    return (uint32_t)get16(p) | (uint32_t)get16(p + 2) << 16;
}

// Reads n bytes into buf, or passes over them when buf is null; false when
// the file ends first or a read fails (errno then tells which).
bool take(int fd, uint8_t *buf, uint32_t n) {
    while (n > 0) {
        unsigned want = n < sizeof block ? (unsigned)n : (unsigned)sizeof block;
        int got = pc_read(fd, buf ? buf : block, want);
        if (got <= 0)
            return false;
        if (buf)
            buf += got;
        n -= (uint32_t)got;
    }
    return true;
}

// Finds the end record of the archive open on fd (size bytes long): the one
// whose comment, of any length, reaches exactly to the end of the file. The
// file is read through once, each block after the last bytes of the one
// before, so that no record is missed across two blocks. Gives where the
// central directory starts and how many entries it has.
bool findcentral(int fd, uint32_t size, uint32_t *offset, unsigned *entries) {
    const int carry = ENDRECORD - 1;
    uint32_t start = 0; // the archive offset of block[0]
    int have = 0;
    bool found = false;
    for (;;) {
        int got = pc_read(fd, block + have, (unsigned)(sizeof block - have));
        if (got < 0)
            return false;
        if (got == 0)
            return found;
        have += got;
        for (int at = 0; at + ENDRECORD <= have; at++) {
            const uint8_t *e = block + at;
            if (get32(e) == 0x06054b50 &&
                start + (uint32_t)at + ENDRECORD + get16(e + 20) == size) {
                *entries = get16(e + 10);
                *offset = get32(e + 16);
                found = true;
            }
        }
        int keep = have < carry ? have : carry;
        pc_memmove(block, block + have - keep, (size_t)keep);
        start += (uint32_t)(have - keep);
        have = keep;
    }
}

// Reads the next central directory entry: the member's last name (the part
// after its last '/' or '\'; empty for a folder) and its unpacked size.
bool nextmember(int fd, char *name, bool *sized, uint32_t *size) {
    uint8_t entry[CENTRALENTRY];
    if (!take(fd, entry, CENTRALENTRY) || get32(entry) != 0x02014b50)
        return false;
    *size = get32(entry + 24);
    *sized = *size != 0xFFFFFFFF; // else the real size is in the extras
    int n = 0;
    bool toolong = false;
    for (unsigned left = get16(entry + 28); left > 0; left--) {
        uint8_t c;
        if (!take(fd, &c, 1))
            return false;
        if (c == '/' || c == '\\') {
            n = 0;
            toolong = false;
        } else if (n < MEMBERNAME - 1) {
            name[n++] = (char)c;
        } else {
            toolong = true;
        }
    }
    name[n] = 0;
    if (toolong)
        name[0] = '?'; // longer than any DOS name: a name that no file has
    return take(fd, nullptr, (uint32_t)get16(entry + 30) + get16(entry + 32));
}

} // namespace

void setaside(const char *name) {
    uint16_t attr;
    if (pc_getattr(name, &attr) != 0)
        return;
    // A file that the command could not replace either (read-only, or a
    // directory) fails it now: moved aside, it could not be removed after.
    if (attr & (PC_A_RDONLY | PC_A_SUBDIR)) {
        pc_seterrno(PC_EACCES);
        failed();
    }
    for (int i = 0; i < nasides; i++)
        if (pc_strcmp(asides[i].name, name) == 0)
            return;
    if (nasides == ASIDEMAX || pc_strlen(name) >= DOSNAME) {
        pc_seterrno(nasides == ASIDEMAX ? PC_ENOMEM : PC_EINVAL);
        failed();
    }
    aside &a = asides[nasides];
    for (; nexttemp < 1000; nexttemp++) {
        pc_snprintf(a.temp, sizeof a.temp, "TLSETUP.%03d", nexttemp);
        if (!present(a.temp))
            break;
    }
    if (nexttemp == 1000 || pc_rename(name, a.temp) != 0) {
        if (nexttemp == 1000)
            pc_seterrno(PC_EEXIST);
        failed();
    }
    nexttemp++;
    pc_strlcpy(a.name, name, sizeof a.name);
    nasides++;
}

void keepresults() {
    while (nasides > 0)
        pc_remove(asides[--nasides].temp);
}

void runcommand(const char *line) {
    pc_seterrno(0); // the report tells what this command left, nothing older
    if (pc_system(line) != 0)
        failed();
}

void checkcopy(char drive, const char *name) {
    char source[NAMEBUF];
    pc_snprintf(source, sizeof source, "%c:\\%s", drive, name);
    uint32_t size = 0;
    bool sized = pc_filesize(source, &size) == 0;
    expectfile(name, sized, size);
}

void copyfromdrive(char drive, const char *name) {
    char command[NAMEBUF];
    pc_snprintf(command, sizeof command, "COPY %c:\\%s", drive, name);
    setaside(name);
    runcommand(command);
    checkcopy(drive, name);
    keepresults();
}

void checkpresent(const char *const *names, int n) {
    for (int i = 0; i < n; i++)
        expectfile(names[i], false, 0);
}

namespace {

// Calls each(name, sized, size) for the last name of every member of the
// archive in the current directory, folders left out; false when the
// archive is damaged (errno says why, or is 0). The archive stays open for
// no longer than the walk.
bool eachmember(const char *archive, void (*each)(const char *, bool, uint32_t)) {
    uint32_t size = 0, offset = 0;
    int fd = pc_filesize(archive, &size) == 0 ? pc_open(archive, PC_O_READ | PC_O_BINARY) : -1;
    if (fd < 0)
        failed();
    unsigned entries = 0;
    pc_seterrno(0);
    bool ok =
        findcentral(fd, size, &offset, &entries) && pc_rewind(fd) == 0 && take(fd, nullptr, offset);
    char name[MEMBERNAME];
    for (unsigned i = 0; ok && i < entries; i++) {
        bool sized = false;
        uint32_t want = 0;
        ok = nextmember(fd, name, &sized, &want);
        if (ok && name[0]) {
            each(name, sized, want);
            // What each looked at and did not find is no reason for a
            // damaged entry further on.
            pc_seterrno(0);
        }
    }
    pc_close(fd);
    return ok;
}

char walked[MEMBERNAME]; // the archive whose members setasidemembers moves aside, upper case

} // namespace

void checkunpacked(const char *archive) {
    if (!eachmember(archive, [](const char *name, bool sized, uint32_t want) {
            expectfile(name, sized, want);
        }))
        failed(); // a damaged archive: errno says why, or is 0
}

void setasidemembers(const char *archive) {
    pc_strlcpy(walked, archive, sizeof walked);
    pc_strupr(walked);
    // An archive that cannot be read fails as its check would; a damaged one
    // is left to the unpacker, which says what is wrong with it, and to the
    // check after it.
    if (!eachmember(archive,
                    [](const char *name, bool, uint32_t) {
                        char upper[MEMBERNAME];
                        pc_strlcpy(upper, name, sizeof upper);
                        if (pc_strcmp(pc_strupr(upper), walked) != 0)
                            setaside(name);
                    }) &&
        pc_geterrno() != 0)
        failed();
}
