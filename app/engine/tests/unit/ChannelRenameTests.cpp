// Thread: test main thread only. What a channel name may hold, the texts of
// the codes a rename can meet, the window's renames waiting for the loop, and
// the loop's refusal of a rename that names no device.
#include <gtest/gtest.h>

#include "engine/ChannelNameRule.h"
#include "engine/ChannelRenameRequests.h"
#include "engine/ChannelRenamer.h"
#include "engine/EngineText.h"
#include "routing/dr_records.h"

// The rule the window and the engine check with says what the routing side
// says: a name it lets through is one the routing side takes, and the other
// way round.
TEST (ChannelNameRule, AgreesWithTheRoutingSide)
{
    struct Case
    {
        std::string name;
        bool taken;
    };
    const Case cases[] = {
        { "Kick", true },
        { "STAGE-LEFT", true },
        { "Vox 1", true },
        { "B\xc3\xbchne", true },
        { std::string (31, 'n'), true },
        { std::string (32, 'n'), false },
        { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
          "\xa9\xc3\xa9\xc3\xa9",
          false }, // 16 letters, 32 bytes
        { "", false },
        { "Vox.1", false },
        { "a=b", false },
        { "me@stage", false },
        { ".", false },
    };
    for (const auto& c : cases)
    {
        const auto refusal = channelNameRefusal (c.name);
        EXPECT_EQ (refusal.empty(), c.taken) << c.name << ": " << refusal;
        EXPECT_EQ (dr_name_is_valid (c.name.c_str()) != 0, c.taken) << c.name;
    }
    EXPECT_FALSE (channelNameRefusal (std::string ("a\0b", 3)).empty()) << "a NUL would cut the name short";
}

// Every code a rename (or any other request) can end with has a text, the
// routing side's own for its codes; none of them is null or empty.
TEST (EngineText, EveryCodeHasAText)
{
    struct Case
    {
        kit_error code;
        const char* part;
    };
    const Case cases[] = {
        { DR_ERROR_LABEL_CANONICAL_OTHER, "canonical name of another channel" },
        { DR_ERROR_LABEL_CANONICAL_THIS, "canonical name of this channel" },
        { DR_ERROR_LABEL_ON_OTHER, "label exists on another channel" },
        { DR_ERROR_LABEL_MISSING, "label doesn't exist" },
        { DR_ERROR_CAPABILITIES_CHANGED, "capabilities changed" },
        { DR_ERROR_INVALID_HANDLE, "invalid handle" },
        { KIT_INVALIDSTATE, "INVALIDSTATE" },
        { KIT_DONE, "DONE" },
        { KIT_TIMEDOUT, "timed out" },
        { 12345, "12345" },
        { -1, "-1" },
    };
    for (const auto& c : cases)
        EXPECT_NE (errorText (c.code).find (c.part), std::string::npos) << c.code << ": " << errorText (c.code);
}

// A later rename of the same channel of the same device replaces the earlier
// one; a rename of another device or channel waits beside it.
TEST (ChannelRenameRequests, ALaterRenameOfTheSameChannelReplacesTheEarlier)
{
    ChannelRenameRequests requests;
    requests.add ({ "Tandi-A", 0, "One" });
    requests.add ({ "Tandi-B", 0, "Other" });
    requests.add ({ "Tandi-A", 1, "Second" });
    requests.add ({ "Tandi-A", 0, "Two" });

    const auto first = requests.take (0);
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[0].device, "Tandi-A");
    EXPECT_EQ (first[0].name, "Two");
    EXPECT_EQ (first[1].device, "Tandi-B");
    EXPECT_EQ (first[1].name, "Other");
    EXPECT_TRUE (requests.take (0).empty());
    const auto second = requests.take (1);
    ASSERT_EQ (second.size(), 1u);
    EXPECT_EQ (second[0].name, "Second");
}

// A rename that names no device is refused when the loop takes it: nothing
// waits for the retry limit, and the one log line says why without a blank
// where the device would stand. A rename that names its device waits as usual.
TEST (ChannelRenamer, ARenameNamingNoDeviceIsRefusedAtOnceWithOneLine)
{
    VeloControl engine; // not started: nothing can be sent, only refused or kept waiting
    ChannelRenamer renamer (engine);
    const auto now = ChannelRenamer::Clock::now();

    renamer.add ({ "", 2, "EDIT-B3" }, now);
    EXPECT_FALSE (renamer.waiting());
    renamer.service (now + ChannelRenamer::retryLimit * 2);
    const auto lines = engine.getLog().copyLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines[0].find (": Could not rename channel 3 to \"EDIT-B3\": no device was named for it"),
               std::string::npos)
        << lines[0];

    renamer.add ({ "Tandi-8ch", 2, "EDIT-B3" }, now);
    EXPECT_TRUE (renamer.waiting()) << "a rename of a named device waits for its link";
    EXPECT_EQ (engine.getLog().copyLines().size(), 1u);
}
