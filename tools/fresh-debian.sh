#!/bin/sh
# Checks that tools/deps.sh names everything: makes a Debian 12 minbase root
# (debootstrap), adds only git, make and ca-certificates, clones this
# checkout's current branch into it and runs `make test` there. Needs root
# and the Debian mirror; takes a few minutes. Not part of `make test`.
#   tools/fresh-debian.sh [DIR]    (DIR: where the root goes, removed after)
set -e
[ "$(id -u)" = 0 ] || { echo "$0: run as root" >&2; exit 2; }
kit=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$(mktemp -d /tmp/fresh-debian-XXXXXX)}
branch=$(git -C "$kit" rev-parse --abbrev-ref HEAD)
cleanup() {
    umount -R "$root/dev" 2>/dev/null || true
    umount "$root/proc" 2>/dev/null || true
    if ! grep -q " $root/" /proc/mounts; then rm -rf "$root"; fi
}
trap cleanup EXIT INT TERM
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
chroot "$root" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends git make ca-certificates >/dev/null'
git clone -q --branch "$branch" "$kit" "$root/root/kit"
chroot "$root" sh -c 'cd /root/kit && make JOBS=6 test'
echo "$0: make test passed on a fresh Debian 12 minbase"
