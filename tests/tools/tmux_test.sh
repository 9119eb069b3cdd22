#!/bin/bash
# dospc in a real terminal: tmux (escape-time 0) runs TLSETUP under dospc on
# a fresh demo PC, a whole installation is typed with send-keys (editing
# keys, function keys, Esc, Ctrl-F4 for the diskette swap) and each screen
# is read back with capture-pane.
#   tmux_test.sh BINDIR DISKSDIR
set -u
bin=$1 disks=$2
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
work=$(mktemp -d)
sock="kit-tmux-$$"
T() { tmux -L "$sock" "$@"; }
cleanup() { T kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cp -a "$disks/PROGRAM" "$disks/SAMPLE" "$disks/C" "$work/"

fail() {
    echo "FAIL: $*"
    echo "--- screen:"
    T capture-pane -t kit -p
    exit 1
}

# Waits until the pane shows text (a fixed string), at most 10 s.
waitfor() {
    for _ in $(seq 1 200); do
        T capture-pane -t kit -p | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    fail "no \"$1\" on the screen"
}
# A new session of w x h running cmd, after the last one is gone.
start() {
    T kill-server 2>/dev/null
    for _ in $(seq 1 20); do
        if T -f /dev/null new-session -d -s kit -x "$1" -y "$2" "$3" 2>/dev/null; then
            T set -g escape-time 0
            return 0
        fi
        sleep 0.1
    done
    fail "tmux does not start"
}
# The pane's row n (1-based).
row() { T capture-pane -t kit -p | sed -n "${1}p"; }

cat > "$work/run.sh" <<EOF
#!/bin/sh
"$bin/dospc" --drive "A=$work/PROGRAM,$work/SAMPLE" --drive "C=$work/C" --set 'PATH=C:\\DOS' \
    --cd 'A:\\' --screen "$work/final" 'A:\\TLSETUP.EXE'
echo "dospc exit \$?" > "$work/status"
sleep 30
EOF
chmod +x "$work/run.sh"

start 80 26 "$work/run.sh"
title() { T display -p -t kit '#{pane_title}'; }

# The program path: the proposal C:\TL edited to C:\KIT with End, Backspace,
# Home, the arrows, Ins and Del; F1 is no key of the field (a beep).
waitfor "Please enter path to install EXE files :"
[ "$(row 7)" = "C:\\TL" ] || fail "proposal"
# The title says all the time which diskette is queued and how to put it in.
[ "$(title)" = "dospc: Ctrl-F4 (or Ctrl-F5) puts diskette 2 of 2 (SAMPLE) in A:" ] ||
    fail "title: $(title)"
T capture-pane -t kit -p -e | grep -q $'\e\\[30m\e\\[47mC:\\\\TL' || fail "the field is not black on light grey"
T send-keys -t kit End BSpace BSpace F1 Home Right Right Right
T send-keys -t kit -l "KIT"
waitfor "C:\\KIT"
T send-keys -t kit Left Left Left IC
T send-keys -t kit -l "X"
waitfor "C:\\XKIT"
T send-keys -t kit Left DC DC
waitfor "C:\\IT"
T send-keys -t kit Home Right Right Right
T send-keys -t kit -l "K"
waitfor "C:\\KIT"
# A character outside ASCII arrives as its code page 437 code (82h) and is
# shown as itself again.
T send-keys -t kit End
T send-keys -t kit -l "é"
waitfor "C:\\KITé"
T send-keys -t kit BSpace
for _ in $(seq 1 100); do [ "$(row 7)" = "C:\\KIT" ] && break; sleep 0.05; done
[ "$(row 7)" = "C:\\KIT" ] || fail "Backspace after é"
T send-keys -t kit Enter

# The programs are unpacked and copied; Esc is just a key here.
waitfor "Copying file : README.1ST"
T capture-pane -t kit -p | grep -qF "Inflating: DRENNO.EXE" || fail "unpacker listing"
T send-keys -t kit Escape
waitfor "Installation complete."
T send-keys -t kit F5

# The sample database: Esc and F2 are refused at the question.
waitfor "Install sample database (Y/N) :"
T send-keys -t kit Escape F2 y
waitfor "Please insert Sample Database disk in drive A:."
# A wait of a few seconds brings the note of the queued diskette under the
# screen (the 26th line), the PC's screen left as it is.
waitfor "Ctrl-F4 puts diskette 2 of 2 (SAMPLE) in A:  Ctrl-F9 ends the run"
[ "$(row 25)" = "ESC = exit" ] || fail "row 25 under the wait note: $(row 25)"
# The program diskette is still in A: and is refused. Ctrl-C is a key for
# the PC, and the first one says so; Ctrl-F4 swaps.
T send-keys -t kit C-c
waitfor "Ctrl-C went to the PC as a key; Ctrl-F9 ends the run"
sleep 0.3
waitfor "Please insert Sample Database disk in drive A:."
T send-keys -t kit C-F4
waitfor "A: diskette 2 of 2 (SAMPLE) inserted"
[ "$(title)" = "dospc: A: diskette 2 of 2 (SAMPLE) inserted" ] || fail "title: $(title)"
T send-keys -t kit Enter
waitfor "Please enter path to install SAMPLE files :"
[ "$(row 7)" = "C:\\KIT\\SAMPLE" ] || fail "sample proposal"
for _ in $(seq 1 100); do [ "$(title)" = dospc ] && break; sleep 0.05; done
[ "$(title)" = dospc ] || fail "title with no diskette queued: $(title)"
T send-keys -t kit Enter
waitfor "Index sample database now? (Y/N) :"
T send-keys -t kit Y
for _ in $(seq 1 200); do [ -s "$work/status" ] && break; sleep 0.05; done
[ "$(cat "$work/status")" = "dospc exit 0" ] || fail "status: $(cat "$work/status")"
grep -qF "Please reboot system to make changes to autoexec.bat active." "$work/final" ||
    fail "last screen: $(cat "$work/final")"

# The terminal is given back (the main screen, not the alternate one), and
# the PC's last screen is left there as text.
[ "$(T display -p -t kit '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
T capture-pane -t kit -p | grep -qF "Please reboot system to make changes to autoexec.bat active." ||
    fail "the last screen is not left in the terminal"

for f in KORBAN.EXE TOLVA.EXE DRENNO.EXE TOLVA.TPG README.1ST SAMPLE/INDEX/PATHS.LST \
    SAMPLE/INDEX/REINDEX.BAT SAMPLE/OCT89/EXCLUDE.LST SAMPLE/DEC89/YEAREND.TXT; do
    [ -e "$work/C/KIT/$f" ] || fail "C:\\KIT\\$f missing"
done
[ -e "$work/C/KIT/SAMPLE/INDEX/TMPINDEX.BAT" ] && fail "TMPINDEX.BAT left behind"
grep -q 'PATH=C:\\KIT;%PATH%' "$work/C/AUTOEXEC.BAT" || fail "AUTOEXEC.BAT"
echo "whole installation typed in tmux: ok"

# At 80 x 25 a note of dospc's (Ctrl-F5, the second swap key) shows for a
# while over row 25, and the PC's row 25 comes back; Esc then ends the run.
rm -f "$work/status"
start 80 25 "$work/run.sh"
waitfor "Please enter path to install EXE files :"
T send-keys -t kit C-F5
waitfor "A: diskette 2 of 2 (SAMPLE) inserted"
row 25 | grep -q "^ESC = exit  *A: diskette 2 of 2 (SAMPLE) inserted$" ||
    fail "the note is not over row 25 beside the PC's text: $(row 25)"
for _ in $(seq 1 100); do [ "$(row 25)" = "ESC = exit" ] && break; sleep 0.05; done
[ "$(row 25)" = "ESC = exit" ] || fail "row 25 after the note: $(row 25)"
T send-keys -t kit Escape
for _ in $(seq 1 100); do [ -s "$work/status" ] && break; sleep 0.05; done
[ "$(cat "$work/status")" = "dospc exit 0" ] || fail "Esc: $(cat "$work/status")"
echo "a note at 80 x 25, Esc: ok"

# 80 x 24: rows 1-24 of the PC while row 25 holds only the footer, with a
# marker of it; the path is typed there.
rm -f "$work/status"
start 80 24 "$work/run.sh"
waitfor "Please enter path to install EXE files :"
[ "$(row 1)" = "Tolvara Installation Program 1.4" ] || fail "80 x 24: row 1 is $(row 1)"
row 24 | grep -qF "row 25: ESC = exit" || fail "80 x 24: no marker of row 25: $(row 24)"
# The note of the queued diskette comes on the last line shown, and a key
# takes it away again.
waitfor "Ctrl-F4 puts diskette 2 of 2 (SAMPLE) in A:"
row 24 | grep -qF "Ctrl-F4 puts diskette 2 of 2 (SAMPLE) in A:" || fail "80 x 24: note: $(row 24)"
[ "$(row 1)" = "Tolvara Installation Program 1.4" ] || fail "80 x 24 with the note: row 1 is $(row 1)"
T send-keys -t kit End
for _ in $(seq 1 100); do row 24 | grep -qF "row 25: ESC = exit" && break; sleep 0.05; done
row 24 | grep -qF "row 25: ESC = exit" || fail "80 x 24: the note stays after a key: $(row 24)"
# Grown to 80 x 25, the whole screen is drawn again at once, without a key.
T set -g window-size manual
T resize-window -t kit -x 80 -y 25
waitfor "ESC = exit"
[ "$(row 25)" = "ESC = exit" ] || fail "80 x 25 after 80 x 24: row 25 is $(row 25)"
row 24 | grep -qF "row 25:" && fail "80 x 25 after 80 x 24: the marker stays"
T send-keys -t kit Escape
for _ in $(seq 1 100); do [ -s "$work/status" ] && break; sleep 0.05; done
[ "$(cat "$work/status")" = "dospc exit 0" ] || fail "80 x 24: $(cat "$work/status")"
echo "80 x 24: ok"

# A terminal too small pauses the run: typed keys wait, and act once the
# screen can be seen.
rm -f "$work/status"
start 80 25 "$work/run.sh"
T set -g window-size manual
waitfor "Please enter path to install EXE files :"
T resize-window -t kit -x 70 -y 20
waitfor "paused: make the terminal 80 x 25 or larger"
T send-keys -t kit End
T send-keys -t kit -l "X"
T send-keys -t kit Enter
sleep 0.5
[ -e "$work/C/TLX" ] && fail "keys acted on a screen nobody saw"
waitfor "paused: make the terminal 80 x 25 or larger"
T resize-window -t kit -x 80 -y 25
waitfor "Copying file : README.1ST"
[ -e "$work/C/TLX/KORBAN.EXE" ] || fail "the held keys did not reach the program"
rm -rf "$work/C/TLX"
T send-keys -t kit C-F9
for _ in $(seq 1 100); do [ -s "$work/status" ] && break; sleep 0.05; done
echo "paused while too small: ok"

# Ctrl-F9 ends the run; the last screen stays in the terminal, with the
# line that says how the run ended.
rm -f "$work/status"
start 80 25 "$work/run.sh 2>&1"
waitfor "Please enter path to install EXE files :"
T send-keys -t kit C-F9
for _ in $(seq 1 100); do [ -s "$work/status" ] && break; sleep 0.05; done
[ "$(cat "$work/status")" = "dospc exit 143" ] || fail "Ctrl-F9: $(cat "$work/status")"
waitfor "dospc: Ctrl-F9: run ended"
T capture-pane -t kit -p | grep -qF "Please enter path to install EXE files :" ||
    fail "no last screen after Ctrl-F9"
echo "Ctrl-F9: ok"

# The terminal is given back when dospc is ended by a signal or crashes,
# and the programs it started end with it.
cat > "$work/exec.sh" <<EOF
#!/bin/sh
echo \$\$ > "$work/pid"
stty -g > "$work/stty.before"
"$bin/dospc" --drive "A=$work/PROGRAM" --drive "C=$work/C" 'A:\\TLSETUP.EXE'
stty -g > "$work/stty.after"
echo "back in the shell"
sleep 30
EOF
chmod +x "$work/exec.sh"
for sig in TERM INT HUP SEGV; do
    rm -f "$work/pid" "$work/stty.after"
    start 80 25 "$work/exec.sh"
    waitfor "Please enter path to install EXE files :"
    pid=$(ps -o pid= --ppid "$(cat "$work/pid")" | tr -d ' ')
    child=$(ps -o pid= --ppid "$pid" | tr -d ' ')
    [ -n "$child" ] || fail "no TLSETUP under dospc"
    kill -s "$sig" "$pid"
    waitfor "back in the shell"
    kill -0 "$pid" 2>/dev/null && fail "dospc still runs after SIG$sig"
    for _ in $(seq 1 100); do kill -0 "$child" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$child" 2>/dev/null && fail "TLSETUP still runs after SIG$sig to dospc"
    [ "$(T display -p -t kit '#{alternate_on}')" = 0 ] || fail "alternate screen after SIG$sig"
    if [ "$sig" = SEGV ]; then
        T capture-pane -t kit -p | grep -qF "Tolvara Installation Program" &&
            fail "the PC's screen is still shown after SIG$sig"
    else
        # An ending from outside leaves the last screen as text, and says so.
        T capture-pane -t kit -p | grep -qF "Please enter path to install EXE files :" ||
            fail "no last screen after SIG$sig"
        T capture-pane -t kit -p | grep -qF "dospc: SIG$sig: run ended" ||
            fail "no word of SIG$sig"
    fi
    cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal modes not restored after SIG$sig"
    [ "$(T display -p -t kit '#{cursor_flag}')" = 1 ] || fail "cursor hidden after SIG$sig"
done
echo "signals: ok"
