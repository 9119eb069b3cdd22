#!/bin/bash
# make dos-demo: the installation on real DOS, in a DOSBox window, from the
# diskette images of make dos. A: holds a copy of the program diskette; when
# TLSETUP asks for the Sample Database disk, S in this terminal overwrites
# that copy in place with the Sample Database image (DOSBox 0.74 swaps no
# diskette images itself), and DOSBox then reads the new diskette.
#   tools/dosdemo.sh BUILDDIR
build=${1:-build}
dos="$build/dos"
demo="$build/dos-demo"
dosbox=${DOSBOX:-dosbox}
here=$(dirname "$0")

if [ -z "$DISPLAY$WAYLAND_DISPLAY" ] && [ "$SDL_VIDEODRIVER" != dummy ]; then
    echo "dos-demo: there is no display for the DOSBox window (DISPLAY is not set)." >&2
    exit 1
fi
"$here/deps.sh" test >/dev/null 2>&1 || true # DOSBox, when it can be installed
if ! command -v "$dosbox" >/dev/null 2>&1; then
    echo "dos-demo: DOSBox is not installed (Debian package dosbox), and the demo runs in it." >&2
    exit 1
fi
for f in PROGRAM.IMG SAMPLE.IMG; do
    [ -f "$dos/$f" ] || { echo "dos-demo: $dos/$f is missing; run make dos first" >&2; exit 1; }
done

rm -rf "$demo"
mkdir -p "$demo/C/DOS" "$demo/home"
cp "$dos/PROGRAM.IMG" "$demo/A.IMG"
sed 's/\r*$/\r/' "$here/disks/files/AUTOEXEC.BAT" > "$demo/C/AUTOEXEC.BAT"
"$here/changes.sh" before "$demo/C" "$demo"
# DOSBox's own start-up stays out of sight: no echo of its commands, the
# mounts' messages to NUL, a clear screen before TLSETUP.
cat > "$demo/dosbox.conf" <<EOF
[cpu]
cycles=max
[autoexec]
@ECHO OFF
mount c "$(cd "$demo" && pwd)/C" >NUL
imgmount a "$(cd "$demo" && pwd)/A.IMG" -t floppy >NUL
SET PATH=C:\\DOS
CLS
A:
TLSETUP.EXE
C:
ECHO.
ECHO TLSETUP has ended. C:\\AUTOEXEC.BAT puts the new PATH in force here
ECHO (DOSBox does not run it at start); EXIT closes DOSBox.
EOF

echo "DOSBox starts TLSETUP from drive A: in its window. Only when TLSETUP asks for"
echo "the Sample Database disk, press S here, in this terminal, to put it in drive A:,"
echo "then any key in the DOSBox window (pressed earlier, the diskette changes under"
echo "the programs that DOSBox is reading from it)."
HOME="$demo/home" "$dosbox" -conf "$demo/dosbox.conf" >"$demo/dosbox.log" 2>&1 &
pid=$!
tty=""
[ -t 0 ] && tty=$(stty -g) && stty -icanon -echo
trap '[ -n "$tty" ] && stty "$tty"' EXIT
trap 'kill "$pid" 2>/dev/null; exit 130' INT TERM
open=1
while kill -0 "$pid" 2>/dev/null; do
    if [ "$open" = 1 ] && read -r -n 1 -t 1 key; then
        case $key in
        s | S)
            dd if="$dos/SAMPLE.IMG" of="$demo/A.IMG" bs=512 conv=notrunc status=none
            echo "The Sample Database diskette is in drive A:." ;;
        esac
    elif [ $? -le 128 ]; then
        open=0 # no more input: wait for DOSBox alone
        sleep 1
    fi
done
wait "$pid"
echo "DOSBox has ended."
"$here/changes.sh" after "$demo/C" "$demo"
