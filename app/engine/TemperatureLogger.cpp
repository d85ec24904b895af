// Thread: see TemperatureLogger.h.
#include "engine/TemperatureLogger.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/RequestFlags.h"
#include "engine/TimeText.h"

namespace TemperatureLogFile
{
    juce::File defaultFolder()
    {
        const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        if (documents.getFullPathName().isEmpty())
            return {};
        return documents.getChildFile ("TarrowAudio");
    }

    std::string safeName (const std::string& deviceName)
    {
        std::string name = deviceName;
        for (auto& ch : name)
        {
            const auto c = (unsigned char) ch;
            const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
                              || c == '.' || c == '-' || c == '_';
            if (! safe)
                ch = '_';
        }
        // A leading dot would hide the file from the person looking for it.
        for (size_t i = 0; i < name.size() && name[i] == '.'; ++i)
            name[i] = '_';
        return name;
    }

    juce::File fileFor (const juce::File& folder, const std::string& deviceName)
    {
        return folder.getChildFile (juce::String (safeName (deviceName) + "_temp_log.txt"));
    }

    std::string shortestNumber (float value)
    {
        char text[32];
        const auto result = std::to_chars (text, text + sizeof text, value);
        return std::string (text, result.ptr);
    }

    std::string formatLine (const DeviceRecord& r, std::chrono::system_clock::time_point when)
    {
        char status[8];
        std::snprintf (status, sizeof status, "%x", (unsigned) r.temperatureStatusBits);
        return TimeText::localTimestamp (when, false) + ": Status: 0x" + status + "; Digital temp: "
               + shortestNumber (r.temperature[0]) + "; Analog temp: " + shortestNumber (r.temperature[1])
               + "; Aux temp: " + shortestNumber (r.temperature[2]) + "\n";
    }

    bool appendLine (const juce::File& folder, const DeviceRecord& record, std::chrono::system_clock::time_point when)
    {
        if (folder == juce::File() || ! folder.createDirectory().wasOk())
            return false;
        // The stream opens at the end of an existing file: earlier lines stay.
        juce::FileOutputStream out (fileFor (folder, record.name), 16384);
        if (! out.openedOk())
            return false;
        const std::string line = formatLine (record, when);
        const bool written = out.write (line.data(), line.size());
        out.flush();
        return written && out.getStatus().wasOk();
    }
}

//==============================================================================
TemperatureLogger::TemperatureLogger (juce::File folderToUse) : folder (std::move (folderToUse)) {}

bool TemperatureLogger::addDevice (const std::string& name)
{
    std::lock_guard<std::mutex> hold (lock);
    if (std::find (devices.begin(), devices.end(), name) != devices.end())
        return false;
    devices.push_back (name);
    return true;
}

void TemperatureLogger::removeDevice (const std::string& name)
{
    std::lock_guard<std::mutex> hold (lock);
    devices.erase (std::remove (devices.begin(), devices.end(), name), devices.end());
}

bool TemperatureLogger::isPolling (const std::string& name) const
{
    std::lock_guard<std::mutex> hold (lock);
    return std::find (devices.begin(), devices.end(), name) != devices.end();
}

std::vector<std::string> TemperatureLogger::getDevices() const
{
    std::lock_guard<std::mutex> hold (lock);
    return devices;
}

void TemperatureLogger::logTemperatures (const std::function<void (const std::string&)>& requestTemperatures,
                                         const std::function<DeviceRecord (const std::string&)>& recordOf)
{
    // The requests wait for devices: the list's lock is never held meanwhile.
    for (const auto& name : getDevices())
    {
        if (requestTemperatures)
            requestTemperatures (name);
        DeviceRecord record = recordOf ? recordOf (name) : DeviceRecord {};
        record.name = name; // the file belongs to the listed name even when the device is gone
        TemperatureLogFile::appendLine (folder, record, std::chrono::system_clock::now());
    }
}

//==============================================================================
TemperatureLogTimer::TemperatureLogTimer (RequestFlags& flagsToRaise, std::function<void()> wakeLoop)
    : flags (flagsToRaise), wake (std::move (wakeLoop))
{}

TemperatureLogTimer::~TemperatureLogTimer() { stopTimer(); }

void TemperatureLogTimer::timerCallback()
{
    flags.raise (RequestFlags::temperatureLog);
    if (wake)
        wake();
}
