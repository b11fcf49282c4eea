// responder MODE: the DNS servers that showip asks inside a guest booted
// on a real kernel, over UDP and TCP on port 53: the resolver on 127.0.0.1
// and the echo service on 127.0.0.2. The resolver gives echo.test the
// address 127.0.0.2 and demo.test 1.2.3.4; the echo service answers "ip"
// with a text record holding the asker's address.
//
// MODE "answer" answers every query as it is. MODE "truncate" answers
// each datagram with the truncation bit set and a decoy in place of the
// genuine answer, which only TCP gives: a program that prints a decoy
// did not ask again over TCP.
//
// Once its sockets are bound it prints "ready" and closes its standard
// output, so that a shell that reads the line knows the servers listen.
// It runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int header_size = 12;
constexpr uint8_t qr = 0x80, tc = 0x02, rd = 0x01, ra = 0x80, nxdomain = 3;
constexpr uint8_t type_a = 1, type_txt = 16;
const char* const resolver = "127.0.0.1";
const char* const echo_server = "127.0.0.2";

struct Answer {
    uint8_t type;
    std::string data;
};

std::string address_data(const char* dotted) {
    in_addr address = {};
    inet_pton(AF_INET, dotted, &address);
    return std::string(reinterpret_cast<const char*>(&address), 4);
}

std::string text_data(const std::string& text) { return char(text.size()) + text; }

// The answer that server gives to name, for asker; genuine or a decoy.
// Type 0 when the name does not exist.
Answer answer_for(const std::string& server, const std::string& name, const std::string& asker,
                  bool decoy) {
    if (server == resolver && name == "echo.test")
        return {type_a, address_data(decoy ? "127.0.0.3" : echo_server)};
    if (server == resolver && name == "demo.test")
        return {type_a, address_data(decoy ? "192.0.2.1" : "1.2.3.4")};
    if (server == echo_server && name == "ip")
        return {type_txt, text_data(decoy ? "decoy" : asker)};
    return {0, ""};
}

// The question's name as dotted lower-case text, and where the question
// ends; an end of 0 when the message holds no whole question.
int read_question(const std::string& query, std::string& name) {
    size_t at = header_size;
    while (at < query.size() && query[at] != 0) {
        size_t length = uint8_t(query[at]);
        if (length > 63 || at + 1 + length > query.size()) return 0;
        if (!name.empty()) name += '.';
        for (size_t i = 1; i <= length; ++i) name += char(std::tolower(uint8_t(query[at + i])));
        at += 1 + length;
    }
    return at + 5 <= query.size() ? int(at + 5) : 0;
}

// The reply to query, asked of server by asker; empty when there is none.
std::string reply_to(const std::string& query, const std::string& server,
                     const std::string& asker, bool truncated) {
    std::string name;
    int end = read_question(query, name);
    if (query.size() < header_size || (query[2] & qr) != 0 || end == 0) return "";
    Answer answer = answer_for(server, name, asker, truncated);
    std::string reply = query.substr(0, end);
    reply[2] = char(qr | (truncated ? tc : 0) | (query[2] & rd));
    reply[3] = char(ra | (answer.type == 0 ? nxdomain : 0));
    const char counts[8] = {0, 1, 0, char(answer.type != 0), 0, 0, 0, 0};
    reply.replace(4, 8, counts, 8);
    if (answer.type == 0) return reply;
    // Owned by the question's name, class IN, no time to live.
    const char fixed[12] = {char(0xc0), header_size, 0, char(answer.type), 0, 1, 0, 0, 0, 0,
                            0, char(answer.data.size())};
    return reply + std::string(fixed, 12) + answer.data;
}

std::string text_of(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

int bound(const char* address, int type) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(53);
    inet_pton(AF_INET, address, &local.sin_addr);
    int fd = socket(AF_INET, type, 0);
    // A listener started again binds its port beside the last one's
    // connections that wait out their close.
    int on = 1;
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (type == SOCK_STREAM && listen(fd, 4) != 0)) {
        std::perror(address);
        _exit(1);
    }
    return fd;
}

void answer_datagram(int fd, const std::string& server, bool truncate) {
    char query[512];
    sockaddr_in asker = {};
    socklen_t asker_size = sizeof asker;
    ssize_t size = recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&asker),
                            &asker_size);
    if (size < 0) return;
    std::string reply = reply_to(std::string(query, size), server, text_of(asker), truncate);
    if (!reply.empty())
        sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&asker), asker_size);
}

bool read_all(int fd, char* into, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t got = read(fd, into + done, size - done);
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// One query over a connection, framed by its two-byte length, and its
// genuine reply, framed the same way.
void answer_connection(int listener, const std::string& server) {
    sockaddr_in asker = {};
    socklen_t asker_size = sizeof asker;
    int fd = accept(listener, reinterpret_cast<sockaddr*>(&asker), &asker_size);
    if (fd < 0) return;
    uint8_t length[2];
    std::string query(65535, '\0');
    if (read_all(fd, reinterpret_cast<char*>(length), 2)) {
        query.resize(length[0] << 8 | length[1]);
        std::string reply;
        if (read_all(fd, query.data(), query.size()))
            reply = reply_to(query, server, text_of(asker), false);
        std::string framed = {char(reply.size() >> 8), char(reply.size() & 0xff)};
        framed += reply;
        if (!reply.empty()) write(fd, framed.data(), framed.size());
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "answer" && mode != "truncate") {
        std::fprintf(stderr, "usage: responder answer|truncate\n");
        return 2;
    }
    const char* const servers[2] = {resolver, echo_server};
    pollfd sockets[4];
    for (int i = 0; i < 2; ++i) {
        sockets[2 * i] = {bound(servers[i], SOCK_DGRAM), POLLIN, 0};
        sockets[2 * i + 1] = {bound(servers[i], SOCK_STREAM), POLLIN, 0};
    }

    std::puts("ready");
    std::fclose(stdout);
    for (;;) {
        if (poll(sockets, 4, -1) <= 0) continue;
        for (int i = 0; i < 4; ++i) {
            if ((sockets[i].revents & POLLIN) == 0) continue;
            if (i % 2 == 0)
                answer_datagram(sockets[i].fd, servers[i / 2], mode == "truncate");
            else
                answer_connection(sockets[i].fd, servers[i / 2]);
        }
    }
}
