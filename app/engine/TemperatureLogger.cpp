// Thread: see TemperatureLogger.h.
#include "engine/TemperatureLogger.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/RequestFlags.h"
#include "engine/TimeText.h"

namespace TemperatureLogFile
{
    // Only names the folder; appendLine creates it when a line is written. Without a documents
    // folder the result is an empty File, which fileFor and appendLine treat as "no place to
    // write".
    juce::File defaultFolder()
    {
        const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        if (documents.getFullPathName().isEmpty())
            return {};
        return documents.getChildFile ("TarrowAudio");
    }

    namespace
    {
        bool isContinuation (unsigned char c) { return (c & 0xC0) == 0x80; }

        /** Length of the well-formed UTF-8 sequence at text[i] (lead byte 0x80 or
            above), or 0 when it is not one: no overlong forms, surrogates or
            values above U+10FFFF.
        */
        size_t utf8SequenceLength (const std::string& text, size_t i)
        {
            // Reads past the end yield 0, which lies outside every accepted range. A sequence cut
            // off by the end of the text is thus rejected without separate length checks.
            const auto at = [&text] (size_t k) { return k < text.size() ? (unsigned char) text[k] : 0; };
            const unsigned char c = at (i);
            size_t length = 0;
            unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
            // The lead bytes C0 and C1 are left out because they could only start overlong forms.
            if (c >= 0xC2 && c <= 0xDF)
                length = 2;
            else if (c >= 0xE0 && c <= 0xEF)
            {
                length = 3;
                // After E0 a second byte below A0 would be overlong; after ED one above 9F would
                // be a surrogate.
                low = c == 0xE0 ? 0xA0 : 0x80;
                high = c == 0xED ? 0x9F : 0xBF;
            }
            else if (c >= 0xF0 && c <= 0xF4)
            {
                length = 4;
                // After F0 a second byte below 90 would be overlong; after F4 one above 8F would
                // pass U+10FFFF.
                low = c == 0xF0 ? 0x90 : 0x80;
                high = c == 0xF4 ? 0x8F : 0xBF;
            }
            else
                return 0;
            if (at (i + 1) < low || at (i + 1) > high)
                return 0;
            // The second byte is already checked, so this starts at the third and does nothing for
            // a sequence of two.
            for (size_t k = 2; k < length; ++k)
                if (! isContinuation (at (i + k)))
                    return 0;
            return length;
        }
    } // namespace

    // Makes a device name usable as part of a file name by writing unsuitable bytes as % and two
    // hex digits: "a/b" becomes "a%2Fb" and ".x" becomes "%2Ex". The percent sign is escaped too
    // ("5%" gives "5%25"), so two different names never give the same text.
    std::string escapedName (const std::string& deviceName)
    {
        static const char hexDigits[] = "0123456789ABCDEF";
        std::string name;
        for (size_t i = 0; i < deviceName.size();)
        {
            const auto c = (unsigned char) deviceName[i];
            size_t keep = 0;
            if (c >= 0x80)
                keep = utf8SequenceLength (deviceName, i);
            else if (c >= 0x20 && c != 0x7F && c != '/' && c != '%' && ! (i == 0 && c == '.'))
                keep = 1;

            // A valid sequence is copied whole. Otherwise just one byte is escaped and the scan
            // resumes at the next, so a broken lead byte does not swallow the good characters
            // after it.
            if (keep > 0)
            {
                name.append (deviceName, i, keep);
                i += keep;
                continue;
            }
            name += '%';
            name += hexDigits[c >> 4];
            name += hexDigits[c & 0x0F];
            ++i;
        }
        return name;
    }

