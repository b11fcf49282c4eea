# The architectures that the programs are built for: one entry each,
# cmake/architectures/<name>.cmake, named as SHOWTOOLS_ARCH names it, whose
# fields are these.
#
#   name          the architecture for people
#   debian        Debian's name of it
#   cross         the prefix of Debian's cross compiler (g++-<prefix> is its package)
#   compiler_since  the first Debian release that has that compiler, where Debian 12 has
#                 none or one that builds it wrong
#   compiler_version  the oldest version of that compiler that builds it right,
#                 where an older one builds it wrong, then why: configuring
#                 with an older one stops and says so
#   host          the machines (uname -m) that run it natively, as a regular expression
#   host_default  whether it is the default there (TRUE)
#   flags         the compiler's flags for the baseline that Debian builds for
#   link_flags    the linker's own, where it needs them
#   header        its kernel header, in runtime/kernel/
#   sources       what the runtime needs besides, on this architecture alone:
#                 routines that the compiler calls and libgcc would bring
#   start         the start stub, where the kernel leaves a register unset
#                 that compiled code needs from _start on: a source that
#                 defines start_stub, where the kernel then enters the
#                 programs, and goes on to _start
#   qemu          qemu-user's program for it (with or without -static)
#   without_qemu  where qemu-user has none: what a kernel needs to run its
#                 programs itself, which the tests then do where this
#                 machine's kernel does
#   cpus          the CPUs that qemu emulates for its tests, each of the baseline
#                 and no more, so that an instruction past it fails a test: the
#                 first for every test, the others for the programs' own
#   unit_cpus     where the unit tests run instead (their C library may need more)
#   unit_tests    why there are none, where there are none
#   unit_since    the first Debian release where they run, where Debian 12
#                 cannot run them, and why
#   unit_flags, unit_link_flags   the unit tests' own
#   base_address  where the programs load
#   page_size     the largest page that its kernels use
#   elf           what the tests check of its programs' ELF header: the class
#                 (32 or 64), the byte order (little or big), e_machine, the
#                 bits of e_flags checked and their value
#   calls         the names that its system calls take where i386's differ
#   sizes         the largest stripped sizes of showfile and showip it aims for
#   kernels       the machines that boot its real kernels under qemu-system, one
#                 string of key=value words each: name, the Debian release
#                 the kernel comes from, the package linux-image-<flavour>,
#                 qemu, qemu_package, board (its names, comma-separated,
#                 where a later qemu renamed it: the first that qemu knows),
#                 cpu, console, page_size; extra
#                 for more of qemu's arguments and arguments for the
#                 kernel's, comma-separated; dtb, powers_off (yes or no);
#                 firmware, package:path of what qemu starts the kernel with;
#                 arch, the Debian architecture of the kernel and busybox
#                 where it is not the entry's own, and word_size, the bytes
#                 of that busybox's words where they are not the programs'.
#                 Where Debian's archive has no kernel, build (the fragment
#                 of the kernel's configuration, beside the entry) and
#                 linux (the kernel's name of the architecture) in place of
#                 release and package: the test builds it from Debian's
#                 linux-source; image, what qemu boots of the build, its
#                 path in the build folder, whose file name is make's
#                 target (vmlinux), and linking=dynamic where the guest's own
#                 programs cannot be static.
#                 Or "none: " and why there is no such test
#
# Run as a script, it answers the scripts that are not CMake:
#   cmake -D debian=armhf -P cmake/architectures.cmake    the name with that Debian name
#   cmake -D fields="debian cross" -P cmake/architectures.cmake
#       a line for each architecture: its name and the fields, list items
#       joined by commas and an empty field written as -; besides the fields
#       above, cross_package (the cross compiler's package), native (yes on
#       a machine that runs it natively) and kernel_packages (qemu-system's
#       packages for its real kernels)
#   cmake -D query=packages -P ...   the cross compilers' packages that this
#       machine needs, of those that its Debian release has
#   cmake -D query=architectures -P ...  the architectures that this
#       machine builds: its own, and those whose cross compiler its release has
#   cmake -D query=json -P ...       every entry as a JSON object of lists

set(SHOWTOOLS_ARCHITECTURE_FIELDS name debian cross compiler_since compiler_version host host_default flags
    link_flags header sources start qemu without_qemu cpus unit_cpus unit_tests unit_since unit_flags
    unit_link_flags base_address
    page_size elf calls sizes kernels)

