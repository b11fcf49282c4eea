"""A fresh network namespace for the calling thread, with only `lo`, up."""

import ctypes
import fcntl
import os
import socket
import struct

CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1
IFF_RUNNING = 0x40

_libc = ctypes.CDLL(None, use_errno=True)


def _unshare(flags):
    if _libc.unshare(flags) != 0:
        number = ctypes.get_errno()
        raise OSError(number, f"unshare: {os.strerror(number)}")


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


def enter_fresh_network_namespace():
    """Moves the calling thread into a new network namespace and brings its
    loopback interface up, so that 127.0.0.0/8 works there and nothing else
    is reachable. Each call gives another fresh namespace.

    Call it from the main thread before creating any socket, thread or
    process that should live in the namespace. Without the privilege for a
    network namespace, a user namespace comes first, mapping the caller's
    own ids; that needs a single-threaded process, and later calls then have
    the privilege and make no further user namespace.
    """
    try:
        _unshare(CLONE_NEWNET)
    except PermissionError:
        uid, gid = os.geteuid(), os.getegid()
        _unshare(CLONE_NEWUSER | CLONE_NEWNET)
        _write("/proc/self/setgroups", "deny")
        _write("/proc/self/uid_map", f"{uid} {uid} 1")
        _write("/proc/self/gid_map", f"{gid} {gid} 1")

    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)  # struct ifreq: name, then flags
        (flags,) = struct.unpack_from("16xH", fcntl.ioctl(s, SIOCGIFFLAGS, request))
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH22x", b"lo", flags | IFF_UP | IFF_RUNNING))
