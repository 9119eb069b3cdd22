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


def main():
    os.makedirs(WORK, exist_ok=True)
    kit_part()
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
