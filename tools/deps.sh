#!/bin/sh
# Installs the Debian packages that the build ("build") or the tests ("test")
# need, when any of them is missing. Runs apt only when there is work to do.
set -e
case "$1" in
build) pkgs="libzip-dev zlib1g-dev zip libpng-dev console-data" ;;
test) pkgs="python3-dbf python3-dbfread dbview time unzip dosbox mtools dosfstools tmux" ;;
*) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $missing >/dev/null
