// The stand-in CtlMon manager service: UDP on 127.0.0.1 (port 8850 unless
// configured), protocol 0x1001 with the 20-byte header. It answers CONNECT
// (then sends its options and its state), keepalives, SET_CONFIG (answer,
// then the state "Changing" and later "Ready" with the new configuration)
// and DISCONNECT. Switches make it misbehave for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "sim/Reactor.h"
#include "sim/manager/Records.h"

namespace sim::manager
{

struct ServiceConfig
{
    uint16_t port = 8850; // 0: any free port (see ManagerService::port)
    // The interfaces offered; nothing means the host's own (hostInterfaces).
    std::optional<std::vector<Interface>> interfaces;
    SystemInfo info;
    std::string deviceName = "brolix-sim";

    // Faults for tests.
    bool silent = false;                         // answer nothing at all
    bool muteAfterConnect = false;               // answer the first CONNECT, then nothing
    bool earlyEvents = false;                    // options and state before the CONNECT answer, none after
    bool malformed = false;                      // a short and a mis-sized datagram before each event
    uint16_t connectResult = result::response;   // another value refuses CONNECT
    uint16_t setConfigResult = result::response; // another value refuses SET_CONFIG
    int dropSetConfig = 0;                       // the first n SET_CONFIG requests go unanswered

    std::chrono::milliseconds repeatOptions { 0 }; // the same options again this often (0: never)
    std::chrono::milliseconds changeDelay { 300 }; // "Changing" to "Ready"
    std::chrono::seconds clientTimeout { 40 };     // a client that stays silent is forgotten

    // One line per thing the service does; none when empty.
    std::function<void (const std::string&)> log;
};

// The options from the command line; false with a message for a bad one.
// Understands --port, --interface NAME=MAC (repeated), --no-interfaces,
// --max-networks, --device-name, --silent, --mute-after-connect,
// --early-events, --malformed, --connect-result, --set-config-result,
// --drop-set-config, --change-delay-ms, --repeat-options-ms.
bool parseArguments (const std::vector<std::string>& arguments, ServiceConfig& config, std::string& error);
std::string usage();

class ManagerService
{
public:
    explicit ManagerService (ServiceConfig config);
    ~ManagerService();

    ManagerService (const ManagerService&) = delete;
    ManagerService& operator= (const ManagerService&) = delete;

    // Opens the socket and attaches to the reactor; false with a message when
    // the socket cannot be had.
    bool start (Reactor& reactor, std::string& error);
    void stop();

    uint16_t port() const { return boundPort; }
    const State& state() const { return state_; }

private:
    struct Client
    {
        sockaddr_in address {};
        Process process;
        uint16_t nextSeqnum = 0;
        Reactor::Clock::time_point lastHeard;
    };
    using ClientKey = uint64_t;

    void onReadable();
    void handle (const sockaddr_in& from, const Header& header, const uint8_t* body, size_t size);
    void handleConnect (const sockaddr_in& from, const Header& header, const uint8_t* body, size_t size);
    void handleSetConfig (Client& client, const Header& header, const uint8_t* body, size_t size);
    bool acceptable (const std::vector<Interface>& interfaces) const;

    void reply (const sockaddr_in& to, const Header& request, uint16_t resultCode,
                const std::vector<uint8_t>& body = {});
    void sendEvent (Client& client, uint16_t opcode, const std::vector<uint8_t>& body);
    void sendOptionsAndState (Client& client);
    void broadcastState();
    void repeatOptions();
    void finishChange();
    void forgetSilentClients();
    void refreshProcesses();

    void send (const sockaddr_in& to, const std::vector<uint8_t>& datagram);
    void note (const std::string& line) const;
    static ClientKey keyOf (const sockaddr_in& address);
    static std::string textOf (const sockaddr_in& address);

    ServiceConfig config;
    std::vector<Interface> options;
    State state_;
    std::map<ClientKey, Client> clients;
    Reactor* reactor = nullptr;
    int fd = -1;
    uint16_t boundPort = 0;
    bool muted = false;
    int setConfigsToDrop = 0;
    std::optional<Reactor::TimerId> changeTimer;
    std::optional<Reactor::TimerId> sweepTimer;
    std::optional<Reactor::TimerId> optionsTimer;
};

} // namespace sim::manager
