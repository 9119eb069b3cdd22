// The keyboard of the emulated PC: the key queue (filled from key scripts in
// tests and under dospc --keys, or by dospc from the terminal), DOS's
// key-waiting test and unechoed read, the BIOS shift flags, the queued events
// ({AltHeld}, {Swap X}), the trace of screens, and the end of the keys.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/host/hostpc.h"
#include "platform/host/internal.h"
#include "platform/host/keyscript.h"
#include "platform/host/testpc.h"
#include "platform/keyboard.h"

namespace hostpc {

namespace {

Keyboard &kb() {
    return pc->kbd;
}

// While dospc cannot show the screen (its terminal is too small) the queue
// is taken for empty: no key acts on a screen that nobody sees.
bool empty() {
    return kb().paused.load() || kb().head.load() == kb().tail.load();
}
uint32_t front() {
    return kb().keys[kb().head.load(std::memory_order_relaxed) % KEYQ];
}
// A key taken makes room in the PC's buffer: dospc may have more for it.
void pop() {
    kb().head.fetch_add(1);
    wakelauncher();
}

long futex(std::atomic<uint32_t> *word, int op, uint32_t val, const struct timespec *timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, val, timeout, nullptr, 0);
}

// Sleeps until a key arrives or the pause ends, at most waitus.
void sleepforkey(int waitus) {
    Keyboard &k = kb();
    k.sleepers.fetch_add(1);
    uint32_t seen = k.arrivals.load();
    if (empty()) {
        struct timespec ts = {waitus / 1000000, (long)(waitus % 1000000) * 1000};
        futex(&k.arrivals, FUTEX_WAIT, seen, &ts);
    }
    k.sleepers.fetch_sub(1);
}

bool isswap(uint32_t item) {
    return (item & ~0xffu) == KEY_SWAP;
}

// A key is wanted and none is queued. Keys from a script (or a test) are used
// up and the run ends; keys from a live terminal are waited for.
void nokey(int waitus) {
    if (inprocess() || kb().scripted)
        keysusedup();
    sleepforkey(waitus);
}

} // namespace

// Appends the screen as it is now to the trace, numbered on from the last,
// and with its colours to the pictures' trace.
void tracescreen() {
    Keyboard &k = kb();
    if (k.tracefd >= 0 && handedfd(k.tracefd, k.tracedev, k.traceino)) {
        std::string dump = screendump((int)k.screensdumped + 1);
        ssize_t n = write(k.tracefd, dump.data(), dump.size()); // appended, in one piece
        (void)n;
    }
    if (k.picfd >= 0 && handedfd(k.picfd, k.picdev, k.picino)) {
        Snapshot s;
        std::memcpy(s.ch, pc->screen.ch, sizeof s.ch);
        std::memcpy(s.attr, pc->screen.attr, sizeof s.attr);
        s.currow = pc->screen.currow;
        s.curcol = pc->screen.curcol;
        s.cursorshape = pc->screen.cursorshape;
        ssize_t n = write(k.picfd, &s, sizeof s); // after the last, the offset being shared
        (void)n;
    }
    k.screensdumped++;
}

namespace {
int64_t nowus() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// The nap of an empty key poll: 2 ms, doubled up to 16 ms while the program
// does nothing but poll (the next poll comes within a millisecond of the
// last nap), so that a wait for a key costs next to no CPU. A key ends any
// nap at once, so the length never delays one.
void pollnap() {
    static int64_t lastend = 0;
    static int nap = 2000;
    nap = nowus() - lastend < 1000 ? std::min(nap * 2, 16000) : 2000;
    nokey(nap);
    lastend = nowus();
}

} // namespace

bool pushkey(uint32_t item) {
    uint32_t t = kb().tail.load(std::memory_order_relaxed);
    if (t - kb().head.load(std::memory_order_acquire) >= KEYQ)
        return false;
    kb().keys[t % KEYQ] = item;
    kb().tail.store(t + 1);
    keysarrived();
    return true;
}

void keysarrived() {
    kb().arrivals.fetch_add(1);
    if (kb().sleepers.load())
        futex(&kb().arrivals, FUTEX_WAKE, INT_MAX, nullptr);
}

