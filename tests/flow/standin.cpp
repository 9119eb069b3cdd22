// The test-side command interpreter: the installer's command lines acted out
// with host file operations on the drives of the emulated PC.
#include "tests/flow/standin.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/host/names.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace standin {

namespace {

using hostpc::upper;

// One armed failure, spent by the first command line that matches it. A negative err leaves errno
// alone.
struct Failure {
    std::string prefix;
    int result;
    int err;
};
// An action run after matching command lines. Unlike a Failure it is not removed when it matches,
// so it runs again on later matches.
struct Hook {
    std::string prefix;
    std::function<void()> act;
};

// These three lists outlast a single test, so install() has to empty them before the next
// scenario.
std::vector<Failure> failures;
std::vector<Hook> hooks;
std::vector<std::vector<std::string>> batches;

// A line shorter than the prefix does not match, and an empty prefix matches any line.
bool startswith(const std::string &line, const std::string &prefix) {
    return upper(line).compare(0, prefix.size(), upper(prefix)) == 0;
}

std::string currentdir() {
    char cwd[400] = "";
    pc_getcwd(0, cwd, sizeof cwd);
    return cwd;
}

// A DOS name relative to the current directory made whole.
std::string dospath(const std::string &name) {
    // Anything with a drive letter passes through, "C:NAME" included. Otherwise the root already
    // ends in a backslash and gets no second one: "C:\" gives "C:\A.ZIP", "C:\TL" gives
    // "C:\TL\A.ZIP".
    if (name.size() >= 2 && name[1] == ':')
        return name;
    std::string cwd = currentdir();
    return !cwd.empty() && cwd.back() == '\\' ? cwd + name : cwd + "\\" + name;
}

// A name that ends in a separator gives "", which is how unpack recognises a folder entry.
std::string basename(const std::string &dos) {
    size_t at = dos.find_last_of("\\:/");
    return at == std::string::npos ? dos : dos.substr(at + 1);
}

// On failure text is left as it was. An empty file counts as read and gives "".
bool readfile(const std::string &dos, std::string &text) {
    std::string host = hostpc::hostpath(dos.c_str());
    std::ifstream in(host, std::ios::binary);
    if (host.empty() || !in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

bool writefile(const std::string &name, const std::string &text) {
    std::string host = hostpc::hostpath(dospath(upper(name)).c_str());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    return !host.empty() && out.write(text.data(), (std::streamsize)text.size()).good();
}

// Blank lines are kept, but a final line end adds no extra line: "A\r\nB\r\n" gives "A" and "B".
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

// ---- archives: ZIP, members stored ----------------------------------------

void put16(std::string &s, unsigned v) {
    s += (char)(v & 0xFF);
    s += (char)(v >> 8 & 0xFF);
}
void put32(std::string &s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
// The casts keep bytes above 0x7F from being sign-extended. The caller must make sure that at + 1
// lies inside s.
unsigned get16(const std::string &s, size_t at) {
    return (unsigned char)s[at] | (unsigned char)s[at + 1] << 8;
}
uint32_t get32(const std::string &s, size_t at) {
    return get16(s, at) | (uint32_t)get16(s, at + 2) << 16;
}

uint32_t crc32(const std::string &data) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : data) {
        c ^= b;
        // The mask 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. Empty data gives 0.
        for (int k = 0; k < 8; k++)
            c = c >> 1 ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

struct Member {
    std::string name, body;
    uint32_t crc;
};

// The members of a stored archive, from its central directory; false when
// the archive is damaged.
bool members(const std::string &zip, std::vector<Member> &out) {
    // The end record takes 22 bytes plus the archive comment, so the search runs backwards from
    // the last place it can start. A signature counts only if its comment length reaches exactly
    // to the end of the file: with a 5-byte comment the record is found at size - 27.
    size_t end = zip.size() < 22 ? std::string::npos : zip.size() - 22;
    while (end != std::string::npos &&
           (get32(zip, end) != 0x06054b50 || end + 22 + get16(zip, end + 20) != zip.size()))
        end = end == 0 ? std::string::npos : end - 1;
    if (end == std::string::npos)
        return false;
    size_t at = get32(zip, end + 16);
    // An archive with no entries passes with out left empty; test() turns that into a failure
    // itself.
    for (unsigned n = get16(zip, end + 10); n > 0; n--) {
        if (at + 46 > zip.size() || get32(zip, at) != 0x02014b50)
            return false;
        uint32_t crc = get32(zip, at + 16), size = get32(zip, at + 24), local = get32(zip, at + 42);
        unsigned namelen = get16(zip, at + 28);
        std::string name = zip.substr(at + 46, namelen);
        at += 46 + namelen + get16(zip, at + 30) + get16(zip, at + 32);
        // Skips the fixed 30 bytes of the local header and the name. This relies on local headers
        // without extras, which is how ziparchive writes them.
        size_t data = local + 30 + namelen;
        if (data + size > zip.size())
            return false;
        out.push_back({name, zip.substr(data, size), crc});
    }
    return true;
}

// Members are written in archive order, so those before a failed write stay on the drive. CRCs are
// compared in test(), not here.
int unpack(const std::string &archive) {
    std::string zip;
    std::vector<Member> list;
    if (!readfile(dospath(archive), zip)) {
        pc_printf("PKUNZIP: (E1) Zip file not found.\n");
        return 1;
    }
    if (!members(zip, list)) {
        pc_printf("PKUNZIP: (E2) Zip file damaged.\n");
        return 1;
    }
    for (const Member &m : list) {
        if (basename(m.name).empty())
            continue; // a folder: the DOS unpacker makes none
        pc_printf("  Inflating: %s\n", m.name.c_str());
        if (!writefile(basename(m.name), m.body))
            return 1;
    }
    return 0;
}

// Returns 2 when the archive cannot be read, apart from the 3 for a bad or empty one.
int test(const std::string &archive) {
    std::string zip;
    std::vector<Member> list;
    if (!readfile(dospath(archive), zip))
        return 2;
    if (!members(zip, list) || list.empty())
        return 3;
    for (const Member &m : list)
        if (crc32(m.body) != m.crc)
            return 3;
    return 0;
}

int copy(const std::string &source) {
    std::string text;
    if (!readfile(source, text)) {
        pc_printf("File not found\n");
        return 1;
    }
    if (!writefile(basename(source), text))
        return 1;
    pc_printf("        1 File(s) copied\n");
    return 0;
}

// Nothing in the batch file is carried out; its lines are only recorded for batchruns().
int batch(const std::string &name) {
    std::string text;
    if (!readfile(dospath(name), text)) {
        pc_printf("Bad command or file name\n");
        return 1;
    }
    batches.push_back(lines(text));
    return 0;
}

// The stand-in is the harness, not the program under test: its calls on the
// PC never meet a fault armed for the program.
int interpret(const std::string &line) {
    // Must live until the function returns, so that it also covers the hooks called at the end.
    hostpc::HoldFaults held;
    for (auto f = failures.begin(); f != failures.end(); ++f) {
        if (startswith(line, f->prefix)) {
            // Copied first, because erase() invalidates f. The early return means that a failed
            // line neither runs nor reaches the hooks.
            Failure fail = *f;
            failures.erase(f);
            if (fail.err >= 0)
                pc_seterrno(fail.err);
            return fail.result;
        }
    }
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;)
        w.push_back(s);
    int result = 1;
    if (w.size() == 2 && upper(basename(w[0])) == "PKUNZIP.EXE")
        result = unpack(w[1]);
    else if (w.size() == 3 && upper(basename(w[0])) == "PKUNZIP.EXE" && upper(w[1]) == "-T")
        result = test(w[2]);
    else if (w.size() == 2 && upper(w[0]) == "COPY")
        result = copy(w[1]);
    else if (w.size() == 1 && upper(w[0]).size() > 4 &&
             upper(w[0]).compare(upper(w[0]).size() - 4, 4, ".BAT") == 0)
        result = batch(w[0]);
    else
        pc_printf("Bad command or file name\n");
    // Hooks run even when the command was unknown or returned an error, and they cannot change the
    // result. An act must not call after() or install(), which would alter this list during the
    // loop.
    for (const Hook &h : hooks)
        if (startswith(line, h.prefix))
            h.act();
    return result;
}

} // namespace

std::string ziparchive(const std::vector<std::string> &entries, const std::string &comment) {
    std::string zip, central;
    unsigned count = 0;
    for (const std::string &e : entries) {
        // Only the first '=' splits: "A=B=C" is a member A holding "B=C", and "A=" is an empty
        // one.
        size_t eq = e.find('=');
        std::string name = e.substr(0, eq);
        std::string body = eq == std::string::npos ? name + "\r\n" : e.substr(eq + 1);
        uint32_t crc = crc32(body), offset = (uint32_t)zip.size();
        // The 26 bytes that local and central headers share. With the signature they make the
        // 30-byte local header; the central one adds its own fields to reach the 46 that members()
        // steps over.
        std::string common;
        put16(common, 10); // version needed
        put16(common, 0);  // flags
        put16(common, 0);  // stored
        put32(common, 0);  // time and date
        put32(common, crc);
        put32(common, (uint32_t)body.size());
        put32(common, (uint32_t)body.size());
        put16(common, (unsigned)name.size());
        put16(common, 0); // extras
        put32(zip, 0x04034b50);
        zip += common + name + body;
        put32(central, 0x02014b50);
        put16(central, 10); // made by
        central += common;
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += name;
        count++;
    }
    // Taken before the directory is appended, since the end record needs its start. For the single
    // entry "A.TXT" that is 30 + 5 + 7 = 42.
    uint32_t at = (uint32_t)zip.size();
    zip += central;
    put32(zip, 0x06054b50);
    put32(zip, 0); // disks
    put16(zip, count);
    put16(zip, count);
    put32(zip, (uint32_t)central.size());
    put32(zip, at);
    put16(zip, (unsigned)comment.size());
    return zip + comment;
}

void writearchive(const std::string &file, const std::vector<std::string> &entries) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << ziparchive(entries);
}

void install() {
    failures.clear();
    hooks.clear();
    batches.clear();
    hostpc::setinterpreter(interpret);
}

// Failures with the same prefix queue up and are used in the order they were armed.
void failon(const std::string &prefix, int result, int err) {
    failures.push_back({prefix, result, err});
}

void after(const std::string &prefix, std::function<void()> act) {
    hooks.push_back({prefix, std::move(act)});
}

// Refers to the live list: later batch runs add to it and install() empties it.
const std::vector<std::vector<std::string>> &batchruns() {
    return batches;
}

} // namespace standin
