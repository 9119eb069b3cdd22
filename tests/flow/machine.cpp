// The test machine: temporary trees for the diskettes and the hard disk, and
// small readers of the screen and of files.
#include "tests/flow/machine.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/host/testpc.h"
#include "tests/flow/standin.h"
#include "tests/support/pc.h"

namespace fs = std::filesystem;

namespace flow {

// The constructor packs exactly these names into TOLVA.ZIP, so a change here changes what the
// program diskette delivers.
const std::vector<std::string> programfiles = {"KORBAN.EXE", "TOLVA.EXE",  "VELTRI.EXE",
                                               "DRENNO.EXE", "MORVEL.EXE", "PARIDO.EXE",
                                               "FERNIK.EXE"};

// Archives and expectations both take their text from here: OCT01.TXT holds "OCT01.TXT 1.4". Since
// the text contains the name, files mixed up with each other are noticed.
std::string packed(const std::string &name) {
    return name + " 1.4";
}

namespace {

// Binary mode keeps CR LF as given on every host. Writing to a stream that did not open sets its
// error state, so the one test after the write also catches a missing directory.
void put(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Entries have the form NAME=contents, for example "NOV01.TXT=NOV01.TXT 1.4".
std::vector<std::string> archive(const std::vector<std::string> &names) {
    std::vector<std::string> entries;
    for (const std::string &n : names)
        entries.push_back(n + "=" + packed(n));
    return entries;
}

} // namespace

// The root comes from pc, which must stay declared before root in the class: members are
// initialized in the order of declaration.
Machine::Machine() : root(pc.dir()) {
    program = root + "/program";
    sample = root + "/sample";
    c = root + "/c";
    // These must exist before the first put, which creates files but no directories.
    for (const std::string &d : {program, sample, c})
        fs::create_directory(d);

    put(program + "/TLSETUP.EXE", "installer\r\n");
    standin::writearchive(program + "/TOLVA.ZIP", archive(programfiles));
    put(program + "/PKUNZIP.EXE", "unpacker\r\n");
    put(program + "/TOLVA.TPG", "template\r\n");
    put(program + "/README.1ST", "read me first\r\n");

    put(sample + "/EXCLUDE.LST", "the\r\nand\r\n");
    put(sample + "/PKUNZIP.EXE", "unpacker\r\n");
    standin::writearchive(sample + "/OCT89.ZIP", archive({"OCT01.TXT", "OCT02.TXT"}));
    standin::writearchive(sample + "/NOV89.ZIP", archive({"NOV01.TXT"}));
    standin::writearchive(sample + "/DEC89.ZIP", archive({"DEC01.TXT"}));

    put(c + "/AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n");
    put(c + "/COMMAND.COM", "interpreter\r\n");
    fs::create_directory(c + "/DOS");

    hostpc::mapdiskettes('A', {program, sample});
    hostpc::mapdrive('C', c);
    hostpc::setfree('C', 10000000);
    // The same PATH as in AUTOEXEC.BAT above, so the environment and the file agree when the
    // installer starts.
    hostpc::setdosenv("PATH", "C:\\DOS");
    standin::install();
}

std::string Machine::host(const char *dospath) const {
    return hostpc::hostpath(dospath);
}

// An empty host path counts as a missing file.
bool Machine::exists(const char *dospath) const {
    std::string h = host(dospath);
    return !h.empty() && fs::exists(h);
}

// A missing file and an empty one both give ""; use exists to tell them apart.
std::string Machine::read(const char *dospath) const {
    std::ifstream in(host(dospath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The parent directory must exist, otherwise put throws; mkdir below makes a whole path at once.
void Machine::write(const char *dospath, const std::string &text) const {
    put(host(dospath), text);
}

void Machine::mkdir(const char *dospath) const {
    fs::create_directories(host(dospath));
}

// Takes a host path, so a DOS path has to go through host first. Errors are dropped, and removing
// what is not there does nothing.
void Machine::remove(const std::string &hostpath) const {
    std::error_code ec;
    fs::remove_all(hostpath, ec);
}

int runsetup(const char *self) {
    return hostpc::runmain({self});
}

std::string line(int row) {
    return support::row(row);
}

std::vector<std::string> screen() {
    return support::rows();
}

// An empty row adds a bare "\n", so a text followed by "\n\n" means that the next row is empty.
std::string screentext() {
    std::string all;
    for (const std::string &r : screen())
        all += r + "\n";
    return all;
}

// "a\r\nb" and "a\r\nb\r\n" both give {"a", "b"}, and an empty text gives no lines. A lone CR or
// LF stays inside its line.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Every line gets an end, the last one too, so a text that lacked its final CR LF does not come
// back unchanged from lines and crlf.
std::string crlf(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines)
        text += l + "\r\n";
    return text;
}

} // namespace flow
