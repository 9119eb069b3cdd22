// PKUNZIP.EXE of the kit's diskettes: extracts every member of a ZIP archive
// into the current directory of the PC, replacing files, and lists each one.
//
//   PKUNZIP [-o] ARCHIVE[.ZIP]
//
// As the DOS unpacker does by default, stored folders are not made: every
// member lands in the current directory under its own name. A member whose
// name would lead elsewhere (an absolute name, a drive, "..") is refused.
// Exit codes: 0 all extracted, 1 bad command line, 2 no such archive, 3 a
// damaged archive or member, 4 a file could not be written, 5 a member was
// refused for its name.
#include <sys/stat.h>
#include <utime.h>
#include <zip.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace {

enum { OK = 0, USAGE = 1, MISSING = 2, DAMAGED = 3, WRITEFAIL = 4, REFUSED = 5 };

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    return s;
}

bool endswith(const std::string &s, const char *tail) {
    std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The name a member is extracted under, or "" when its name is refused:
// the last part of its stored name, when no part of that name leads out of
// the current directory.
std::string membername(const std::string &stored, const char **why) {
    *why = nullptr;
    if (stored.empty() || stored[0] == '/' || stored[0] == '\\') {
        *why = "an absolute name";
        return "";
    }
    if (stored.find(':') != std::string::npos) {
        *why = "a drive in its name";
        return "";
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : stored + "/") {
        if ((unsigned char)c < 0x20) {
            *why = "a control character in its name";
            return "";
        }
        if (c == '/' || c == '\\') {
            if (part == "..") {
                *why = "\"..\" in its name";
                return "";
            }
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (parts.empty()) {
        *why = "an empty name";
        return "";
    }
    return upper(parts.back());
}

// Extracts member i into name. Returns OK, DAMAGED or WRITEFAIL; a file
// left half-written is removed.
int extract(zip_t *za, zip_uint64_t i, const std::string &name, std::string &why, bool &full) {
    zip_file_t *zf = zip_fopen_index(za, i, 0);
    if (!zf) {
        why = zip_strerror(za);
        return DAMAGED;
    }
    int fd = pc_open(name.c_str(), PC_O_CREATE | PC_O_BINARY);
    if (fd < 0) {
        zip_fclose(zf);
        why = "cannot create it";
        return WRITEFAIL;
    }
    static char buf[1 << 16];
    int result = OK;
    for (;;) {
        zip_int64_t n = zip_fread(zf, buf, sizeof buf);
        if (n < 0) {
            why = zip_file_strerror(zf);
            result = DAMAGED;
            break;
        }
        if (n == 0)
            break;
        if (pc_write(fd, buf, (unsigned)n) != (int)n) {
            full = pc_geterrno() == PC_ENOSPC;
            why = full ? "the disk is full" : "cannot write it";
            result = WRITEFAIL;
            break;
        }
    }
    zip_fclose(zf);
    if (pc_close(fd) != 0 && result == OK) {
        full = pc_geterrno() == PC_ENOSPC;
        why = full ? "the disk is full" : "cannot write it";
        result = WRITEFAIL;
    }
    if (result != OK)
        pc_remove(name.c_str());
    return result;
}

// The host file keeps what the PC cannot say: a program stays executable
// (it is a host program), and the member's date is kept as DOS keeps it.
void sethostattributes(zip_t *za, zip_uint64_t i, const std::string &name, time_t mtime) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    bool exec = endswith(name, ".EXE") || endswith(name, ".COM");
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX)
        exec = exec || ((attr >> 16) & 0111);
    hostpc::sethostfile(name.c_str(), exec, mtime);
}

} // namespace

int pc_main(int argc, char *argv[]) {
    std::string archive;
    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        if (arg[0] == '-' || arg[0] == '/') {
            if (upper(arg).substr(1) != "O") {
                pc_printf("PKUNZIP: unknown option %s\n", arg.c_str());
                return USAGE;
            }
            continue;
        }
        if (!archive.empty()) {
            pc_printf("PKUNZIP: one archive at a time: %s\n", arg.c_str());
            return USAGE;
        }
        archive = arg;
    }
    if (archive.empty()) {
        pc_printf("Usage: PKUNZIP [-o] zipfile\n"
                  "Extracts every file of zipfile into the current directory.\n");
        return USAGE;
    }
    std::string base = archive.substr(archive.find_last_of("\\:") + 1);
    if (base.find('.') == std::string::npos)
        archive += ".ZIP";
    archive = upper(archive);

    std::string host = hostpc::hostpath(archive.c_str());
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        pc_printf("PKUNZIP: archive not found: %s\n", archive.c_str());
        pc_seterrno(PC_ENOENT);
        return MISSING;
    }
    int err = 0;
    zip_t *za = zip_open(host.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        pc_printf("PKUNZIP: %s is damaged or no ZIP archive (%s)\n", archive.c_str(),
                  zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return DAMAGED;
    }
    pc_printf("Searching ZIP: %s\n", archive.c_str());
    int status = OK;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; i++) {
        zip_stat_t zs;
        if (zip_stat_index(za, (zip_uint64_t)i, ZIP_FL_ENC_RAW, &zs) != 0 ||
            !(zs.valid & ZIP_STAT_NAME)) {
            pc_printf("PKUNZIP: member %ld of %s is damaged\n", (long)i + 1, archive.c_str());
            status = DAMAGED;
            continue;
        }
        std::string stored = zs.name; // its bytes as stored: a DOS name is code page 437
        if (endswith(stored, "/"))
            continue; // a folder: nothing to extract
        const char *refusal;
        std::string name = membername(stored, &refusal);
        if (name.empty()) {
            pc_printf("  Refused: %s (%s)\n", stored.c_str(), refusal);
            if (status == OK)
                status = REFUSED;
            continue;
        }
        bool stored_only = (zs.valid & ZIP_STAT_COMP_METHOD) && zs.comp_method == ZIP_CM_STORE;
        pc_printf("  %s: %s\n", stored_only ? "Extracting" : " Inflating", name.c_str());
        std::string why;
        bool full = false;
        int r = extract(za, (zip_uint64_t)i, name, why, full);
        if (r != OK) {
            pc_printf("PKUNZIP: %s: %s\n", name.c_str(), why.c_str());
            if (status == OK || r == WRITEFAIL)
                status = r;
            if (full)
                break; // the disk is full: the rest would fail too
            continue;
        }
        sethostattributes(za, (zip_uint64_t)i, name,
                          (zs.valid & ZIP_STAT_MTIME) ? zs.mtime : time(nullptr));
    }
    zip_discard(za);
    return status;
}
