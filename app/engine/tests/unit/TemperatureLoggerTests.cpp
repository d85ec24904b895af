// Thread: test main thread only.
#include <gtest/gtest.h>

#include "engine/RequestFlags.h"
#include "engine/TemperatureLogger.h"
#include "LocalTime.h"

namespace
{
    struct TemperatureLoggerTest : ::testing::Test
    {
        juce::TemporaryFile scratch;
        juce::File folder = scratch.getFile().getChildFile ("TarrowAudio");

        void TearDown() override { scratch.getFile().deleteRecursively(); }

        static DeviceRecord hotRecord (const std::string& name)
        {
            DeviceRecord r;
            r.name = name;
            r.temperatureStatusBits = 0x1E;
            r.temperature = { 40.0f, 36.5f, 32.0f };
            return r;
        }

        static std::chrono::system_clock::time_point mayTheSeventh() { return localTime (2025, 5, 7, 14, 3, 9); }
    };
} // namespace

TEST_F (TemperatureLoggerTest, LineFormat)
{
    EXPECT_EQ (TemperatureLogFile::formatLine (hotRecord ("x"), mayTheSeventh()),
               "7 May 2025 14:03:09: Status: 0x1e; Digital temp: 40; Analog temp: 36.5; Aux temp: 32\n");
    DeviceRecord cold;
    EXPECT_EQ (TemperatureLogFile::formatLine (cold, mayTheSeventh()),
               "7 May 2025 14:03:09: Status: 0x0; Digital temp: 0; Analog temp: 0; Aux temp: 0\n");
}

TEST_F (TemperatureLoggerTest, ShortestNumbers)
{
    EXPECT_EQ (TemperatureLogFile::shortestNumber (36.0f), "36");
    EXPECT_EQ (TemperatureLogFile::shortestNumber (36.5f), "36.5");
    EXPECT_EQ (TemperatureLogFile::shortestNumber (127.5f), "127.5");
    EXPECT_EQ (TemperatureLogFile::shortestNumber (0.1f), "0.1");
    EXPECT_EQ (TemperatureLogFile::shortestNumber (-4.25f), "-4.25");
}

TEST_F (TemperatureLoggerTest, FolderCreatedAndLinesAppended)
{
    ASSERT_FALSE (folder.exists());
    ASSERT_TRUE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    const juce::File file = folder.getChildFile ("x_temp_log.txt");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_TRUE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    const juce::String line ("7 May 2025 14:03:09: Status: 0x1e; Digital temp: 40; Analog temp: 36.5; Aux temp: 32\n");
    EXPECT_EQ (file.loadFileAsString(), line + line);
}

TEST_F (TemperatureLoggerTest, ExistingFileKeepsItsLines)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::File file = folder.getChildFile ("x_temp_log.txt");
    ASSERT_TRUE (file.replaceWithText ("earlier line\n", false, false, "\n"));
    ASSERT_TRUE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("earlier line\n7 May 2025 14:03:09: Status: 0x1e"));
}

// Whatever a device calls itself, its log stays a visible file directly in the folder.
TEST_F (TemperatureLoggerTest, UnsafeNamesStayInsideTheFolder)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        { "../../etc/passwd", "___.._etc_passwd_temp_log.txt" },
        { "a/b", "a_b_temp_log.txt" },
        { "/abs", "_abs_temp_log.txt" },
        { "..", "___temp_log.txt" },
        { ".hidden", "_hidden_temp_log.txt" },
        { "a.b.", "a.b._temp_log.txt" },
        { "", "_temp_log.txt" },
        { "mic\\one:*?\"<>|", "mic_one________temp_log.txt" },
        { "Brolix Tandi-01_x.y", "Brolix Tandi-01_x.y_temp_log.txt" },
        { "caf\xc3\xa9", "caf___temp_log.txt" },
    };
    for (const auto& c : cases)
    {
        const juce::File file = TemperatureLogFile::fileFor (folder, c.name);
        EXPECT_EQ (file.getFileName(), juce::String (c.file)) << c.name;
        EXPECT_EQ (file.getParentDirectory(), folder) << c.name;
        DeviceRecord r = hotRecord (c.name);
        EXPECT_TRUE (TemperatureLogFile::appendLine (folder, r, mayTheSeventh())) << c.name;
        EXPECT_TRUE (file.existsAsFile()) << c.name;
    }
    EXPECT_EQ (scratch.getFile().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1)
        << "nothing beside the log folder";
}

TEST_F (TemperatureLoggerTest, FileThatCannotBeOpenedIsSkipped)
{
    ASSERT_TRUE (folder.getChildFile ("x_temp_log.txt").createDirectory().wasOk()); // a folder in the file's place
    EXPECT_FALSE (TemperatureLogFile::appendLine (folder, hotRecord ("x"), mayTheSeventh()));
    EXPECT_FALSE (TemperatureLogFile::appendLine (juce::File(), hotRecord ("x"), mayTheSeventh()));
}

TEST_F (TemperatureLoggerTest, DeviceListWithoutDuplicates)
{
    TemperatureLogger logger (folder);
    EXPECT_TRUE (logger.addDevice ("a"));
    EXPECT_FALSE (logger.addDevice ("a"));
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
    logger.addDevice ("gone");
    std::vector<std::string> asked;
    logger.logTemperatures ([&asked] (const std::string& name) { asked.push_back (name); },
                            [] (const std::string& name) { return name == "x" ? hotRecord ("x") : DeviceRecord {}; });
    EXPECT_EQ (asked, (std::vector<std::string> { "x", "gone" }));
    EXPECT_TRUE (folder.getChildFile ("x_temp_log.txt").loadFileAsString().contains ("Status: 0x1e; Digital temp: 40"));
    EXPECT_TRUE (
        folder.getChildFile ("gone_temp_log.txt").loadFileAsString().contains ("Status: 0x0; Digital temp: 0"));
}

TEST_F (TemperatureLoggerTest, TimerTickRaisesTheFlagAndWakes)
{
    RequestFlags flags;
    int wakes = 0;
    TemperatureLogTimer timer (flags, [&wakes] { ++wakes; });
    timer.timerCallback();
    EXPECT_TRUE (flags.consume (RequestFlags::temperatureLog));
    EXPECT_EQ (wakes, 1);
    EXPECT_EQ (TemperatureLogTimer::periodMs, 60000);
}
