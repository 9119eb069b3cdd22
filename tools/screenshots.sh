#!/bin/sh
# make screenshots: the README's pictures of TLSETUP, made afresh from key
# scripts on fresh copies of the disk trees, so that they show the
# installer as it is:
#   path-prompt.png      the first screen, the program path proposed
#   sample-question.png  the programs installed, the sample database offered
#   failure-report.png   the unpacker cannot be run: the failure report
#   closing.png          the whole installation done, the closing screen
#   tools/screenshots.sh BUILDDIR OUTDIR
set -eu
build=$1 out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# shot NAME KEYS [PREPARE]: TLSETUP run from A: with the keys; the screen it
# shows when they are used up (or its last) becomes NAME.png.
shot() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp -a "$build/disks/PROGRAM" "$build/disks/SAMPLE" "$build/disks/C" "$work/run/"
    mkdir -p "$work/run/C/DOS"
    [ -z "${3:-}" ] || (cd "$work/run" && eval "$3")
    printf '%s' "$2" > "$work/run/keys"
    code=0
    "$build/bin/dospc" --drive "A=$work/run/PROGRAM,$work/run/SAMPLE" --drive "C=$work/run/C" \
        --set 'PATH=C:\DOS' --cd 'A:\' --keys "$work/run/keys" --png "$out/$1.png" \
        'A:\TLSETUP.EXE' 2>"$work/run/err" || code=$?
    case $code in
    0 | 3 | 125) echo "  $out/$1.png" ;;
    *) echo "screenshots: $1: dospc ended with $code: $(cat "$work/run/err")" >&2; exit 1 ;;
    esac
}

shot path-prompt ''
shot sample-question '{Enter}xx'
shot failure-report '{Enter}' 'echo "not a program" > PROGRAM/PKUNZIP.EXE'
shot closing '{Enter}xxy{Swap A}x{Enter}Y'
