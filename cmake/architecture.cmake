# The architecture the programs are built for, chosen before the project
# sets up its compiler: a foreign one takes Debian's cross compiler, and
# its programs run under qemu where the tests run them. A build directory
# serves one architecture.
#
# Sets SHOWTOOLS_ARCH (a cache variable), SHOWTOOLS_ARCH_NAME (for people),
# SHOWTOOLS_DEBIAN_ARCH,
# SHOWTOOLS_ARCH_FLAGS, SHOWTOOLS_ARCH_LINK_FLAGS, SHOWTOOLS_BASE_ADDRESS,
# SHOWTOOLS_PAGE_SIZE and, for a foreign architecture, the compiler and
# CMAKE_CROSSCOMPILING_EMULATOR.

set(showtools_architectures i386 x86_64 aarch64 arm riscv64 armel mipsel mips mips64el ppc64el s390x)

cmake_host_system_information(RESULT host QUERY OS_PLATFORM)
if(host MATCHES "^(x86_64|amd64|i[3-6]86)$")
    set(host_arch x86)
elseif(host MATCHES "^(aarch64|arm64)$")
    set(host_arch aarch64)
elseif(host MATCHES "^(arm|armv7.*|armv8l)$")
    set(host_arch arm)
elseif(host MATCHES "^armv[56].*$")
    set(host_arch armel)
elseif(host STREQUAL "riscv64")
    set(host_arch riscv64)
elseif(host STREQUAL "mips64")
    set(host_arch mips64el)
elseif(host STREQUAL "ppc64le")
    set(host_arch ppc64el)
else()
    set(host_arch "${host}")
endif()

if(host_arch STREQUAL "x86")
    set(default_arch i386)
else()
    set(default_arch "${host_arch}")
endif()
set(SHOWTOOLS_ARCH "${default_arch}" CACHE STRING
    "The architecture to build for: i386, x86_64, aarch64, arm (ARMv7-A, hard float), riscv64, armel (ARMv5TE, soft float), mipsel, mips, mips64el, ppc64el or s390x")
set_property(CACHE SHOWTOOLS_ARCH PROPERTY STRINGS ${showtools_architectures})
if(NOT SHOWTOOLS_ARCH IN_LIST showtools_architectures)
    message(FATAL_ERROR "SHOWTOOLS_ARCH must be one of ${showtools_architectures}, not '${SHOWTOOLS_ARCH}'")
endif()
if(DEFINED SHOWTOOLS_BUILT_ARCH AND NOT SHOWTOOLS_BUILT_ARCH STREQUAL SHOWTOOLS_ARCH)
    message(FATAL_ERROR "This build directory is for ${SHOWTOOLS_BUILT_ARCH}: "
                        "build ${SHOWTOOLS_ARCH} in a new one")
endif()
set(SHOWTOOLS_BUILT_ARCH "${SHOWTOOLS_ARCH}" CACHE INTERNAL "The architecture of this build directory")

# For each: its name, Debian's name, the cross compiler's prefix, qemu and
# the CPU it emulates, of the baseline that Debian builds for, so that an
# instruction past it fails a test; the compiler's flags for that
# baseline, the address the programs load at, and the largest page the
# kernel may use.
if(SHOWTOOLS_ARCH STREQUAL "i386")
    set(SHOWTOOLS_ARCH_NAME "i386")
    set(SHOWTOOLS_DEBIAN_ARCH i386)
    set(cross_prefix i686-linux-gnu-)
    set(qemu qemu-i386-static)
    # The kernel starts a program with esp 16-byte aligned, which is more
    # than the 4 that the code keeps.
    set(SHOWTOOLS_ARCH_FLAGS -m32 -mpreferred-stack-boundary=2 -malign-data=abi)
    set(SHOWTOOLS_ARCH_LINK_FLAGS -m32)
    set(SHOWTOOLS_BASE_ADDRESS 0x08048000)
    set(SHOWTOOLS_PAGE_SIZE 0x1000)
