"""make bench for the tools.

1. dospc in a pseudo-terminal of 80 x 25: TLSETUP's path field is edited
   key by key (30 keys); the bytes dospc sends for each key are counted
   against one full repaint of a screen of several colours and code page 437
   cells (tests/tools/paintscreen, repainted once), goal at most 0.01 a
   key; and the time from each key to the first byte of the changed screen,
   goal a median of at most 2 ms.
The unpacker's bench is tests/host/bench.sh.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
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


def spawn_in_pty(argv, rows=25, cols=80):
    """Starts argv in a new pseudo-terminal of rows x cols; gives (proc, master)."""
    master, slave = pty.openpty()
    setsize(slave, rows, cols)
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True, close_fds=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return proc, master


def finish(proc, master, key):
    os.write(master, key)
    drain(master, quiet=0.3)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
    os.close(master)


def first_byte(fd, limit=2.0):
    """Seconds until fd has something to read, or None."""
    start = time.perf_counter()
    r, _, _ = select.select([fd], [], [], limit)
    return time.perf_counter() - start if r else None


def terminal_bench(work):
    """TLSETUP's path field edited key by key: the bytes dospc sends for each
    key, and the time from the key to the first byte of the changed screen."""
    for t in ("PROGRAM", "SAMPLE", "C"):
        shutil.copytree(os.path.join(disks, t), os.path.join(work, t), symlinks=True)
    argv = [os.path.join(binary, "dospc"), "--drive", "A=%s/PROGRAM" % work,
            "--drive", "C=%s/C" % work, "--set", "PATH=C:\\DOS", "--cd", "A:\\",
            "A:\\TLSETUP.EXE"]
    proc, master = spawn_in_pty(argv)
    first = drain(master, quiet=0.5)
    if b"Please enter path" not in first:
        raise SystemExit("bench: TLSETUP did not show its path prompt: %r" % first[-200:])

    # 30 keys, each of which changes the field or moves the cursor: C:\TL
    # becomes C:\TLOLVARA\DAT, is cut back and edited in the middle.
    keys = [b"\x1b[F"] + [bytes([c]) for c in b"OLVARA\\DATA"] + [b"\x7f"] * 6 + \
           [b"\x1b[D"] * 4 + [b"\x1b[3~", b"X", b"\x1b[H", b"\x1b[C", b"\x1b[F", b"Y", b"Z", b"W"]
    sizes, latencies = [], []
    for k in keys:
        os.write(master, k)
        t = first_byte(master)
        if t is None:
            raise SystemExit("bench: no screen change for the key %r" % k)
        latencies.append(t)
        sizes.append(len(drain(master)))
    finish(proc, master, b"\x1b")
    return sizes, latencies


def repaint_bench(work):
    """The bytes of one full repaint of a screen of several colours, box
    drawing, shading and accented letters: once the program has drawn it and
    waits for a key, a resize signal (the size unchanged) makes dospc paint
    every cell again, in one frame."""
    drive = os.path.join(work, "P")
    os.makedirs(drive)
    shutil.copy2(os.path.join(build, "cmake", "tests", "tools", "paintscreen"),
                 os.path.join(drive, "PAINT.EXE"))
    proc, master = spawn_in_pty([os.path.join(binary, "dospc"), "--drive", "C=" + drive,
                                 "C:\\PAINT.EXE"])
    first = drain(master, quiet=0.5)
    if "\u2554".encode() not in first:
        raise SystemExit("bench: paintscreen's screen did not reach the terminal")
    proc.send_signal(signal.SIGWINCH)
    frame = drain(master, quiet=0.5)
    finish(proc, master, b"x")
    return len(frame)


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import goals  # noqa: E402


def goal(measure, value, op, target, fmt="%.3f"):
    met = value <= target if op == "<=" else value >= target
    return goals.goal(measure, fmt % value, op, fmt % target, met)


def main():
    ok = True
    with tempfile.TemporaryDirectory() as work:
        sizes, latencies = terminal_bench(work)
        full = repaint_bench(work)
        mean = sum(sizes) / len(sizes)
        print("dospc terminal: %d keys in the path field, %.1f bytes a key (max %d); "
              "full repaint of a colourful screen %d bytes" % (len(sizes), mean, max(sizes), full))
        ok &= goal("dospc bytes a keystroke / full repaint", mean / full, "<=", 0.01, "%.4f")
        ok &= goal("dospc keystroke to first terminal byte, median of %d keys (ms)"
                   % len(latencies), statistics.median(latencies) * 1000, "<=", 2.0, "%.2f")
    if not ok:
        print("tools bench: a goal was missed")
    return 0 if ok else 1


sys.exit(main())
