/* Lays out a small-model DOS executable and writes its MZ header.
 *
 * File:    header (32 bytes) | code (CS:0 on) | initialised data (DS:0 on)
 * Memory:  CS = load segment; DS = SS = ES = CS + code paragraphs; .bss and
 *          the stack follow the data in that segment.
 * The header has no relocations: DOS itself adds the load segment to CS and
 * SS. The link goes to ELF first (so that --gc-sections works); objcopy -O
 * binary then writes the sections at their load addresses.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)
EXTERN(_start)

/* The stack takes the rest of the data segment, unless a program asks for
 * a size of its own (--defsym=__stack_bytes=N); it has at least 4 KB. */
__stack_least = DEFINED(__stack_bytes) ? __stack_bytes : 0x1000;

SECTIONS
{
    .mzheader 0 : AT(0)
    {
        SHORT(0x5A4D)                                 /* "MZ" */
        SHORT(__file_bytes % 512)                     /* bytes in the last page */
        SHORT((__file_bytes + 511) / 512)             /* pages of 512 bytes */
        SHORT(0)                                      /* relocations */
        SHORT(2)                                      /* header paragraphs */
        SHORT(__extra_paragraphs)                     /* minimum paragraphs beyond the image */
        SHORT(__extra_paragraphs)                     /* maximum: the start-up code gives the rest back anyway */
        SHORT(__code_paragraphs)                      /* SS, relative to the image */
        SHORT(__stack_top)                            /* SP */
        SHORT(0)                                      /* checksum */
        SHORT(_start)                                 /* IP */
        SHORT(0)                                      /* CS, relative to the image */
        SHORT(0x1C)                                   /* relocation table offset */
        SHORT(0)                                      /* overlay number */
        LONG(0)
    }

    .text 0 : AT(32)
    {
        KEEP(*(.start))
        *(.text .text.*)
        . = ALIGN(16);
    }
    __code_bytes = SIZEOF(.text);
    __code_paragraphs = __code_bytes / 16;

    .data 0 : AT(32 + __code_bytes)
    {
        /* No object at DS:0, where a pointer to it would be null. */
        LONG(0) LONG(0) LONG(0) LONG(0)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
        *(.data .data.*)
        . = ALIGN(2);
    }
    __data_bytes = SIZEOF(.data);

    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }

    __stack_top = DEFINED(__stack_bytes) ? ALIGN(__bss_end + __stack_bytes, 16) : 0xFFF0;
    __data_paragraphs = __stack_top / 16;
    __file_bytes = 32 + __code_bytes + __data_bytes;
    __extra_paragraphs = (__stack_top - __data_bytes + 15) / 16;

    /DISCARD/ :
    {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors)
        *(.gnu.* .debug_gdb_scripts)
    }

    ASSERT(__code_bytes <= 0x10000, "the code exceeds 64 KB")
    ASSERT(__stack_top <= 0xFFF0 && __stack_top >= __bss_end + __stack_least,
           "data, .bss and stack exceed 64 KB")
}