elseif(SHOWTOOLS_ARCH STREQUAL "x86_64")
    set(SHOWTOOLS_ARCH_NAME "x86-64")
    set(SHOWTOOLS_DEBIAN_ARCH amd64)
    set(cross_prefix x86_64-linux-gnu-)
    set(qemu qemu-x86_64-static)
    # _start is entered with rsp 16-byte aligned, not 8 bytes off as after
    # a call: with no more than 8 bytes assumed at any function's entry,
    # the code realigns wherever it needs more.
    set(SHOWTOOLS_ARCH_FLAGS -m64 -march=x86-64 -mpreferred-stack-boundary=3 -malign-data=abi)
    set(SHOWTOOLS_ARCH_LINK_FLAGS -m64)
    set(SHOWTOOLS_BASE_ADDRESS 0x400000)
    set(SHOWTOOLS_PAGE_SIZE 0x1000)
elseif(SHOWTOOLS_ARCH STREQUAL "aarch64")
    set(SHOWTOOLS_ARCH_NAME "AArch64")
    set(SHOWTOOLS_DEBIAN_ARCH arm64)
    set(cross_prefix aarch64-linux-gnu-)
    set(qemu qemu-aarch64-static)
    # The tiny code model reaches everything within 1 MiB in one instruction.
    # The same code whatever the compiler's default: Debian 13's signs
    # return addresses and marks branch targets, as x86 compilers add
    # -fcf-protection.
    set(SHOWTOOLS_ARCH_FLAGS -march=armv8-a -mcmodel=tiny -mbranch-protection=none)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x400000)
    # Kernels run with pages of 4, 16 or 64 KiB.
    set(SHOWTOOLS_PAGE_SIZE 0x10000)
elseif(SHOWTOOLS_ARCH STREQUAL "arm")
    set(SHOWTOOLS_ARCH_NAME "32-bit ARM")
    set(SHOWTOOLS_DEBIAN_ARCH armhf)
    set(cross_prefix arm-linux-gnueabihf-)
    set(qemu qemu-arm-static)
    # Debian's armhf: ARMv7-A without hardware divide, VFPv3-D16, Thumb-2.
    set(SHOWTOOLS_ARCH_FLAGS -march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x10000)
    set(SHOWTOOLS_PAGE_SIZE 0x1000)
elseif(SHOWTOOLS_ARCH STREQUAL "riscv64")
    set(SHOWTOOLS_ARCH_NAME "RISC-V 64")
    set(SHOWTOOLS_DEBIAN_ARCH riscv64)
    set(cross_prefix riscv64-linux-gnu-)
    set(qemu qemu-riscv64-static)
    set(SHOWTOOLS_ARCH_FLAGS -march=rv64gc -mabi=lp64d)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x10000)
    set(SHOWTOOLS_PAGE_SIZE 0x1000)
elseif(SHOWTOOLS_ARCH STREQUAL "armel")
    set(SHOWTOOLS_ARCH_NAME "ARMv5")
    set(SHOWTOOLS_DEBIAN_ARCH armel)
    set(cross_prefix arm-linux-gnueabi-)
    set(qemu qemu-arm-static -cpu arm926)
    # Debian's armel: ARMv5TE in ARM state, soft float. No Thumb-2, no
    # movw and movt, no divide.
    set(SHOWTOOLS_ARCH_FLAGS -march=armv5te -marm -mfloat-abi=soft)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x10000)
    set(SHOWTOOLS_PAGE_SIZE 0x1000)
elseif(SHOWTOOLS_ARCH MATCHES "^mips(el)?$")
    if(SHOWTOOLS_ARCH STREQUAL "mips")
        set(SHOWTOOLS_ARCH_NAME "big-endian MIPS")
        set(cross_prefix mips-linux-gnu-)
        set(qemu qemu-mips-static -cpu 24Kc)
    else()
        set(SHOWTOOLS_ARCH_NAME "little-endian MIPS")
        set(cross_prefix mipsel-linux-gnu-)
        set(qemu qemu-mipsel-static -cpu 24Kc)
    endif()
    set(SHOWTOOLS_DEBIAN_ARCH ${SHOWTOOLS_ARCH})
    # o32 on MIPS32R2. Code that is not position-independent (no abicalls)
    # and reaches no data through gp (-G0), so that _start sets up nothing.
    set(SHOWTOOLS_ARCH_FLAGS -march=mips32r2 -mabi=32 -mno-abicalls -G0)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x400000)
    # Kernels run with pages of 4, 16 or 64 KiB.
    set(SHOWTOOLS_PAGE_SIZE 0x10000)
