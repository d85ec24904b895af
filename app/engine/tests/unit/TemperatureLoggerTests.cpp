// Thread: test main thread only.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "engine/RequestFlags.h"
#include "engine/TemperatureLogger.h"
#include "LocalTime.h"

namespace
{
    // The log folder lies one level below the scratch path, so a name that climbs out of the
    // folder would still land inside scratch. Neither exists when a test begins, and each test
    // gets a fixture of its own.
    struct TemperatureLoggerTest : ::testing::Test
    {
        // Must stay declared before folder, whose initialiser reads it; members are initialised in
        // the order of their declaration.
        juce::TemporaryFile scratch;
        juce::File folder = scratch.getFile().getChildFile ("TarrowAudio");

        // TemporaryFile removes its path with a plain delete, which fails on a folder that still
        // has contents, so the whole tree is removed before its destructor runs.
        void TearDown() override { scratch.getFile().deleteRecursively(); }

        // A record with distinct, nonzero readings, so that swapped or dropped values show in the
        // line. The name never appears in the line itself; it only chooses the file.
        static DeviceRecord hotRecord (const std::string& name)
        {
            DeviceRecord r;
            r.name = name;
            r.temperatureStatusBits = 0x1E;
            r.temperatureStatus = { 3, 4, 2 }; // as the device's answer decodes 0x1E
            r.temperature = { 40.0f, 36.5f, 32.0f };
            return r;
        }

        // Single-digit day, minute and second: the expected "7 May 2025 14:03:09" shows that the
        // day is not padded while minutes and seconds are.
        static std::chrono::system_clock::time_point mayTheSeventh() { return localTime (2025, 5, 7, 14, 3, 9); }
    };
} // namespace

TEST_F (TemperatureLoggerTest, LineFormat)
{
    EXPECT_EQ (TemperatureLogFile::formatLine (hotRecord ("x"), mayTheSeventh()),
               "7 May 2025 14:03:09: Status: 0x1e; Digital temp: 40; Analog temp: 36.5; Aux temp: 32\n");
    // A default record still formats, with zeros. Leaving out devices without readings is the job
    // of logTemperatures, not of formatLine.
    DeviceRecord cold;
    EXPECT_EQ (TemperatureLogFile::formatLine (cold, mayTheSeventh()),
               "7 May 2025 14:03:09: Status: 0x0; Digital temp: 0; Analog temp: 0; Aux temp: 0\n");
}

TEST_F (TemperatureLoggerTest, ShortestNumbers)
{
    EXPECT_EQ (TemperatureLogFile::shortestNumber (36.0f), "36");
    EXPECT_EQ (TemperatureLogFile::shortestNumber (36.5f), "36.5");
    EXPECT_EQ (TemperatureLogFile::shortestNumber (127.5f), "127.5");
    // 0.1f is really about 0.1000000015, so the test demands the fewest digits that identify the
    // float, not the digits of its value widened to double.
    EXPECT_EQ (TemperatureLogFile::shortestNumber (0.1f), "0.1");
    EXPECT_EQ (TemperatureLogFile::shortestNumber (-4.25f), "-4.25");
}

TEST_F (TemperatureLoggerTest, FolderCreatedAndLinesAppended)
{
    // Checked first, or a folder left in place would hide that appendLine has to create it.
    ASSERT_FALSE (folder.exists());
    ASSERT_TRUE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    const juce::File file = folder.getChildFile ("x_temp_log.txt");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_TRUE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    const juce::String line ("7 May 2025 14:03:09: Status: 0x1e; Digital temp: 40; Analog temp: 36.5; Aux temp: 32\n");
    // Comparing the whole file shows that the second call added to the first line instead of
    // replacing it, with no header or blank line between.
    EXPECT_EQ (file.loadFileAsString(), line + line);
}

TEST_F (TemperatureLoggerTest, ExistingFileKeepsItsLines)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::File file = folder.getChildFile ("x_temp_log.txt");
    // The line ending is passed explicitly because the default would write "\r\n", and the
    // comparison with "earlier line\n" below would fail.
    ASSERT_TRUE (file.replaceWithText ("earlier line\n", false, false, "\n"));
    ASSERT_TRUE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("earlier line\n7 May 2025 14:03:09: Status: 0x1e"));
}

