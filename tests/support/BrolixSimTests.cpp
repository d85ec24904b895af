// The brolix-sim harness with the shell playing the simulator: commands
// answered in turn, and the record lines read back as messages.
#include "support/BrolixSim.h"

#include <gtest/gtest.h>

using brolix::test::BrolixSim;

// Covers both hexadecimal cases and an empty body, then an odd digit count, a digit that is none,
// a type of three digits and lines of other kinds. For invalid lines the device, type and body
// columns are not compared.
TEST(BrolixSimHarness, RecordLinesReadBack)
{
    struct Case
    {
        const char* line;
        bool valid;
        const char* device;
        uint16_t type;
        std::vector<uint8_t> body;
    } cases[] = {
        {"rx: QVR-Mic TarrowAu ffff 000b0002", true, "QVR-Mic", 0xFFFF, {0x00, 0x0b, 0x00, 0x02}},
        {"rx: A Velocore 0001 0739AbCd", true, "A", 1, {0x07, 0x39, 0xab, 0xcd}},
        {"rx: A Velocore 0001", true, "A", 1, {}},
        {"rx: A Velocore 0001 073", false, "", 0, {}},
        {"rx: A Velocore 0001 07xz", false, "", 0, {}},
        {"rx: A Velocore 001 0739", false, "", 0, {}},
        {"device: A restarting", false, "", 0, {}},
        {"ok get A 30 77", false, "", 0, {}},
    };
    for (const auto& c : cases)
    {
        const auto r = BrolixSim::parseRecord(c.line);
        ASSERT_EQ(r.has_value(), c.valid) << c.line;
        if (!r)
            continue;
        EXPECT_EQ(r->device, c.device) << c.line;
        EXPECT_EQ(r->type, c.type) << c.line;
        EXPECT_EQ(r->body, c.body) << c.line;
    }
}

TEST(BrolixSimHarness, CommandsAndReceivedMessagesAfterAMark)
{
    BrolixSim sim;
    // Each command line brings a record of a message to device A, a log line
    // and the answer.
    ASSERT_TRUE(sim.launch("/bin/sh", {"-c", "echo 'brolix-sim: running'; n=0; while read l; do n=$((n+1)); "
                                             "echo \"rx: A TarrowAu ffff 0$n\"; echo 'device: log'; "
                                             "echo \"ok $l\"; done"}));
    const size_t mark = sim.mark();
    EXPECT_EQ(sim.command("first"), "ok first");
    EXPECT_EQ(sim.command("second"), "ok second") << "the answer to this command, not an earlier one";
    // The script writes its counter as the body, so the second command's record has the body 02.
    // The mark lies before both commands, so the test has to pass over the first record.
    const auto second = sim.waitForReceived("A", mark, [](const BrolixSim::Received& r) { return r.body[0] == 2; });
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->vendor, "TarrowAu");
    // No wait is needed here: the script prints each record before its "ok" line, and both answers
    // have been seen.
    EXPECT_EQ(sim.received("A").size(), 2u);
    EXPECT_TRUE(sim.received("B").empty());

    // The "ok" line is the last one printed per command, so nothing can follow this mark until the
    // next command is sent.
    const size_t later = sim.mark();
    EXPECT_FALSE(sim.waitForReceived("A", later, nullptr, std::chrono::milliseconds(50)))
        << "nothing after the mark yet";
    EXPECT_EQ(sim.command("third"), "ok third");
    // The third record came before the answer just read, so it is already among the lines and is
    // found without waiting.
    EXPECT_TRUE(sim.waitForReceived("A", later));
}
