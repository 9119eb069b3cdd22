#!/bin/sh
# Copies the three FreeDOS files that the FreeDOS test layer and the QEMU demo
# boot from (the kernel, the FreeCOM shell, a FAT12 boot sector) into
# $FREEDOS_DIR (default ~/.cache/freedos), from one of:
#   - a copy of the public repository codercowboy/freedosbootdisks (a
#     checkout or a bare git directory; commit 330e522 was used here),
#   - a FreeDOS boot diskette image that has KERNEL.SYS and COMMAND.COM in
#     its root (read with mtools; its first sector is the boot sector).
# The files are GPL software of the FreeDOS project and stay outside this
# repository.
#
#   tools/freedos-files.sh SOURCE
#   tools/freedos-files.sh --status   one line: whether the FreeDOS layer runs
#   tools/freedos-files.sh --have     exit code 0 when the files are there
set -e
src=$1
dest=${FREEDOS_DIR:-$HOME/.cache/freedos}
have() { [ -f "$dest/KERNEL.SYS" ] && [ -f "$dest/COMMAND.COM" ] && [ -f "$dest/BOOT.BS" ]; }
if [ "$src" = --have ]; then
    if have; then exit 0; else exit 1; fi
fi
if [ "$src" = --status ]; then
    if have; then
        if command -v qemu-system-i386 >/dev/null; then
            echo "FreeDOS layer: ran, with the FreeDOS files in $dest"
        else
            echo "FreeDOS layer: skipped, no qemu-system-i386 (apt-get install qemu-system-x86)"
        fi
    else
        echo "FreeDOS layer: skipped, no FreeDOS files in $dest (to enable it: tools/freedos-files.sh COPY-OF-codercowboy/freedosbootdisks or BOOT-DISKETTE.IMG)"
    fi
    exit 0
fi
if [ -z "$src" ] || [ ! -e "$src" ]; then
    echo "usage: $0 FREEDOSBOOTDISKS-COPY|BOOT-DISKETTE.IMG  (copies into \$FREEDOS_DIR, now $dest)" >&2
    exit 2
fi
contents=scripts/lib/boot_disk_contents
sector=bootsectors/freedos.boot.sector.1.4MB.img
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -f "$src" ]; then
    # A diskette image.
    command -v mcopy >/dev/null || { echo "$0: needs mtools (apt-get install mtools)" >&2; exit 1; }
    mcopy -n -i "$src" ::KERNEL.SYS "$tmp/KERNEL.SYS"
    mcopy -n -i "$src" ::COMMAND.COM "$tmp/COMMAND.COM"
    dd if="$src" of="$tmp/BOOT.BS" bs=512 count=1 2>/dev/null
elif [ -f "$src/$contents/KERNEL.SYS" ]; then
    # A checkout.
    cp "$src/$contents/KERNEL.SYS" "$src/$contents/COMMAND.COM" "$tmp/"
    cp "$src/$sector" "$tmp/BOOT.BS"
else
    # A git directory (bare, or the .git of a checkout).
    git --git-dir="$src" cat-file -e "HEAD:$contents/KERNEL.SYS" 2>/dev/null || {
        echo "$0: $src is neither a FreeDOS boot diskette image nor a copy of freedosbootdisks" >&2
        exit 1
    }
    for f in KERNEL.SYS COMMAND.COM; do
        git --git-dir="$src" show "HEAD:$contents/$f" >"$tmp/$f"
    done
    git --git-dir="$src" show "HEAD:$sector" >"$tmp/BOOT.BS"
fi
# A boot sector ends with 55h AAh.
if [ "$(dd if="$tmp/BOOT.BS" bs=1 skip=510 count=2 2>/dev/null | od -An -tx1 | tr -d ' \n')" != 55aa ]; then
    echo "$0: no boot sector found in $src" >&2
    exit 1
fi
mkdir -p "$dest"
cp "$tmp/KERNEL.SYS" "$tmp/COMMAND.COM" "$tmp/BOOT.BS" "$dest/"
echo "FreeDOS files in $dest: $(cd "$dest" && ls -l KERNEL.SYS COMMAND.COM BOOT.BS | awk '{printf "%s %s bytes; ", $9, $5}')"