// Each device's log is found under the device's own name: only what a file
// name cannot safely hold is escaped, and no two names share a file.
TEST_F (TemperatureLoggerTest, FileNamesKeepTheDeviceNameAndNeverCollide)
{
    struct Case
    {
        // A std::string, not a char pointer, because one case holds a zero byte in the middle of
        // the name. The expected file name can stay a char pointer, as that byte appears there as
        // %00.
        std::string name;
        const char* file;
    };
    // Escaping '%' itself keeps names apart: "a/b" becomes "a%2Fb", while a device really called
    // "a%2Fb" becomes "a%252Fb". Only the first '.' of a name is escaped, so "../x" gives
    // "%2E.%2Fx".
    const Case cases[] = {
        { "x", "x_temp_log.txt" },
        { "Vox:1", "Vox:1_temp_log.txt" },
        { "Vox?1", "Vox?1_temp_log.txt" },
        { "Vox*1", "Vox*1_temp_log.txt" },
        { "Vox_1", "Vox_1_temp_log.txt" },
        { "B\xc3\xbchne-1", "B\xc3\xbchne-1_temp_log.txt" },
        { "caf\xc3\xa9", "caf\xc3\xa9_temp_log.txt" },
        { "Brolix Tandi-01_x.y", "Brolix Tandi-01_x.y_temp_log.txt" },
        { "mic\\one:*?\"<>|", "mic\\one:*?\"<>|_temp_log.txt" },
        { "~root", "~root_temp_log.txt" },
        { "\xf0\x9f\x8e\xa4 Vox", "\xf0\x9f\x8e\xa4 Vox_temp_log.txt" },
        // escaped: '/', control bytes, a leading '.', bytes that are not UTF-8, and '%'
        { "a/b", "a%2Fb_temp_log.txt" },
        { "a%2Fb", "a%252Fb_temp_log.txt" },
        { "../x", "%2E.%2Fx_temp_log.txt" },
        { "../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd_temp_log.txt" },
        { "/abs", "%2Fabs_temp_log.txt" },
        { "..", "%2E._temp_log.txt" },
        { ".hidden", "%2Ehidden_temp_log.txt" },
        { "a.b.", "a.b._temp_log.txt" },
        { "", "_temp_log.txt" },
        { "tab\there\nnew", "tab%09here%0Anew_temp_log.txt" },
        { std::string ("nul\0x", 5), "nul%00x_temp_log.txt" },
        { "del\x7f", "del%7F_temp_log.txt" },
        { "latin1 caf\xe9", "latin1 caf%E9_temp_log.txt" },
        { "cut \xc3", "cut %C3_temp_log.txt" },
        { "overlong \xc0\xaf", "overlong %C0%AF_temp_log.txt" },
        { "surrogate \xed\xa0\x80", "surrogate %ED%A0%80_temp_log.txt" },
    };
    std::set<juce::String> files;
    for (const auto& c : cases)
    {
        const juce::File file = TemperatureLogFile::fileFor (folder, c.name);
        EXPECT_EQ (file.getFileName(), juce::String::fromUTF8 (c.file)) << c.name;
        // A '/' left unescaped would put the file into another folder.
        EXPECT_EQ (file.getParentDirectory(), folder) << c.name;
        EXPECT_TRUE (files.insert (file.getFileName()).second) << c.name << " shares a file with another name";
        EXPECT_TRUE (TemperatureLogFile::appendLine (folder, hotRecord (c.name), mayTheSeventh())) << c.name;
        EXPECT_TRUE (file.existsAsFile()) << c.name;
    }
    // Counted on disk as well, so that names which the file system itself treats as one are caught
    // even though their strings differ.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), (int) std::size (cases))
        << "one file per name";
    EXPECT_EQ (scratch.getFile().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1)
        << "nothing beside the log folder";
}

// Reading the escape back gives the name again: no two names can meet in one file.
TEST_F (TemperatureLoggerTest, EveryTwoByteNameHasAFileOfItsOwn)
{
    // Reverses the escape, for example "a%2Fb" to "a/b". It relies on two hex digits after every
    // '%'; a malformed escape makes stoi or substr throw, or gives a wrong name, and the test
    // fails either way.
    const auto unescape = [] (const std::string& part) {
        std::string name;
        for (size_t i = 0; i < part.size(); ++i)
        {
            if (part[i] != '%')
            {
                name += part[i];
                continue;
            }
            name += (char) std::stoi (part.substr (i + 1, 2), nullptr, 16);
            // Skips the two digits; the loop's own increment skips the '%'.
            i += 2;
        }
        return name;
    };
    std::set<std::string> parts;
    // Two bytes cover every single byte in both places and the two-byte UTF-8 sequences, whole and
    // broken. Longer sequences are left to the table of the test before.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
        {
            const std::string name { (char) a, (char) b };
            const std::string part = TemperatureLogFile::escapedName (name);
            // If two names shared a part, unescaping it could return only one of them, so this
            // check alone rules out collisions. The set size of 256 * 256 = 65536 confirms it.
            ASSERT_EQ (unescape (part), name);
            ASSERT_EQ (part.find ('/'), std::string::npos);
            ASSERT_NE (part[0], '.');
            ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (part.c_str(), (int) part.size())) << a << " " << b;
            parts.insert (part);
        }
    EXPECT_EQ (parts.size(), 65536u);
}

TEST_F (TemperatureLoggerTest, FileThatCannotBeOpenedIsSkipped)
{
    ASSERT_TRUE (folder.getChildFile ("x_temp_log.txt").createDirectory().wasOk()); // a folder in the file's place
    EXPECT_FALSE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    // A default juce::File has an empty path, so there is no folder to create; the result must be
    // false, not an exception.
    EXPECT_FALSE (TemperatureLogFile::appendLine (juce::File(), hotRecord ("x"), mayTheSeventh()));
}

