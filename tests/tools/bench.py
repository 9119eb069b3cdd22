"""make bench for the tools.

1. dospc's terminal output: TLSETUP runs under dospc in a pseudo-terminal of
   80 x 25; the path field is edited key by key and the bytes dospc sends for
   each keystroke are counted, against a full repaint of the screen (forced by
   a resize) in the same run. Goal: at most a tenth of the repaint a key.
The unpacker's bench is tests/host/bench.sh.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

build = sys.argv[1]
binary = os.path.join(build, "bin")
disks = os.path.join(build, "disks")


def setsize(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def drain(fd, quiet=0.15, limit=10.0):
    """Reads what the terminal gets until it has been quiet for a while."""
    data = b""
    end = time.time() + limit
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def terminal_bench(work):
    for t in ("PROGRAM", "SAMPLE", "C"):
        shutil.copytree(os.path.join(disks, t), os.path.join(work, t), symlinks=True)
    argv = [os.path.join(binary, "dospc"), "--drive", "A=%s/PROGRAM" % work,
            "--drive", "C=%s/C" % work, "--set", "PATH=C:\\DOS", "--cd", "A:\\",
            "A:\\TLSETUP.EXE"]
    master, slave = pty.openpty()
    setsize(slave, 25, 80)
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True, close_fds=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    first = drain(master, quiet=0.5)
    if b"Please enter path" not in first:
        raise SystemExit("bench: TLSETUP did not show its path prompt: %r" % first[-200:])

    # Editing C:\TL into C:\TOLVARA\DATA and back a little.
    keys = [b"\x1b[F"] + [bytes([c]) for c in b"OLVARA\\DATA"] + [b"\x7f"] * 4 + \
           [b"\x1b[D"] * 3 + [b"\x1b[3~", b"\x1b[2~", b"X", b"\x1b[H", b"\x1b[C", b"\x1b[4~"]
    sizes = []
    for k in keys:
        os.write(master, k)
        sizes.append(len(drain(master)))

    # A full repaint: the terminal is resized, and dospc draws every cell.
    setsize(master, 26, 81)
    proc.send_signal(signal.SIGWINCH)
    drain(master)
    setsize(master, 25, 80)
    proc.send_signal(signal.SIGWINCH)
    full = len(drain(master))

    os.write(master, b"\x1b")
    drain(master, quiet=0.3)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
    os.close(master)
    return sizes, full


def main():
    ok = True
    with tempfile.TemporaryDirectory() as work:
        sizes, full = terminal_bench(work)
        mean = sum(sizes) / len(sizes)
        ratio = mean / full
        print("dospc terminal: %d keystrokes in the path field, %.1f bytes a key (max %d); "
              "full repaint %d bytes; ratio %.3f (goal <= 0.100)"
              % (len(sizes), mean, max(sizes), full, ratio))
        ok = ok and ratio <= 0.1
    if not ok:
        print("tools bench: a goal was missed")
    return 0


sys.exit(main())
