// Start-up of every .COM program of the kit (the processor check, in 8086
// code, then memory, bss, FPU, stack), and the few entries that have to be
// written in assembly: the software-interrupt calls with a register
// block, and EXEC, which must survive a child that trashes the registers.
//
// At entry DOS has set CS = DS = ES = SS = the PSP and SP = FFFEh.
        .code16

        .section .startup, "ax"
        .globl  _start
_start:
        // Everything up to cpuok is 8086 code: on an 8086 or a 286 the
        // first 32-bit instruction would crash. FLAGS bits 12-15 tell them
        // apart: an 8086 (or 80186) keeps them set, a 286 in real mode
        // keeps them clear, a 386 lets them be changed.
        pushfw
        popw    %dx                     // the flags as they came
        movw    %dx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      oldcpu
        movw    %dx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %dx
        popfw
        testw   $0xF000, %ax
        jz      oldcpu
#ifdef KIT_FORCE_OLD_CPU
        jmp     oldcpu                  // a test build: the check says "older"
#endif
        jmp     cpuok
oldcpu:
        movw    $oldcputext, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4c01, %ax
        int     $0x21
oldcputext:
        .ascii  "This program needs an 80386 or later.\r\n$"
cpuok:
        cld
        // The image assumes the whole 64 KiB segment (its stack is at the
        // top): refuse to run in less.
        movw    %cs, %ax
        movw    0x02, %bx               // PSP:02h, first segment past our memory
        subw    %ax, %bx
        cmpw    $0x1000, %bx
        jb      nomemory
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movzwl  %sp, %esp               // gcc addresses the stack through ESP
        fninit
        calll   dos_start               // never returns
nomemory:
        movw    $nomemorytext, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4cff, %ax
        int     $0x21
nomemorytext:
        .ascii  "Not enough memory\r\n$"

// int dos_intNN(DosRegs *r): loads AX BX CX DX SI DI from *r, raises the
// interrupt, stores them back with the flags; returns the carry flag.
// EBP, EBX, ESI and EDI are kept whole (old BIOSes trash BP in int 10h).
        .text
        .macro  INTCALL name, number
        .globl  \name
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        movw    0(%ebp), %ax
        pushl   %ebp
        int     $\number
        popl    %ebp
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        pushfw
        popw    %ax
        movw    %ax, 12(%ebp)
        andl    $1, %eax
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
        .endm

        INTCALL dos_int21, 0x21
        INTCALL dos_int10, 0x10
        INTCALL dos_int13, 0x13
        INTCALL dos_int16, 0x16

// int dos_exec(const char *path, const void *paramblock): DOS 4B00h.
// Returns 0, or minus the DOS error code. DOS may destroy every register but
// CS:IP, and DOSBox gives back only their low halves, so the stack pointer
// is kept in a variable and everything is rebuilt from CS afterwards.
        .globl  dos_exec
dos_exec:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %edx
        movl    24(%esp), %ebx
        movl    %esp, %cs:savedesp
        movw    $0x4b00, %ax
        int     $0x21
reload: movw    %cs, %bp
        movw    %bp, %ss
        movl    %cs:savedesp, %esp
        movw    %bp, %ds
        movw    %bp, %es
        cld
        jnc     1f
        movzwl  %ax, %eax
        negl    %eax
        jmp     2f
1:      xorl    %eax, %eax
2:      popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// int dos_absread(int drive, void *sector): int 25h, logical sector 0 of
// the drive (0 = A:) into the 512-byte buffer; 0, or minus the DOS error.
// The call leaves the flags on the stack and may destroy every register but
// the segment registers: it ends as EXEC does, from the kept stack pointer.
        .globl  dos_absread
dos_absread:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movl    24(%esp), %ebx
        movl    %esp, %cs:savedesp
        movw    $1, %cx
        xorw    %dx, %dx
        int     $0x25
        jmp     reload

// The program's critical-error handler (int 24h), for its whole run: Fail,
// so that the DOS call gives the program an error and DOS never prompts.
        .globl  dos_failcritical
dos_failcritical:
        movb    $3, %al
        iret

// The program's Ctrl-C handler (int 23h), and its BIOS Ctrl-Break handler
// (int 1Bh): an IRET lets the program go on where it was, so that DOS never
// ends it in the middle of a step; with int 1Bh answered here DOS never
// learns of a Ctrl-Break at all (and writes no "^C"), and the 0000h that
// the BIOS puts in its buffer is the program's key.
        .globl  dos_ignorebreak
dos_ignorebreak:
        iret

// The int 1Bh handler also clears the BIOS's own Ctrl-Break flag (bit 7 of
// 0040:0071), which the BIOS sets before it raises int 1Bh and which
// FreeDOS reads too.
        .globl  dos_ignorebiosbreak
dos_ignorebiosbreak:
        pushw   %ds
        pushw   %ax
        movw    $0x40, %ax
        movw    %ax, %ds
        andb    $0x7F, 0x71
        popw    %ax
        popw    %ds
        iret

// The program's terminate address (PSP:0Ah), however it ends (4Ch, or DOS
// ending it): DOS puts back int 22h-24h from the PSP by itself, int 1Bh
// is put back here, then on to the parent's terminate address. DOS has
// freed the program's memory but not yet reused it; the stack is the
// parent's.
        .globl  dos_onterminate
dos_onterminate:
        pushw   %ax
        pushw   %ds
        xorw    %ax, %ax
        movw    %ax, %ds
        cli
        movw    %cs:dos_old1b, %ax
        movw    %ax, 0x1b * 4
        movw    %cs:dos_old1b + 2, %ax
        movw    %ax, 0x1b * 4 + 2
        movw    %cs:dos_oldterminate, %ax
        movw    %ax, 0x22 * 4
        movw    %cs:dos_oldterminate + 2, %ax
        movw    %ax, 0x22 * 4 + 2
        sti
        popw    %ds
        popw    %ax
        ljmp    *%cs:dos_oldterminate

        .data
        .p2align 2
savedesp:
        .long   0
        .globl  dos_old1b, dos_oldterminate
dos_old1b:
        .long   0
dos_oldterminate:
        .long   0

        .section .note.GNU-stack, "", @progbits
