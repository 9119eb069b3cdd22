#!/usr/bin/python3
"""The FreeDOS layer: the kit's DOS programs on a real DOS kernel (FreeDOS
and FreeCOM) on an emulated real PC (QEMU), the third machine of the tests.

  freedos.py SOURCE_DIR WORK_DIR HOST_BIN_DIR

Two parts, each machine a QEMU of its own, several at a time:
  kit     the scenario table of the DOSBox acceptance (acceptance.py), run
          from the diskettes of make dos, each compared with the same
          scenario under dospc: screens, C: files, exit code
  real    what only a real DOS shows: empty drives at the prompts, a
          diskette taken out during the unpack, write-protected diskettes,
          Ctrl-C and Ctrl-Break, DRENNO with its log on a removed diskette;
          keys typed through QEMU's monitor, screens read from video memory

Without the FreeDOS files (tools/freedos-files.sh) or QEMU it says so in one
line and ends with 77, which CTest reports as skipped.
"""
import os
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import qemu  # noqa: E402

SKIPPED = 77
why = qemu.available()
if why:
    print("skipped the FreeDOS layer (%s): tools/freedos-files.sh COPY-OF-FREEDOSBOOTDISKS "
          "puts the files there" % why)
    sys.exit(SKIPPED)

import acceptance  # noqa: E402
import dosbox  # noqa: E402

ROOT, WORK, DOSBUILD = acceptance.ROOT, acceptance.WORK, acceptance.DOSBUILD
check, failures, image = dosbox.check, dosbox.failures, acceptance.image
# QEMU instances at a time: each takes one host thread.
PARALLEL = int(os.environ.get("KIT_QEMU_JOBS", "6"))
MACHINE = "freedos"
COUNT = 30000  # DRENNO's records in the Ctrl-C rows


def in_parallel(fn, items):
    with ThreadPoolExecutor(max_workers=PARALLEL) as pool:
        return list(pool.map(fn, items))


def tree_image(path, tree, deep=""):
    """A 1.44 MB diskette image of a directory tree, with the deep
    directories made below its root."""
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["mformat", "-C", "-f", "1440", "-i", path, "::"], check=True)
    for name in sorted(os.listdir(tree)):
        subprocess.run(["mcopy", "-s", "-i", path, os.path.join(tree, name), "::"], check=True)
    parts = deep.split("\\") if deep else []
    for i in range(1, len(parts) + 1):
        subprocess.run(["mmd", "-i", path, "::" + "/".join(parts[:i])], check=True)


def swapper(images):
    """A poll for Machine.run: each time KEYRUN asks for a diskette change
    (0040:00F0 "SWAP X"), the next image goes into drive X and a key is
    pressed, which ends KEYRUN's wait; KEYRUN then clears the request."""
    pending = list(images)

    def poll(m):
        ask = m.signal()
        if pending and ask.startswith(b"SWAP "):
            m.change(0 if ask[5:6] == b"A" else 1, pending.pop(0))
            m.sendkey("ret")
            end = time.monotonic() + 10
            while m.signal().startswith(b"SWAP ") and time.monotonic() < end:
                time.sleep(0.05)
    return poll


# ---- kit: the acceptance's scenario table -----------------------------------------

def freedos_scenario(k):
    """The scenario as FreeDOS runs it. QEMU fixes a diskette drive's type
    when it starts, and A: starts with the 1.44 MB boot diskette, so the
    360 KB diskettes go into B: (for dospc too)."""
    if k.mount == "360":
        k.drive = "B"
        k.keys = k.keys.replace("{Swap A}", "{Swap B}")
    return k


