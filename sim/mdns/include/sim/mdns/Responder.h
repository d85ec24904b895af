// The multicast DNS responder for simulated devices. It owns one descriptor
// that turns readable when there is work (a query arrived, an announcement is
// due); process() does that work without blocking, so any poll loop (a
// sim::Reactor, or plain poll()) can drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "sim/mdns/Device.h"

namespace sim::mdns
{

struct ResponderConfig
{
    uint32_t interfaceIndex = 0; // 0: every multicast-capable interface
    uint32_t ttlShared = sharedTtl;
    uint32_t ttlUnique = uniqueTtl;
};

class Responder
{
public:
    // Opens the socket on port 5353 and joins 224.0.0.251; null with the
    // system's reason when it cannot.
    static std::unique_ptr<Responder> open (const ResponderConfig& config, std::string& error);
    // Sends goodbyes for every device still served.
    ~Responder();

    Responder (const Responder&) = delete;
    Responder& operator= (const Responder&) = delete;

    // Starts answering for the device and announces it at once and again one
    // second later (RFC 6762 8.3). False with the reason for a name already
    // served, too many devices, or records that do not encode.
    bool addDevice (const Device& device, std::string& error);
    // Sends the device's goodbyes and stops answering for it. False with the
    // reason for a name not served.
    bool removeDevice (const std::string& name, std::string& error);

    int fd() const { return epollFd; }
    void process();

private:
    struct Served
    {
        Device device;
        std::vector<Record> records;
        int announcementsLeft = 0;
        uint64_t nextAnnouncementMs = 0;
    };

    explicit Responder (const ResponderConfig& config);
    int openDescriptors();
    int findInterfaces();
    int openSocket();
    void answerQueries();
    void announceDue();
    void sendEverywhere (const RecordList& records, bool goodbye);
    void send (uint32_t interfaceIndex, const sockaddr_in* unicast, const uint8_t* message, size_t length);
    void rebuildRecords();
    void armTimer();
    using ServedList = std::vector<std::unique_ptr<Served>>;
    ServedList::iterator find (const std::string& name);

    const ResponderConfig config;
    int socketFd = -1;
    int timerFd = -1;
    int epollFd = -1;
    std::vector<uint32_t> interfaces;
    ServedList served;
    // Every served record, for answering; rebuilt when devices change.
    RecordList records;
    std::vector<uint8_t> packet;
};

} // namespace sim::mdns
