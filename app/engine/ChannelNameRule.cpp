// Thread: any.
#include "engine/ChannelNameRule.h"

std::string channelNameRefusal (const std::string& name)
{
    if (name.empty())
        return "A channel name cannot be empty.";
    // A name is sent as a C string: a NUL would cut it short.
    if (name.find ('\0') != std::string::npos)
        return "A channel name cannot hold a NUL character.";
    if (name.size() > maximumChannelNameBytes)
        return "The channel name \"" + name + "\" is too long: a device keeps at most "
               + std::to_string (maximumChannelNameBytes) + " characters.";
    if (name.find_first_of (".=@") != std::string::npos)
        return "The channel name \"" + name + "\" holds a character a device refuses ('.', '=' or '@').";
    return {};
}
