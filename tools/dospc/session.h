// dospc's terminal session: the PC's screen drawn in this terminal and what
// is typed there given to the PC's keyboard, until the program ends or the
// run is ended (Ctrl-F9, a signal, the terminal going away).
//
// The session sleeps in poll until there is news: a key typed, the screen
// changed or a key taken (the programs write to the eventfd that dospc
// passes down), the program ended, the terminal resized or a signal.
#pragma once
#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/dospc/keydecode.h"
#include "tools/dospc/render.h"

namespace dospc {

// The least terminal that shows the PC: 80 x 24, the PC's 25 rows then
// scrolled to follow the cursor. Smaller ones pause the run.
constexpr int MINROWS = 24, MINCOLS = 80;
constexpr char PAUSED[] = "paused: make the terminal 80 x 25 or larger (80 x 24 will do)";
// How long a note of dospc's own stays over the bottom row of the screen,
// and the note on the first Ctrl-C, which a person may take for a way out.
constexpr int NOTE_MS = 2000, CTRLC_NOTE_MS = 5000;
constexpr char CTRLC_NOTE[] = "Ctrl-C went to the PC as a key; Ctrl-F9 ends the run";
// After how long a program's wait for a key, while a diskette is queued,
// the note of how to put it in shows over the bottom row (until a key).
constexpr int WAITNOTE_MS = 3000;

// What a terminal of termrows lines (24 or more) shows of the PC screen pc:
// every row from 25 on; at 24 the rows that hold the cursor and the text to
// read, with a marker of the hidden row where there is room for it, and
// note (when not empty) over the bottom line: at its blank end when it fits
// there beside the PC's text, else over the whole line. top is the PC row
// (0-based) that the terminal's first line shows.
Frame compose(const Frame &pc, int termrows, const std::string &note, int *top);
// The first PC row that a 24-line terminal shows: 1 (rows 2-25) when the
// cursor is on row 25 or row 1 is blank, else 0 (rows 1-24).
int viewtop(const Frame &pc);
// The marker of what a 24-line view hides (code page 437 bytes).
std::string hiddenmarker(const Frame &pc, int top);

// The session's rules, apart so that they can be tried without a terminal.
//
// The run pauses while the terminal is smaller than MINROWS x MINCOLS.
bool toosmall(int rows, int cols);
// Type-ahead: a PC keyboard buffer holds PCBUFFER keystrokes. Keys typed (or
// pasted) faster than the program reads them are held in the session (at
// most HELDMAX; a key past that is refused with a bell) and go into the
// PC's buffer, in order, as the program makes room, none while paused.
constexpr uint32_t PCBUFFER = 15;
constexpr size_t HELDMAX = 4096;
bool canfeed(const std::deque<uint32_t> &held, bool paused);
void feedkeys(std::deque<uint32_t> &held, bool paused);
// The diskette swap (Ctrl-F4, Ctrl-F5): A:, then B:, each that holds more
// than one diskette gets its next one, after the last the first again.
// Returns the note that says what went in.
std::string swapdiskettes();
// The diskettes queued behind those in A: and B:, which the next swap puts
// in ("diskette 2 of 2 (SAMPLE) in A:"); "" when no drive queues one.
std::string queueddiskettes();

// Makes the eventfd that programs wake dospc through, and has SIGCHLD,
// SIGWINCH and the ending signals (INT, TERM, HUP) write to it too. Returns
// its descriptor (inherited by the programs), or -1.
int makewake();

class Session {
  public:
    Session(pid_t pid, int wakefd) : pid_(pid), wakefd_(wakefd) {}
    // Runs until the program has ended; returns its wait status.
    int run();
    // What was typed and could not be given to the PC, for standard error.
    std::string ignored() const;
    // How the run was ended from here ("" when the program ended by itself),
    // and the exit code that dospc then gives.
    const std::string &stopreason() const { return stopreason_; }
    int stopcode() const { return stopcode_; }

  private:
    void draw();
    void resize();
    void setpaused(bool small);
    void drawpaused();
    std::string drawscreen(const std::string &shown);
    void settle();
    void note(const std::string &msg, int ms = NOTE_MS);
    std::string currentnote(int64_t now) const;
    void watchwait(int64_t now);
    void deliver(const KeyEvent &e);
    void stop(const std::string &why, int code);
    void settitle(const std::string &t);
    void takesignal();
    int sleeptime();
    void takeinput(int polled, const pollfd *pfd);

    pid_t pid_;
    int wakefd_;
    Renderer renderer_;
    KeyDecoder decoder_;
    uint32_t drawnversion_ = 0;
    bool paused_ = false, drawnpaused_ = false;
    bool repaint_ = false; // the terminal was cleared: the whole screen is due
    int rows_ = 0, cols_ = 0;
    std::string note_, shownnote_, title_;
    std::string queued_;    // queueddiskettes() as of the last draw
    int64_t lastnews_ = 0;  // when the screen last changed or a key was typed
    bool waitnote_ = false; // the note of the queued diskette is up
    bool ctrlcnoted_ = false;
    std::string marker_; // what a 24-line view hides, in UTF-8 for the title
    int64_t noteuntil_ = 0;
    bool noteover_ = false; // the note is drawn over the screen's bottom line
    std::vector<std::string> unknown_;
    std::deque<uint32_t> held_;
    bool stopped_ = false, hungup_ = false;
    int64_t stoptime_ = 0;
    std::string stopreason_;
    int stopcode_ = 0;
};

} // namespace dospc
