// Thread: both. The list of polled devices is shared under a short lock of its
// own: the message thread adds and removes names, the event-loop thread runs
// the logging round on a copy of the list. TemperatureLogTimer runs on the
// message thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "engine/DeviceRecord.h"

class RequestFlags;

/** One text file per polled device, one line per logging round, appended and
    never rewritten.
*/
namespace TemperatureLogFile
{
    /** "TarrowAudio" in the user's Documents folder; an invalid File when there is none. */
    juce::File defaultFolder();

    /** The device name as a file name part: anything but letters, digits,
        blank, '.', '-' and '_' becomes '_', so the file stays inside its folder
        whatever the name holds.
    */
    std::string safeName (const std::string& deviceName);

    /** folder / (safe name + "_temp_log.txt"). */
    juce::File fileFor (const juce::File& folder, const std::string& deviceName);

    /** "7 May 2025 14:03:09: Status: 0x1e; Digital temp: 40; Analog temp: 36.5;
        Aux temp: 32" and a line feed; local time, temperatures in their
        shortest form.
    */
    std::string formatLine (const DeviceRecord& record, std::chrono::system_clock::time_point when);

    /** Appends one line for the record to its file, creating folder and file
        when missing. False when the file could not be opened or written.
    */
    bool appendLine (const juce::File& folder, const DeviceRecord& record, std::chrono::system_clock::time_point when);

    /** The shortest text that reads back as the same float: 36.5, 36, 0.1. */
    std::string shortestNumber (float value);
}

/** The devices whose temperatures are logged, in the order they were added. */
class TemperatureLogger
{
public:
    /** Logs into `folder`; by default TemperatureLogFile::defaultFolder(). */
    explicit TemperatureLogger (juce::File folder = TemperatureLogFile::defaultFolder());

    /** Adds the name unless it is listed already (exact comparison); true when added. */
    bool addDevice (const std::string& name);
    void removeDevice (const std::string& name);
    bool isPolling (const std::string& name) const;
    std::vector<std::string> getDevices() const;

    const juce::File& getFolder() const noexcept { return folder; }

    /** One logging round (event-loop thread): for each listed name, in order,
        `requestTemperatures` (the device's temperature request, which waits for
        the answer or not), then one line with `recordOf` the name (the record
        as it is then, answered or not). Works on a copy of the list; a file
        that cannot be written is skipped.
    */
    void logTemperatures (const std::function<void (const std::string&)>& requestTemperatures,
                          const std::function<DeviceRecord (const std::string&)>& recordOf);

private:
    const juce::File folder;
    mutable std::mutex lock;
    std::vector<std::string> devices;
};

/** Raises the temperature request flag every 60 s (message thread) and calls
    `wake` so the event-loop thread runs the round at once.
*/
class TemperatureLogTimer : private juce::Timer
{
public:
    static constexpr int periodMs = 60000;

    TemperatureLogTimer (RequestFlags& flags, std::function<void()> wake = {});
    ~TemperatureLogTimer() override;

    void start() { startTimer (periodMs); }
    void stop() { stopTimer(); }

    /** What each tick does; public so that a test can tick without a message loop. */
    void timerCallback() override;

private:
    RequestFlags& flags;
    std::function<void()> wake;
};
