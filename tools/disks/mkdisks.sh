#!/bin/sh
# Builds the diskette and disk trees afresh:
#   mkdisks.sh OUT FILES PROGRAMS
# PROGRAMS is a folder with the programs under their DOS names: TLSETUP.EXE,
# PKUNZIP.EXE, the package's programs of tools/placeholders/programs.txt,
# and COMMAND.COM for the hard disk.
# OUT/PROGRAM  the program diskette: TLSETUP.EXE, TOLVA.ZIP, PKUNZIP.EXE, TOLVA.TPG, README.1ST
# OUT/SAMPLE   the Sample Database diskette: EXCLUDE.LST, PKUNZIP.EXE, OCT89/NOV89/DEC89.ZIP
# OUT/C        the hard disk: AUTOEXEC.BAT, COMMAND.COM (only when PROGRAMS holds COMMAND.COM)
# Text files get DOS line ends. The trees are made beside OUT and moved in
# place at the end, so a failed build leaves no half tree.
set -e
[ $# = 3 ] || { echo "usage: $0 OUT FILES PROGRAMS" >&2; exit 2; }
out=$1 files=$2 progs=$3
package=$(awk '/^[A-Z]/ {print $1 ".EXE"}' "$(dirname "$0")/../placeholders/programs.txt")

new="$out.new.$$"
rm -rf "$new"
trap 'rm -rf "$new"' EXIT
mkdir -p "$new/PROGRAM" "$new/SAMPLE" "$new/C" "$new/stage/TOLVA"

dostext() { sed 's/\r*$/\r/' "$1" > "$2"; }

# The package's programs, in TOLVA.ZIP in the order of the list.
s="$new/stage/TOLVA"
for p in $package; do cp "$progs/$p" "$s/$p"; done
(cd "$s" && zip -q -X -9 ../TOLVA.ZIP $package)

p="$new/PROGRAM"
cp "$progs/TLSETUP.EXE" "$p/TLSETUP.EXE"
mv "$new/stage/TOLVA.ZIP" "$p/TOLVA.ZIP"
cp "$progs/PKUNZIP.EXE" "$p/PKUNZIP.EXE"
dostext "$files/TOLVA.TPG" "$p/TOLVA.TPG"
dostext "$files/README.1ST" "$p/README.1ST"

d="$new/SAMPLE"
dostext "$files/EXCLUDE.LST" "$d/EXCLUDE.LST"
cp "$progs/PKUNZIP.EXE" "$d/PKUNZIP.EXE"
for m in OCT89 NOV89 DEC89; do
    mkdir -p "$new/stage/$m"
    for f in "$files/sample/$m"/*.TXT; do dostext "$f" "$new/stage/$m/$(basename "$f")"; done
    (cd "$new/stage/$m" && zip -q -X -9 "../$m.ZIP" *.TXT)
    mv "$new/stage/$m.ZIP" "$d/$m.ZIP"
done

trees="PROGRAM SAMPLE"
if [ -e "$progs/COMMAND.COM" ]; then
    c="$new/C"
    dostext "$files/AUTOEXEC.BAT" "$c/AUTOEXEC.BAT"
    cp "$progs/COMMAND.COM" "$c/COMMAND.COM"
    trees="$trees C"
fi
rm -rf "$new/stage"

mkdir -p "$out"
for t in $trees; do
    rm -rf "$out/$t"
    mv "$new/$t" "$out/$t"
done