void resetkeyboard() {
    Keyboard &k = kb();
    k.head.store(0);
    k.tail.store(0);
    k.arrivals.store(0);
    k.sleepers.store(0);
    k.paused.store(0);
    pc->wake.fd = -1;
    pc->wake.armed.store(0);
    k.pendingscan = -1;
    k.altheld = 0;
    k.scripted = 0;
    k.scriptdone = 0;
    k.tracefd = -1;
    k.picfd = -1;
    k.screensdumped = 0;
}

// ---- for the launcher -----------------------------------------------------------

void usekeyscript() {
    kb().scripted = 1;
}

void settrace(int fd) {
    Keyboard &k = kb();
    k.tracefd = fd;
    identify(fd, &k.tracedev, &k.traceino);
}

void setpicturetrace(int fd) {
    Keyboard &k = kb();
    k.picfd = fd;
    identify(fd, &k.picdev, &k.picino);
}

void pausekeys(bool on) {
    kb().paused.store(on ? 1 : 0);
}

bool waitingforkey() {
    return kb().sleepers.load() > 0;
}

// ---- for tests ----------------------------------------------------------------

void keys(const std::string &script) {
    std::vector<uint32_t> items;
    std::string error;
    if (!parsekeyscript(script, items, error))
        throw std::invalid_argument("key script: " + error);
    for (uint32_t item : items)
        if (!pushkey(item))
            throw std::length_error("key queue full");
}

void pushcodes(std::initializer_list<int> codes) {
    for (int c : codes)
        if (!pushkey((uint32_t)c))
            throw std::length_error("key queue full");
}

unsigned keysqueued() {
    return kb().tail.load() - kb().head.load();
}

bool keyscriptdone() {
    return kb().scriptdone;
}

int keysleft() {
    uint32_t n = kb().tail.load() - kb().head.load();
    return (int)n + (kb().pendingscan >= 0 ? 1 : 0);
}

} // namespace hostpc

using namespace hostpc;

namespace {

enum Head { KEYNEXT, NOKEY, ALTNEXT };

// Acts on the events at the head of the queue: diskette swaps happen there
// and then; an {AltHeld} is taken off and reported.
Head advance() {
    while (!empty()) {
        uint32_t item = front();
        if (isswap(item)) {
            pop();
            swapdiskette((char)(item & 0xff));
            continue;
        }
        if (item == KEY_ALTHELD) {
            pop();
            return ALTNEXT;
        }
        return KEYNEXT;
    }
    return NOKEY;
}

} // namespace

// A key is waiting when the second code of an extended key is due, or when
// the queue's head is a key. An {AltHeld} at the head is taken as Alt being
// held now, with no key waiting.
int pc_kbhit(void) {
    if (kb().pendingscan >= 0)
        return 1;
    switch (advance()) {
    case KEYNEXT:
        return 1;
    case ALTNEXT:
        kb().altheld = 1;
        return 0;
    case NOKEY:
        pollnap();
    }
    return 0;
}

// An {AltHeld} that nothing polled is passed over: Alt was let go before the
// next key came.
int pc_getch(void) {
    Keyboard &k = kb();
    if (k.pendingscan >= 0) {
        int scan = k.pendingscan;
        k.pendingscan = -1;
        return scan;
    }
    Head h;
    while ((h = advance()) != KEYNEXT)
        if (h == NOKEY)
            nokey(1000000);
    uint32_t item = front();
    tracescreen();
    pop();
    k.altheld = 0;
    if (item & KEY_EXT) {
        k.pendingscan = (int16_t)(item & 0xff);
        return 0;
    }
    return (int)(item & 0xff);
}

uint8_t pc_shiftflags(void) {
    Keyboard &k = kb();
    if (k.altheld) {
        k.altheld = 0;
        return PC_SHIFT_ALT;
    }
    if (k.pendingscan < 0 && !empty() && front() == KEY_ALTHELD) {
        pop();
        return PC_SHIFT_ALT;
    }
    return 0;
}
