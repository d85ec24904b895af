#include "sim/devices/Firmware.h"

#include <algorithm>
#include <cstring>

namespace sim::devices
{

namespace
{
const char headerPrefix[] = "SIMFW ";
}

std::optional<FirmwareVersion> imageVersion (const std::vector<uint8_t>& image)
{
    const size_t prefix = sizeof headerPrefix - 1;
    if (image.size() < prefix || std::memcmp (image.data(), headerPrefix, prefix) != 0)
        return std::nullopt;
    // The version text runs to the line feed, within the first 16 bytes.
    const auto end = std::find (image.begin() + (long) prefix, image.begin() + (long) std::min<size_t> (image.size(), 16), (uint8_t) '\n');
    if (end == image.end() || *end != '\n')
        return std::nullopt;
    return parseFirmwareVersion (std::string (image.begin() + (long) prefix, end));
}

std::vector<uint8_t> makeImage (FirmwareVersion version, size_t size)
{
    const std::string header = headerPrefix + version.text() + "\n";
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
}

bool FirmwareUpload::block (uint16_t number, const uint8_t* payload, bool refuse)
{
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
    const bool sound = started && ! failed && ! image.empty();
    started = false;
    failed = false;
    std::vector<uint8_t> taken;
    taken.swap (image);
    if (! sound)
        return std::nullopt;
    return taken;
}

} // namespace sim::devices
