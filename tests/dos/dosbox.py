"""DOSBox as the test machine: one headless session runs a list of DOS
command lines with C: a host directory and A: an optional diskette image
made with mtools; results come back through files on C:.

DOSBox itself always exits 0, so exit codes are read with IF ERRORLEVEL
inside the session (see errorlevel_lines), and every session runs under a
timeout, since a program waiting for a key that never comes would wait
forever.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CONF = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cycles=fixed 200000
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[midi]
mpu401=none
mididevice=none
[serial]
serial1=disabled
serial2=disabled
[dos]
keyboardlayout=none
[autoexec]
"""


def dos_build():
    """The DOS build the tests run against: the one that their ctest run made
    in its own build tree (KIT_DOS_BUILD, which tests/dos/CMakeLists.txt
    sets), never another tree's."""
    d = os.environ.get("KIT_DOS_BUILD")
    if not d:
        sys.exit("KIT_DOS_BUILD is not set: run the DOS tests through ctest, or set it to "
                 "a folder that make dos OUT=FOLDER made")
    return os.path.abspath(d)


# The checks of a test script: each prints one line, and the names of those
# that failed are kept for the script's summary and exit status.
failures = []


def check(ok, name, detail=""):
    print(("ok     " if ok else "FAILED ") + name + ("" if ok else ": " + detail))
    if not ok:
        failures.append(name)


def floppy_image(path, files):
    """A 1.44 MB FAT12 diskette image holding files (name -> bytes) in its root."""
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["mformat", "-C", "-f", "1440", "-i", path, "::"], check=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in files.items():
            p = os.path.join(tmp, name)
            with open(p, "wb") as f:
                f.write(data)
            subprocess.run(["mcopy", "-i", path, p, "::" + name], check=True)


def floppy_free(path):
    """Free bytes on a diskette image."""
    out = subprocess.run(["mdir", "-i", path, "::"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "bytes free" in line:
            return int(re.sub(r"[^0-9]", "", line.split("bytes free")[0]))
    raise RuntimeError("no free space shown for " + path)


def rc_bat():
    """RC.BAT: CALL RC.BAT FILE appends "rc N" to FILE, N being the current
    ERRORLEVEL. IF ERRORLEVEL n holds for every level >= n, so the tests go
    from the top down and each jumps to its own line."""
    lines = ["@ECHO OFF"]
    lines += ["IF ERRORLEVEL %d GOTO L%d" % (n, n) for n in range(255, -1, -1)]
    for n in range(255, -1, -1):
        lines += [":L%d" % n, "ECHO rc %d >> %%1" % n, "GOTO END"]
    lines.append(":END")
    return ("\r\n".join(lines) + "\r\n").encode()


class Session:
    """A scratch PC: C: is the directory self.c."""

    def __init__(self, root, name):
        self.dir = os.path.join(root, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.c = os.path.join(self.dir, "c")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.c)
        os.makedirs(self.home)
        self.log = ""

    def put(self, name, data):
        """A file on C: (name may hold backslashes for subdirectories)."""
        p = os.path.join(self.c, *name.split("\\"))
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def get(self, name):
        p = self.path(name)
        if not os.path.exists(p):
            return None
        with open(p, "rb") as f:
            return f.read()

    def path(self, name):
        return os.path.join(self.c, *name.split("\\"))

    def run(self, lines, floppy=None, timeout=120, mountc=True, swaps=()):
        """Runs the command lines in one DOSBox session (C: mounted first,
        unless mountc is False; A: the floppy image if given); returns False
        when it had to be stopped by the timeout. swaps: (marker, image,
        diskette) triples: when KEYRUN makes the host file marker at a
        {Swap X}, the diskette's bytes overwrite the mounted image in place
        and the marker is removed, which lets KEYRUN go on."""
        auto = ["mount c %s" % self.c, "c:"] if mountc else []
        if floppy:
            auto.insert(0, "imgmount a %s -t floppy" % floppy)
        auto += ["cls"] + list(lines) + ["exit"]
        conf = os.path.join(self.dir, "run.conf")
        with open(conf, "w") as f:
            f.write(CONF + "\n".join(auto) + "\n")
        env = dict(os.environ, HOME=self.home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        p = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], env=env, cwd=self.dir,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        end = time.monotonic() + timeout
        pending = list(swaps)
        while p.poll() is None and time.monotonic() < end:
            for swap in list(pending):
                marker, img, diskette = swap
                if os.path.exists(marker):
                    swap_image(img, diskette)
                    os.remove(marker)
                    pending.remove(swap)
            time.sleep(0.02)
        if p.poll() is None:
            p.kill()
            p.communicate()
            return False
        self.log = p.communicate()[0]
        return True


def swap_image(img, diskette):
    """Puts another diskette into a mounted drive, as DOSBox 0.74 allows:
    the image file overwritten in place, same size (dd conv=notrunc)."""
    with open(diskette, "rb") as f:
        data = f.read()
    with open(img, "r+b") as f:
        f.write(data)


def parse_screens(data):
    """Screens of a screen or trace file: a list of (cursor, rows)."""
    screens = []
    lines = data.decode("latin-1").split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("=== screen "):
            cursor = lines[i].split("cursor ")[1]
            screens.append((cursor, lines[i + 1:i + 26]))
            i += 26
        else:
            i += 1
    return screens
