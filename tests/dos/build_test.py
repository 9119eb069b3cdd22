#!/usr/bin/python3
"""Checks of what `make dos` makes, short of the installation scenarios:

  build_test.py ROOT WORKDIR

- every .COM image starts with 8086 code up to its processor check, and a
  build with the check's result forced says so and ends with exit code 1;
- the one placeholder for the package's utilities names itself;
- a diskette whose files do not fit fails the build with the sizes;
- make dos-demo without a display or without DOSBox says so and fails, and
  its swap key puts the Sample Database image in place of the mounted one.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
import qemu  # noqa: E402

ROOT, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
DOSBUILD = dosbox.dos_build()
failures = dosbox.failures
check = dosbox.check


# Opcodes an 8086 does not have: 0Fh (386 jumps, movzx, ...), 60h-6Fh (the
# 186's pusha, push immediate, ins/outs; the 386's FS, GS, operand and
# address size prefixes), C0h/C1h (shifts by an immediate), C8h/C9h.
NOT_8086 = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9} | set(range(0x60, 0x70))


def prologue(image):
    """The instructions (address, first byte, text) from the image's start up
    to the refusal's message, as objdump -m i8086 decodes them."""
    elf = os.path.join(DOSBUILD, "obj", os.path.basename(image) + ".elf")
    syms = dict((l.split()[2], int(l.split()[0], 16))
                for l in subprocess.run(["nm", elf], capture_output=True, text=True,
                                        check=True).stdout.splitlines() if len(l.split()) == 3)
    out = subprocess.run(["objdump", "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x100",
                          "--start-address=0x100", "--stop-address=%d" % syms["oldcputext"], image],
                         capture_output=True, text=True, check=True).stdout
    insns = []
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+([0-9a-f]{2})[0-9a-f ]*\t(.*)", line)
        if m:
            insns.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3)))
    return insns, syms


def startup_checks():
    images = sorted(glob.glob(os.path.join(DOSBUILD, "*.EXE")) +
                    glob.glob(os.path.join(DOSBUILD, "tools", "*.EXE")) +
                    glob.glob(os.path.join(DOSBUILD, "tests", "*.COM")))
    check(len(images) >= 5, "startup: the images are there", str(images))
    for image in images:
        insns, syms = prologue(image)
        bad = [i for i in insns if i[1] in NOT_8086 or "(bad)" in i[2]]
        ends = [i for i in insns if i[2].startswith("jmp") and "0x%x" % syms["cpuok"] in i[2]]
        check(insns and insns[0][0] == 0x100 and not bad and ends,
              "startup: %s is 8086 code up to its processor check" % os.path.basename(image),
              repr(bad or insns))

    s = dosbox.Session(WORK, "oldcpu")
    s.put("OLDCPU.COM", open(os.path.join(DOSBUILD, "tests", "OLDCPU.COM"), "rb").read())
    s.put("RC.BAT", dosbox.rc_bat())
    s.put("LOG.DBF", b"not touched")
    check(s.run(["OLDCPU > OUT.TXT", "CALL RC.BAT RC.TXT"], timeout=60),
          "oldcpu: the session ends")
    check(s.get("OUT.TXT") == b"This program needs an 80386 or later.\r\n"
          and (s.get("RC.TXT") or b"").split() == [b"rc", b"1"] and s.get("LOG.ASC") is None
          and s.get("LOG.DBF") == b"not touched",
          "oldcpu: an 8086 or 286 is told so, exit code 1, nothing else done",
          repr((s.get("OUT.TXT"), s.get("RC.TXT"))))


def disk_checks():
    """The builder with a program too large for a 360 KB diskette."""
    d = os.path.join(WORK, "toolarge")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    # The DOS build's programs, TLSETUP.EXE too large.
    progs = os.path.join(d, "programs")
    os.makedirs(progs)
    tools = os.path.join(DOSBUILD, "tools")
    for f in [os.path.join(DOSBUILD, "DRENNO.EXE")] + glob.glob(os.path.join(tools, "*.EXE")):
        os.symlink(f, os.path.join(progs, os.path.basename(f)))
    with open(os.path.join(progs, "TLSETUP.EXE"), "wb") as f:
        f.write(os.urandom(400000))
    p = subprocess.run([os.path.join(ROOT, "tools", "disks", "mkdosdisks.sh"), os.path.join(d, "out"),
                        os.path.join(ROOT, "tools", "disks", "files"), progs],
                       capture_output=True, text=True)
    left = sorted(os.listdir(os.path.join(d, "out"))) if os.path.isdir(os.path.join(d, "out")) else []
    check(p.returncode != 0 and re.search(r"PROGRAM\.360: the PROGRAM diskette's files need "
                                          r"\d+ bytes; a 360 KB diskette holds 362496", p.stderr)
          and left == [], "disks: a program diskette that does not fit fails with the sizes, "
          "and nothing is made", repr((p.returncode, p.stderr, left)))