def kit_freedos(args):
    i, k, logdbf = args
    m = qemu.Machine(os.path.join(WORK, "kit", "s%d" % i))
    autoexec = open(os.path.join(ROOT, "build", "disks", "C", "AUTOEXEC.BAT"), "rb").read()
    cfiles = dict(k.cfiles, **{"AUTOEXEC.BAT": autoexec, "DOS\\KEEP": b""})
    if k.drenno:
        cfiles["TL\\LOG.DBF"] = logdbf
    m.put_c(cfiles)
    m.put_d({"KEYRUN.EXE": image("tools/KEYRUN.EXE"), "RC.BAT": dosbox.rc_bat(),
             "S.KEY": k.keys})
    ext = ".360" if k.mount == "360" else ".IMG"
    program = os.path.join(m.dir, "program.img")
    if k.mount == "dir":
        tree_image(program, os.path.join(DOSBUILD, "disks", "PROGRAM"), k.cd)
    else:
        shutil.copy(os.path.join(DOSBUILD, "PROGRAM" + ext), program)
    sample = os.path.join(m.dir, "sample.img")
    shutil.copy(os.path.join(DOSBUILD, "SAMPLE" + ext), sample)
    lines = ["SET PATH=" + k.path, k.drive + ":"]
    lines += ["CD %s" % part for part in acceptance.dos_depth(k.cd).split("\\") if part]
    lines += ["CLS", "D:\\KEYRUN.EXE /K D:\\S.KEY /T D:\\S.TRC %s:\\TLSETUP.EXE" % k.drive,
              "CALL D:\\RC.BAT D:\\S.RC"]
    if k.drenno:
        lines += ["C:", "CD \\TL", "CLS", "D:\\KEYRUN.EXE /S D:\\L.SCR C:\\TL\\DRENNO.EXE"]
    a, b = (program, None) if k.drive == "A" else (None, program)
    ended = m.run(lines, a=a, b=b, timeout=120, poll=swapper([sample]))
    files = m.c_files()
    files.pop("DOS\\KEEP", None)
    drenno = dosbox.parse_screens(m.d_file("L.SCR") or b"") if k.drenno else None
    return ended, (dosbox.parse_screens(m.d_file("S.TRC") or b""),
                   (acceptance.rcs(m.d_file("S.RC")) or [None])[0], files, drenno)


def kit_part():
    logdbf = acceptance.log_table(os.path.join(WORK, "kit-LOG.DBF"))
    scenarios = [freedos_scenario(k) for k in acceptance.kit_scenarios()]
    results = in_parallel(kit_freedos, [(i, k, logdbf) for i, k in enumerate(scenarios)])
    for i, k in enumerate(scenarios):
        ended, got = results[i]
        check(ended, "kit: %s: the FreeDOS run ends" % k.name)
        acceptance.compare_kit(k, got, acceptance.kit_host(k, i, logdbf), MACHINE)


# ---- real: what only a real DOS shows -------------------------------------------

# What DOS itself writes when a critical error reaches its own handler or
# the kernel gives up on a drive: none of it may ever show over the kit.
DOS_PROMPTS = ["Abort", "Fail?", "Bad FAT", "Error reading", "Error writing",
               "general failure", "not ready reading", "^C"]
SENDKEY = {":": "shift-semicolon", "\\": "backslash", ".": "dot", " ": "spc"}


def typed(text):
    """The sendkey names that type text."""
    return [SENDKEY.get(c) or ("shift-" + c.lower() if c.isupper() else c) for c in text]


class Row:
    """One row that only a real DOS shows. lines: DOS command lines after
    the start (the exit code goes to D:\\RC.TXT through RC.BAT); a, b: the
    diskette images at the start (None: empty); steps: (text to wait for,
    what to do: sendkey names, or a function of the machine); want(result)
    checks the result: final screen rows, exit codes, C: files, the steps
    reached."""

    def __init__(self, name, lines, steps, want, a=None, b=None, cfiles=None, readonly="",
                 allowed=()):
        self.name, self.lines, self.steps, self.want = name, lines, steps, want
        self.allowed = set(allowed)  # DOS texts that may show in this row
        self.a, self.b, self.readonly = a, b, readonly
        self.cfiles = cfiles if cfiles is not None else {"AUTOEXEC.BAT": acceptance.OLD_AUTOEXEC}


