/* Layout of the static programs: code and constants in one read-only,
   executable segment; variables in one writable segment that takes no room
   in the file while they are all zero at start. */
ENTRY(_start)

SECTIONS
{
    . = 0x08048000 + SIZEOF_HEADERS;
    .text : { *(.text) *(SORT_BY_NAME(.text.*)) *(.rodata) *(SORT_BY_NAME(.rodata.*)) }

    /* A new page, so that the variables are never executable. */
    . = ALIGN(0x1000) + (. & 0xfff);
    .data : { *(.data) *(SORT_BY_NAME(.data.*)) }
    .bss : { *(.bss) *(SORT_BY_NAME(.bss.*)) *(COMMON) }

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
