// Files through DOS handles, in binary mode or in text mode (CR LF line ends
// on disk, Ctrl-Z ends a text file when reading), each with a buffer, the same
// on every back end (platform/common/files.cpp). Handles 0 to 4 are the
// standard devices: pc_read and pc_write take them too, standard output (1)
// and error (2) in text mode, in order with pc_printf's output.
#pragma once
#include <cstdarg>
#include <cstdint>

enum {
    PC_O_READ = 0x00,   // open an existing file for reading
    PC_O_CREATE = 0x01, // create for writing, or truncate an existing file
    PC_O_BINARY = 0x00,
    PC_O_TEXT = 0x10,   // "\n" written as CR LF; CR LF read as "\n"; Ctrl-Z is end of file
    PC_O_BLOCKS = 0x20, // read in large blocks: the largest buffer there is room for
};

// Opens path with a mode made of one PC_O_READ / PC_O_CREATE and one
// PC_O_BINARY / PC_O_TEXT, and PC_O_BLOCKS for a file whose buffer matters
// most. Returns a handle (>= 0), or -1 with errno set.
int pc_open(const char *path, int mode);

// Reads up to size bytes. Returns the count read (0 at end of file), or -1
// with errno set on a read error. A handle that is not open for reading
// gives -1 with PC_EBADF (so do pc_gets, and pc_write on one not open for
// writing).
int pc_read(int fd, void *buf, unsigned size);

// A block of a file opened for reading in binary mode, without a copy: *p
// points at the next bytes the buffer holds (read when it holds none), which
// the program may change; they count as read. Returns their count (0 at end
// of file), or -1 with errno set on a read error or for a file in text mode.
int pc_readblock(int fd, char **p);

// Memory for a program that moves bytes in blocks: *size bytes, or nullptr
// when there is none. Where memory is short (DOS) it is all that is free but
// a little kept for the files opened after it, elsewhere a file buffer's
// worth. Given back with pc_freeblock.
char *pc_block(unsigned *size);
void pc_freeblock(char *block);

// What standard output's text mode makes of "\n": CR LF on DOS, "\n" on the
// host. pc_putlines writes text whose lines already end so to standard
// output as it is, with no translation: for a program that puts many lines
// together itself. Returns size, or -1 when not all was written.
const char *pc_lineend(void);
int pc_putlines(const char *text, unsigned size);

// Writes size bytes. Returns size, or fewer (errno PC_ENOSPC) when the disk is
// full, or -1 with errno set. Data may stay in the back end's buffer until
// pc_close, which reports any failure to write it.
int pc_write(int fd, const void *buf, unsigned size);

// Reads one line as fgets does: at most size - 1 bytes, up to and including
// "\n", NUL-terminated. Returns 1 when text was read, 0 at end of file, -1 on
// a read error, or -1 with PC_EBADF when size is below 1.
int pc_gets(int fd, char *buf, int size);

// Writes a string, or formatted text (formats as in platform/text.h). Return
// 0 (pc_puts) or the count of bytes (pc_fprintf), or -1 when not all was written.
int pc_puts(int fd, const char *s);
int pc_fprintf(int fd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Moves a file opened for reading to offset bytes from its start (pc_rewind:
// to its start). Returns 0 or -1 with errno set.
int pc_seek(int fd, uint32_t offset);
int pc_rewind(int fd);

// Writes out what is buffered for a file open for writing and has its disk
// keep it (DOS: commit, where the DOS has it; the host: its data synced), so
// that what was written outlasts a crash. Returns 0, or -1 with errno set when
// a write-out or the commit failed.
int pc_commit(int fd);

// The length in bytes of the file path, as DOS keeps it for the file (its
// directory entry). Returns 0, or -1 with errno set when the file cannot be
// opened for reading.
int pc_filesize(const char *path, uint32_t *size);

// Writes out what is buffered and closes. Returns 0, or -1 with errno set when
// a write or the close failed; the handle is released either way.
int pc_close(int fd);