    juce::File fileFor (const juce::File& folder, const std::string& deviceName)
    {
        if (folder == juce::File())
            return {};
        // Not getChildFile: it reads a leading '~' as someone's home folder.
        return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName())
                                                          + juce::String::fromUTF8 (escapedName (deviceName).c_str())
                                                          + "_temp_log.txt");
    }

    // One sensor with a reported status is enough for the record to count as read.
    bool holdsReadings (const DeviceRecord& record)
    {
        // Every reported status decodes to 1..4 per sensor; 0 is the made-up record's.
        return std::any_of (record.temperatureStatus.begin(), record.temperatureStatus.end(), [] (int32_t status) {
            return status != 0;
        });
    }

    // The names A and B give the list "A", "B" in quotes; the separator precedes each name but the
    // first.
    std::string skippedLine (const std::vector<std::string>& names)
    {
        std::string line = ": Temperature log: no readings of ";
        for (size_t i = 0; i < names.size(); ++i)
            line += (i == 0 ? "\"" : ", \"") + names[i] + "\"";
        return line + "; no line written";
    }

    // Without a precision, to_chars gives the shortest text that reads back as the same float,
    // with a point in any locale: 21.5 stays "21.5". It writes no terminator, so the string ends
    // at result.ptr.
    std::string shortestNumber (float value)
    {
        char text[32];
        const auto result = std::to_chars (text, text + sizeof text, value);
        return std::string (text, result.ptr);
    }

    // The status bits are written in hex, so 26 appears as 0x1a. The three temperatures follow in
    // index order, and the line brings its own line break.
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
        // createDirectory also succeeds for a folder that already exists, so this is repeated for
        // each line and restores a folder deleted in between.
        if (folder == juce::File() || ! folder.createDirectory().wasOk())
            return false;
        // The stream opens at the end of an existing file: earlier lines stay.
        const juce::File file = fileFor (folder, record.name);
        if (file == juce::File())
            return false;
        juce::FileOutputStream out (file, 16384);
        if (! out.openedOk())
            return false;
        const std::string line = formatLine (record, when);
        const bool written = out.write (line.data(), line.size());
        // The write may have reached only the stream's buffer. Flushing first lets the status
        // below include an error from writing to the disk, such as a full one.
        out.flush();
        return written && out.getStatus().wasOk();
    }
}

//==============================================================================
TemperatureLogger::TemperatureLogger (juce::File folderToUse) : folder (std::move (folderToUse)) {}

// Keeps the list free of duplicates, so a device is polled once a round however often it is added;
// false means it was already listed.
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

// Returns a copy, so logTemperatures can walk it while other threads add or remove devices. A
// device removed during a round may still be logged in that round.
std::vector<std::string> TemperatureLogger::getDevices() const
{
    std::lock_guard<std::mutex> hold (lock);
    return devices;
}

// Runs one round: asks each listed device for its temperatures, then appends a line from its
// record. The names returned are those without a record or without readings, in list order, as
// skippedLine expects them.
std::vector<std::string>
    TemperatureLogger::logTemperatures (const std::function<void (const std::string&)>& requestTemperatures,
                                        const RecordLookup& recordOf)
{
    std::vector<std::string> skipped;
    // The requests wait for devices: the list's lock is never held meanwhile.
    for (const auto& name : getDevices())
    {
        // A device that has left is not asked: the request would only wait for nobody.
        if (! recordOf || ! recordOf (name).has_value())
        {
            skipped.push_back (name);
            continue;
        }
        if (requestTemperatures)
            requestTemperatures (name);
        // Looked up again: the answer, if any, changed the record meanwhile.
        std::optional<DeviceRecord> record = recordOf (name);
        // The device may have left during the request, so the record is tested again before it is
        // used.
        if (! record.has_value() || ! TemperatureLogFile::holdsReadings (*record))
        {
            skipped.push_back (name);
            continue;
        }
        record->name = name; // the file is the listed name's, whatever the record calls itself
        TemperatureLogFile::appendLine (folder, *record, std::chrono::system_clock::now());
    }
    return skipped;
}

//==============================================================================
TemperatureLogTimer::TemperatureLogTimer (RequestFlags& flagsToRaise, std::function<void()> wakeLoop)
    : flags (flagsToRaise), wake (std::move (wakeLoop))
{}

// Stops the timer before the members are destroyed, since timerCallback uses both the flags and
// the wake function.
TemperatureLogTimer::~TemperatureLogTimer() { stopTimer(); }

void TemperatureLogTimer::timerCallback()
{
    // The flag is raised before the wake-up, so the woken loop finds it. The logging itself is
    // left to the loop, and ticks it has not yet served merge into one round.
    flags.raise (RequestFlags::temperatureLog);
    if (wake)
        wake();
}
