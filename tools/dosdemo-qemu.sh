#!/bin/sh
# make dos-demo PC=qemu: the installation on FreeDOS, a real DOS kernel, on
# an emulated real PC, in a QEMU window, from the diskette images of make
# dos. A: holds the program diskette; S in this terminal, once TLSETUP asks
# for the Sample Database disk, puts that diskette in A: by a real media
# change. The FreeDOS files come from FREEDOS_DIR (tools/freedos-files.sh).
#   tools/dosdemo-qemu.sh BUILDDIR
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
fd=${FREEDOS_DIR:-$HOME/.cache/freedos}

if [ -z "$DISPLAY$WAYLAND_DISPLAY" ]; then
    echo "dos-demo: there is no display for the QEMU window (DISPLAY is not set)." >&2
    exit 1
fi
"$here/freedos-files.sh" --have || {
    echo "dos-demo: the FreeDOS files are not in $fd (tools/freedos-files.sh puts them there)." >&2
    exit 1
}
"$here/deps.sh" qemu >/dev/null 2>&1 || true # QEMU and its window, when they can be installed
if ! command -v qemu-system-i386 >/dev/null 2>&1; then
    echo "dos-demo: QEMU is not installed (Debian packages qemu-system-x86 and qemu-system-gui)." >&2
    exit 1
fi
for f in PROGRAM.IMG SAMPLE.IMG; do
    [ -f "$build/dos/$f" ] || { echo "dos-demo: $build/dos/$f is missing; run make dos first" >&2; exit 1; }
done

echo "QEMU boots FreeDOS and starts TLSETUP from drive A: in its window. Only when"
echo "TLSETUP asks for the Sample Database disk, press S here, in this terminal, to"
echo "put it in drive A:, then any key in the QEMU window."
# The machine is the FreeDOS layer's (tests/dos/qemu.py); the terminal's
# keys stay on standard input.
exec python3 -c '
import os, select, sys, termios, tty
sys.path.insert(0, sys.argv[1])
import qemu
saved = termios.tcgetattr(0) if os.isatty(0) else None
if saved:
    tty.setcbreak(0)
def keys():
    if not select.select([0], [], [], 0.2)[0]:
        return None
    return os.read(0, 1).decode("latin-1")
try:
    d = qemu.demo(os.path.abspath(sys.argv[2]), keys)
finally:
    if saved:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
print("QEMU has ended. The C: of the demo is the hard disk image %s/c.img." % d)
' "$here/../tests/dos" "$build"
