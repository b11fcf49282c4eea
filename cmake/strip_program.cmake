# Strips a program for installing: no symbols, and no section header
# table, which nothing reads to load or run it (the kernel, qemu and a
# debugger given the symbols elsewhere read it by its segments). strip
# cuts the table itself from binutils 2.41 on; an older strip leaves it
# to this script, which does the same, byte for byte: the file then ends
# with the last segment that has bytes in it, and its ELF header names no
# section table.
#
#   cmake -D strip=STRIP -D program=PATH [-D own_cut=ON] -P cmake/strip_program.cmake
#
# own_cut makes the script cut the table even where strip could, so that
# the two can be compared. CMake cannot write a zero byte, so coreutils'
# truncate and dd write the file; the script only reads it.
cmake_policy(VERSION 3.20)

# The unsigned field of size bytes at offset, in the file's byte order.
function(elf_field out offset size)
    math(EXPR at "${offset} * 2")
    math(EXPR length "${size} * 2")
    string(SUBSTRING "${elf}" ${at} ${length} bytes)
    if(little_endian)
        string(REGEX MATCHALL ".." bytes "${bytes}")
        list(REVERSE bytes)
        list(JOIN bytes "" bytes)
    endif()
    math(EXPR value "0x${bytes}")
    set(${out} ${value} PARENT_SCOPE)
endfunction()

file(READ "${program}" elf HEX)
if(NOT elf MATCHES "^7f454c46")
    message(FATAL_ERROR "${program} is not an ELF file")
endif()
set(little_endian TRUE)
elf_field(class 4 1)
elf_field(data 5 1)
if(data EQUAL 2)
    set(little_endian FALSE)
endif()
# Where ELF32 and ELF64 keep the fields read and cleared: e_phoff,
# e_shoff, e_phentsize, e_phnum, then e_shentsize, e_shnum and e_shstrndx
# side by side; in each program header p_offset and p_filesz.
if(class EQUAL 2)
    set(word 8)
    set(phoff_at 32)
    set(shoff_at 40)
    set(phentsize_at 54)
    set(p_offset_at 8)
    set(p_filesz_at 32)
else()
    set(word 4)
    set(phoff_at 28)
    set(shoff_at 32)
    set(phentsize_at 42)
    set(p_offset_at 4)
    set(p_filesz_at 16)
endif()
math(EXPR phnum_at "${phentsize_at} + 2")
math(EXPR shentsize_at "${phentsize_at} + 4")

# A program installed before is stripped already (cmake --install leaves
# a file that it finds up to date as it is), and strip refuses a file
# without sections.
elf_field(shoff ${shoff_at} ${word})
if(shoff EQUAL 0)
    return()
endif()
execute_process(COMMAND "${strip}" --help OUTPUT_VARIABLE strip_help ERROR_QUIET)
if(strip_help MATCHES "--strip-section-headers" AND NOT own_cut)
    execute_process(COMMAND "${strip}" --strip-all --strip-section-headers "${program}"
        COMMAND_ERROR_IS_FATAL ANY)
    return()
endif()
execute_process(COMMAND "${strip}" --strip-all "${program}" COMMAND_ERROR_IS_FATAL ANY)

file(READ "${program}" elf HEX)
elf_field(phoff ${phoff_at} ${word})
elf_field(phentsize ${phentsize_at} 2)
elf_field(phnum ${phnum_at} 2)

set(end 0)
foreach(i RANGE 1 ${phnum})
    math(EXPR header "${phoff} + (${i} - 1) * ${phentsize}")
    math(EXPR at "${header} + ${p_offset_at}")
    elf_field(offset ${at} ${word})
    math(EXPR at "${header} + ${p_filesz_at}")
    elf_field(filesz ${at} ${word})
    math(EXPR segment_end "${offset} + ${filesz}")
    if(filesz GREATER 0 AND segment_end GREATER end)
        set(end ${segment_end})
    endif()
endforeach()
if(end EQUAL 0)
    message(FATAL_ERROR "${program} has no segment with bytes in the file")
endif()

foreach(command
        "truncate;--size=${end};${program}"
        "dd;if=/dev/zero;of=${program};bs=1;seek=${shoff_at};count=${word};conv=notrunc;status=none"
        "dd;if=/dev/zero;of=${program};bs=1;seek=${shentsize_at};count=6;conv=notrunc;status=none")
    execute_process(COMMAND ${command} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
