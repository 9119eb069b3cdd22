#!/bin/sh
# Builds the diskette and disk trees afresh:
#   mkdisks.sh OUT FILES TLSETUP DRENNO PKUNZIP COMMAND KORBAN TOLVA VELTRI MORVEL PARIDO FERNIK
# OUT/PROGRAM  the program diskette: TLSETUP.EXE, TOLVA.ZIP, PKUNZIP.EXE, TOLVA.TPG, README.1ST
# OUT/SAMPLE   the Sample Database diskette: EXCLUDE.LST, PKUNZIP.EXE, OCT89/NOV89/DEC89.ZIP
# OUT/C        the hard disk: AUTOEXEC.BAT, COMMAND.COM
# Text files get DOS line ends. The trees are made beside OUT and moved in
# place at the end, so a failed build leaves no half tree.
set -e
out=$1 files=$2
tlsetup=$3 drenno=$4 pkunzip=$5 command=$6
korban=$7 tolva=$8 veltri=$9
shift 9
morvel=$1 parido=$2 fernik=$3

new="$out.new.$$"
rm -rf "$new"
trap 'rm -rf "$new"' EXIT
mkdir -p "$new/PROGRAM" "$new/SAMPLE" "$new/C" "$new/stage/TOLVA"

dostext() { sed 's/\r*$/\r/' "$1" > "$2"; }

# The package's programs, under their DOS names, in TOLVA.ZIP.
s="$new/stage/TOLVA"
cp "$korban" "$s/KORBAN.EXE"; cp "$tolva" "$s/TOLVA.EXE"; cp "$veltri" "$s/VELTRI.EXE"
cp "$drenno" "$s/DRENNO.EXE"; cp "$morvel" "$s/MORVEL.EXE"; cp "$parido" "$s/PARIDO.EXE"
cp "$fernik" "$s/FERNIK.EXE"
(cd "$s" && zip -q -X -9 ../TOLVA.ZIP KORBAN.EXE TOLVA.EXE VELTRI.EXE DRENNO.EXE MORVEL.EXE \
    PARIDO.EXE FERNIK.EXE)

p="$new/PROGRAM"
cp "$tlsetup" "$p/TLSETUP.EXE"
mv "$new/stage/TOLVA.ZIP" "$p/TOLVA.ZIP"
cp "$pkunzip" "$p/PKUNZIP.EXE"
dostext "$files/TOLVA.TPG" "$p/TOLVA.TPG"
dostext "$files/README.1ST" "$p/README.1ST"

d="$new/SAMPLE"
dostext "$files/EXCLUDE.LST" "$d/EXCLUDE.LST"
cp "$pkunzip" "$d/PKUNZIP.EXE"
for m in OCT89 NOV89 DEC89; do
    mkdir -p "$new/stage/$m"
    for f in "$files/sample/$m"/*.TXT; do dostext "$f" "$new/stage/$m/$(basename "$f")"; done
    (cd "$new/stage/$m" && zip -q -X -9 "../$m.ZIP" *.TXT)
    mv "$new/stage/$m.ZIP" "$d/$m.ZIP"
done

c="$new/C"
dostext "$files/AUTOEXEC.BAT" "$c/AUTOEXEC.BAT"
cp "$command" "$c/COMMAND.COM"
rm -rf "$new/stage"

mkdir -p "$out"
for t in PROGRAM SAMPLE C; do
    rm -rf "$out/$t"
    mv "$new/$t" "$out/$t"
done
