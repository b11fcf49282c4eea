# The architecture the programs are built for, chosen before the project
# sets up its compiler: a foreign one takes Debian's cross compiler, and
# its programs run under qemu where the tests run them. A build directory
# serves one architecture. Each architecture's facts are in its entry in
# cmake/architectures/ (cmake/architectures.cmake names the fields).
#
# Sets SHOWTOOLS_ARCH (a cache variable), SHOWTOOLS_ARCH_<FIELD> for each
# field of its entry (SHOWTOOLS_ARCH_NAME, SHOWTOOLS_ARCH_FLAGS, ...), and
# for a foreign architecture the compiler and CMAKE_CROSSCOMPILING_EMULATOR,
# qemu with the first of its CPUs; SHOWTOOLS_QEMU is qemu alone.

include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)

set(default_arch "")
foreach(architecture IN LISTS SHOWTOOLS_ARCHITECTURES)
    showtools_architecture(${architecture} entry_)
    if(entry_native AND entry_host_default AND NOT default_arch)
        set(default_arch ${architecture})
    endif()
endforeach()
list(JOIN SHOWTOOLS_ARCHITECTURES ", " listed)
set(SHOWTOOLS_ARCH "${default_arch}" CACHE STRING "The architecture to build for: ${listed}")
set_property(CACHE SHOWTOOLS_ARCH PROPERTY STRINGS ${SHOWTOOLS_ARCHITECTURES})
if(NOT SHOWTOOLS_ARCH IN_LIST SHOWTOOLS_ARCHITECTURES)
    message(FATAL_ERROR "SHOWTOOLS_ARCH must be one of ${SHOWTOOLS_ARCHITECTURES}, not '${SHOWTOOLS_ARCH}'")
endif()
if(DEFINED SHOWTOOLS_BUILT_ARCH AND NOT SHOWTOOLS_BUILT_ARCH STREQUAL SHOWTOOLS_ARCH)
    message(FATAL_ERROR "This build directory is for ${SHOWTOOLS_BUILT_ARCH}: "
                        "build ${SHOWTOOLS_ARCH} in a new one")
endif()
set(SHOWTOOLS_BUILT_ARCH "${SHOWTOOLS_ARCH}" CACHE INTERNAL "The architecture of this build directory")

showtools_architecture(${SHOWTOOLS_ARCH} entry_)
foreach(field IN LISTS SHOWTOOLS_ARCHITECTURE_FIELDS ITEMS cross_package native kernel_packages)
    string(TOUPPER ${field} upper)
    set(SHOWTOOLS_ARCH_${upper} "${entry_${field}}")
endforeach()
set(SHOWTOOLS_DEBIAN_ARCH ${SHOWTOOLS_ARCH_DEBIAN})
set(SHOWTOOLS_BASE_ADDRESS ${SHOWTOOLS_ARCH_BASE_ADDRESS})
set(SHOWTOOLS_PAGE_SIZE ${SHOWTOOLS_ARCH_PAGE_SIZE})

# Any architecture that this machine does not run natively is built by its
# cross compiler.
if(NOT SHOWTOOLS_ARCH_NATIVE)
    if(NOT CMAKE_CXX_COMPILER)
        find_program(SHOWTOOLS_CROSS_COMPILER ${SHOWTOOLS_ARCH_CROSS}g++)
        if(NOT SHOWTOOLS_CROSS_COMPILER)
            set(since "")
            if(SHOWTOOLS_ARCH_COMPILER_SINCE)
                math(EXPR before "${SHOWTOOLS_ARCH_COMPILER_SINCE} - 1")
                set(older "has no such compiler")
                if(SHOWTOOLS_ARCH_COMPILER_VERSION)
                    set(older "builds it wrong")
                endif()
                set(since ", which Debian ${SHOWTOOLS_ARCH_COMPILER_SINCE} and later have (Debian ${before}'s ${older})")
            endif()
            message(FATAL_ERROR "${SHOWTOOLS_ARCH} needs the cross compiler ${SHOWTOOLS_ARCH_CROSS}g++: "
                                "install the Debian package ${SHOWTOOLS_ARCH_CROSS_PACKAGE}${since}")
        endif()
        set(CMAKE_CXX_COMPILER "${SHOWTOOLS_CROSS_COMPILER}")
    endif()
    # An older compiler that builds the architecture wrong stops here,
    # rather than giving programs that misbehave.
    if(SHOWTOOLS_ARCH_COMPILER_VERSION)
        list(GET SHOWTOOLS_ARCH_COMPILER_VERSION 0 oldest)
        list(GET SHOWTOOLS_ARCH_COMPILER_VERSION 1 why)
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -dumpfullversion
            OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(version VERSION_LESS oldest)
            message(FATAL_ERROR "${SHOWTOOLS_ARCH} needs ${CMAKE_CXX_COMPILER} ${oldest} or later "
                                "(Debian ${SHOWTOOLS_ARCH_COMPILER_SINCE} has it), not ${version}: ${why}")
        endif()
    endif()
    set(CMAKE_SYSTEM_NAME Linux)
    set(CMAKE_SYSTEM_PROCESSOR "${SHOWTOOLS_ARCH}")
    # Static programs in qemu-user-static, or from qemu 10.1 on (Debian
    # unstable) in qemu-user under the plain name; where qemu-user has no
    # such architecture, none.
    if(SHOWTOOLS_ARCH_QEMU)
        find_program(SHOWTOOLS_QEMU NAMES ${SHOWTOOLS_ARCH_QEMU}-static ${SHOWTOOLS_ARCH_QEMU})
    endif()
    if(SHOWTOOLS_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${SHOWTOOLS_QEMU}")
        if(SHOWTOOLS_ARCH_CPUS)
            list(GET SHOWTOOLS_ARCH_CPUS 0 cpu)
            list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${cpu})
        endif()
    endif()
endif()
