// The other end of the DNS exchanges in the tests: messages built byte by
// byte, and UDP and TCP sockets on loopback addresses that play the servers.
#pragma once

// The kernel's structures come before the C library's headers, whose
// macros would rename some of their fields.
#include "dns/dns.h"
#include "netns.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes be16(uint16_t value) { return {uint8_t(value >> 8), uint8_t(value)}; }

inline Bytes text(const std::string& characters) {
    return Bytes(characters.begin(), characters.end());
}

// A dotted name as it goes on the wire: each label led by its length, a
// zero byte last.
inline Bytes wire_name(const std::string& dotted) {
    Bytes name;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = dotted.find('.', start);
        std::string label = dotted.substr(start, dot == std::string::npos ? dot : dot - start);
        name = name + Bytes{uint8_t(label.size())} + text(label);
        if (dot == std::string::npos) return name + Bytes{0};
        start = dot + 1;
    }
}

// An owner name that points back at the question's name.
inline const Bytes to_question = {0xc0, 0x0c};

enum : uint16_t {
    flags_reply = 0x8180,     // a response, recursion desired and available
    flags_nxdomain = 0x8183,  // the same, with the name unknown
};

// A header with ID 0; the server puts the query's ID in when it answers.
inline Bytes header(uint16_t questions, uint16_t answers, uint16_t authority = 0,
                    uint16_t additional = 0, uint16_t flags = flags_reply) {
    return Bytes{0, 0} + be16(flags) + be16(questions) + be16(answers) + be16(authority) +
           be16(additional);
}

inline Bytes question(const std::string& name, uint16_t type = dns::type_a,
                      uint16_t class_ = dns::class_in) {
    return wire_name(name) + be16(type) + be16(class_);
}

// A resource record with a TTL of one hour. Its RDLENGTH is the size of
// data unless length says otherwise.
inline Bytes record(const Bytes& owner, uint16_t type, uint16_t class_, const Bytes& data,
                    std::optional<uint16_t> length = std::nullopt) {
    return owner + be16(type) + be16(class_) + Bytes{0, 0, 0x0e, 0x10} +
           be16(length.value_or(uint16_t(data.size()))) + data;
}

inline Bytes a_record(const Bytes& address, const Bytes& owner = to_question) {
    return record(owner, dns::type_a, dns::class_in, address);
}

// A text record holding the character-strings, each led by its length.
inline Bytes txt_record(std::initializer_list<std::string> strings) {
    Bytes data;
    for (const std::string& s : strings) data = data + Bytes{uint8_t(s.size())} + text(s);
    return record(to_question, dns::type_txt, dns::class_in, data);
}

// message under the ID of query.
inline Bytes under_id_of(const Bytes& query, Bytes message) {
    message.at(0) = query.at(0);
    message.at(1) = query.at(1);
    return message;
}

struct Datagram {
    Bytes bytes;
    sys::sockaddr_in from;
};

// A UDP socket bound to one address, in the test's network namespace.
class UdpSocket {
public:
    explicit UdpSocket(const sys::sockaddr_in& address) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        if (fd_ < 0 || bind(fd_, as_sockaddr(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind a UDP socket");
        }
    }
    ~UdpSocket() { close(fd_); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // The next datagram that arrives within timeout, if one does.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        pollfd ready = {fd_, POLLIN, 0};
        if (poll(&ready, 1, int(timeout.count())) != 1) return std::nullopt;
        Datagram datagram = {Bytes(65536), {}};
        socklen_t from_length = sizeof datagram.from;
        ssize_t length = recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), 0,
                                  as_sockaddr(&datagram.from), &from_length);
        if (length < 0) return std::nullopt;
        datagram.bytes.resize(length);
        return datagram;
    }

    // The next datagram, which must come within the usual timeout.
    Datagram next() {
        std::optional<Datagram> datagram = receive();
        if (!datagram) throw std::runtime_error("no datagram came");
        return *datagram;
    }

    void send(const Bytes& bytes, const sys::sockaddr_in& to) {
        sendto(fd_, bytes.data(), bytes.size(), 0, as_sockaddr(&to), sizeof to);
    }

    // Waits for the next query and answers it with reply under the query's
    // ID. Gives back the query.
    Datagram answer(const Bytes& reply) {
        Datagram query = next();
        send(under_id_of(query.bytes, reply), query.from);
        return query;
    }

private:
    static sockaddr* as_sockaddr(sys::sockaddr_in* address) {
        return reinterpret_cast<sockaddr*>(address);
    }
    static const sockaddr* as_sockaddr(const sys::sockaddr_in* address) {
        return reinterpret_cast<const sockaddr*>(address);
    }

    int fd_;
};

// One accepted TCP connection, as the server's end: a message comes and
// goes led by its two-byte length.
class TcpConnection {
public:
    explicit TcpConnection(int fd) : fd_(fd) {
        // A querier that stops reading cannot hold a test's send.
        timeval five_seconds = {5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &five_seconds, sizeof five_seconds);
    }
    ~TcpConnection() { close(fd_); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // The query as it came: its two length bytes and the message they declare.
    Bytes framed_query() {
        Bytes length = received(2);
        return length + received(std::size_t(length[0] << 8 | length[1]));
    }

    void send(const Bytes& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("the querier took no more of the stream");
            sent += std::size_t(n);
        }
    }

    // Whether the querier closes its end within timeout.
    bool closed_by_querier(std::chrono::milliseconds timeout) {
        pollfd ready = {fd_, POLLIN, 0};
        uint8_t byte;
        return poll(&ready, 1, int(timeout.count())) == 1 && recv(fd_, &byte, 1, 0) == 0;
    }

private:
    Bytes received(std::size_t count) {
        Bytes bytes(count);
        for (std::size_t have = 0; have < count;) {
            pollfd ready = {fd_, POLLIN, 0};
            ssize_t n = poll(&ready, 1, 5000) == 1 ? recv(fd_, bytes.data() + have, count - have, 0)
                                                   : -1;
            if (n <= 0) throw std::runtime_error("the framed query did not come whole");
            have += std::size_t(n);
        }
        return bytes;
    }

    int fd_;
};

// A TCP socket listening at one address, in the test's network namespace.
class TcpListener {
public:
    explicit TcpListener(const sys::sockaddr_in& address) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr* at = reinterpret_cast<const sockaddr*>(&address);
        if (fd_ < 0 || bind(fd_, at, sizeof address) != 0 || listen(fd_, 4) != 0) {
            throw std::runtime_error("cannot listen on a TCP socket");
        }
    }
    ~TcpListener() { close(fd_); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // The next connection, which must come within five seconds.
    std::unique_ptr<TcpConnection> next() {
        pollfd ready = {fd_, POLLIN, 0};
        int connection = poll(&ready, 1, 5000) == 1 ? accept(fd_, nullptr, nullptr) : -1;
        if (connection < 0) throw std::runtime_error("no connection came");
        return std::make_unique<TcpConnection>(connection);
    }

private:
    int fd_;
};

// Declared first in a fixture, puts the test into a network namespace of
// its own before any socket of the fixture is made.
struct FreshNetwork {
    FreshNetwork() { enter_fresh_network_namespace(); }
};

// The question of a query: the bytes after its header.
inline Bytes question_of(const Bytes& message) {
    return Bytes(message.begin() + 12, message.end());
}
