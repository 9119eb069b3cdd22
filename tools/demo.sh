#!/bin/sh
# make demo: a fresh demo PC (A: the program diskette, then the Sample
# Database diskette; C: a hard disk with AUTOEXEC.BAT; PATH=C:\DOS), TLSETUP
# run from A: in this terminal, and afterwards what changed on C: in few
# enough lines that TLSETUP's last screen stays in sight above them.
#   tools/demo.sh BUILDDIR
build=${1:-build}
disks="$build/disks"
demo="$build/demo"
here=$(dirname "$0")
for t in PROGRAM SAMPLE C; do
    [ -d "$disks/$t" ] || { echo "demo: $disks/$t is missing; run make first" >&2; exit 1; }
done

# The terminal first, before anything is asked: the demo is typed, and the
# PC's screen wants 80 x 25 (80 x 24 will do). A smaller terminal is asked
# to grow (CSI 8 ; rows ; cols t), as dospc itself does.
if ! [ -t 1 ]; then
    echo "demo: make demo shows the PC's screen in a terminal, but its output goes to a" >&2
    echo "      pipe or a file here; run it without | or >" >&2
    exit 1
fi
if ! [ -t 0 ]; then
    echo "demo: make demo is typed at a terminal, but its input is not one here;" >&2
    echo "      run it without < or a pipe into it" >&2
    exit 1
fi
size=$(stty size 2>/dev/null) || size="0 0"
rows=${size% *} cols=${size#* }
if [ "$rows" -lt 24 ] || [ "$cols" -lt 80 ]; then
    printf '\033[8;%d;%dt' $((rows < 25 ? 25 : rows)) $((cols < 80 ? 80 : cols))
    sleep 0.3
    size=$(stty size 2>/dev/null) || size="0 0"
    rows=${size% *} cols=${size#* }
fi
if [ "$rows" -lt 24 ] || [ "$cols" -lt 80 ]; then
    echo "demo: this terminal is $cols x $rows; make it 80 x 25 or larger (80 x 24 will do)" >&2
    echo "      and run make demo again" >&2
    exit 1
fi
rm -rf "$demo"
mkdir -p "$demo"
cp -a "$disks/PROGRAM" "$disks/SAMPLE" "$disks/C" "$demo/"
mkdir -p "$demo/C/DOS" # where the demo's PATH and TEMP point
"$here/changes.sh" before "$demo/C" "$demo"

echo "When TLSETUP asks for the Sample Database disk, press Ctrl-F4 (or Ctrl-F5) to"
echo "put it in drive A: (the terminal's title says so too). Ctrl-F9 ends the run."
printf "Press Enter to start TLSETUP. "
read -r _ || true

"$build/bin/dospc" --drive "A=$demo/PROGRAM,$demo/SAMPLE" --drive "C=$demo/C" \
    --set 'PATH=C:\DOS' --cd 'A:\' 'A:\TLSETUP.EXE'
code=$?

echo
echo "TLSETUP ended with exit code $code."
"$here/changes.sh" after "$demo/C" "$demo"
exit "$code"
