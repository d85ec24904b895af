// A firmware upload as the device takes it: started, then blocks of 1024 bytes
// in order, then ended. The device checks what a device plausibly checks
// before it installs an image: the start came first, the blocks came in order
// without gaps, none was refused, at least one arrived, the image fits its
// flash (256 blocks), it states its length and every block of that length
// arrived. The header is a simulator convention: an image for the device
// begins with the text "SIMFW MAJOR.MINOR LENGTH" and a line feed, naming the
// version it brings and its length in bytes. An image that states no length
// ("SIMFW MAJOR.MINOR" alone, or no such header) is refused: the device could
// not tell it whole from the first part of one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/Model.h"

namespace sim::devices
{

struct ImageHeader
{
    FirmwareVersion version;
    std::optional<size_t> length; // bytes, when the header states it
};

// The header of an image; none when it has no such header.
std::optional<ImageHeader> imageHeader (const std::vector<uint8_t>& image);
// The version an image's header names; none when it has no such header.
std::optional<FirmwareVersion> imageVersion (const std::vector<uint8_t>& image);
// An image of `size` bytes whose header names the version and states the length (tests and tools).
std::vector<uint8_t> makeImage (FirmwareVersion version, size_t size);

class FirmwareUpload
{
public:
    static constexpr size_t maxBlocks = 256;

    void start();
    // Whether the block (1024 bytes) is taken; `refuse` is the fault that refuses it anyway.
    bool block (uint16_t number, const uint8_t* payload, bool refuse);
    // Ends the upload: the image to install, or none when there is nothing
    // sound to install (refusal() then says why, when an upload was under way).
    std::optional<std::vector<uint8_t>> end();
    const std::string& refusal() const { return refused; }

    bool active() const { return started; }
    size_t blocksTaken() const { return image.size() / 1024; }

private:
    bool started = false;
    bool failed = false;
    std::vector<uint8_t> image;
    std::string refused;
};

} // namespace sim::devices
