# IBM Z, big-endian: svc 0.
set(name "s390x")
set(debian s390x)
set(cross s390x-linux-gnu-)
set(host "^s390x$")
# -msmall-exec: calls take bras, which reaches 64 KiB, rather than brasl,
# 2 bytes longer; the linker refuses a call that it cannot reach.
set(flags -march=z196 -m64 -msmall-exec)
set(qemu qemu-s390x)
# Debian 12 builds for z196. qemu lacks some of that model's facilities
# (decimal floating point, most of the crypto functions, ...) and refuses
# it as it stands: with those off, which compiled code here never needs,
# the rest of the z196 runs, and nothing newer.
set(cpus z196-base,msa=off,dateh2=off,cmpsceh=off,pfpo=off,dfphp=off,dfp=off,emon=off,parseh=off,hfpue=off,hfpm=off,nonqks=off,csske=off,asnlxr=off,tods=off)
set(base_address 0x1000000)
set(page_size 0x1000)
set(elf 64 big 22 0xFFFFFFFF 0)
set(sizes 1536 3584)
set(header s390x.h)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
set(kernels
    "name=s390x release=trixie package=linux-image-s390x qemu=qemu-system-s390x
     qemu_package=qemu-system-misc board=s390-ccw-virtio cpu=qemu console=ttysclp0 page_size=4096")
