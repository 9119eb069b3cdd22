// The terminal session of dospc.
//
// Sections: the view (what a terminal of a given size shows of the PC), the
// wake-up (eventfd and signals), the session (drawing, notes, keys, the end).
#include "tools/dospc/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/hostpc.h"
#include "platform/host/pcstate.h"
#include "platform/host/testpc.h"
#include "tools/dospc/term.h"

namespace dospc {

using namespace hostpc;

// ---- the view -------------------------------------------------------------------

namespace {

// The attribute of dospc's own text over the screen: black on cyan, unlike
// anything the installer draws.
constexpr uint8_t NOTEATTR = 0x30;

bool blank(uint8_t c) {
    return c == ' ' || c == 0;
}

bool blankrow(const Frame &f, int r) {
    for (int c = 0; c < 80; c++)
        if (!blank(f.ch[r][c]))
            return false;
    return true;
}

// Writes text (code page 437) into row r of f from column col, cut at 80.
void put(Frame &f, int r, int col, const std::string &text, uint8_t attr) {
    for (size_t i = 0; i < text.size() && col + (int)i < 80; i++) {
        f.ch[r][col + i] = (uint8_t)text[i];
        f.attr[r][col + i] = attr;
    }
}

} // namespace

int viewtop(const Frame &pc) {
    return pc.currow >= 24 || blankrow(pc, 0) ? 1 : 0;
}

std::string hiddenmarker(const Frame &pc, int top) {
    int hidden = top == 0 ? 24 : 0;
    int first = 0, end = 80;
    while (first < end && blank(pc.ch[hidden][first]))
        first++;
    while (end > first && blank(pc.ch[hidden][end - 1]))
        end--;
    std::string text(reinterpret_cast<const char *>(pc.ch[hidden]) + first, (size_t)(end - first));
    if (text.size() > 36)
        text = text.substr(0, 33) + "...";
    // 1Fh and 1Eh are the PC's arrows down and up.
    std::string m = top == 0 ? "\x1F row 25" : "\x1E row 1";
    return " " + m + (text.empty() ? " (blank)" : ": " + text) + " ";
}

Frame compose(const Frame &pc, int termrows, const std::string &note, int *top) {
    Frame f = pc;
    *top = 0;
    int lines = 25;
    if (termrows < 25) {
        lines = 24;
        *top = viewtop(pc);
        std::memmove(f.ch[0], pc.ch[*top], sizeof f.ch[0] * 24);
        std::memmove(f.attr[0], pc.attr[*top], sizeof f.attr[0] * 24);
        std::memset(f.ch[24], ' ', sizeof f.ch[24]);
        std::memset(f.attr[24], 0x07, sizeof f.attr[24]);
        f.currow = (int16_t)std::max(0, pc.currow - *top);
        // The marker goes where it hides nothing: the blank end of the line
        // nearest the hidden row that has one.
        std::string m = hiddenmarker(pc, *top);
        int col = 80 - (int)m.size();
        for (int i = 0; i < 24; i++) {
            int r = *top == 0 ? 23 - i : i;
            bool room = true;
            for (int c = col - 1; c < 80; c++)
                room = room && blank(f.ch[r][c]);
            if (room && r != f.currow) {
                put(f, r, col, m, NOTEATTR);
                break;
            }
        }
    }
    if (!note.empty()) {
        int r = lines - 1, used = 80;
        while (used > 0 && blank(f.ch[r][used - 1]))
            used--;
        std::string text = " " + note + " ";
        if (used + 1 + (int)text.size() <= 80) {
            put(f, r, 80 - (int)text.size(), text, NOTEATTR);
        } else {
            text.resize(80, ' ');
            put(f, r, 0, text, NOTEATTR);
        }
    }
    return f;
}

// ---- the wake-up ------------------------------------------------------------------

namespace {

int wakefd = -1;
volatile sig_atomic_t resized = 1, endsignal = 0;

void poke() {
    uint64_t one = 1;
    ssize_t n = write(wakefd, &one, sizeof one);
    (void)n;
}
void onwinch(int) {
    resized = 1;
    poke();
}
void onchild(int) {
    poke();
}
void onend(int sig) {
    endsignal = sig;
    poke();
}

int64_t nowms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

int makewake() {
    prctl(PR_SET_TIMERSLACK, 1UL); // the short waits of settle() as short as asked
    wakefd = eventfd(0, EFD_NONBLOCK);
    if (wakefd < 0)
        return -1;
    struct {
        int sig;
        void (*fn)(int);
    } handlers[] = {{SIGWINCH, onwinch},
                    {SIGCHLD, onchild},
                    {SIGINT, onend},
                    {SIGTERM, onend},
                    {SIGHUP, onend}};
    for (auto &h : handlers) {
        struct sigaction sa {};
        sa.sa_handler = h.fn;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | (h.sig == SIGCHLD ? SA_NOCLDSTOP : 0);
        sigaction(h.sig, &sa, nullptr);
    }
    return wakefd;
}

// ---- the session ------------------------------------------------------------------

bool toosmall(int rows, int cols) {
    return rows < MINROWS || cols < MINCOLS;
}

namespace {

// A diskette as a person knows it: the last name of its directory.
std::string diskettename(const std::string &dir) {
    size_t base = dir.rfind('/');
    return dir.empty() ? "empty" : base == std::string::npos ? dir : dir.substr(base + 1);
}

} // namespace

bool canfeed(const std::deque<uint32_t> &held, bool paused) {
    return !paused && !held.empty() && keysqueued() < PCBUFFER;
}

void feedkeys(std::deque<uint32_t> &held, bool paused) {
    while (canfeed(held, paused) && pushkey(held.front()))
        held.pop_front();
}

std::string swapdiskettes() {
    std::string msg;
    for (char x : {'A', 'B'}) {
        int index, count;
        std::string dir;
        if (!rotatediskette(x, &index, &count, &dir))
            continue;
        msg += std::string(msg.empty() ? "" : "; ") + x + ": diskette " +
               std::to_string(index + 1) + " of " + std::to_string(count) + " (" +
               diskettename(dir) + ")";
    }
    return msg.empty() ? "no drive holds more than one diskette" : msg + " inserted";
}

std::string queueddiskettes() {
    std::string msg;
    for (char x : {'A', 'B'}) {
        int index, count;
        std::string dir;
        if (!queueddiskette(x, &index, &count, &dir))
            continue;
        msg += std::string(msg.empty() ? "" : ", ") + "diskette " + std::to_string(index + 1) +
               " of " + std::to_string(count) + " (" + diskettename(dir) + ") in " + x + ":";
    }
    return msg;
}

std::string Session::ignored() const {
    std::string s;
    std::vector<std::string> seen;
    for (const std::string &u : unknown_) {
        if (std::find(seen.begin(), seen.end(), u) != seen.end())
            continue;
        seen.push_back(u);
        s += "dospc: ignored " + u + "\n";
    }
    return s;
}

// A note of dospc's own goes into the terminal's title and, for a while,
// over the screen's bottom line (below it, when the terminal has a line
// more); the PC's screen itself never changes for it.
void Session::note(const std::string &msg, int ms) {
    note_ = msg;
    noteuntil_ = nowms() + ms;
    settitle("dospc: " + msg);
}

// The note over the bottom line now: the last one while it is fresh, else
// how to put the queued diskette in while the program waits for a key.
std::string Session::currentnote(int64_t now) const {
    if (now < noteuntil_)
        return note_;
    if (waitnote_ && !queued_.empty())
        return "Ctrl-F4 puts " + queued_ + "  Ctrl-F9 ends the run";
    return "";
}

// A program that has waited a while for a key, a diskette queued, may be
// waiting for that diskette: the note says how to put it in. It was a wait
// when a program still sleeps on the empty keyboard; else it is looked at
// again a moment later.
void Session::watchwait(int64_t now) {
    queued_ = queueddiskettes();
    if (waitnote_ || queued_.empty() || paused_ || now < lastnews_ + WAITNOTE_MS)
        return;
    if (waitingforkey() && keysqueued() == 0 && held_.empty())
        waitnote_ = true;
    else
        lastnews_ = now - WAITNOTE_MS + 250;
}

void Session::settitle(const std::string &t) {
    if (t == title_)
        return;
    title_ = t;
    std::string clean;
    for (char c : t)
        clean += (unsigned char)c < 32 ? ' ' : c;
    while (!clean.empty() && clean.back() == ' ')
        clean.pop_back();
    writeall(1, "\x1b]2;" + clean + "\x07");
}

// A resized terminal is measured and cleared: the whole screen is due.
void Session::resize() {
    resized = 0;
    terminalsize(&rows_, &cols_);
    renderer_.invalidate();
    repaint_ = true;
    shownnote_ = "\x01"; // the line under the screen is drawn again too
    drawnpaused_ = false;
    writeall(1, "\x1b[0m\x1b[2J");
}

// While the screen cannot be shown the PC takes no keys at all: the typed
// ones wait here, those in its buffer stay there.
void Session::setpaused(bool small) {
    paused_ = small;
    pausekeys(small);
    lastnews_ = nowms(); // a wait is counted from when the screen can be seen
    waitnote_ = false;
    if (!small) {
        keysarrived();
        renderer_.invalidate();
        repaint_ = true;
        writeall(1, "\x1b[0m\x1b[2J");
    }
}

// The paused terminal: what it needs to be, how large it is, dospc's note.
void Session::drawpaused() {
    if (drawnpaused_ && shownnote_ == note_)
        return;
    std::string out = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[?25l";
    out += PAUSED;
    out += "\r\n(this one is " + std::to_string(cols_) + " x " + std::to_string(rows_) + ")";
    if (!note_.empty())
        out += "\r\n" + note_;
    writeall(1, out);
    settitle(std::string("dospc: ") + PAUSED);
    drawnpaused_ = true;
    shownnote_ = note_;
}

// The PC's screen as the terminal shows it, with dospc's note shown (when
// not empty) over its bottom line: what changed since the last flush.
std::string Session::drawscreen(const std::string &shown) {
    Frame f;
    const Screen &s = screen();
    std::memcpy(f.ch, s.ch, sizeof f.ch);
    std::memcpy(f.attr, s.attr, sizeof f.attr);
    f.currow = s.currow;
    f.curcol = s.curcol;
    f.cursorshape = s.cursorshape;
    f.bells = s.bells;
    int top = 0;
    Frame view = compose(f, rows_, shown, &top);
    marker_.clear();
    if (rows_ < 25)
        for (unsigned char c : hiddenmarker(f, top))
            appendcp437(marker_, c);
    renderer_.setrows(rows_ < 25 ? 24 : 25);
    return renderer_.flush(view);
}

void Session::draw() {
    if (resized)
        resize();
    bool small = toosmall(rows_, cols_);
    if (small != paused_)
        setpaused(small);
    if (paused_) {
        drawpaused();
        return;
    }
    int64_t now = nowms();
    uint32_t v = screen().version.load();
    if (v != drawnversion_) {
        lastnews_ = now;
        waitnote_ = false;
    }
    watchwait(now);
    std::string shown = currentnote(now);
    bool over = rows_ <= 25 && !shown.empty();
    std::string out;
    if (repaint_ || v != drawnversion_ || over != noteover_ || (over && shownnote_ != shown)) {
        repaint_ = false;
        out += drawscreen(over ? shown : "");
        drawnversion_ = v;
        noteover_ = over;
        if (over)
            shownnote_ = shown;
    }
    if (rows_ > 25 && shownnote_ != shown) {
        // The line under the PC screen carries dospc's own notes.
        out += "\x1b[26;1H\x1b[0;7m" + shown.substr(0, 79) + "\x1b[0m\x1b[K";
        renderer_.moved();
        shownnote_ = shown;
        out += renderer_.flush(renderer_.last()); // the cursor back in its place
    }
    if (!out.empty())
        writeall(1, out);
    // The title says all the time what the next swap puts in, and at 80 x 24
    // what the hidden row holds.
    if (now >= noteuntil_)
        settitle("dospc" + (queued_.empty() ? "" : ": Ctrl-F4 (or Ctrl-F5) puts " + queued_) +
                 (marker_.empty() ? "" : (queued_.empty() ? ":" : " |") + marker_));
}

// A program draws a screen in many small steps (clear, frame, text, the
// cursor): once the screen starts changing it is given a moment to finish,
// so that the terminal gets the new screen rather than its steps. The
// wait ends as soon as the screen has been still for SETTLE_US.
void Session::settle() {
    constexpr int SETTLE_US = 50, MAXWAIT_US = 400;
    uint32_t v = screen().version.load();
    for (int waited = 0; v != drawnversion_ && waited < MAXWAIT_US; waited += SETTLE_US) {
        struct timespec ts = {0, SETTLE_US * 1000};
        nanosleep(&ts, nullptr);
        uint32_t now = screen().version.load();
        if (now == v)
            return;
        v = now;
    }
}

void Session::deliver(const KeyEvent &e) {
    lastnews_ = nowms();
    waitnote_ = false;
    if (e.kind != KeyEvent::KEY) {
        std::string shown;
        for (unsigned char c : e.bytes) {
            char b[8];
            std::snprintf(b, sizeof b, c == 0x1b ? "ESC" : (c > 32 && c < 127 ? "%c" : "\\x%02x"),
                          c);
            shown += (shown.empty() ? "" : " ") + std::string(b);
        }
        std::string what = "unknown key sequence " + shown;
        if (e.kind == KeyEvent::UNMAPPED) {
            uint32_t ch = (unsigned char)e.bytes[0] & (0xFF >> (e.bytes.size() + 1));
            for (size_t i = 1; i < e.bytes.size(); i++)
                ch = ch << 6 | ((unsigned char)e.bytes[i] & 0x3F);
            char u[16];
            std::snprintf(u, sizeof u, "U+%04X", ch);
            what = "no code page 437 code for " + e.bytes + " (" + u + ")";
        }
        unknown_.push_back(what);
        note(what + " (ignored)");
        writeall(1, "\a");
        return;
    }
    // dospc's own keys: the diskette swap (Ctrl-F5 for desktops that keep
    // Ctrl-F4 for themselves) and the end of the run.
    if (e.code == pckey("F4", M_CTRL) || e.code == pckey("F5", M_CTRL)) {
        note(swapdiskettes());
        return;
    }
    if (e.code == pckey("F9", M_CTRL)) {
        stop("Ctrl-F9: run ended", 128 + SIGTERM);
        return;
    }
    if (held_.size() >= HELDMAX) {
        writeall(1, "\a");
        return;
    }
    // Ctrl-C is the PC's key 03h, as DOS reads it; the first one of a run
    // says so, and what ends the run.
    if (e.code == 0x03 && !ctrlcnoted_) {
        ctrlcnoted_ = true;
        note(CTRLC_NOTE, CTRLC_NOTE_MS);
    }
    held_.push_back(e.code);
}

void Session::stop(const std::string &why, int code) {
    if (stopped_)
        return;
    note(why);
    stopreason_ = why;
    stopcode_ = code;
    stopped_ = true;
    stoptime_ = nowms();
    kill(-pid_, SIGTERM);
}

// A signal that ends dospc ends the run; a hang-up also means that nobody
// types any more.
void Session::takesignal() {
    if (!endsignal)
        return;
    int sig = endsignal;
    stop(std::string("SIG") + sigabbrev_np(sig) + ": run ended", 128 + sig);
    if (sig == SIGHUP)
        hungup_ = true;
}

// How long to sleep until there is news (ms, -1: until something happens):
// not at all when there is news already, else until what is due next: the
// end of a lone Esc's pause, the end of a note, the look at a wait for a key
// while a diskette is queued, the kill of a program that would not end when
// asked. The wake-up is armed before the news is looked at, so that no
// change in between goes unnoticed.
int Session::sleeptime() {
    int64_t now = nowms();
    int64_t due = -1;
    auto at = [&](int64_t t) { due = due < 0 ? t : std::min(due, t); };
    if (decoder_.wait(now) >= 0)
        at(now + decoder_.wait(now));
    if (now < noteuntil_)
        at(noteuntil_);
    if (noteover_ && shownnote_ != currentnote(now))
        at(now);
    if (!queued_.empty() && !waitnote_ && !paused_)
        at(lastnews_ + WAITNOTE_MS);
    if (stopped_) {
        if (now - stoptime_ >= 2000)
            kill(-pid_, SIGKILL);
        at(stoptime_ + 2000);
    }
    armwake(true);
    // A change of the screen is news only while it can be shown: paused, the
    // terminal would be redrawn for nothing, again and again.
    bool news = (!paused_ && screen().version.load() != drawnversion_) || canfeed(held_, paused_) ||
                resized || (endsignal && !stopped_);
    return news ? 0 : due < 0 ? -1 : (int)std::max<int64_t>(0, due - now);
}

// After poll (polled: its result): the wake-up's count read, and what was
// typed decoded and handed on.
void Session::takeinput(int polled, const pollfd *pfd) {
    if (polled > 0 && (pfd[1].revents & POLLIN)) {
        uint64_t count;
        ssize_t got = read(wakefd_, &count, sizeof count);
        (void)got;
    }
    std::vector<KeyEvent> events;
    if (polled > 0 && (pfd[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        char buf[256];
        ssize_t got = read(0, buf, sizeof buf);
        if (got > 0) {
            decoder_.feed(buf, (size_t)got, nowms(), events);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal is gone: nobody can type to the PC any more.
            hungup_ = true;
            stop("the terminal went away: run ended", 128 + SIGHUP);
        }
    }
    decoder_.tick(nowms(), events);
    for (const KeyEvent &e : events)
        deliver(e);
}

int Session::run() {
    int status = 0;
    for (;;) {
        takesignal();
        feedkeys(held_, paused_);
        settle();
        draw();
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            break;
        int timeout = sleeptime();
        struct pollfd pfd[2] = {{hungup_ ? -1 : 0, POLLIN, 0}, {wakefd_, POLLIN, 0}};
        int n = poll(pfd, 2, timeout);
        armwake(false);
        takeinput(n, pfd);
    }
    draw();
    return status;
}

} // namespace dospc
