// The simulated local CtlMon service: the local protocol on UDP 127.0.0.1:8900
// for any number of clients (state kept per client address and port), relaying
// control messages to simulated devices and their replies back as channel
// events, and sending metering to the port a client announced. Switches let
// tests make it misbehave: silence, refused connects, dropped or duplicated
// responses, malformed datagrams and restarts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "sim/Reactor.h"
#include "sim/ctlmon/Device.h"
#include "sim/ctlmon/LocalProtocol.h"

namespace sim::ctlmon
{

struct LocalServiceConfig
{
    std::string address = "127.0.0.1";
    uint16_t port = 8900;      // 0 lets the system choose (tests)
    uint16_t version = 0x1503; // below 0x1400 long connects get the fallback answer
    std::string deviceName = "brolix-host";
    std::string text = "simulated local CtlMon service";
    Id ownId = idFromText ("SIMHOST1");
    std::vector<Network> networks; // empty: one network on the loopback interface
    bool namedEvents = true;       // relay device replies as 0x511 (else 0x510)
    bool listedIdentities = true;  // subscription entries carry their device's id
    uint16_t refuseStatus = 0;     // nonzero: every connect is answered with it
    bool silent = false;
    bool duplicateResponses = false;
    bool shortConnect = false; // connect answers cut short, as a broken service sends them
    std::chrono::milliseconds idleEventInterval { 4000 };
    std::chrono::milliseconds clientLifetime { 30000 };
    bool verbose = false;                 // a log line per datagram
    std::vector<std::string> echoDevices; // made at construction
    // Where log lines go; the standard error stream when empty.
    std::function<void (const std::string&)> log;
};

// The service's command-line switches (see usage()) into a configuration;
// false with the reason in error for an unknown switch or a missing value.
bool parseArguments (const std::vector<std::string>& arguments, LocalServiceConfig& config, std::string& error);
std::string usage();

enum class Malformed
{
    shortDatagram,
    badVersion,
    lengthMismatch,
    unknownOpcode,
    innerTooSmall,
    channelFFFF
};

class LocalService
{
public:
    LocalService (Reactor& reactor, LocalServiceConfig config = {});
    ~LocalService();

    LocalService (const LocalService&) = delete;
    LocalService& operator= (const LocalService&) = delete;

    // Binds the service socket and the devices' socket; false (with a line on
    // stderr) when either cannot be opened.
    bool start();
    void stop();
    // Forgets every client and opens its socket anew, as a service restart does.
    bool restart();
    bool isRunning() const { return serviceSocket >= 0; }
    uint16_t port() const { return boundPort; }

    // Adding or removing a device tells every client subscribed to it by name
    // with a subscription-list event.
    void addDevice (std::unique_ptr<Device> device);
    bool removeDevice (const std::string& name);
    Device* findDevice (const std::string& name) const;

    void setSilent (bool on) { config.silent = on; }
    void setRefuseStatus (uint16_t statusValue) { config.refuseStatus = statusValue; }
    void setDuplicateResponses (bool on) { config.duplicateResponses = on; }
    void setNamedEvents (bool on) { config.namedEvents = on; }
    void setListedIdentities (bool on) { config.listedIdentities = on; }
    void setShortConnect (bool on) { config.shortConnect = on; }
    // Drops the next count responses with this opcode; count < 0 drops all of
    // them until called again with 0.
    void dropResponses (uint16_t opcode, int count);

    // Sends one malformed datagram to every connected client.
    void sendMalformed (Malformed kind);
    // New networks or a new local device name, announced to every client.
    void setNetworks (std::vector<Network> networks);
    void setDeviceName (const std::string& name);
    // A metering message from the named device to every client that asked for
    // its metering (or, unless subscribersOnly, registered a metering handler),
    // copies times with the same sequence number. Returns the number of
    // datagrams sent.
    int sendMetering (const std::string& device, uint16_t seqnum, const std::vector<uint8_t>& levels, int copies = 1,
                      bool subscribersOnly = false);
    // Whether a client subscribed to the named device's metering.
    bool hasMeteringSubscription (const std::string& device) const;

    // A status-channel message from the named device (whether or not it is a
    // device of this service) to every client that registered for the status
    // channel and subscribed to this device or to all devices.
    void relayStatus (const std::string& deviceName, const Message& message);

    size_t connectedClients() const { return clients.size(); }

    // The last connect request: its size, version, automatic-mode value and client name.
    struct ConnectSeen
    {
        size_t size = 0;
        uint16_t version = 0;
        uint16_t autoValue = 0;
        std::string name;
    };
    const ConnectSeen& lastConnect() const { return connectSeen; }
    // Keepalive requests heard since the start, answered or not (also while silent).
    int keepalivesHeard() const { return keepalives; }

    // One line of the text interface of the sim_ctlmon program (see main.cpp);
    // returns the answer line, beginning "ok" or "error".
    std::string command (const std::string& line);

private:
    struct Registration
    {
        uint16_t channel = 0;
        uint16_t scope = 0;
        bool withHandler = false;
        uint16_t port = 0;
    };

    struct Subscription
    {
        uint16_t channel = 0;
        std::string device; // empty: every device
        uint16_t port = 0;
    };

    struct Client
    {
        sockaddr_in address {};
        std::string name;
        uint16_t version = 0;
        uint16_t process = 0;
        uint16_t eventSeqnum = 0;
        std::vector<Registration> registrations;
        std::vector<Subscription> subscriptions;
        Reactor::Clock::time_point lastHeard;
        Reactor::Clock::time_point lastSent;
    };

    using ClientKey = uint64_t;
    static ClientKey keyOf (const sockaddr_in& address);

    bool openSockets();
    void closeSockets();
    void onReadable();
    void handle (const sockaddr_in& from, const Bytes& datagram);
    void handleConnect (const sockaddr_in& from, const LocalHeader& h, const Bytes& datagram);
    void handleRegister (Client& client, const LocalHeader& h, const Bytes& datagram);
    void handleSubscribe (Client& client, const LocalHeader& h, const Bytes& datagram);
    void handleUnsubscribe (Client& client, const LocalHeader& h, const Bytes& datagram);
    void handleControl (Client& client, const LocalHeader& h, const Bytes& datagram);
    bool eraseDevice (const std::string& name);
    void announceSubscriptions (const std::string& deviceName);

    void respond (const sockaddr_in& to, const LocalHeader& request, const Bytes& response);
    void sendEvent (Client& client, Bytes event);
    void sendTo (const sockaddr_in& to, const Bytes& datagram);
    uint16_t nextEventSeqnum (Client& client);
    std::vector<SubscriptionEntry> subscriptionEntries (const Client& client) const;
    std::vector<Network> effectiveNetworks() const;
    void scheduleHousekeeping();
    void log (const std::string& line) const;
    void logSubscription (const char* what, const SubscriptionRequest& request) const;
    void housekeeping();

    Reactor& reactor;
    LocalServiceConfig config;
    int serviceSocket = -1;
    int deviceSocket = -1;
    uint16_t boundPort = 0;
    uint16_t nextProcess = 100;
    std::map<ClientKey, Client> clients;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::string> seenDevices; // every device the service has had, in order
    // A list the client's 6,940-byte receive buffer holds (16 + 72 each).
    static constexpr size_t maxListEntries = 96;
    std::map<uint16_t, int> drops;
    ConnectSeen connectSeen;
    int keepalives = 0;
    Reactor::TimerId housekeepingTimer = 0;
};

} // namespace sim::ctlmon
