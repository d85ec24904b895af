// brolix-sim as a child process for one test: started and waited for, its
// control input as calls, and the record of what its simulated devices
// received ("rx: NAME VENDOR TYPE BODYHEX" lines) read back as messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace brolix::test
{

class BrolixSim : public ChildProcess
{
public:
    // One message a simulated device received.
    struct Received
    {
        std::string device;
        std::string vendor; // "TarrowAu", "Velocore", or '_' and hexadecimal
        uint16_t type = 0;  // the CtlMon message type
        std::vector<uint8_t> body;
    };

    // Starts the program and waits until it says it runs; false when it did
    // not start or never got there.
    bool launch(const std::string& program, const std::vector<std::string>& arguments, Wait bound = defaultWait);

    // Sends one control-input line; its answer ("ok ..." or "error ..."), or
    // empty when none came in time.
    std::string command(const std::string& line, Wait bound = defaultWait);

    // The byte the named device holds now for a parameter ("get NAME ID"); -1
    // when it answers none.
    int heldByte(const std::string& device, int id);

    // Where the output stands now: messages received after this mark are
    // those the next calls may wait for.
    size_t mark() const { return lineCount(); }
    // Every message the named device (any device: empty name) received so far.
    std::vector<Received> received(const std::string& device = "") const;
    // The first message the named device received after the mark that the
    // test accepts (any: no test); none when none came in time.
    std::optional<Received> waitForReceived(const std::string& device, size_t mark,
                                            const std::function<bool(const Received&)>& accept = nullptr,
                                            Wait bound = defaultWait);

    // An "rx:" line read back; none for any other line.
    static std::optional<Received> parseRecord(const std::string& line);
};

} // namespace brolix::test
