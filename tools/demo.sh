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
rm -rf "$demo"
mkdir -p "$demo"
cp -a "$disks/PROGRAM" "$disks/SAMPLE" "$disks/C" "$demo/"
mkdir -p "$demo/C/DOS" # where the demo's PATH and TEMP point
(cd "$demo/C" && find . -mindepth 1 | sort) > "$demo/c-before.lst"
cp "$demo/C/AUTOEXEC.BAT" "$demo/AUTOEXEC.BEFORE"

echo "Press Ctrl-F4 to swap the Sample Database disk into A: when TLSETUP asks for it."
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
