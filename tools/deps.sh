#!/bin/sh
# Installs the Debian packages that the build ("build") or the tests ("test")
# need, when any of them is missing. Runs apt only when there is work to do.
# The lists are complete for a Debian 12 minbase system with only git, make
# and ca-certificates added; apt's Recommends are not relied on.
set -e
case "$1" in
# `make` configures the tests too, so GoogleTest belongs to the build.
build) pkgs="g++ make cmake libgtest-dev libzip-dev zlib1g-dev libpng-dev console-data zip mtools" ;;
# clang builds the sanitizer and fuzz build; its runtime is only a
# Recommends of clang, so it is named. procps gives ps, time /usr/bin/time.
test) pkgs="clang clang-format libclang-rt-14-dev python3 python3-dbf python3-dbfread dbview procps time unzip dosbox mtools dosfstools tmux" ;;
# make dos-demo PC=qemu: QEMU with its window, and what builds the disks.
qemu) pkgs="qemu-system-x86 qemu-system-gui mtools dosfstools python3" ;;
*) echo "usage: $0 build|test|qemu" >&2; exit 2 ;;
esac
# QEMU runs the FreeDOS layer, which runs only when the FreeDOS files are
# there (tools/freedos-files.sh).
if [ "$1" = test ] && "$(dirname "$0")/freedos-files.sh" --have; then
    pkgs="$pkgs qemu-system-x86"
fi
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
