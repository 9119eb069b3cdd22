/* A DOS .COM image: one 64 KiB segment, loaded at 0x100 behind the PSP.
   The file holds .text, .rodata and .data; .bss follows them in memory
   (start-up zeroes it) and the stack grows down from FFFEh. The link fails
   when image, data, bss and the stack's reserve do not fit the segment. */
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The stack's reserve below FFFEh: 8 KiB, unless a program's link gives it
   another (--defsym=STACK_SIZE=...). The free part of the segment between
   .bss and the reserve holds the buffers. */
PROVIDE(STACK_SIZE = 0x2000);

MEMORY {
    SEG (rwx) : ORIGIN = 0x100, LENGTH = 0xFFFE - 0x100
}

SECTIONS {
    .text 0x100 : {
        KEEP(*(.startup))
        *(.text .text.*)
        __text_end = .;
    } > SEG
    .rodata : {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    } > SEG
    .data : {
        *(.data .data.*)
    } > SEG
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(2);
        __bss_end = .;
    } > SEG
    /DISCARD/ : {
        *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) *(.got*) *(.plt*)
    }
}

__image_size = __image_end - 0x100;
ASSERT(__image_size <= 0xFF00, "the .COM image is larger than a segment")
ASSERT(__bss_end + STACK_SIZE <= 0xFFFE, "image, data, bss and the stack do not fit the segment")
