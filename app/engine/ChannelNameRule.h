// Thread: any. What a transmit channel's name may hold.
#pragma once

#include <cstddef>
#include <string>

/** The longest transmit-channel name a device stores, in bytes of UTF-8. */
constexpr size_t maximumChannelNameBytes = 31;

/** Empty when a device's routing side takes the name (UTF-8) for a transmit
    channel, else why it refuses it, as a sentence to show. The window checks
    a typed name with it and the engine a name before it sends it, so neither
    lets through a name the device would turn down.
*/
std::string channelNameRefusal (const std::string& name);
