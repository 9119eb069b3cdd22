"""make bench for the tools.

1. dospc's terminal output: TLSETUP runs under dospc in a pseudo-terminal of
   80 x 25; the path field is edited key by key and the bytes dospc sends for
   each keystroke are counted, against a full repaint of the screen (forced by
   a resize) in the same run. Goal: at most a tenth of the repaint a key.
2. The unpacker against Info-ZIP's unzip on the same archive, in the same
   run, best of five. Goal: at most 1.2 times unzip's time.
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
import zipfile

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


def unzip_bench(work):
    archive = os.path.join(work, "BIG.ZIP")
    words = b"tolvara search index sample database october november december " * 4
    with zipfile.ZipFile(archive, "w") as z:
        for i in range(120):
            body = b"".join(b"%06d %s\r\n" % (n, words[n % 37:]) for n in range(2500))
            method = zipfile.ZIP_STORED if i % 10 == 0 else zipfile.ZIP_DEFLATED
            z.writestr("DOC%04d.TXT" % i, body, compress_type=method)
    size = os.path.getsize(archive)

    def timed(argv, cwd):
        best = None
        for _ in range(5):
            shutil.rmtree(cwd, ignore_errors=True)
            os.makedirs(cwd)
            os.link(archive, os.path.join(cwd, "BIG.ZIP"))
            start = time.perf_counter()
            subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
            t = time.perf_counter() - start
            best = t if best is None else min(best, t)
        return best

    ours = timed([os.path.join(binary, "pkunzip"), "BIG.ZIP"], os.path.join(work, "ours"))
    theirs = timed(["unzip", "-o", "BIG.ZIP"], os.path.join(work, "theirs"))
    for name in sorted(os.listdir(os.path.join(work, "theirs"))):
        a = open(os.path.join(work, "theirs", name), "rb").read()
        b = open(os.path.join(work, "ours", name.upper()), "rb").read()
        if a != b:
            raise SystemExit("bench: %s differs between the unpackers" % name)
    return size, ours, theirs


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
    with tempfile.TemporaryDirectory() as work:
        size, ours, theirs = unzip_bench(work)
        ratio = ours / theirs
        print("pkunzip: %.1f MB archive, %.3f s; Info-ZIP unzip %.3f s; ratio %.2f (goal <= 1.20)"
              % (size / 1e6, ours, theirs, ratio))
        ok = ok and ratio <= 1.2
    if not ok:
        print("tools bench: a goal was missed")
    return 0


sys.exit(main())
