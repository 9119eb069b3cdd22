// The shared helpers of the tools tests.
#include "kit.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace kit {

std::string bin(const std::string &program) {
    return std::string(KIT_BIN_DIR) + "/" + program;
}
std::string disks() {
    return KIT_DISKS_DIR;
}

// Members are initialised in the order of their declaration, so tmp_ must stay declared before
// dir_ in the class.
Scratch::Scratch() : dir_(tmp_.dir()) {}

Scratch::~Scratch() = default;

void Scratch::write(const std::string &rel, const std::string &data, int mode) const {
    tmp_.write(rel, data);
    // chmod sets the mode exactly, whereas a mode given when a file is created is reduced by the
    // umask.
    chmod(path(rel).c_str(), (mode_t)mode);
}

std::string Scratch::copydisk(const std::string &tree, const std::string &as) const {
    std::string to = path(as.empty() ? tree : as);
    // -a keeps the modes, so programs stay executable. If the target already existed, cp would put
    // the tree inside it, so a second copy in one Scratch needs another name in as.
    Result r = run({"/bin/cp", "-a", disks() + "/" + tree, to});
    if (r.status != 0)
        throw std::runtime_error("cannot copy " + tree + ": " + r.err);
    return to;
}

namespace {
std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    std::string l;
    // getline drops the line ends, and a final one adds no extra empty element: "a\n\n" gives "a"
    // and "".
    while (std::getline(ss, l))
        v.push_back(l);
    return v;
}
} // namespace

Dospc dospc(const Scratch &s, const std::vector<std::string> &options,
            const std::vector<std::string> &program, const std::string &keys,
            const std::string &trace) {
    // Counts over the whole process, so a second run in the same Scratch gets its own key and
    // screen files.
    static int n = 0;
    std::string tag = std::to_string(++n);
    std::string keyfile = s.path("keys" + tag + ".txt"), screenfile = s.path("screen" + tag);
    s.write("keys" + tag + ".txt", keys);
    std::vector<std::string> argv{bin("dospc")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--keys", keyfile, "--screen", screenfile});
    if (!trace.empty())
        argv.insert(argv.end(), {"--trace", trace});
    // Ends dospc's options, so a program argument that starts with dashes is not taken for one.
    argv.push_back("--");
    argv.insert(argv.end(), program.begin(), program.end());
    Dospc d;
    d.result = run(argv, s.dir());
    d.screen = readfile(screenfile);
    std::vector<std::string> l = lines(d.screen);
    // With an empty screen file, begin() + 1 would pass the end; header and rows then stay empty.
    if (!l.empty()) {
        d.header = l[0];
        d.rows.assign(l.begin() + 1, l.end());
    }
    return d;
}

std::string TraceScreen::text() const {
    std::string t;
    for (const std::string &r : rows)
        t += r + "\n";
    return t;
}

std::vector<TraceScreen> readtrace(const std::string &path) {
    std::vector<TraceScreen> v;
    for (const std::string &l : lines(readfile(path))) {
        // 11 is the length of the prefix. Lines before the first header belong to no screen and
        // are dropped.
        if (l.compare(0, 11, "=== screen ") == 0)
            v.push_back({l, {}});
        else if (!v.empty())
            v.back().rows.push_back(l);
    }
    return v;
}

void makezip(const std::string &path, const std::vector<Member> &members) {
    int err = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const Member &m : members) {
        // libzip copies the buffer when the archive is written at close.
        zip_source_t *src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
        zip_int64_t i = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << m.name;
        zip_set_file_compression(z, (zip_uint64_t)i, m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        zip_file_set_external_attributes(z, (zip_uint64_t)i, 0, ZIP_OPSYS_UNIX,
                                         (zip_uint32_t)(0100000 | m.mode) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

bool exists(const std::string &path) {
    // lstat does not follow links, so a dangling link counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool isexecutable(const std::string &path) {
    return access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> listdir(const std::string &path) {
    std::vector<std::string> v;
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                v.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, and the tests compare with fixed lists.
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace kit
