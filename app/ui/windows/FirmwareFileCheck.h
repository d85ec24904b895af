#pragma once
// Message thread only: pure checks of a chosen firmware file, no component.

#include "engine/DeviceKinds.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/** What the firmware window knows about the device a file is checked against.
    Two facts compare equal when they name the same device in the same state:
    a confirmation is sent only to the device the file was checked for.
*/
struct FirmwareDeviceFacts
{
    std::string name; // "N/A" when nothing is selected
    DeviceModel model = DeviceModel::unknown;
    std::uint8_t firmwareMajor = 0;
    std::uint8_t firmwareMinor = 0;
    std::string macAddress = "00:00:00:00:00:00";

    bool operator== (const FirmwareDeviceFacts& other) const
    {
        return name == other.name && model == other.model && firmwareMajor == other.firmwareMajor
               && firmwareMinor == other.firmwareMinor && macAddress == other.macAddress;
    }
    bool operator!= (const FirmwareDeviceFacts& other) const { return ! (*this == other); }
};

/** Result of the file-name check; the numbers are those the device tools use. */
enum class FirmwareNameCheck
{
    accepted = 0,
    alreadyUpToDate = 1,
    notValidForDevice = 2,
    missingInformation = 3,
    otherModel = 5
};

/** What is known about the file on disk, taken once by inspectFirmwareFile. */
struct FirmwareFileFacts
{
    bool exists = false; // a regular file (a folder is no firmware file)
    std::int64_t size = 0;
};

namespace FirmwareFile
{
    /** The largest firmware image the devices accept, in bytes. */
    constexpr std::int64_t maximumSize = 200000;

    /** The hardware number: the MAC text without ":", its last four characters
        read as hexadecimal (non-hex characters skipped, no digit gives 0).
    */
    int macAddressSuffix (const std::string& macAddress);

    /** The file's own name (its last path component) without its extension. A
        name whose only full stop is its first character keeps it (".bin").
    */
    juce::String nameWithoutExtension (const juce::String& path);

    /** Checks a file name (without extension) against a device. */
    FirmwareNameCheck checkName (const juce::String& name, const FirmwareDeviceFacts& device);

    /** Text the window shows for a refused name; empty for accepted. */
    juce::String textFor (FirmwareNameCheck result);

    /** Whether a file of these facts may be sent: it exists and holds 1 to
        maximumSize bytes. An empty file would be reported as a successful
        update that never happened.
    */
    bool isSendable (const FirmwareFileFacts& file);

    /** Looks at the path on disk. */
    FirmwareFileFacts inspect (const juce::String& path);

    /** The outcome of a choice: empty when the file is accepted, else the text
        to show ("Please select a file." for no file).
    */
    juce::String refusalFor (const juce::String& path, const FirmwareFileFacts& file,
                             const FirmwareDeviceFacts& device);

    extern const char* const noFileText;
    extern const char* const notValidText;
}
