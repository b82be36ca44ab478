/* The shipped program's layout: its code (with the headers) and its data
** as two loaded segments, and its bss in neither: the start maps that
** itself and says so when it cannot (bare_linux.cpp), where a mapping by
** the kernel at exec would end the program by a signal. The bss begins on
** a page of its own for any page size the processor allows. */
ENTRY(_start)
PHDRS
{
  code PT_LOAD FILEHDR PHDRS FLAGS(5);
  data PT_LOAD FLAGS(6);
  stack PT_GNU_STACK FLAGS(6);
}
SECTIONS
{
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text.unlikely .text.unlikely.*) *(.text .text.*) } :code
  .rodata : { *(.rodata .rodata.*) } :code
  . = ALIGN(CONSTANT(MAXPAGESIZE)) + (. & (CONSTANT(MAXPAGESIZE) - 1));
  .data : {
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
    PROVIDE_HIDDEN(__init_array_end = .);
    *(.got .got.* .data .data.*)
  } :data
  . = ALIGN(CONSTANT(MAXPAGESIZE));
  bareMemoryStart = .;
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } :NONE
  bareMemoryEnd = ALIGN(CONSTANT(MAXPAGESIZE));
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
