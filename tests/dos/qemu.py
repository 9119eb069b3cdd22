"""FreeDOS under QEMU as a test machine: a real DOS kernel (FreeDOS, with
its FreeCOM shell) on an emulated real PC (qemu-system-i386, SeaBIOS).

The FreeDOS files are read from FREEDOS_DIR (default ~/.cache/freedos;
tools/freedos-files.sh puts them there): KERNEL.SYS, COMMAND.COM and BOOT.BS,
a FAT12 boot sector. Each run boots from a diskette made for it with mtools,
then the host takes the boot diskette out and puts the run's diskette in.
C: and D: are FAT16 hard disk images; D: holds the tools, the key scripts
and the results. Keys go in through the monitor (sendkey) or KEYRUN's key
script; the screen is read from video memory (pmemsave); a diskette change is
a real media change (change floppy0 FILE, eject -f floppy0). The run's batch
file ends by writing a marker on the screen, and the host then stops QEMU and
reads the results out of the images with mtools.
"""
import os
import shutil
import socket
import struct
import subprocess
import time

FREEDOS = os.environ.get("FREEDOS_DIR") or os.path.expanduser("~/.cache/freedos")
FILES = ("KERNEL.SYS", "COMMAND.COM", "BOOT.BS")
QEMU = "qemu-system-i386"

HEADS, SECTORS = 16, 63  # the geometry FreeDOS needs in the BPB and the partition table
OFFSET = SECTORS * 512    # the partition starts at cylinder 0, head 1
DONE = "KIT-RUN-DONE"
READY = "KIT-RUN-READY"


def available():
    """Why the layer cannot run here, or None."""
    missing = [f for f in FILES if not os.path.isfile(os.path.join(FREEDOS, f))]
    if missing:
        return "no FreeDOS files in %s" % FREEDOS
    if not shutil.which(QEMU):
        return "no %s" % QEMU
    return None


def ticks(data):
    """The BIOS tick counts TICKS.COM appended to a file (its bytes, or
    None), in seconds."""
    data = data or b""
    return [struct.unpack_from("<I", data, i)[0] * 65536 / 1193182 for i in range(0, len(data) - 3, 4)]


def chs(lba):
    c, rest = divmod(lba, HEADS * SECTORS)
    h, s = divmod(rest, SECTORS)
    return bytes([h, ((c >> 2) & 0xC0) | (s + 1), c & 0xFF])


