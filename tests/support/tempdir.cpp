// The temporary trees of the tests.
#include "tests/support/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace support {

TempDir::TempDir(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the tree then goes under /tmp.
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own ending zero.
    std::vector<char> name(t.begin(), t.end());
    name.push_back(0);
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp " + t);
    dir_ = name.data();
}

TempDir::~TempDir() {
    if (std::getenv("KIT_KEEP"))
        return;
    // A test may leave entries read-only; the removal needs them writable.
    std::error_code ec;
    // Each directory gets its permissions before increment enters it. Links are skipped because
    // fs::permissions follows them and could change a file outside the tree. Errors go to ec, as a
    // destructor must not throw.
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
}

std::string TempDir::mkdir(const std::string &rel) const {
    std::string p = path(rel);
    fs::create_directories(p);
    return p;
}

void TempDir::write(const std::string &rel, const std::string &bytes) const {
    std::string p = path(rel);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
    // Small writes stay in the stream's buffer, so a failure may show only at the flush.
    if (!f.flush())
        throw std::runtime_error("cannot write " + p);
}

std::string TempDir::read(const std::string &rel) const {
    return readfile(path(rel));
}

bool TempDir::exists(const std::string &rel) const {
    // lstat looks at a link itself, so a dangling link counts as existing.
    struct stat st;
    return lstat(path(rel).c_str(), &st) == 0;
}

std::string readfile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    // A file that did not open adds no characters, which leaves the result "".
    s << f.rdbuf();
    return s.str();
}

} // namespace support