TEST_F (TemperatureLoggerTest, DeviceListWithoutDuplicates)
{
    TemperatureLogger logger (folder);
    EXPECT_TRUE (logger.addDevice ("a"));
    EXPECT_FALSE (logger.addDevice ("a"));
    // Names are compared with case, so "A" is a second device beside "a". The list keeps the order
    // of adding, also after a removal.
    EXPECT_TRUE (logger.addDevice ("A"));
    EXPECT_TRUE (logger.addDevice ("b"));
    EXPECT_EQ (logger.getDevices(), (std::vector<std::string> { "a", "A", "b" }));
    EXPECT_TRUE (logger.isPolling ("a"));
    logger.removeDevice ("a");
    EXPECT_FALSE (logger.isPolling ("a"));
    EXPECT_EQ (logger.getDevices(), (std::vector<std::string> { "A", "b" }));
}

TEST_F (TemperatureLoggerTest, RoundAsksEachDeviceThenWritesItsLine)
{
    TemperatureLogger logger (folder);
    logger.addDevice ("x");
    logger.addDevice ("y");
    std::vector<std::string> asked;
    // The first callback asks a device for its temperatures, the second returns the record held
    // for it.
    const auto skipped = logger.logTemperatures ([&asked] (const std::string& name) { asked.push_back (name); },
                                                 [] (const std::string& name) { return hotRecord (name); });
    EXPECT_EQ (asked, (std::vector<std::string> { "x", "y" }));
    EXPECT_TRUE (skipped.empty());
    for (const char* name : { "x", "y" })
        EXPECT_TRUE (folder.getChildFile (juce::String (name) + "_temp_log.txt")
                         .loadFileAsString()
                         .contains ("Status: 0x1e; Digital temp: 40"))
            << name;
}

// A device without readings gets no line of zeros that would read as a real
// measurement: one the engine no longer holds is not even asked, one whose
// record never heard its temperatures is asked, and one that answered only
// earlier keeps its last readings.
TEST_F (TemperatureLoggerTest, ADeviceWithoutReadingsGetsNoLine)
{
    TemperatureLogger logger (folder);
    // "gone" gets no entry in held, which is how the lookup reports a device that is no longer
    // there.
    for (const char* name : { "gone", "never-answered", "answers-now", "answered-before", "silent" })
        logger.addDevice (name);
    std::map<std::string, DeviceRecord> held;
    held["never-answered"] = DeviceRecord {};
    held["answers-now"] = DeviceRecord {};
    held["answered-before"] = hotRecord ("answered-before");
    DeviceRecord zeroReadings; // a device that really reported 0 °C everywhere, status bits 0
    // The status is the only field that differs from a default record, so it must be what tells a
    // real zero reading from none.
    zeroReadings.temperatureStatus = { 1, 1, 1 };
    held["silent"] = zeroReadings;

    std::vector<std::string> asked;
    const auto skipped = logger.logTemperatures (
        [&] (const std::string& name) {
            // The record changes during the ask. "answers-now" can get its line only if the lookup
            // runs again afterwards, and "gone" can stay unasked only if it also runs before.
            asked.push_back (name);
            if (name == "answers-now")
                held[name] = hotRecord (name);
        },
        [&] (const std::string& name) -> std::optional<DeviceRecord> {
            // find, not operator[], which would insert an empty record for "gone" and make it look
            // held.
            const auto found = held.find (name);
            if (found == held.end())
                return std::nullopt;
            return found->second;
        });

    EXPECT_EQ (asked, (std::vector<std::string> { "never-answered", "answers-now", "answered-before", "silent" }));
    EXPECT_EQ (skipped, (std::vector<std::string> { "gone", "never-answered" }));
    EXPECT_FALSE (TemperatureLogFile::fileFor (folder, "gone").exists());
    EXPECT_FALSE (TemperatureLogFile::fileFor (folder, "never-answered").exists());
    EXPECT_TRUE (TemperatureLogFile::fileFor (folder, "answers-now").loadFileAsString().contains ("Digital temp: 40"));
    EXPECT_TRUE (
        TemperatureLogFile::fileFor (folder, "answered-before").loadFileAsString().contains ("Digital temp: 40"));
    EXPECT_TRUE (TemperatureLogFile::fileFor (folder, "silent")
                     .loadFileAsString()
                     .contains ("Status: 0x0; Digital temp: 0; Analog temp: 0; Aux temp: 0"));

    EXPECT_EQ (TemperatureLogFile::skippedLine (skipped),
               ": Temperature log: no readings of \"gone\", \"never-answered\"; no line written");
}

TEST_F (TemperatureLoggerTest, TimerTickRaisesTheFlagAndWakes)
{
    RequestFlags flags;
    int wakes = 0;
    TemperatureLogTimer timer (flags, [&wakes] { ++wakes; });
    // Called directly, so no message loop has to run. A tick raises the request and wakes whoever
    // serves it; it writes no log line here.
    timer.timerCallback();
    EXPECT_TRUE (flags.consume (RequestFlags::temperatureLog));
    EXPECT_EQ (wakes, 1);
    EXPECT_EQ (TemperatureLogTimer::periodMs, 60000);
}