elseif(SHOWTOOLS_ARCH STREQUAL "mips64el")
    set(SHOWTOOLS_ARCH_NAME "little-endian MIPS64")
    set(SHOWTOOLS_DEBIAN_ARCH mips64el)
    set(cross_prefix mips64el-linux-gnuabi64-)
    set(qemu qemu-mips64el-static -cpu MIPS64R2-generic)
    # n64 on MIPS64R2, without abicalls or gp as for o32; the programs load
    # low, so every address fits 32 bits and takes two instructions.
    set(SHOWTOOLS_ARCH_FLAGS -march=mips64r2 -mabi=64 -mno-abicalls -G0 -msym32)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x400000)
    set(SHOWTOOLS_PAGE_SIZE 0x10000)
elseif(SHOWTOOLS_ARCH STREQUAL "ppc64el")
    set(SHOWTOOLS_ARCH_NAME "little-endian 64-bit POWER")
    set(SHOWTOOLS_DEBIAN_ARCH ppc64el)
    set(cross_prefix powerpc64le-linux-gnu-)
    set(qemu qemu-ppc64le-static -cpu power8)
    set(SHOWTOOLS_ARCH_FLAGS -mcpu=power8 -mabi=elfv2)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x10000000)
    # Debian's kernels use 64 KiB pages.
    set(SHOWTOOLS_PAGE_SIZE 0x10000)
elseif(SHOWTOOLS_ARCH STREQUAL "s390x")
    set(SHOWTOOLS_ARCH_NAME "s390x")
    set(SHOWTOOLS_DEBIAN_ARCH s390x)
    set(cross_prefix s390x-linux-gnu-)
    # Debian 12 builds for z196. qemu lacks some of that model's
    # facilities (decimal floating point, most of the crypto functions, ...)
    # and refuses it as it stands: with those off, which compiled code here
    # never needs, the rest of the z196 runs, and nothing newer.
    set(qemu qemu-s390x-static -cpu
        z196-base,msa=off,dateh2=off,cmpsceh=off,pfpo=off,dfphp=off,dfp=off,emon=off,parseh=off,hfpue=off,hfpm=off,nonqks=off,csske=off,asnlxr=off,tods=off)
    # -msmall-exec: calls take bras, which reaches 64 KiB, rather than
    # brasl, 2 bytes longer; the linker refuses a call that it cannot reach.
    set(SHOWTOOLS_ARCH_FLAGS -march=z196 -m64 -msmall-exec)
    set(SHOWTOOLS_ARCH_LINK_FLAGS "")
    set(SHOWTOOLS_BASE_ADDRESS 0x1000000)
    set(SHOWTOOLS_PAGE_SIZE 0x1000)
endif()

# i386 is built by the x86-64 compiler with -m32; every other architecture
# that is not the host's own by its cross compiler.
if(host_arch STREQUAL "x86" AND SHOWTOOLS_ARCH MATCHES "^(i386|x86_64)$")
    set(foreign FALSE)
else()
    string(COMPARE NOTEQUAL "${host_arch}" "${SHOWTOOLS_ARCH}" foreign)
endif()

if(foreign)
    if(NOT CMAKE_CXX_COMPILER)
        find_program(SHOWTOOLS_CROSS_COMPILER ${cross_prefix}g++)
        if(NOT SHOWTOOLS_CROSS_COMPILER)
            string(REPLACE "_" "-" package "g++-${cross_prefix}")
            string(REGEX REPLACE "-$" "" package "${package}")
            message(FATAL_ERROR "${SHOWTOOLS_ARCH} needs the cross compiler ${cross_prefix}g++: "
                                "install the Debian package ${package}")
        endif()
        set(CMAKE_CXX_COMPILER "${SHOWTOOLS_CROSS_COMPILER}")
    endif()
    set(CMAKE_SYSTEM_NAME Linux)
    set(CMAKE_SYSTEM_PROCESSOR "${SHOWTOOLS_ARCH}")
    list(POP_FRONT qemu qemu_program)
    # Static programs in qemu-user-static, or from qemu 10.1 on (Debian
    # unstable) in qemu-user under the plain name.
    string(REGEX REPLACE "-static$" "" qemu_plain "${qemu_program}")
    find_program(SHOWTOOLS_QEMU NAMES ${qemu_program} ${qemu_plain})
    if(SHOWTOOLS_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${SHOWTOOLS_QEMU}" ${qemu})
    endif()
endif()
