#!/bin/sh
# Builds the DOS diskettes from the DOS programs of `make dos`:
#   mkdosdisks.sh OUT FILES PROGRAMS
# PROGRAMS is the folder of the DOS programs, under their DOS names, that
# mkdisks.sh takes.
# OUT/disks/PROGRAM and OUT/disks/SAMPLE  the diskette trees, laid out as the
#                                         host's (mkdisks.sh makes both)
# OUT/PROGRAM.IMG, OUT/SAMPLE.IMG         1.44 MB FAT12 images, labelled
# OUT/PROGRAM.360, OUT/SAMPLE.360         360 KB FAT12 images (5.25-inch drives)
# A tree that does not fit a diskette fails the build with the sizes, and
# nothing is replaced: trees and images are made aside and moved in at the end.
set -e
[ $# = 3 ] || { echo "usage: $0 OUT FILES PROGRAMS" >&2; exit 2; }
out=$1 files=$2 progs=$3
here=$(dirname "$0")

new="$out/disks.new.$$"
rm -rf "$new"
trap 'rm -rf "$new"' EXIT
mkdir -p "$new"
# The host builder lays the trees out (with no COMMAND.COM, no C: tree).
"$here/mkdisks.sh" "$new/trees" "$files" "$progs"

# image TREE LABEL KB FILE SERIAL: a FAT12 image of the tree's files, or the
# sizes and a failure when they do not fit. Each diskette has its own serial
# number, by which DOS tells a changed diskette.
image() {
    tree=$1 label=$2 kb=$3 file=$4 serial=$5
    img="$new/$(basename "$file")"
    rm -f "$img"
    mformat -C -f "$kb" -v "$label" -N "$serial" -i "$img" ::
    cluster=$(minfo -i "$img" :: | awk '/^cluster size:/ {s=$3} /^sector size:/ {b=$3}
        END {print s * b}')
    free=$(mdir -i "$img" :: | awk '/bytes free/ {gsub(/[^0-9]/, "", $0); print}')
    need=0
    for f in "$tree"/*; do
        size=$(stat -c %s "$f")
        need=$((need + (size + cluster - 1) / cluster * cluster))
    done
    if [ "$need" -gt "$free" ]; then
        echo "$file: the $label diskette's files need $need bytes; a $kb KB diskette holds $free" >&2
        return 1
    fi
    mcopy -i "$img" "$tree"/* ::
    printf '%-28s %4d KB diskette, %7d bytes used, %7d free\n' "$file" "$kb" "$need" \
        $((free - need))
}

status=0
for t in PROGRAM:14000001 SAMPLE:14000002; do
    n=${t%:*} serial=${t#*:}
    image "$new/trees/$n" "$n" 1440 "$out/$n.IMG" "$serial" || status=1
    image "$new/trees/$n" "$n" 360 "$out/$n.360" "$serial" || status=1
done
[ "$status" = 0 ] || exit 1

mkdir -p "$out/disks"
for t in PROGRAM SAMPLE; do
    mv "$new/$t.IMG" "$new/$t.360" "$out/"
    rm -rf "$out/disks/$t"
    mv "$new/trees/$t" "$out/disks/$t"
    printf '%-28s %d files, %d bytes\n' "$out/disks/$t/" "$(ls "$out/disks/$t" | wc -l)" \
        "$(cat "$out/disks/$t"/* | wc -c)"
done
