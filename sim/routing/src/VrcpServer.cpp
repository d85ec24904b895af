/*
 * Gives each simulated device a UDP socket of its own and answers the datagrams that arrive there.
 * start() binds two sockets per endpoint, one for requests and a second on a port the system
 * picks, then has the reactor call receive() when the first has something to read. There
 * answerRequest turns the datagram and the device's model into reply bytes, and the model's faults
 * choose the socket that sends them. stop() takes the sockets off the reactor before closing them,
 * so the reactor has to live until then.
 */
#include "sim/routing/VrcpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/routing/VrcpWire.h"

namespace sim::routing
{

namespace
{
int openBound (const std::string& host, uint16_t port, uint16_t& boundPort, std::string& error)
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string ("socket: ") + std::strerror (errno);
        return -1;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (port);
    if (::inet_pton (AF_INET, host.c_str(), &address.sin_addr) != 1)
    {
        error = "not an IPv4 address: " + host;
        ::close (fd);
        return -1;
    }
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        error = "bind " + host + ":" + std::to_string (port) + ": " + std::strerror (errno);
        ::close (fd);
        return -1;
    }
    // Port 0 lets the system choose, so the port really bound is read back into the same address
    // rather than copied from the argument.
    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    boundPort = ntohs (address.sin_port);
    return fd;
}
}

VrcpServer::VrcpServer (std::string hostAddress) : host (std::move (hostAddress)) {}

VrcpServer::~VrcpServer() { stop(); }

void VrcpServer::addDevice (DeviceModel device)
{
    // Each endpoint sits behind a pointer, so its address, which start() hands to the reactor
    // callback, stays the same when the vector grows.
    auto endpoint = std::make_unique<Endpoint>();
    endpoint->model = std::move (device);
    endpoints.push_back (std::move (endpoint));
}

bool VrcpServer::start (Reactor& reactor, std::string& error)
{
    stop();
    for (auto& endpoint : endpoints)
    {
        endpoint->fd = openBound (host, endpoint->model.port, endpoint->port, error);
        uint16_t otherPort = 0;
        // Tried after the first socket succeeded, so that the error text of a failed first bind is
        // not overwritten.
        if (endpoint->fd >= 0)
            endpoint->otherFd = openBound (host, 0, otherPort, error);
        if (endpoint->fd < 0 || endpoint->otherFd < 0)
        {
            // Nothing is watched yet at this point, so closing is enough; it also covers the
            // endpoints opened in earlier rounds.
            closeAll();
            return false;
        }
        if (log)
            log ("device " + endpoint->model.name + " answers on " + host + ":" + std::to_string (endpoint->port));
    }
    attached = &reactor;
    for (auto& endpoint : endpoints)
    {
        auto* e = endpoint.get();
        reactor.watch (e->fd, [this, e] { receive (*e); });
    }
    return true;
}

void VrcpServer::stop()
{
    if (attached != nullptr)
        for (auto& endpoint : endpoints)
            if (endpoint->fd >= 0)
                attached->unwatch (endpoint->fd);
    attached = nullptr;
    closeAll();
}

void VrcpServer::closeAll()
{
    for (auto& endpoint : endpoints)
    {
        if (endpoint->fd >= 0)
            ::close (endpoint->fd);
        if (endpoint->otherFd >= 0)
            ::close (endpoint->otherFd);
        // With -1 in both fields a repeated stop(), such as the one in the destructor, closes
        // nothing twice.
        endpoint->fd = -1;
        endpoint->otherFd = -1;
    }
}

DeviceModel* VrcpServer::findDevice (const std::string& name)
{
    for (auto& endpoint : endpoints)
        if (endpoint->model.name == name)
            return &endpoint->model;
    return nullptr;
}

uint16_t VrcpServer::portOf (const std::string& name) const
{
    for (const auto& endpoint : endpoints)
        if (endpoint->model.name == name)
            return endpoint->port;
    return 0;
}

void VrcpServer::receive (Endpoint& endpoint)
{
    // Drain what is waiting; the socket is non-blocking.
    for (int i = 0; i < 64; ++i)
    {
        uint8_t buffer[2048];
        sockaddr_in from {};
        socklen_t fromLength = sizeof (from);
        const auto received =
            ::recvfrom (endpoint.fd, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&from), &fromLength);
        // An empty queue ends the loop here, as recvfrom then fails at once. A datagram of zero
        // bytes is no error and still goes to answerRequest.
        if (received < 0)
            return;
        const auto answer = answerRequest (endpoint.model, buffer, (size_t) received);
        if (! answer)
            continue;
        const int fd = endpoint.model.faults.answerFromOtherPort ? endpoint.otherFd : endpoint.fd;
        ::sendto (fd, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*> (&from), fromLength);
        ++answered;
    }
}

} // namespace sim::routing
