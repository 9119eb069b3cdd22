// Raw mode and its restoration. The restoring bytes are fixed, so a signal
// handler can send them with write(2); termios is put back with tcsetattr,
// which is async-signal-safe too.
#include "tools/dospc/term.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace dospc {

namespace {
struct termios saved;
volatile sig_atomic_t active = 0;
void (*fatalcleanup)() = nullptr;

// Alternate screen, no autowrap, the title kept aside (dospc puts its notes
// there); on leaving: default cursor, cursor shown, the title as it was.
const char ENTER[] = "\x1b[22;2t\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
const char LEAVE[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?1049l\x1b[?25h\x1b[23;2t";

void handler(int sig) {
    if (fatalcleanup)
        fatalcleanup();
    leaveterminal();
    signal(sig, SIG_DFL);
    raise(sig);
}
} // namespace

bool writeall(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

bool enterterminal() {
    if (active)
        return true;
    if (!isatty(0) || !isatty(1) || tcgetattr(0, &saved) != 0)
        return false;
    struct termios raw = saved;
    raw.c_iflag &= ~(tcflag_t)(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
    raw.c_oflag &= ~(tcflag_t)OPOST;
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(tcflag_t)(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSAFLUSH, &raw) != 0)
        return false;
    active = 1;
    writeall(1, ENTER);
    return true;
}

void leaveterminal() {
    if (!active)
        return;
    active = 0;
    ssize_t w = write(1, LEAVE, sizeof LEAVE - 1);
    (void)w;
    tcsetattr(0, TCSAFLUSH, &saved);
}

void terminalsize(int *rows, int *cols) {
    struct winsize ws {};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        *rows = ws.ws_row;
        *cols = ws.ws_col;
    } else {
        *rows = 24;
        *cols = 80;
    }
}

void askforsize(int rows, int cols) {
    int r, c;
    terminalsize(&r, &c);
    if (r >= rows && c >= cols)
        return;
    int wantr = r > rows ? r : rows, wantc = c > cols ? c : cols;
    writeall(1, "\x1b[8;" + std::to_string(wantr) + ";" + std::to_string(wantc) + "t");
    for (int i = 0; i < 10; i++) {
        struct timespec ts = {0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        int nr, nc;
        terminalsize(&nr, &nc);
        if (nr != r || nc != c)
            return;
    }
}

void catchsignals(void (*cleanup)()) {
    fatalcleanup = cleanup;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

} // namespace dospc