file(GLOB showtools_entries RELATIVE ${CMAKE_CURRENT_LIST_DIR}/architectures
    ${CMAKE_CURRENT_LIST_DIR}/architectures/*.cmake)
list(TRANSFORM showtools_entries REPLACE "\\.cmake$" "")
list(SORT showtools_entries)
set(SHOWTOOLS_ARCHITECTURES ${showtools_entries})
set(SHOWTOOLS_ARCHITECTURES_DIR ${CMAKE_CURRENT_LIST_DIR}/architectures)

# Sets <prefix><field> for every field of the entry of architecture.
function(showtools_architecture architecture prefix)
    foreach(field IN LISTS SHOWTOOLS_ARCHITECTURE_FIELDS)
        set(${field} "")
    endforeach()
    set(host_default TRUE)
    include(${SHOWTOOLS_ARCHITECTURES_DIR}/${architecture}.cmake)
    if(NOT unit_cpus)
        set(unit_cpus ${cpus})
    endif()
    string(REPLACE "_" "-" cross_package "g++-${cross}")
    string(REGEX REPLACE "-$" "" cross_package "${cross_package}")
    cmake_host_system_information(RESULT machine QUERY OS_PLATFORM)
    set(native no)
    if(host AND machine MATCHES "${host}")
        set(native yes)
    endif()
    list(TRANSFORM kernels REPLACE "[ \n]+" " ")
    set(kernel_packages "")
    foreach(machine IN LISTS kernels)
        if(machine MATCHES "(^| )qemu_package=([^ ]*)")
            list(APPEND kernel_packages ${CMAKE_MATCH_2})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES kernel_packages)
    foreach(field IN LISTS SHOWTOOLS_ARCHITECTURE_FIELDS ITEMS cross_package native kernel_packages)
        set(${prefix}${field} "${${field}}" PARENT_SCOPE)
    endforeach()
endfunction()

# The number of the Debian release that this machine runs; none for testing
# and unstable, which are newer than every release.
function(showtools_debian_release out)
    set(release "")
    if(EXISTS /etc/os-release)
        file(STRINGS /etc/os-release version REGEX "^VERSION_ID=")
        string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+).*" "\\1" release "${version}")
    endif()
    set(${out} "${release}" PARENT_SCOPE)
endfunction()

function(showtools_json_string out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(showtools_print line)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_policy(VERSION 3.20)
    showtools_debian_release(release)
    set(json "{}")
    foreach(architecture IN LISTS SHOWTOOLS_ARCHITECTURES)
        showtools_architecture(${architecture} entry_)
        if(DEFINED debian)
            if(entry_debian STREQUAL debian)
                showtools_print("${architecture}")
            endif()
        elseif(DEFINED fields)
            set(line ${architecture})
            string(REPLACE " " ";" fields "${fields}")
            foreach(field IN LISTS fields)
                string(REPLACE ";" "," value "${entry_${field}}")
                if(value STREQUAL "")
                    set(value -)
                endif()
                string(APPEND line " ${value}")
            endforeach()
            showtools_print("${line}")
        elseif(query STREQUAL "packages" OR query STREQUAL "architectures")
            set(released TRUE)
            if(entry_compiler_since AND release AND release LESS entry_compiler_since)
                set(released FALSE)
            endif()
            if(query STREQUAL "packages" AND NOT entry_native AND released)
                showtools_print("${entry_cross_package}")
            elseif(query STREQUAL "architectures" AND (entry_native OR released))
                showtools_print("${architecture}")
            endif()
        elseif(query STREQUAL "json")
            string(JSON json SET "${json}" ${architecture} "{}")
            foreach(field IN LISTS SHOWTOOLS_ARCHITECTURE_FIELDS ITEMS cross_package native kernel_packages)
                set(items "[]")
                foreach(item IN LISTS entry_${field})
                    showtools_json_string(item "${item}")
                    string(JSON length LENGTH "${items}")
                    string(JSON items SET "${items}" ${length} "${item}")
                endforeach()
                string(JSON json SET "${json}" ${architecture} ${field} "${items}")
            endforeach()
        endif()
    endforeach()
    if(query STREQUAL "json")
        showtools_print("${json}")
    endif()
endif()