class Result:
    def __init__(self):
        self.reached = 0       # steps whose text showed
        self.where = []        # the screens where DOS texts first showed
        self.prompts = set()   # DOS texts seen on the screen
        self.ended = False
        self.final = ""
        self.rcs = []
        self.files = {}


def run_row(args):
    i, row = args
    m = qemu.Machine(os.path.join(WORK, "real", "r%d" % i))
    m.put_c(dict(row.cfiles, **{"DOS\\KEEP": b""}))
    m.put_d({"RC.BAT": dosbox.rc_bat()})
    res = Result()

    def watch(m):
        t = m.text()
        seen = [p for p in DOS_PROMPTS if p in t and p not in res.prompts]
        if seen:
            res.prompts.update(seen)
            res.where.append(t)

    def during(m, end):
        for text, action in row.steps:
            # A row whose outcome may come early ends its steps there.
            if m.wait_for([text, qemu.DONE], end, watch) in (None, qemu.DONE):
                return
            res.reached += 1
            # Keys go in once the screen is drawn: a Ctrl-C or Ctrl-Break
            # that comes while the kit writes through DOS is DOS's (it writes
            # "^C" and the key is gone), one that comes at a prompt the kit's.
            time.sleep(0.3)
            if callable(action):
                action(m)
            else:
                for k in action:
                    m.sendkey(k)
                    time.sleep(0.05)
            time.sleep(0.3)
    res.ended = m.run(["SET PATH=C:\\DOS"] + row.lines, a=row.a, b=row.b, timeout=90,
                      during=during, poll=watch, readonly=row.readonly)
    res.final = "\n".join(m.last[1]) if getattr(m, "last", None) else ""
    res.rcs = acceptance.rcs(m.d_file("RC.TXT"))
    res.files = m.c_files()
    res.files.pop("DOS\\KEEP", None)
    with open(os.path.join(m.dir, "where.txt"), "w") as f:
        f.write("\n====\n".join(res.where))
    return res


