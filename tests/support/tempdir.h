// A temporary directory tree for one test, removed with everything in it at
// the end (kept when KIT_KEEP is set, to look at after a failure).
#pragma once
#include <string>

namespace support {

class TempDir {
  public:
    explicit TempDir(const std::string &prefix = "kittest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &dir() const { return dir_; }
    std::string path(const std::string &rel) const { return dir_ + "/" + rel; }
    // Each makes the directories it needs; read gives "" for a missing file.
    std::string mkdir(const std::string &rel) const;
    void write(const std::string &rel, const std::string &bytes) const;
    std::string read(const std::string &rel) const;
    bool exists(const std::string &rel) const;

  private:
    std::string dir_;
};

// A whole host file, "" when it cannot be read.
std::string readfile(const std::string &path);

} // namespace support
