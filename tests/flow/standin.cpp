// The test-side command interpreter: the installer's command lines acted out
// with host file operations on the drives of the emulated PC.
#include "tests/flow/standin.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace standin {

namespace {

struct Failure {
    std::string prefix;
    int result;
    int err;
};
struct Hook {
    std::string prefix;
    std::function<void()> act;
};

std::vector<Failure> failures;
std::vector<Hook> hooks;
std::vector<std::vector<std::string>> batches;

std::string upper(std::string s) {
    for (char &c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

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
    if (name.size() >= 2 && name[1] == ':')
        return name;
    std::string cwd = currentdir();
    return cwd.back() == '\\' ? cwd + name : cwd + "\\" + name;
}

std::string basename(const std::string &dos) {
    size_t at = dos.find_last_of("\\:");
    return at == std::string::npos ? dos : dos.substr(at + 1);
}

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

int unpack(const std::string &archive) {
    std::string text;
    if (!readfile(dospath(archive), text)) {
        pc_printf("PKUNZIP: (E1) Zip file not found.\n");
        return 1;
    }
    for (const std::string &entry : lines(text)) {
        if (entry.empty())
            continue;
        size_t eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        std::string body = eq == std::string::npos ? name + "\r\n" : entry.substr(eq + 1);
        pc_printf("  Inflating: %s\n", name.c_str());
        if (!writefile(name, body))
            return 1;
    }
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

int batch(const std::string &name) {
    std::string text;
    if (!readfile(dospath(name), text)) {
        pc_printf("Bad command or file name\n");
        return 1;
    }
    batches.push_back(lines(text));
    return 0;
}

int interpret(const std::string &line) {
    for (auto f = failures.begin(); f != failures.end(); ++f) {
        if (startswith(line, f->prefix)) {
            Failure fail = *f;
            failures.erase(f);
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
    else if (w.size() == 2 && upper(w[0]) == "COPY")
        result = copy(w[1]);
    else if (w.size() == 1 && upper(w[0]).size() > 4 &&
             upper(w[0]).compare(upper(w[0]).size() - 4, 4, ".BAT") == 0)
        result = batch(w[0]);
    else
        pc_printf("Bad command or file name\n");
    for (const Hook &h : hooks)
        if (startswith(line, h.prefix))
            h.act();
    return result;
}

} // namespace

void writearchive(const std::string &file, const std::vector<std::string> &entries) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const std::string &e : entries)
        out << e << "\n";
}

void install() {
    failures.clear();
    hooks.clear();
    batches.clear();
    hostpc::setinterpreter(interpret);
}

void failon(const std::string &prefix, int result, int err) {
    failures.push_back({prefix, result, err});
}

void after(const std::string &prefix, std::function<void()> act) {
    hooks.push_back({prefix, std::move(act)});
}

const std::vector<std::vector<std::string>> &batchruns() {
    return batches;
}

} // namespace standin