def hard_disk(path, cylinders=32):
    """A hard disk image with one FAT16 partition over all of it."""
    total = cylinders * HEADS * SECTORS
    with open(path, "wb") as f:
        f.truncate(total * 512)
    part = b"\x80" + chs(SECTORS) + b"\x06" + chs(total - 1) + struct.pack(
        "<II", SECTORS, total - SECTORS)
    mbr = bytearray(512)
    mbr[446:462] = part
    mbr[510:512] = b"\x55\xaa"
    with open(path, "r+b") as f:
        f.write(mbr)
    subprocess.run(["mkfs.fat", "-F", "16", "-s", "2", "-g", "%d/%d" % (HEADS, SECTORS), "-h", str(SECTORS),
                    "--offset", str(SECTORS), "-n", "KIT", path, str((total - SECTORS) // 2)],
                   check=True, capture_output=True)


def disk(path):
    """The mtools name of a hard disk image's partition."""
    return "%s@@%d" % (path, OFFSET)


def put(img, files):
    """Copies files (DOS name with backslashes -> bytes) into an image given
    by its mtools name, making the directories."""
    made = set()
    tmp = img.split("@@")[0] + ".put"
    for name, data in sorted(files.items()):
        parts = name.split("\\")
        for i in range(1, len(parts)):
            d = "/".join(parts[:i])
            if d not in made:
                subprocess.run(["mmd", "-D", "s", "-i", img, "::" + d], capture_output=True)
                made.add(d)
        with open(tmp, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        subprocess.run(["mcopy", "-o", "-i", img, tmp, "::" + "/".join(parts)], check=True)
    if os.path.exists(tmp):
        os.remove(tmp)


def files_of(img):
    """Every file of an image: DOS name -> bytes."""
    out = {}
    listing = subprocess.run(["mdir", "-/", "-b", "-i", img, "::"], capture_output=True,
                             text=True, encoding="latin-1").stdout
    tmp = img.split("@@")[0] + ".get"
    for line in listing.splitlines():
        name = line.strip()
        if not name.startswith("::/") or name.endswith("/"):
            continue
        if os.path.exists(tmp):
            os.remove(tmp)
        r = subprocess.run(["mcopy", "-n", "-i", img, name, tmp], capture_output=True)
        if r.returncode == 0 and os.path.isfile(tmp):
            out[name[3:].replace("/", "\\")] = open(tmp, "rb").read()
    if os.path.exists(tmp):
        os.remove(tmp)
    return out


def boot_diskette(path):
    """A 1.44 MB FreeDOS boot diskette that hands the machine to D:\\RUN.BAT."""
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["mformat", "-C", "-f", "1440", "-B", os.path.join(FREEDOS, "BOOT.BS"),
                    "-i", path, "::"], check=True)
    # The kernel must be the first file for the boot sector.
    for f in ("KERNEL.SYS", "COMMAND.COM"):
        subprocess.run(["mcopy", "-i", path, os.path.join(FREEDOS, f), "::" + f], check=True)
    put(path, {
        "CONFIG.SYS": "SWITCHES=/N\r\nFILES=20\r\nBUFFERS=20\r\nLASTDRIVE=E\r\n"
                      "SHELL=A:\\COMMAND.COM /E:1024 /P /MSG\r\n",
        # The interpreter's copy on C: lets the boot diskette leave A:.
        "AUTOEXEC.BAT": "@ECHO OFF\r\nSET COMSPEC=C:\\COMMAND.COM\r\nD:\r\nD:\\RUN.BAT\r\n",
    })


class Machine:
    """One PC: dir holds its images; run() boots it and runs RUN.BAT. C:
    has cylinders of 504 KB (at most 120: its 1 KB clusters)."""

    def __init__(self, dirname, cylinders=32):
        self.dir = dirname
        shutil.rmtree(dirname, ignore_errors=True)
        os.makedirs(dirname)
        self.c = os.path.join(dirname, "c.img")
        self.d = os.path.join(dirname, "d.img")
        hard_disk(self.c, cylinders)
        hard_disk(self.d, cylinders=16)
        put(disk(self.c), {"COMMAND.COM": open(os.path.join(FREEDOS, "COMMAND.COM"), "rb").read()})
        self.boot = os.path.join(dirname, "boot.img")
        boot_diskette(self.boot)
        self.sock = os.path.join(dirname, "monitor")
        self.mon = None
        self.proc = None

    def put_c(self, files):
        put(disk(self.c), files)

    def put_d(self, files):
        put(disk(self.d), files)

    def c_files(self):
        files = files_of(disk(self.c))
        files.pop("COMMAND.COM", None)
        return files

    def d_file(self, name):
        return files_of(disk(self.d)).get(name)

    # ---- the monitor ----

    def command(self, line):
        self.mon.sendall((line + "\n").encode())
        return self.answer()

    def answer(self):
        out = b""
        while not out.endswith(b"(qemu) "):
            chunk = self.mon.recv(65536)
            if not chunk:
                break
            out += chunk
        return out.decode("latin-1")

    def screen(self):
        """(cursor "ROW,COL" from 1, 25 rows of 80 characters) from video memory."""
        path = os.path.join(self.dir, "screen.bin")
        if os.path.exists(path):
            os.remove(path)
        self.command('pmemsave 0xb8000 4000 "%s"' % path)
        self.command('pmemsave 0x450 2 "%s.cur"' % path)
        data = open(path, "rb").read()
        col, row = open(path + ".cur", "rb").read()[:2]
        rows = [data[r * 160:(r + 1) * 160:2].decode("cp437") for r in range(25)]
        return "%d,%d" % (row + 1, col + 1), rows

    def text(self):
        return "\n".join(self.screen()[1])

    def wait_for(self, words, until, poll=None):
        """Waits until the screen shows one of the words: that word, or None
        at the time limit (or when QEMU ended). poll(machine), if given, is
        called between looks."""
        while time.monotonic() < until and self.proc.poll() is None:
            if poll:
                poll(self)
            t = self.text()
            for w in words:
                if w in t:
                    return w
            time.sleep(0.05)
        return None

    def sendkey(self, key):
        self.command("sendkey " + key)

    def change(self, drive, image, readonly=False):
        """A real media change in diskette drive 0 (A:) or 1 (B:); image
        None takes the diskette out. SeaBIOS reports no change line, so
        FreeDOS takes a diskette read less than 2 s ago for the same one
        (and reads its cached sectors): the change is followed by 2 s
        before anything else happens, as a person's hand takes."""
        if image is None:
            out = self.command("eject -f floppy%d" % drive)
        else:
            out = self.command("change floppy%d %s raw %s" % (
                drive, image, "read-only" if readonly else "read-write"))
        if "rror" in out:
            raise RuntimeError(out)
        time.sleep(2.1)

    def signal(self):
        """Bytes 0040:00F0-00F7, where KEYRUN asks for a diskette change."""
        path = os.path.join(self.dir, "ica.bin")
        self.command('pmemsave 0x4f0 8 "%s"' % path)
        return open(path, "rb").read()

    def run(self, lines, a=None, b=None, timeout=120, during=None, poll=None, readonly="",
            window=False):
        """Boots, puts the diskette image a into A: (None: A: empty), b in
        B: (write-protected those whose letters readonly holds), and runs the DOS
        command lines as D:\\RUN.BAT. during(machine,
        end) runs once the batch runs (keys, changes), poll(machine) then
        again and again until the batch ends. True when it ended in time.
        window: QEMU shows the PC's screen in a window of its own, which
        stays after the batch until the person closes it."""
        # C: at the end: the shell's prompt reads the current drive, which
        # may be an empty diskette drive by then.
        bat = ["@ECHO OFF", "ECHO " + READY, "PAUSE > NUL", "CLS"] + list(lines) + [
            "C:", "ECHO " + DONE[:4] + "%DONE%" + DONE[4:]]
        self.put_d({"RUN.BAT": "\r\n".join(bat) + "\r\n"})
        display = os.environ.get("KIT_QEMU_DISPLAY", "default") if window else "none"
        args = [QEMU, "-display", display, "-m", "16", "-no-reboot", "-nodefaults",
                "-vga", "std", "-rtc", "base=2026-01-02T12:00:00",
                "-drive", "if=floppy,index=0,format=raw,file=" + self.boot,
                "-drive", "if=ide,index=0,format=raw,file=" + self.c,
                "-drive", "if=ide,index=1,format=raw,file=" + self.d,
                "-boot", "a", "-monitor", "unix:%s,server,nowait" % self.sock]
        if b:
            args[args.index("-boot"):args.index("-boot")] = [
                "-drive", "if=floppy,index=1,format=raw,file=%s%s"
                % (b, ",readonly=on" if "B" in readonly else "")]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            end = time.monotonic() + timeout
            while not os.path.exists(self.sock) and time.monotonic() < end:
                time.sleep(0.02)
            self.mon = socket.socket(socket.AF_UNIX)
            self.mon.connect(self.sock)
            self.answer()  # the greeting
            if self.wait_for([READY], end) is None:
                return False
            self.change(0, a, "A" in readonly)
            self.sendkey("ret")
            if during:
                during(self, end)
            # The marker is written with the variable between its halves,
            # so that the command line itself never shows it.
            ok = self.wait_for([DONE], end, poll) is not None
            self.last = self.screen()
            if window:
                self.proc.wait()
            with open(os.path.join(self.dir, "last.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(self.last[1]) + "\n")
            return ok
        finally:
            if self.proc.poll() is None and self.mon:
                try:
                    self.command("quit")
                except OSError:
                    pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            if self.mon:
                self.mon.close()
                self.mon = None
            if os.path.exists(self.sock):
                os.remove(self.sock)


def demo(build, keys):
    """make dos-demo PC=qemu: TLSETUP from the program diskette in A: on
    FreeDOS in a QEMU window; keys() gives the terminal's keys one at a time
    (None when there is none for now, "" at its end): S puts the Sample
    Database diskette in A: by a real media change. Returns the demo's
    directory."""
    dos = os.path.join(build, "dos")
    m = Machine(os.path.join(build, "dos-demo-qemu"))
    autoexec = open(os.path.join(os.path.dirname(__file__), "..", "..", "tools", "disks", "files",
                                 "AUTOEXEC.BAT"), "rb").read().replace(b"\r", b"")
    m.put_c({"AUTOEXEC.BAT": autoexec.replace(b"\n", b"\r\n"), "DOS\\KEEP": b""})
    program = os.path.join(m.dir, "PROGRAM.IMG")
    sample = os.path.join(m.dir, "SAMPLE.IMG")
    shutil.copy(os.path.join(dos, "PROGRAM.IMG"), program)
    shutil.copy(os.path.join(dos, "SAMPLE.IMG"), sample)
    state = {"open": True}

    def poll(m):
        if not state["open"]:
            return
        k = keys()
        if k == "":
            state["open"] = False
        elif k and k in "sS":
            m.change(0, sample)
            print("The Sample Database diskette is in drive A:; press a key in the QEMU window.",
                  flush=True)
    m.run(["SET PATH=C:\\DOS", "A:", "TLSETUP.EXE", "C:",
           "ECHO TLSETUP has ended. Close the QEMU window to end the demo."],
          a=program, timeout=24 * 3600, poll=poll, window=True)
    return m.dir
