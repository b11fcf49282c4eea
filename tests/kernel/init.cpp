// The /init of a guest that has no busybox (the kernels that the tests
// build): it runs the cases of /table as the busybox guests' shell script
// runs them, and prints each one's output the same way on the console.
// No iostreams: their start takes a lock through the old futex call,
// which a 32-bit kernel without its 32-bit time calls lacks.
//
// Each line of /table is a case, "NUMBER COMMAND [ARGUMENT]", run in
// /cases/NUMBER: "showfile", "showip", "answered_by MODE" (showip while
// the responder answers in MODE) or "page_size" (AT_PAGESZ of the
// auxiliary vector). The last line says how the guest ends: "poweroff"
// (after "=== done") or "exit", which ends init and so panics the kernel.
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t shown = 4096;  // bytes of each output printed whole

// SHA-256 (FIPS 180-4) of data, as lower-case hex.
std::string sha256(const std::string& data) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    auto rotate = [](uint32_t x, int n) { return x >> n | x << (32 - n); };
    // The message, a one bit, zeros, and its length in bits as 64 bits, big-endian.
    std::string padded = data + '\x80';
    padded.append((119 - data.size() % 64) % 64, '\0');
    for (int shift = 56; shift >= 0; shift -= 8) padded += char(uint64_t(data.size()) * 8 >> shift);
    for (size_t block = 0; block < padded.size(); block += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            for (int j = 0; j < 4; ++j) w[i] = w[i] << 8 | uint8_t(padded[block + 4 * i + j]);
        }
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
            uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t v[8];
        std::memcpy(v, h, sizeof v);
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = v[7] + (rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25)) +
                          ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[i] + w[i];
            uint32_t t2 = (rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22)) +
                          ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            std::memmove(v + 1, v, 7 * sizeof v[0]);
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i) h[i] += v[i];
    }
    char hex[65];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", unsigned(h[i]));
    return hex;
}

// data in base64, in lines of 76 characters.
std::string base64(const std::string& data) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < data.size(); at += 3) {
        uint32_t group = uint8_t(data[at]) << 16;
        if (at + 1 < data.size()) group |= uint8_t(data[at + 1]) << 8;
        if (at + 2 < data.size()) group |= uint8_t(data[at + 2]);
        for (size_t i = 0; i < 4; ++i)
            text += at + i <= data.size() ? digits[group >> (18 - 6 * i) & 63] : '=';
        if ((at + 3) % 57 == 0 || at + 3 >= data.size()) text += '\n';
    }
    return text;
}

// Starts program with its standard output on fd (and its input closed).
pid_t start(const char* program, const char* argument, int fd) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        close(0);
        const char* argv[] = {program, argument, nullptr};
        execv(program, const_cast<char* const*>(argv));
        std::perror(program);
        _exit(127);
    }
    return pid;
}

// The shell's status of the finished process pid.
int status_of(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// showip while the responder answers in mode: it says when it listens,
// and is killed and waited for after, so that its ports are free again.
int answered_by(const char* mode, int out) {
    int ready[2];
    pipe(ready);
    pid_t responder = start("/bin/responder", mode, ready[1]);
    close(ready[1]);
    char line[8];
    read(ready[0], line, sizeof line);
    close(ready[0]);
    int status = status_of(start("/bin/showip", nullptr, out));
    kill(responder, SIGTERM);
    waitpid(responder, nullptr, 0);
    return status;
}

int run(const std::string& command, const std::string& argument, int out) {
    if (command == "answered_by") return answered_by(argument.c_str(), out);
    if (command == "page_size") {
        std::string size = std::to_string(getauxval(AT_PAGESZ)) + "\n";
        return write(out, size.data(), size.size()) == ssize_t(size.size()) ? 0 : 1;
    }
    return status_of(start(("/bin/" + command).c_str(), nullptr, out));
}

std::string contents(const char* path) {
    std::string data;
    int fd = open(path, O_RDONLY);
    char chunk[65536];
    for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;) data.append(chunk, got);
    close(fd);
    return data;
}

// Each marker starts a line of its own, after what the kernel may have left unfinished.
void run_case(const std::string& number, const std::string& command, const std::string& argument) {
    std::printf("\n=== case %s\n", number.c_str());
    std::fflush(stdout);
    int out = open("/out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    chdir(("/cases/" + number).c_str());
    int status = run(command, argument, out);
    chdir("/");
    close(out);
    std::string output = contents("/out");
    std::printf("status %d size %zu sha256 %s  -\n=== output\n%s=== end\n", status, output.size(),
                sha256(output).c_str(), base64(output.substr(0, shown)).c_str());
    std::fflush(stdout);
}

void set_up() {
    mount("proc", "/proc", "proc", 0, nullptr);
    mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    // Kernel messages would break into the output on the console.
    int printk = open("/proc/sys/kernel/printk", O_WRONLY);
    write(printk, "1\n", 2);
    close(printk);
    ifreq loopback = {};
    std::strcpy(loopback.ifr_name, "lo");
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ioctl(fd, SIOCGIFFLAGS, &loopback);
    loopback.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &loopback) != 0) std::perror("lo");
    close(fd);
}

}  // namespace

int main() {
    set_up();
    std::string table = contents("/table");
    for (size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
        char first[16] = "", command[16] = "", argument[16] = "";
        std::sscanf(table.substr(at, end - at).c_str(), "%15s %15s %15s", first, command, argument);
        if (std::strcmp(first, "poweroff") == 0) {
            std::printf("\n=== done\n");
            std::fflush(stdout);
            reboot(RB_POWER_OFF);
        }
        if (std::strcmp(first, "exit") == 0) return 1;
        run_case(first, command, argument);
    }
    return 1;
}
