#!/bin/sh
# make demo: a fresh demo PC (A: the program diskette, then the Sample
# Database diskette; C: a hard disk with AUTOEXEC.BAT; PATH=C:\DOS), TLSETUP
# run from A: in this terminal, and afterwards what changed on C:.
#   tools/demo.sh BUILDDIR
build=${1:-build}
disks="$build/disks"
demo="$build/demo"
for t in PROGRAM SAMPLE C; do
    [ -d "$disks/$t" ] || { echo "demo: $disks/$t is missing; run make first" >&2; exit 1; }
done

# The terminal first, before anything is asked: the demo is typed, and the
# PC's screen wants 80 x 25 (80 x 24 will do). A smaller terminal is asked
# to grow (CSI 8 ; rows ; cols t), as dospc itself does.
if ! [ -t 0 ] || ! [ -t 1 ]; then
    echo "demo: make demo runs in a terminal (standard input and output are none)" >&2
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
(cd "$demo/C" && find . -mindepth 1 | sort) > "$demo/c-before.lst"
cp "$demo/C/AUTOEXEC.BAT" "$demo/AUTOEXEC.BEFORE"

echo "When TLSETUP asks for the Sample Database disk, press Ctrl-F4 (or Ctrl-F5)."
printf "Press Enter to start TLSETUP. "
read -r _ || true

"$build/bin/dospc" --drive "A=$demo/PROGRAM,$demo/SAMPLE" --drive "C=$demo/C" \
    --set 'PATH=C:\DOS' --cd 'A:\' 'A:\TLSETUP.EXE'
code=$?

echo
echo "TLSETUP ended with exit code $code."
(cd "$demo/C" && find . -mindepth 1 | sort) > "$demo/c-after.lst"
echo
echo "New on C: (the demo's C: is $demo/C):"
new=$(comm -13 "$demo/c-before.lst" "$demo/c-after.lst")
if [ -z "$new" ]; then
    echo "  nothing"
else
    echo "$new" | while read -r p; do
        p=${p#./}
        suffix=""
        [ -d "$demo/C/$p" ] && suffix="/"
        printf '  C:/%s%s\n' "$p" "$suffix" | tr / '\\'
    done
fi
echo
echo "C:\\AUTOEXEC.BAT before:"
tr -d '\r' < "$demo/AUTOEXEC.BEFORE" | sed 's/^/  | /'
echo "C:\\AUTOEXEC.BAT after:"
if [ -f "$demo/C/AUTOEXEC.BAT" ]; then
    tr -d '\r' < "$demo/C/AUTOEXEC.BAT" | sed 's/^/  | /'
else
    echo "  (none)"
fi
exit "$code"
