/*
 * Builds and reads firmware images that open with a text header such as "SIMFW 3.9 2048", and
 * collects an upload block by block. start() opens an upload, block() appends 1024 bytes at a time
 * in number order, and end() hands the image over only if its header states a length that fits the
 * blocks taken. Without a start() before them, block() takes nothing and end() returns none.
 */
#include "sim/devices/Firmware.h"

#include <algorithm>
#include <cstring>

namespace sim::devices
{

namespace
{
const char headerPrefix[] = "SIMFW ";
}

std::optional<ImageHeader> imageHeader (const std::vector<uint8_t>& image)
{
    const size_t prefix = sizeof headerPrefix - 1;
    if (image.size() < prefix || std::memcmp (image.data(), headerPrefix, prefix) != 0)
        return std::nullopt;
    // The header text runs to the line feed, within the first 32 bytes.
    const auto end = std::find (
        image.begin() + (long) prefix, image.begin() + (long) std::min<size_t> (image.size(), 32), (uint8_t) '\n');
    // A short image can run out before a line feed, so the end iterator is tested first and not
    // dereferenced.
    if (end == image.end() || *end != '\n')
        return std::nullopt;
    const std::string text (image.begin() + (long) prefix, end);
    const auto blank = text.find (' ');
    const auto version = parseFirmwareVersion (text.substr (0, blank));
    if (! version)
        return std::nullopt;
    if (blank == std::string::npos)
        return ImageHeader { *version, std::nullopt };
    const std::string length = text.substr (blank + 1);
    // At most nine digits keep the number within unsigned long, so stoul cannot throw here.
    if (length.empty() || length.size() > 9 || length.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;
    return ImageHeader { *version, (size_t) std::stoul (length) };
}

std::optional<FirmwareVersion> imageVersion (const std::vector<uint8_t>& image)
{
    if (const auto header = imageHeader (image))
        return header->version;
    return std::nullopt;
}

std::vector<uint8_t> makeImage (FirmwareVersion version, size_t size)
{
    std::string header = headerPrefix + version.text() + " " + std::to_string (size) + "\n";
    // An image shorter than its own header states the header's length.
    if (size < header.size())
        header = headerPrefix + version.text() + " " + std::to_string (header.size()) + "\n";
    std::vector<uint8_t> image (std::max (size, header.size()), 0);
    std::copy (header.begin(), header.end(), image.begin());
    for (size_t i = header.size(); i < image.size(); ++i)
        image[i] = (uint8_t) (i * 7 + 1);
    return image;
}

void FirmwareUpload::start()
{
    started = true;
    failed = false;
    image.clear();
    refused.clear();
}

bool FirmwareUpload::block (uint16_t number, const uint8_t* payload, bool refuse)
{
    // Numbers start at 0 and have no gaps: a repeated or skipped block is refused. One refusal
    // marks the running upload as failed, and even if the right block is then taken, end() turns
    // the image down.
    if (! started || refuse || number != blocksTaken() || blocksTaken() >= maxBlocks)
    {
        failed = failed || started;
        return false;
    }
    image.insert (image.end(), payload, payload + 1024);
    return true;
}

std::optional<std::vector<uint8_t>> FirmwareUpload::end()
{
    refused.clear();
    if (started)
    {
        const auto header = imageHeader (image);
        // Rounds up to whole blocks: 2048 bytes are 2 blocks, 2049 are 3.
        const size_t statedBlocks = header && header->length ? (*header->length + 1023) / 1024 : 0;
        if (failed)
            refused = "a block was refused or missing";
        else if (image.empty())
            refused = "no block arrived";
        // Without a stated length the device cannot tell a whole image from
        // the first part of one: it takes such an image as not meant for it.
        else if (! header || ! header->length)
            refused = "it states no length: not an image for this device";
        else if (blocksTaken() != statedBlocks)
            refused = "it came with " + std::to_string (blocksTaken()) + " of its " + std::to_string (statedBlocks)
                      + " blocks";
    }
    // Worked out before started is cleared. A result of none with an empty reason means that no
    // upload was running.
    const bool sound = started && refused.empty();
    started = false;
    failed = false;
    std::vector<uint8_t> taken;
    taken.swap (image);
    if (! sound)
        return std::nullopt;
    return taken;
}

} // namespace sim::devices
