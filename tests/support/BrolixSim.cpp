/*
 * Drives the simulator through its standard input and reads its output lines back as answers and
 * messages. command() sends a line and waits for the next "ok" or "error" line, while
 * parseRecord() turns an "rx:" line into a Received. received() applies it to the lines collected
 * so far, and waitForReceived() to lines after a mark as they arrive. The lines themselves are
 * kept by ChildProcess.
 */
#include "support/BrolixSim.h"

#include <sstream>

namespace brolix::test
{

namespace
{
// The number the hexadecimal digits spell; none when any is not one.
std::optional<unsigned long> hexNumber(const std::string& digits)
{
    // Checked beforehand because stoul would throw on text without digits, stop quietly at a bad
    // character and accept a sign.
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return std::stoul(digits, nullptr, 16);
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}
} // namespace

bool BrolixSim::launch(const std::string& program, const std::vector<std::string>& arguments, Wait bound)
{
    return start(program, arguments) && !waitFor("brolix-sim: running", bound).empty();
}

int BrolixSim::heldByte(const std::string& device, int id)
{
    const std::string answer = command("get " + device + " " + std::to_string(id));
    // The space at the end keeps ids apart: "ok get A 3 " does not match the answer "ok get A 30
    // 77".
    const std::string start = "ok get " + device + " " + std::to_string(id) + " ";
    if (answer.rfind(start, 0) != 0)
        return -1;
    return std::stoi(answer.substr(start.size()));
}

std::string BrolixSim::command(const std::string& line, Wait bound)
{
    // Taken before sending, so that a quick answer is not missed and answers already in the output
    // are not mistaken for this one.
    const size_t from = lineCount();
    if (!send(line))
        return "";
    return waitForLine(
        from, [](const std::string& l) { return startsWith(l, "ok") || startsWith(l, "error"); }, bound);
}

std::optional<BrolixSim::Received> BrolixSim::parseRecord(const std::string& line)
{
    std::istringstream in(line);
    std::string marker, type, body;
    Received r;
    if (!(in >> marker >> r.device >> r.vendor >> type) || marker != "rx:" || type.size() != 4)
        return std::nullopt;
    in >> body; // an empty body leaves nothing to read
    if (body.size() % 2 != 0)
        return std::nullopt;
    const auto typeNumber = hexNumber(type);
    if (!typeNumber)
        return std::nullopt;
    r.type = (uint16_t)*typeNumber;
    for (size_t i = 0; i < body.size(); i += 2)
    {
        const auto byte = hexNumber(body.substr(i, 2));
        if (!byte)
            return std::nullopt;
        r.body.push_back((uint8_t)*byte);
    }
    return r;
}

std::vector<BrolixSim::Received> BrolixSim::received(const std::string& device) const
{
    std::vector<Received> out;
    for (const std::string& line : lines())
        if (auto r = parseRecord(line); r && (device.empty() || r->device == device))
            out.push_back(std::move(*r));
    return out;
}

std::optional<BrolixSim::Received> BrolixSim::waitForReceived(const std::string& device, size_t mark,
                                                              const std::function<bool(const Received&)>& accept,
                                                              Wait bound)
{
    // The lambda runs while ChildProcess holds its lock, so accept must not call lineCount(),
    // lines() or another method that takes it.
    std::optional<Received> found;
    waitForLine(
        mark,
        [&](const std::string& line) {
            auto r = parseRecord(line);
            if (!r || (!device.empty() && r->device != device) || (accept && !accept(*r)))
                return false;
            found = std::move(r);
            return true;
        },
        bound);
    return found;
}

} // namespace brolix::test
