/* The stub as one run of bytes at a fixed address: its code, its
** constants and last the parameters, which program_pack fills in. */
ENTRY(_start)
SECTIONS
{
    . = 0x30000080; /* just past the ELF header and the one program header */
    .text : { *(.text.start) *(.text .text.*) *(.rodata .rodata.*) *(.params) }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.data*) *(.bss*) }
}
