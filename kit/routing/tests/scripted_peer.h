// A device played by the test: a UDP socket on loopback that hands over each
// request and sends back whatever answer the test writes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "answer_bytes.h"

class ScriptedPeer
{
public:
    ScriptedPeer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~ScriptedPeer() { ::close(fd); }

    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The next request, when one has arrived.
    std::optional<std::vector<uint8_t>> take()
    {
        uint8_t buffer[2048];
        socklen_t length = sizeof client;
        ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length);
        if (n < 0)
            return std::nullopt;
        return std::vector<uint8_t>(buffer, buffer + n);
    }

    void reply(const std::vector<uint8_t>& answer)
    {
        ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
    }

    int fd = -1;
    uint16_t port = 0;
    sockaddr_in client{};
};

// An answer to a request: the request's sequence number and opcode, a status,
// fields poked in at offsets; the length follows the size.
struct ScriptedAnswer : AnswerBytes
{
    ScriptedAnswer(const std::vector<uint8_t>& request, uint16_t status, size_t size = 10, uint16_t protocol = 0x280D)
        : AnswerBytes(size < 10 ? 10 : size)
    {
        u16(0, protocol);
        if (request.size() < 10)
            return;
        bytes[4] = request[4];
        bytes[5] = request[5];
        bytes[6] = request[6];
        bytes[7] = request[7];
        u16(8, status);
    }
    std::vector<uint8_t> done()
    {
        u16(2, (uint16_t)bytes.size());
        return bytes;
    }
};

inline uint16_t requestOpcode(const std::vector<uint8_t>& request)
{
    if (request.size() < 10)
        return 0xFFFF;
    return (uint16_t)((request[6] << 8) | request[7]);
}

inline uint16_t requestSeqnum(const std::vector<uint8_t>& request)
{
    if (request.size() < 10)
        return 0xFFFF;
    return (uint16_t)((request[4] << 8) | request[5]);
}
