// Thread: both. The list of polled devices is shared under a short lock of its
// own: the message thread adds and removes names, the event-loop thread runs
// the logging round on a copy of the list. TemperatureLogTimer runs on the
// message thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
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

    /** The device name as a file name part, as it stands wherever a file name
        can hold it, so a person finds each device's log under its own name.
        Only what a file name cannot safely hold is written as '%' and two
        upper-case hex digits: '/', control bytes, a leading '.', bytes that are
        not UTF-8 (the path is UTF-8 text) and '%' itself. Two different names
        never give the same part, and the part is never a path of its own.
    */
    std::string escapedName (const std::string& deviceName);

    /** folder / (escaped name + "_temp_log.txt"), taken literally: nothing in
        the name is read as a path ('~' or '..'). Invalid for an invalid folder.
    */
    juce::File fileFor (const juce::File& folder, const std::string& deviceName);

    /** Whether the record holds temperatures the device reported (a record the
        engine made up before any answer holds zeros that were never read).
    */
    bool holdsReadings (const DeviceRecord& record);

    /** The activity-log line of a round that skipped devices, each name
        quoted: ': Temperature log: no readings of "a", "b"; no line written'.
    */
    std::string skippedLine (const std::vector<std::string>& names);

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

    /** The engine's record of a device, or nothing when the engine no longer holds it. */
    using RecordLookup = std::function<std::optional<DeviceRecord> (const std::string&)>;

    /** One logging round (event-loop thread): for each listed name, in order,
        `requestTemperatures` (the device's temperature request, which waits for
        the answer or not), then one line with `recordOf` the name (the record
        as it is then, answered or not). A device the engine does not hold is
        not asked, and one whose record holds no reported readings gets no
        line: a line of zeros would read as a real measurement. Works on a copy
        of the list; a file that cannot be written is skipped. Returns the names
        that got no line for want of readings, in list order.
    */
    std::vector<std::string> logTemperatures (const std::function<void (const std::string&)>& requestTemperatures,
                                              const RecordLookup& recordOf);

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
