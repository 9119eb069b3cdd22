// PKUNZIP.EXE of the kit's diskettes, the same program on both machines: the
// archive walk, the name rules, the listing, the messages and the exit codes
// live in unzip.cpp; host.cpp (zlib's inflate) and dos.cpp (its own inflate,
// raw int 21h calls) supply only reading, unpacking and writing.
//
//   PKUNZIP [-o] [-t] ARCHIVE[.ZIP]
//
// With -t every member is tested instead: unpacked and checked (sizes, CRC,
// its name, its method) as an extraction would, and nothing is written; the
// listing says "     Testing: NAME" for each, and failures and exit codes
// are those an extraction would give (a full disk aside).
//
// What it promises:
// - Every member is extracted under its last name (what follows the last /
//   or \ of its stored name), upper-cased, into the current directory; stored
//   folders are not made and directory entries are skipped. Nothing is ever
//   written anywhere else, whatever the stored name says.
// - A last name that is not a DOS 8.3 file name is refused with a message
//   naming the member, and the other members are still extracted: an empty
//   name, one of dots and blanks only, a blank anywhere, a drive (":"), a
//   control byte, a byte from 80h on (DOS folds their case by its code
//   page), one of " * + , ; < = > ? [ ] |, more than 8 characters
//   before the dot or 3 after it, a second dot, or a device (CON, NUL, ...).
// - A member that lands on the name of an earlier member of the archive
//   (names differing only in case included) is refused; nothing of this run
//   is overwritten. The check keeps a hash of each name, so its time grows
//   with the members; on DOS the table takes memory from DOS, and an
//   archive of more members than it has room for is refused as a whole.
// - A member that replaces a file is written to a temporary file first and
//   takes its place only once its size and CRC-32 are right, so a damaged
//   member leaves an existing file untouched; one whose name is free is
//   written under it and removed again when it is not right. A member's
//   data may not grow past the size its directory entry gives.
// - Before anything is written the whole central directory is checked: the
//   end record, its member count against the entries really there, every
//   extra field (blocks that fill it, up to three bytes of alignment
//   padding after the last one), every
//   local header against its central entry, and the members' data in order,
//   each after the one before and none overlapping another or the directory.
//   An archive failing any of this, a zip64 archive, one spanning several
//   diskettes and one without a file member is refused as a whole.
// - An encrypted member, or one packed with a method other than stored (0)
//   or deflated (8), is refused; the others are still extracted.
// - The listing: "Searching ZIP: ARCHIVE", then "   Inflating: NAME" or
//   "  Extracting: NAME" (deflated, stored) for each member as it is
//   written; each failure on a line "PKUNZIP: ARCHIVE: what" or
//   "PKUNZIP: ARCHIVE: MEMBER: what" (control bytes of a member name shown
//   as ^A, ^[ and so on).
// - A full disk ends the run; any other failure only its member's extraction.
//
// Exit codes (the first failure's, except that a failed write wins):
//   0  every member extracted          4  a file could not be written
//   1  bad command line                5  a member refused for its name
//   2  the archive cannot be found     6  encrypted, a method, zip64 or a
//   3  a damaged archive or member        spanned archive, or more members
//                                         than memory for their names:
//                                         not supported
#pragma once
#include <cstdint>

enum {
    UNZIP_OK = 0,
    UNZIP_USAGE = 1,
    UNZIP_MISSING = 2,
    UNZIP_DAMAGED = 3,
    UNZIP_WRITEFAIL = 4,
    UNZIP_REFUSED = 5,
    UNZIP_UNSUPPORTED = 6,
};

// A member as its central directory entry describes it, checked against its
// local header.
struct ZipMember {
    uint16_t madeby, flags, method, time, date;
    uint32_t crc, csize, usize;
    uint32_t extattr;
    uint32_t local; // offset of the local header
    uint32_t data;  // offset of the member's data
};

// ---- what each machine supplies ---------------------------------------------

// The archive, opened by its DOS name and read at any position: exactly n
// bytes, or false.
bool archopen(const char *dosname);
uint32_t archsize();
bool archread(uint32_t pos, void *buf, unsigned n);
void archclose();

// Unpacks the member's csize bytes of data (method 0 or 8), handing every
// piece to unzipemit. Returns UNZIP_OK, UNZIP_DAMAGED for bad data, or what
// unzipemit returned.
int unpackdata(const ZipMember &m);

// The file a member is written to: create (0, or -1 with errno set), write
// all of n bytes (0, or -1 with errno set: PC_ENOSPC for a full disk), close.
int outcreate(const char *name);
int outwrite(const void *buf, unsigned n);
int outclose();

// The table of landing names seen: room for slots entries (a power of two),
// each a 32-bit hash and the position of a central entry, all free (0);
// false when the machine has not the memory. The entry at slot: its position
// (0: free) and, through hash, its hash; and an entry set.
bool seenroom(uint32_t slots);
uint32_t seenat(uint32_t slot, uint32_t *hash);
void seenput(uint32_t slot, uint32_t hash, uint32_t pos);

// The CRC-32 of the ZIP format carried on over n more bytes (0 to start).
uint32_t crcupdate(uint32_t crc, const void *buf, unsigned n);

// Called when all of a member's data is written, before its file is closed
// and put in place under name (the host keeps its date and whether it is a
// program; the rename keeps both).
void keepattributes(const ZipMember &m, const char *name);

// ---- what the machines call ------------------------------------------------

// A piece of the member's data: counted, added to its CRC and written.
// Returns UNZIP_OK, UNZIP_DAMAGED when the member grows past its size, or
// UNZIP_WRITEFAIL.
int unzipemit(const void *buf, unsigned n);

// The program: pc_main of each machine calls it.
int unzipmain(int argc, char *argv[]);

// The name a stored member name lands on (upper-cased into out, 13 bytes),
// or null; else the reason it is refused. For the tests too.
const char *dosname(const char *stored, unsigned len, char out[13]);
