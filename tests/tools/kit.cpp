// The shared helpers of the tools tests.
#include "kit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kit {

std::string bin(const std::string &program) {
    return std::string(KIT_BIN_DIR) + "/" + program;
}
std::string disks() {
    return KIT_DISKS_DIR;
}

Scratch::Scratch() {
    const char *tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kittest-XXXXXX";
    std::vector<char> name(t.begin(), t.end());
    name.push_back(0);
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp");
    dir_ = name.data();
}

Scratch::~Scratch() {
    if (std::getenv("KIT_KEEP"))
        return;
    run({"/bin/chmod", "-R", "u+w", dir_});
    run({"/bin/rm", "-rf", dir_});
}

void Scratch::write(const std::string &rel, const std::string &data, int mode) const {
    std::string p = path(rel);
    std::string d = p.substr(0, p.rfind('/'));
    run({"/bin/mkdir", "-p", d});
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
    f.close();
    chmod(p.c_str(), (mode_t)mode);
}

std::string Scratch::copydisk(const std::string &tree, const std::string &as) const {
    std::string to = path(as.empty() ? tree : as);
    Result r = run({"/bin/cp", "-a", disks() + "/" + tree, to});
    if (r.status != 0)
        throw std::runtime_error("cannot copy " + tree + ": " + r.err);
    return to;
}

Result run(const std::vector<std::string> &argv, const std::string &dir) {
    Result res;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return res;
    std::vector<char *> ptrs;
    std::vector<std::string> copy = argv;
    for (std::string &a : copy)
        ptrs.push_back(&a[0]);
    ptrs.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        execv(ptrs[0], ptrs.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_ = 2;
    while (open_ > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_--;
            } else {
                (i == 0 ? res.out : res.err).append(buf, (size_t)n);
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return res;
}

namespace {
std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    std::string l;
    while (std::getline(ss, l))
        v.push_back(l);
    return v;
}
} // namespace

Dospc dospc(const Scratch &s, const std::vector<std::string> &options,
            const std::vector<std::string> &program, const std::string &keys,
            const std::string &trace) {
    static int n = 0;
    std::string tag = std::to_string(++n);
    std::string keyfile = s.path("keys" + tag + ".txt"), screenfile = s.path("screen" + tag);
    s.write("keys" + tag + ".txt", keys);
    std::vector<std::string> argv{bin("dospc")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--keys", keyfile, "--screen", screenfile});
    if (!trace.empty())
        argv.insert(argv.end(), {"--trace", trace});
    argv.push_back("--");
    argv.insert(argv.end(), program.begin(), program.end());
    Dospc d;
    d.result = run(argv, s.dir());
    d.screen = readfile(screenfile);
    std::vector<std::string> l = lines(d.screen);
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
        if (l.compare(0, 11, "=== screen ") == 0)
            v.push_back({l, {}});
        else if (!v.empty())
            v.back().rows.push_back(l);
    }
    return v;
}

std::string readfile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool isexecutable(const std::string &path) {
    return access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> listdir(const std::string &path) {
    std::vector<std::string> v;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                v.push_back(e->d_name);
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace kit
