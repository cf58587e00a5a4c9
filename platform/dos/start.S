// Start-up code of every DOS program of the suite, and the one way into DOS.
//
// The executable is small-model: CS holds the code from offset 0, and one
// segment (DS = ES = SS) holds the data, .bss and the stack. The MZ header
// (written by dos.ld) has DOS load SS with that segment and SP with the top
// of the stack; CS:IP is this entry. The compiler's code is 16-bit code with
// 32-bit operands (g++ -m16): calls push 4-byte return addresses, so the
// functions here use calll/retl and find their arguments at 4-byte slots.

    .code16

    .section .start, "ax"
    .globl _start
_start:
    movw    %ds, %bx                // DOS enters with DS = ES = the PSP
    movw    %ss, %ax
    movw    %ax, %ds
    movw    %ax, %es
    cli
    movl    $__stack_top, %esp      // the upper half of ESP must be zero
    sti
    cld

    // .bss is not in the file: zero it.
    movl    $__bss_start, %edi
    movl    $__bss_end, %ecx
    subl    %edi, %ecx
    xorl    %eax, %eax
    rep stosb

    movw    %bx, dos_psp

    // Give back the memory past the stack, so that AH=48h finds some.
    // Paragraphs kept: from the PSP to the data segment, plus the data segment up to the stack top.
    movw    %ss, %ax
    subw    %bx, %ax
    addw    $__data_paragraphs, %ax
    movw    %bx, %es
    movw    %ax, %bx
    movb    $0x4a, %ah
    int     $0x21
    movw    %ds, %ax
    movw    %ax, %es

    xorl    %eax, %eax
    xorl    %ebx, %ebx
    xorl    %ecx, %ecx
    xorl    %edx, %edx
    xorl    %esi, %esi
    xorl    %edi, %edi
    xorl    %ebp, %ebp

    calll   dos_init                // constructors, argv
    pushl   dos_argv
    pushl   dos_argc
    calll   main
    addl    $8, %esp
    pushl   %eax
    calll   dos_exit                // never returns

    .text

// void dos_call(DosRegs* r): loads AX, BX, CX, DX, SI, DI, DS, ES from *r,
// runs INT 21h and stores the registers and the flags back into *r (the
// carry flag as INT 21h returns it).
// DosRegs: ax 0, bx 2, cx 4, dx 6, si 8, di 10, ds 12, es 14, flags 16.
    .globl  dos_call
    .type   dos_call, @function
dos_call:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    pushw   %ds
    pushw   %es
    movl    24(%esp), %ebp          // r (ebp addresses through SS = our data segment)
    movw    2(%ebp), %bx
    movw    4(%ebp), %cx
    movw    6(%ebp), %dx
    movw    8(%ebp), %si
    movw    10(%ebp), %di
    movw    14(%ebp), %es
    pushl   %ebp
    movw    0(%ebp), %ax
    movw    12(%ebp), %ds
    // Some DOS versions lose SS:SP across a program run (AH=4Bh): kept in
    // the code segment, where no register is needed to find them.
    movw    %ss, %cs:dos_call_ss
    movl    %esp, %cs:dos_call_esp
    int     $0x21
    cli
    movw    %cs:dos_call_ss, %ss
    movl    %cs:dos_call_esp, %esp
    sti
    popl    %ebp
    pushf
    movw    %ax, 0(%ebp)
    movw    %bx, 2(%ebp)
    movw    %cx, 4(%ebp)
    movw    %dx, 6(%ebp)
    movw    %si, 8(%ebp)
    movw    %di, 10(%ebp)
    movw    %ds, 12(%ebp)
    movw    %es, 14(%ebp)
    popw    %ax
    movw    %ax, 16(%ebp)
    popw    %es
    popw    %ds
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl
    .size   dos_call, . - dos_call
dos_call_esp:
    .long   0
dos_call_ss:
    .word   0
    .section .note.GNU-stack, "", @progbits

// The stub that starts a program in the caller's place (exec.cpp). It is
// copied into a small block of its own at the top of memory, with its data
// filled in, and entered at 0A0h with a far jump. It has DOS load the
// program as an overlay at the caller's PSP + 10h (AX=4B03h applies an .EXE's
// relocations), then sets up the registers as DOS sets them for a program,
// gives its own block back and jumps to the program's entry, so that the
// program owns only what it would own when started directly. It never
// returns: when the load fails, the caller's memory may already be
// overwritten, so it says why on standard error and ends with 255.
//   00h path (128 bytes)    80h load segment, relocation factor
//   84h PSP   86h SS   88h SP   8Ah CS   8Ch IP   8Eh own stack top
    .section .text.launch_stub, "ax"
    .globl  launch_stub_begin, launch_stub_end
launch_stub_begin:
    .org    0xA0
stub_entry:
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es
    cli
    movw    %ax, %ss
    movw    %cs:0x8E, %sp
    sti
    xorw    %dx, %dx                // DS:DX the path
    movw    $0x80, %bx              // ES:BX the overlay block
    movw    $0x4B03, %ax
    int     $0x21
    jc      stub_failed
    movw    %cs:0x84, %ax
    movw    %ax, %ds
    cli
    movw    %cs:0x86, %ss
    movw    %cs:0x88, %sp
    sti
    pushw   %cs:0x8A
    pushw   %cs:0x8C
    // Free this block (on the program's stack now). Its bytes stay as they
    // are until something allocates, and nothing does before the jump.
    movw    %cs, %ax
    movw    %ax, %es
    movb    $0x49, %ah
    int     $0x21
    movw    %ds, %ax
    movw    %ax, %es
    xorl    %eax, %eax
    xorl    %ebx, %ebx
    xorl    %ecx, %ecx
    xorl    %edx, %edx
    xorl    %esi, %esi
    xorl    %edi, %edi
    xorl    %ebp, %ebp
    lretw
// The line on standard error: the start of it, then the cause that DOS's
// error code names (13, invalid data, is what some DOS versions answer for
// a damaged .EXE), or none for another code.
stub_failed:
    movw    %ax, %si
    movw    $(stub_message - launch_stub_begin), %dx
    movw    $(stub_memory - stub_message), %cx
    call    stub_write
    movw    $(stub_memory - launch_stub_begin), %dx
    movw    $(stub_environment - stub_memory), %cx
    cmpw    $8, %si
    je      stub_cause_known
    movw    $(stub_environment - launch_stub_begin), %dx
    movw    $(stub_format - stub_environment), %cx
    cmpw    $10, %si
    je      stub_cause_known
    movw    $(stub_format - launch_stub_begin), %dx
    movw    $(stub_line_end - stub_format), %cx
    cmpw    $11, %si
    je      stub_cause_known
    cmpw    $13, %si
    je      stub_cause_known
    xorw    %cx, %cx
stub_cause_known:
    call    stub_write
    movw    $(stub_line_end - launch_stub_begin), %dx
    movw    $2, %cx
    call    stub_write
    movw    $0x4CFF, %ax
    int     $0x21
// Writes CX bytes at DS:DX to standard error.
stub_write:
    movw    $0x4000, %ax
    movw    $2, %bx
    int     $0x21
    ret
stub_message:
    .ascii  "Error: the program could not be loaded"
stub_memory:
    .ascii  ": not enough memory"
stub_environment:
    .ascii  ": invalid environment"
stub_format:
    .ascii  ": invalid format"
stub_line_end:
    .ascii  "\r\n"
launch_stub_end:

    .section .note.GNU-stack, "", @progbits
