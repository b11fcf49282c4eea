# 32-bit x86, and x86-64 kernels with IA-32 emulation: int 0x80.
set(name "i386")
set(debian i386)
set(cross i686-linux-gnu-)
# The default on an x86 machine, built there by g++ with -m32.
set(host "^(x86_64|amd64|i[3-6]86)$")
set(host_default TRUE)
# The kernel starts a program with esp 16-byte aligned, which is more than
# the 4 that the code keeps.
set(flags -m32 -mpreferred-stack-boundary=2 -malign-data=abi -fcf-protection=none)
set(link_flags -m32)
set(qemu qemu-i386)
set(base_address 0x08048000)
set(page_size 0x1000)
# ELF: class, byte order, e_machine, the bits of e_flags checked, their value.
set(elf 32 little 3 0xFFFFFFFF 0)
set(sizes 1024 2400)
set(header i386.h)
# Debian's g++-multilib would give i386 the kernel's headers as asm/, but
# it cannot be installed beside the cross compilers; x86-64's serve i386
# as well, so they are searched last.
set(unit_flags -m32 -idirafter /usr/include/x86_64-linux-gnu)
set(kernels "none: this machine's own kernel runs it in every other test")
