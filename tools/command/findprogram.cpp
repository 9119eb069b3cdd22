// The program lookup of DOS's command line (see findprogram.h).
#include "tools/command/findprogram.h"

#include <vector>

#include "platform/disk.h"
#include "platform/file.h"
#include "platform/host/names.h"
#include "platform/process.h"

namespace dosfind {

bool isfile(const std::string &p) {
    uint16_t attr = 0;
    return pc_getattr(p.c_str(), &attr) == 0 && !(attr & PC_A_SUBDIR);
}

namespace {

// The directories of PATH, each ready for a name to follow it; blanks
// around an entry and empty entries are dropped, as DOS drops them.
std::vector<std::string> pathdirs() {
    std::vector<std::string> dirs;
    const char *path = pc_getenv("PATH");
    std::string p = path ? path : "", d;
    for (char c : p + ";") {
        if (c != ';') {
            d += c;
            continue;
        }
        size_t a = d.find_first_not_of(" \t"), b = d.find_last_not_of(" \t");
        d = a == std::string::npos ? "" : d.substr(a, b - a + 1);
        if (!d.empty())
            dirs.push_back(d.back() == '\\' || d.back() == ':' ? d : d + "\\");
        d.clear();
    }
    return dirs;
}

} // namespace

std::string findprogram(const std::string &word) {
    std::string name = hostpc::upper(word);
    size_t k = name.find_last_of("\\:");
    std::string base = k == std::string::npos ? name : name.substr(k + 1);
    std::vector<std::string> tries;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = base.substr(dot);
        if (ext != ".COM" && ext != ".EXE" && ext != ".BAT")
            return "";
        tries.push_back(name);
    } else if (!base.empty()) {
        for (const char *ext : {".COM", ".EXE", ".BAT"})
            tries.push_back(name + ext);
    }
    std::vector<std::string> dirs{""};
    if (k == std::string::npos)
        for (const std::string &d : pathdirs())
            dirs.push_back(d);
    for (const std::string &dir : dirs)
        for (const std::string &t : tries)
            if (isfile(dir + t))
                return dir + t;
    return "";
}

} // namespace dosfind
