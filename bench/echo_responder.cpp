// echo_responder ADDRESS: the benchmark's DNS echo service, on ADDRESS
// port 53 over UDP until it is ended. To a query for "ip" it answers with a
// text record holding the asker's address, as the real service does; to
// any other name, that the name does not exist. Each answer carries the
// query's ID and question. It is one blocking receive and one send per
// query, so that showip's time is showip's and not the server's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int header_size = 12;
constexpr uint8_t qr = 0x80, rd = 0x01, ra = 0x80, nxdomain = 3;

// Where the question that starts at the header's end ends: past its name's
// zero byte, its type and its class; 0 when the datagram does not hold one.
int question_end(const uint8_t* message, int size) {
    int at = header_size;
    while (at < size && message[at] != 0) {
        if (message[at] > 63) return 0;  // no compression in a query's question
        at += 1 + message[at];
    }
    return at + 5 <= size ? at + 5 : 0;
}

bool asks_for_ip(const uint8_t* message) {
    const uint8_t* name = message + header_size;
    return name[0] == 2 && (name[1] | 0x20) == 'i' && (name[2] | 0x20) == 'p' && name[3] == 0;
}

// Builds the reply in reply, from the query of size bytes; returns its size.
int answer(const uint8_t* query, int size, const sockaddr_in& asker, uint8_t* reply) {
    int end = question_end(query, size);
    if (size < header_size || (query[2] & qr) != 0 || end == 0) return 0;
    std::memcpy(reply, query, end);
    bool found = asks_for_ip(query);
    reply[2] = qr | (query[2] & rd);
    reply[3] = ra | (found ? 0 : nxdomain);
    const uint8_t counts[8] = {0, 1, 0, found, 0, 0, 0, 0};  // one question, one answer or none
    std::memcpy(reply + 4, counts, sizeof counts);
    if (!found) return end;

    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &asker.sin_addr, text, sizeof text);
    uint8_t length = uint8_t(std::strlen(text));
    // Owned by the question's name (a pointer to offset 12), type TXT, class
    // IN, no time to live, and one character-string.
    const uint8_t record[] = {0xc0, header_size, 0, 16, 0, 1, 0, 0, 0, 0, 0, uint8_t(1 + length),
                              length};
    std::memcpy(reply + end, record, sizeof record);
    std::memcpy(reply + end + sizeof record, text, length);
    return end + int(sizeof record) + length;
}

}  // namespace

int main(int argc, char** argv) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    if (argc != 2 || inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
        std::fprintf(stderr, "usage: echo_responder ADDRESS\n");
        return 2;
    }
    int server = socket(AF_INET, SOCK_DGRAM, 0);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("echo_responder");
        return 1;
    }
    // Room for a whole datagram in, and for a query's question and the answer out.
    uint8_t query[65536], reply[65536 + 64];
    for (;;) {
        sockaddr_in asker = {};
        socklen_t asker_size = sizeof asker;
        ssize_t size = recvfrom(server, query, sizeof query, 0,
                                reinterpret_cast<sockaddr*>(&asker), &asker_size);
        if (size < 0) continue;
        int reply_size = answer(query, int(size), asker, reply);
        if (reply_size > 0) {
            sendto(server, reply, reply_size, 0, reinterpret_cast<sockaddr*>(&asker), asker_size);
        }
    }
}
