/*
 * Isolates the process with unshare, then brings loopback up by ioctl. Static flags make the user
 * namespace a one-time step, while each call replaces the network namespace. Sockets stay in the
 * namespace they were created in, so enter first and open them afterwards.
 */
#include "netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void write_text(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        throw std::runtime_error(std::string("cannot write ") + path);
    }
    close(fd);
}

}  // namespace

void enter_fresh_network_namespace() {
    static bool privileged = geteuid() == 0;
    static bool in_user_namespace = false;
    if (!privileged && !in_user_namespace) {
        // Read before unshare: until the maps are written, the new namespace reports the overflow
        // IDs instead.
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER) != 0) throw std::runtime_error("unshare(CLONE_NEWUSER)");
        // Without privilege, the kernel refuses gid_map until setgroups is denied.
        write_text("/proc/self/setgroups", "deny");
        // For uid 1000 this writes "0 1000 1": one ID, root inside, 1000 outside.
        write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        in_user_namespace = true;
    }
    if (unshare(CLONE_NEWNET) != 0) throw std::runtime_error("unshare(CLONE_NEWNET)");

    // Created after unshare, so the ioctls reach the new namespace's loopback, which starts down.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request = {};
    std::strcpy(request.ifr_name, "lo");
    if (ioctl(s, SIOCGIFFLAGS, &request) != 0) throw std::runtime_error("SIOCGIFFLAGS");
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(s, SIOCSIFFLAGS, &request) != 0) throw std::runtime_error("SIOCSIFFLAGS");
    close(s);
}

sys::sockaddr_in loopback_address(uint8_t last_byte, uint16_t port) {
    sys::sockaddr_in address = {};
    address.family = AF_INET;
    // Network byte order, high byte first: 5353 becomes 0x14, 0xe9.
    address.port[0] = uint8_t(port >> 8);
    address.port[1] = uint8_t(port);
    address.address[0] = 127;
    address.address[3] = last_byte;
    return address;
}