def real_rows(d):
    """The rows, with the diskette images they need made in d."""
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    blankimage = os.path.join(d, "BLANK")
    dosbox.floppy_image(blankimage, {})
    made = []

    # Each machine holds its images locked: every use gets a copy of its own.
    def fresh(path):
        made.append(path)
        copy = os.path.join(d, "%d-%s" % (len(made), os.path.basename(path)))
        shutil.copy(path, copy)
        return copy

    def program():
        return fresh(os.path.join(DOSBUILD, "PROGRAM.IMG"))

    def sample():
        return fresh(os.path.join(DOSBUILD, "SAMPLE.IMG"))

    def blank():
        return fresh(blankimage)
    old = {"AUTOEXEC.BAT": acceptance.OLD_AUTOEXEC}
    tlsetup = ["TLSETUP", "CALL D:\\RC.BAT D:\\RC.TXT"]
    prompt = "Please enter path to install EXE files"
    anykey = "Press any key to continue."
    notready = 'Drive "%s:" not ready'

    def eject(drive):
        return lambda m: m.change(drive, None)

    def insert(drive, img, readonly=False):
        return lambda m: m.change(drive, img, readonly)

    def untouched(res):
        return res.files == old

    def aborted(res):
        return "Installation aborted." in res.final and res.rcs == [0] and untouched(res)

    def complete(res):
        return ("Installation complete." in res.final and res.rcs == [0]
                and res.files.get("AUTOEXEC.BAT") == acceptance.NEW_AUTOEXEC
                and res.files.get("AUTOEXEC.BAK") == acceptance.OLD_AUTOEXEC
                and "TL\\DRENNO.EXE" in res.files)

    # A failed command: C:\\AUTOEXEC.BAT not touched, exit code 3 (or the
    # code given).
    def failedcommand(res, code=3):
        return ((code is None or res.rcs == [code])
                and res.files.get("AUTOEXEC.BAT") == acceptance.OLD_AUTOEXEC
                and "AUTOEXEC.BAK" not in res.files)

    # After the unpack: its report, then the end of the programs' part.
    unpacked = [(anykey, ["spc"]), ("has been modified", ["spc"])]
    rows = []
    for empty, start in (("A", "B"), ("B", "A")):
        rows.append(Row("an empty %s: at the program path prompt" % empty,
                        [start + ":"] + tlsetup,
                        [(prompt, typed(empty + ":\\TL") + ["ret"]), (notready % empty, ["ret"]),
                         (prompt, ["esc"])],
                        lambda res: res.reached == 3 and aborted(res),
                        **{start.lower(): program()}))
    rows.append(Row("the program diskette taken out at the path prompt", ["A:"] + tlsetup,
                    [(prompt, eject(0)), (prompt, ["ret"])],
                    lambda res: res.reached == 2 and "Unable to read Current working directory"
                    in res.final and res.rcs == [2] and untouched(res), a=program()))
    rows.append(Row("an empty A: when the Sample Database disk is asked for, then the disk",
                    ["A:"] + tlsetup,
                    [(prompt, ["ret"])] + unpacked + [
                        ("Install sample database (Y/N)", ["y"]),
                        ("Please insert Sample Database disk", eject(0)),
                        ("Please insert Sample Database disk", ["ret"]),
                        ("Please insert Sample Database disk", insert(0, sample())),
                        ("Please insert Sample Database disk", ["ret"]),
                        ("Please enter path to install SAMPLE", ["ret"]), ("now? (Y/N)", ["n"])],
                    lambda res: res.reached == 10 and complete(res)
                    and "TL\\SAMPLE\\OCT89\\EXCLUDE.LST" in res.files, a=program()))

    samplerequest = "Please insert Sample Database disk"
    rows.append(Row("an empty B: at the sample path prompt",
                    ["A:"] + tlsetup,
                    [(prompt, ["ret"])] + unpacked + [
                        ("Install sample database (Y/N)", ["y"]),
                        (samplerequest, insert(0, sample())), (samplerequest, ["ret"]),
                        ("Please enter path to install SAMPLE", typed("B:\\S") + ["ret"]),
                        (notready % "B", ["ret"]), ("Please enter path to install SAMPLE", ["esc"])],
                    lambda res: res.reached == 9 and "Installation aborted." in res.final
                    and res.rcs == [0] and "TL\\DRENNO.EXE" in res.files, a=program()))
    rows.append(Row("an empty B: when the Sample Database disk is asked for there, then the disk",
                    ["B:"] + tlsetup,
                    [(prompt, ["ret"])] + unpacked + [
                        ("Install sample database (Y/N)", ["y"]),
                        (samplerequest, eject(1)), (samplerequest, ["ret"]),
                        (samplerequest, insert(1, sample())), (samplerequest, ["ret"]),
                        ("Please enter path to install SAMPLE", ["ret"]), ("now? (Y/N)", ["n"])],
                    lambda res: res.reached == 10 and complete(res)
                    and "TL\\SAMPLE\\OCT89\\EXCLUDE.LST" in res.files, b=program()))

    def enter_then_eject(m):
        m.sendkey("ret")
        m.command("eject -f floppy0")
    # Where the installer is when the diskette goes depends on the machine's
    # speed: the path test, the second look at the program diskette or the
    # unpacker meets the empty drive. Each ends with the kit's own message.
    endings = [('Unable to access directory A:\\', 2), ('Program Disk not located in drive "A".', 1),
               (anykey, 3)]
    rows.append(Row("the program diskette taken out as the unpack starts", ["A:"] + tlsetup,
                    [(prompt, enter_then_eject)],
                    lambda res: any(text in res.final and res.rcs == [code]
                                    for text, code in endings) and failedcommand(res, None),
                    a=program()))
    rows.append(Row("a write-protected program diskette", ["A:"] + tlsetup,
                    [(prompt, ["ret"])] + unpacked + [("Install sample database (Y/N)", ["n"])],
                    lambda res: res.reached == 4 and complete(res), a=program(), readonly="A"))
    rows.append(Row("a write-protected diskette as the target", ["A:"] + tlsetup,
                    [(prompt, typed("B:\\TL") + ["ret"])],
                    lambda res: res.reached == 1 and "Unable to create directory B:\\TL"
                    in res.final and res.rcs == [2] and untouched(res), a=program(),
                    b=blank(), readonly="B"))
    for key in ("ctrl-c", "ctrl-pause"):
        rows.append(Row("%s at each prompt" % key, ["A:"] + tlsetup,
                        [(prompt, [key, key]), (prompt, ["ret"]), (anykey, [key]),
                         ("has been modified", [key]),
                         ("Install sample database (Y/N)", [key, "n"])],
                        lambda res: res.reached == 5 and complete(res), a=program()))
        # The key waits in the BIOS buffer for whoever looks first: the
        # unpacker goes on; FreeCOM's COPY, after it, takes it and stops.
        rows.append(Row("%s during the unpack" % key, ["A:"] + tlsetup,
                        [(prompt, ["ret"]), ("Inflating: KORBAN.EXE", [key]),
                         (anykey, ["spc"])] + unpacked[1:] + [
                            ("Install sample database (Y/N)", ["n"])],
                        lambda res: res.reached >= 3 and (failedcommand(res) or complete(res)),
                        a=program(), allowed=["^C"]))
    # DRENNO: its log on a diskette taken out before it starts; Ctrl-C and
    # Ctrl-Break while it copies and renames.
    table = acceptance.dbf([acceptance.rec(b"kept %04d" % i) for i in range(3)], 11)
    logdisk = os.path.join(d, "LOG")
    dosbox.floppy_image(logdisk, {"LOG.DBF": table})

    def eject_then_go(m):
        m.change(0, None)
        m.sendkey("ret")
    drenno = ["C:\\DRENNO.EXE", "CALL D:\\RC.BAT D:\\RC.TXT"]
    rows.append(Row("DRENNO with LOG.DBF on a diskette taken out", ["A:", "ECHO KIT-STEP",
                                                                    "PAUSE > NUL"] + drenno,
                    [("KIT-STEP", eject_then_go)],
                    lambda res: "Log file not found." in res.final and res.rcs == [1],
                    a=fresh(logdisk), cfiles=dict(old, **{"DRENNO.EXE": image("DRENNO.EXE")})))
    # Enough records that the keys come while DRENNO runs, not after it.
    many = [acceptance.rec(b"record %05d" % i) for i in range(COUNT)]
    big = acceptance.dbf(many, 14)
    for key in ("ctrl-c", "ctrl-pause"):
        rows.append(Row("%s while DRENNO copies %d records" % (key, COUNT),
                        ["C:", "CD \\TL"] + drenno,
                        [(". record 0", [key] * 4)],
                        lambda res: res.rcs == [0] and res.files.get("TL\\LOG.ASC") == b"".join(
                            b"record %05d\r\n" % i for i in range(COUNT))
                        and res.files.get("TL\\LOG.DBF") == acceptance.emptied(big),
                        cfiles={"DRENNO.EXE": image("DRENNO.EXE"), "TL\\LOG.DBF": big},
                        allowed=["^C"]))
    return rows


def real_part():
    rows = real_rows(os.path.join(WORK, "real-disks"))
    results = in_parallel(run_row, list(enumerate(rows)))
    for row, res in zip(rows, results):
        check(res.ended and row.want(res) and not res.prompts - row.allowed, "real: " + row.name,
              repr((res.ended, res.reached, sorted(res.prompts), res.rcs, sorted(res.files),
                    res.final, res.where)))


def main():
    os.makedirs(WORK, exist_ok=True)
    if os.environ.get("KIT_FREEDOS_PART") != "real":
        kit_part()
    real_part()
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