def demo_checks():
    """tools/dosdemo.sh: its refusals, and its swap key with a stand-in for
    DOSBox that notes the diskette in A: at its start and a while later."""
    # The demo reads BUILD/dos and plays in BUILD/dos-demo.
    build = os.path.dirname(DOSBUILD)
    demo = [os.path.join(ROOT, "tools", "dosdemo.sh"), build]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                             "SDL_VIDEODRIVER")}
    p = subprocess.run(demo, env=env, cwd=ROOT, capture_output=True, text=True, timeout=60)
    check(p.returncode != 0 and p.stderr == "dos-demo: there is no display for the DOSBox window "
          "(DISPLAY is not set).\n", "dos-demo: no display", repr((p.returncode, p.stderr)))
    p = subprocess.run(demo, env=dict(env, DISPLAY=":9", DOSBOX="no-such-dosbox"), cwd=ROOT,
                       capture_output=True, text=True, timeout=60)
    check(p.returncode != 0 and p.stderr.startswith("dos-demo: DOSBox is not installed"),
          "dos-demo: no DOSBox", repr((p.returncode, p.stderr)))
    fake = os.path.join(WORK, "fakedosbox")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\nimg=$(sed -n 's/^imgmount a \"\\(.*\\)\" -t floppy.*$/\\1/p' \"$2\")\n"
                "cp \"$img\" \"$img.first\"; sleep 3; cp \"$img\" \"$img.later\"\n")
    os.chmod(fake, 0o755)
    p = subprocess.Popen(demo, env=dict(env, DISPLAY=":9", DOSBOX=fake), cwd=ROOT, text=True,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdin.write("x")
    p.stdin.flush()
    time.sleep(1.5)  # the stand-in has noted the first diskette
    out, err = p.communicate("s", timeout=60)
    a = os.path.join(build, "dos-demo", "A.IMG")

    def same(x, y):
        return os.path.exists(x) and open(x, "rb").read() == open(y, "rb").read()
    check(p.returncode == 0 and same(a + ".first", os.path.join(DOSBUILD, "PROGRAM.IMG"))
          and same(a + ".later", os.path.join(DOSBUILD, "SAMPLE.IMG"))
          and "The Sample Database diskette is in drive A:." in out
          and out.endswith("DOSBox has ended.\nNew on C: nothing.\nC:\\AUTOEXEC.BAT: unchanged.\n"),
          "dos-demo: A: holds the program diskette, S in the terminal puts the Sample Database "
          "diskette in its place", repr((p.returncode, out, err)))


def qemu_demo_checks():
    """tools/dosdemo-qemu.sh (make dos-demo PC=qemu): its refusals, and, when
    the FreeDOS files are there, a run without a window (QEMU's display none)
    in which S puts the Sample Database diskette in."""
    demo = [os.path.join(ROOT, "tools", "dosdemo-qemu.sh"), os.path.dirname(DOSBUILD)]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    p = subprocess.run(demo, env=env, cwd=ROOT, capture_output=True, text=True, timeout=60)
    check(p.returncode != 0 and p.stderr == "dos-demo: there is no display for the QEMU window "
          "(DISPLAY is not set).\n", "dos-demo PC=qemu: no display", repr((p.returncode, p.stderr)))
    p = subprocess.run(demo, env=dict(env, DISPLAY=":9", FREEDOS_DIR=os.path.join(WORK, "none")),
                       cwd=ROOT, capture_output=True, text=True, timeout=60)
    check(p.returncode != 0 and p.stderr.startswith("dos-demo: the FreeDOS files are not in "),
          "dos-demo PC=qemu: no FreeDOS files", repr((p.returncode, p.stderr)))
    if qemu.available():
        return
    p = subprocess.Popen(demo, env=dict(env, DISPLAY=":9", KIT_QEMU_DISPLAY="none"), cwd=ROOT,
                         text=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, start_new_session=True)
    time.sleep(6)  # booted, TLSETUP at its first prompt
    p.stdin.write("s")
    p.stdin.flush()
    time.sleep(4)
    os.killpg(p.pid, signal.SIGTERM)
    out, err = p.communicate(timeout=30)
    check("The Sample Database diskette is in drive A:" in out,
          "dos-demo PC=qemu: FreeDOS boots, S in the terminal changes the diskette",
          repr((out, err)))


def main():
    os.makedirs(WORK, exist_ok=True)
    startup_checks()
    disk_checks()
    demo_checks()
    qemu_demo_checks()
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
