// Running host programs from the tests, with their output collected.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

// Starts argv[0] in a forked child and gathers its two output pipes until both end. If a pipe
// cannot be made, the default Result comes back, with status -1.
Result run(const std::vector<std::string> &argv, const std::string &dir) {
    Result res;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return res;
    std::vector<char *> ptrs;
    // execv wants writable char pointers, so they point into this copy, which must stay unchanged
    // until the call.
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
    // The parent's write ends must go, or the reads below would never see the end of the output.
    close(out[1]);
    close(err[1]);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_ = 2;
    // Both pipes are drained together; reading one to its end first could block a child that fills
    // the other.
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
    // A child killed by signal 9 gives 137.
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return res;
}

} // namespace support
