// The buffered file layer that both back ends share (platform/common/files.cpp)
// and the few raw calls each back end gives it. Not for programs: they call
// platform/file.h.
//
// The layer keeps one slot for each open file: its buffer, text or binary
// mode and the state of a failed write. A back end only moves bytes and keeps
// its handles; handles 0 to 4 are the standard devices, never opened here.
#pragma once
#include <cstdint>

namespace pcfile {

enum { FIRSTHANDLE = 5, NSLOTS = 15 }; // DOS gives a program 20 handles

// ---- given by each back end ----------------------------------------------------

// Opens an existing file for reading (create false) or creates or truncates
// one for writing. Returns the handle (FIRSTHANDLE or more), or -1 with errno.
int rawopen(const char *path, bool create);
// The count moved, or -1 with errno set. A read of 0 is the end of the file;
// a write of fewer bytes than asked means the disk is full.
int rawread(int handle, void *buf, unsigned n);
int rawwrite(int handle, const void *buf, unsigned n);
// To offset bytes from the start of the file: 0, or -1 with errno set.
int rawseek(int handle, uint32_t offset);
// Has the disk keep what was written: 0, or -1 with errno set.
int rawcommit(int handle);
// Releases the handle in every case: 0, or -1 with errno set.
int rawclose(int handle);

// How much of the free memory a buffer takes, where memory is short (DOS):
// an even share, so that files opened later find room too; the most there is
// for a file read in large blocks (PC_O_BLOCKS), which counts twice when its
// blocks are also written elsewhere; or all that is left but a little, for a
// program's own block (pc_block).
enum Share { EVEN, LARGEST, REST };

// Memory for the buffer of a file being opened: *size bytes (at least 16),
// or nullptr when there is none (the layer then makes do with a small buffer
// of its own). Given back with rawunbuffer.
char *rawbuffer(unsigned *size, Share share);
void rawunbuffer(char *buf);

// How many of n more bytes the file's disk takes: n unless a full disk is
// emulated. Fewer makes the write short with PC_ENOSPC.
unsigned rawroom(int handle, unsigned n);

enum Op { READ, WRITE };
// True when a test has armed a fault for this call on the handle (errno is
// then set).
bool rawrefused(Op op, int handle);

// The standard handles 0 to 4. Standard output and error are in text mode:
// the back end writes "\n" as the console takes it.
int stdread(int handle, void *buf, unsigned n);
int stdwrite(int handle, const void *buf, unsigned n);

// ---- given by the layer -------------------------------------------------------

// Writes out every buffer (before a child program runs).
void flushall();
// Writes out and closes every open file (at exit).
void closeall();

} // namespace pcfile
