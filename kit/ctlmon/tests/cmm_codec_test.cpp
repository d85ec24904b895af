// The CtlMon manager bodies, checked against bytes written out by hand from
// the protocol tables, and the readers' rules for short and broken lists.
#include "cmm_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Gives an empty message with a 20-byte type 2 header, whose sequence number, result and source
// are zero.
vgcp_message newMessage(uint16_t protocol, uint16_t opcode)
{
    vgcp_message message;
    vgcp_message_init(&message, 2);
    vgcp_message_init_header(&message, protocol, opcode);
    return message;
}

// Puts raw bytes behind a valid header, so a reader can be given bodies that the writers would not
// produce. The body must fit the message; its size is not checked here.
vgcp_message messageWithBody(const Bytes& body)
{
    vgcp_message message = newMessage(CMM_PROTOCOL_ID, CMM_OPCODE_STATE);
    // The data pointer of an empty vector may be null, which memcpy must not be given.
    if (!body.empty())
        memcpy(vgcp_message_get_body(&message), body.data(), body.size());
    vgcp_header_add_length(vgcp_message_get_header(&message), static_cast<uint16_t>(body.size()));
    return message;
}

// Takes as many bytes as the header announces, so a comparison also catches a writer that adds the
// wrong length.
Bytes datagramOf(const vgcp_message& message)
{
    const uint8_t* start = vgcp_message_get_header_const(&message);
    return Bytes(start, start + vgcp_header_get_length(start));
}

// The copy includes the terminating zero unit. The name must fit the field, and mac must have at
// least CMM_MAC_SIZE bytes, since that many are read.
cmm_interface makeInterface(const std::u16string& name, Bytes mac)
{
    cmm_interface iface = {};
    memcpy(iface.name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    memcpy(iface.mac, mac.data(), CMM_MAC_SIZE);
    return iface;
}

// Appends without checking the capacity, so a caller must not pass more than CMM_CONFIG_MAX
// entries.
cmm_interface_list makeConfig(std::initializer_list<cmm_interface> entries)
{
    cmm_interface_list list;
    cmm_interface_list_init(&list, CMM_CONFIG_MAX);
    for (const cmm_interface& e : entries)
        list.entries[list.count++] = e;
    return list;
}

// Spells out the 20 header bytes by hand, with protocol 0x1001, instead of using the functions
// under test. The length is the total: an 8-byte body is passed as 28.
Bytes header(uint16_t length, uint16_t opcode)
{
    return {0x10,
            0x01,
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),
            0x00,
            0x00,
            static_cast<uint8_t>(opcode >> 8),
            static_cast<uint8_t>(opcode),
            0x00,
            0x00,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0};
}

// Takes a by value, so the caller's bytes stay unchanged.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(CmmCodec, ConnectBodiesMatchTheTable)
{
    struct Case
    {
        const char* name;
        uint32_t pid;
        uint32_t flag;
        Bytes body;
    };
    // The root list is 8 bytes, a count and three entries, so the name starts at 8. "TarrowAudio"
    // takes 12 bytes and puts the pid at 20 (0x14). "ab" takes 4 and puts it at 12 (0x0C). "abcd"
    // takes 6 and ends at 14, so two alignment bytes move the pid to 16 (0x10).
    const Case cases[] = {
        {"TarrowAudio", 0x1234, 0, {0x00, 0x03, 0x00, 0x08, 0x00, 0x14, 0x00, 0x00, // name, pid, flag
                                    'T',  'a',  'r',  'r',  'o',  'w',  'A',  'u',
                                    'd',  'i',  'o',  0x00,   // 12 bytes, even
                                    0x00, 0x00, 0x12, 0x34}}, // at 20
        {"ab",
         0xDEADBEEF,
         1,
         {0x00, 0x03, 0x00, 0x08, 0x00, 0x0C, 0x00, 0x01, 'a', 'b', 0x00, 0x00, // padded to 4
          0xDE, 0xAD, 0xBE, 0xEF}},
        {"abcd",
         7,
         5,                                                                               // flag nonzero -> 1
         {0x00, 0x03, 0x00, 0x08, 0x00, 0x10, 0x00, 0x01, 'a', 'b', 'c', 'd', 0x00, 0x00, // 6 bytes end at 14
          0x00, 0x00,                                                                     // aligns the u32
          0x00, 0x00, 0x00, 0x07}},
    };
    for (const Case& c : cases)
    {
        vgcp_message message = newMessage(CMM_PROTOCOL_ID, VGCP2_OPCODE_CONNECT);
        // Starts at a value that is not a valid answer, so the check for 0 shows that the call
        // wrote it.
        uint16_t offset = 0xFFFF;
        ASSERT_EQ(cmm_write_process(&message, c.name, c.pid, c.flag, &offset), KIT_SUCCESS) << c.name;
        EXPECT_EQ(offset, 0) << c.name;
        // The opcode is a literal 1, so the value of VGCP2_OPCODE_CONNECT is tested too.
        Bytes expected = concat(header(static_cast<uint16_t>(20 + c.body.size()), 1), c.body);
        EXPECT_EQ(datagramOf(message), expected) << c.name;
    }
}

TEST(CmmCodec, SetConfigBodiesMatchTheTable)
{
    const cmm_interface eth0 = makeInterface(u"eth0", {0x02, 0, 0, 0, 0, 0x01});
    const cmm_interface en1 = makeInterface(u"en1", {0x02, 0, 0, 0, 0, 0x02});
    // The second letter lies outside ASCII, so the test shows that a unit is written as a number
    // (0xE9) and not as UTF-8 bytes.
    const cmm_interface x1 = makeInterface(u"X\u00e9", {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f});
    // An empty name and a zero MAC stand for an interface that is not set.
    const cmm_interface none = makeInterface(u"", {0, 0, 0, 0, 0, 0});

    struct Case
    {
        const char* what;
        uint16_t protocol;
        cmm_system_config config;
        Bytes body;
    };
    // In the first case the root fills 0 to 8, the configuration 8 to 12 and the interface list 12
    // to 18. The first entry ends at 24, its name takes 5 * 4 = 20 bytes up to 44 (0x2C), and the
    // MAC ends at 50 (0x32), where the second entry starts. With one interface the entry ends at
    // 22, so the name is moved to 24. Without flags the root entries stay 0, even though the
    // configuration holds an interface and a last member of 1.
    const Case cases[] = {
        {"two interfaces",
         CMM_PROTOCOL_ID,
         {CMM_CONFIG_INTERFACES, makeConfig({eth0, en1}), 0},
         {0x00, 0x03, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, //  0 root: flags, config, lock
          0x00, 0x01, 0x00, 0x0C,                         //  8 configuration: interface list
          0x00, 0x02, 0x00, 0x12, 0x00, 0x32,             // 12 interface list: two entries
          0x00, 0x02, 0x00, 0x18, 0x00, 0x2C,             // 18 entry: name, mac
          0,    0,    0,    'e',  0,    0,    0,    't',  0, 0, 0, 'h', 0, 0, 0, '0', 0, 0, 0, 0, // 24 name
          0x02, 0,    0,    0,    0,    0x01,                                                     // 44 mac
          0x00, 0x02, 0x00, 0x38, 0x00, 0x48,                                                     // 50 entry
          0,    0,    0,    'e',  0,    0,    0,    'n',  0, 0, 0, '1', 0, 0, 0, 0,               // 56 name
          0x02, 0,    0,    0,    0,    0x02}},                                                   // 72 mac
        {"one interface, name needs alignment",
         CMM_PROTOCOL_ID,
         {CMM_CONFIG_INTERFACES, makeConfig({x1}), 0},
         {0x00, 0x03, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00,             //  0
          0x00, 0x01, 0x00, 0x0C,                                     //  8
          0x00, 0x01, 0x00, 0x10,                                     // 12
          0x00, 0x02, 0x00, 0x18, 0x00, 0x24,                         // 16 entry ends at 22
          0x00, 0x00,                                                 // 22 alignment
          0,    0,    0,    'X',  0,    0,    0,    0xE9, 0, 0, 0, 0, // 24 name
          0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},                       // 36 mac
        {"primary and none",
         CMM_PROTOCOL_ID,
         {CMM_CONFIG_INTERFACES, makeConfig({en1, none}), 0},
         {0x00, 0x03, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00,                           //  0
          0x00, 0x01, 0x00, 0x0C,                                                   //  8
          0x00, 0x02, 0x00, 0x12, 0x00, 0x2E,                                       // 12
          0x00, 0x02, 0x00, 0x18, 0x00, 0x28,                                       // 18
          0,    0,    0,    'e',  0,    0,    0,    'n',  0, 0, 0, '1', 0, 0, 0, 0, // 24
          0x02, 0,    0,    0,    0,    0x02,                                       // 40
          0x00, 0x02, 0x00, 0x34, 0x00, 0x38,                                       // 46 entry ends at 52
          0,    0,    0,    0,                                                      // 52 empty name
          0,    0,    0,    0,    0,    0}},                                        // 56 zero mac
        {"first protocol version writes one interface",
         0x1000,
         {CMM_CONFIG_INTERFACES, makeConfig({eth0, en1}), 0},
         {0x00, 0x03, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x10, 0x00,
          0x02, 0x00, 0x18, 0x00, 0x2C, 0x00, 0x00, 0,    0,    0,    'e',  0,    0,    0,    't',  0,    0,
          0,    'h',  0,    0,    0,    '0',  0,    0,    0,    0,    0x02, 0,    0,    0,    0,    0x01}},
        {"no flags", CMM_PROTOCOL_ID, {0, makeConfig({eth0}), 1}, {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        vgcp_message message = newMessage(c.protocol, CMM_OPCODE_SET_CONFIG);
        ASSERT_EQ(cmm_write_system_config(&message, &c.config), KIT_SUCCESS) << c.what;
        // As above, the opcode is written as a number, which pins the value of
        // CMM_OPCODE_SET_CONFIG.
        Bytes expected = concat(header(static_cast<uint16_t>(20 + c.body.size()), 0x110), c.body);
        // The helper header() writes protocol 0x1001; the case with 0x1000 needs its own number
        // here.
        expected[0] = static_cast<uint8_t>(c.protocol >> 8);
        expected[1] = static_cast<uint8_t>(c.protocol);
        EXPECT_EQ(datagramOf(message), expected) << c.what;
    }
}

// Writes a configuration and reads it back, which covers the reader against the layout fixed by
// the byte tables above. The unset second interface must survive the trip as an entry of its own.
TEST(CmmCodec, SetConfigReadsBackAsTheConfiguration)
{
    vgcp_message message = newMessage(CMM_PROTOCOL_ID, CMM_OPCODE_SET_CONFIG);
    cmm_system_config config = {
        CMM_CONFIG_INTERFACES,
        makeConfig({makeInterface(u"eth0", {1, 2, 3, 4, 5, 6}), makeInterface(u"", {0, 0, 0, 0, 0, 0})}), 0};
    ASSERT_EQ(cmm_write_system_config(&message, &config), KIT_SUCCESS);
    vgcp2_element_list root;
    ASSERT_EQ(vgcp2_element_list_read(&message, 0, &root), KIT_SUCCESS);
    cmm_interface_list read;
    // Root entry 1 holds the offset of the configuration, after the flags in entry 0.
    ASSERT_EQ(cmm_read_interface_config(&message, vgcp2_element_list_get(&root, 1), &read), KIT_SUCCESS);
    EXPECT_TRUE(cmm_interface_list_equal(&read, &config.interfaces));
}

namespace
{

// A state body: root [status, name, current, pending, processes] with a
// current configuration of one interface and one process.
Bytes stateBody(uint16_t rootCount, uint16_t interfaceEntryCount, uint16_t processEntryCount)
{
    vgcp_message message = newMessage(CMM_PROTOCOL_ID, CMM_OPCODE_STATE);
    vgcp2_element_list root, config, interfaces, entry, processes, process;
    uint16_t item = 0;
    // The three counts are parameters so that one list can be made too short. Setting an entry
    // beyond the count does nothing, so with a rootCount of 4 the process list is written but no
    // root entry leads to it.
    vgcp2_element_list_write(&message, rootCount, &root);
    vgcp2_element_list_set(&root, 0, CMM_STATUS_READY);
    vgcp2_element_text_write(&message, "studio", &item);
    vgcp2_element_list_set(&root, 1, item);
    vgcp2_element_list_write(&message, 1, &config);
    // Root entry 3, the pending configuration, is not set anywhere here and so stays 0, which
    // reads as an empty list.
    vgcp2_element_list_set(&root, 2, config.offset);
    vgcp2_element_list_write(&message, 1, &interfaces);
    vgcp2_element_list_set(&config, 0, interfaces.offset);
    vgcp2_element_list_write(&message, interfaceEntryCount, &entry);
    vgcp2_element_list_set(&interfaces, 0, entry.offset);
    vgcp2_element_wtext_write(&message, u"eth0", &item);
    vgcp2_element_list_set(&entry, 0, item);
    // With a single entry there is no place for the MAC's offset, so the MAC is left out of the
    // body altogether.
    if (interfaceEntryCount > 1)
    {
        vgcp2_element_bytes_write(&message, 6, "\x02\x00\x00\x00\x00\x07", &item);
        vgcp2_element_list_set(&entry, 1, item);
    }
    vgcp2_element_list_write(&message, 1, &processes);
    vgcp2_element_list_set(&root, 4, processes.offset);
    vgcp2_element_list_write(&message, processEntryCount, &process);
    vgcp2_element_list_set(&processes, 0, process.offset);
    vgcp2_element_text_write(&message, "TarrowAudio", &item);
    vgcp2_element_list_set(&process, 0, item);
    vgcp2_element_u32_write(&message, 4242, &item);
    vgcp2_element_list_set(&process, 1, item);
    // This entry holds the plain value 1, not an offset.
    vgcp2_element_list_set(&process, 2, 1);
    const uint8_t* body = vgcp_message_get_body_const(&message);
    // Copies the bytes out because the message is local. Offsets count from the start of the body,
    // so they stay valid when messageWithBody puts the bytes into another message.
    return Bytes(body, body + vgcp_message_get_body_length(&message));
}

} // namespace

// Reads a complete body first, then bodies in which one list is an entry short of that layout. The
// first part shows that the later refusals come from the missing entry and not from the rest of
// the body.
TEST(CmmCodec, StateReadsAndShortListsAreRefused)
{
    vgcp_message good = messageWithBody(stateBody(5, 2, 3));
    cmm_state state;
    ASSERT_EQ(cmm_read_state(&good, &state), KIT_SUCCESS);
    EXPECT_EQ(state.status, CMM_STATUS_READY);
    EXPECT_STREQ(state.device_name, "studio");
    // An ASSERT, because the lines below index the entry.
    ASSERT_EQ(state.current.count, 1);
    EXPECT_EQ(std::u16string(state.current.entries[0].name), u"eth0");
    // The last byte of the MAC that stateBody writes is 7.
    EXPECT_EQ(state.current.entries[0].mac[5], 7);
    EXPECT_EQ(state.pending.count, 0);
    ASSERT_EQ(state.process_count, 1);
    EXPECT_STREQ(state.processes[0].name, "TarrowAudio");
    EXPECT_EQ(state.processes[0].id, 4242u);
    EXPECT_EQ(state.processes[0].flag, 1u);

    struct Case
    {
        const char* what;
        Bytes body;
    };
    // Each case lowers one of the counts 5, 2 and 3 by one and keeps the other two.
    const Case cases[] = {
        {"root list of 4", stateBody(4, 2, 3)},
        {"interface entry of 1", stateBody(5, 1, 3)},
        {"process entry of 2", stateBody(5, 2, 2)},
    };
    for (const Case& c : cases)
    {
        vgcp_message message = messageWithBody(c.body);
        // A mark from before the call: finding 0 afterwards proves that the reader cleared the
        // record and did not just leave it alone.
        state.status = 99;
        EXPECT_EQ(cmm_read_state(&message, &state), KIT_NODATA) << c.what;
        EXPECT_EQ(state.status, 0) << c.what << ": a failed read leaves a cleared record";
    }
}

TEST(CmmCodec, RootListsShorterThanTheirLayoutAreNoData)
{
    // A count of 3 followed by exactly three entries: the list itself is sound, just shorter than
    // the four values the reader needs.
    vgcp_message three = messageWithBody({0x00, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03});
    cmm_system_info info;
    EXPECT_EQ(cmm_read_system_info(&three, &info), KIT_NODATA);
    // The entries are 1, 2, 0x0103 and 2. A build number with two different bytes shows that the
    // value is read as big-endian; swapped, it would be 0x0301.
    vgcp_message four = messageWithBody({0x00, 0x04, 0x00, 0x01, 0x00, 0x02, 0x01, 0x03, 0x00, 0x02});
    ASSERT_EQ(cmm_read_system_info(&four, &info), KIT_SUCCESS);
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 2);
    EXPECT_EQ(info.build, 0x0103);
    EXPECT_EQ(info.max_networks, 2);

    // A list with count 0 is well formed but has no entry for the options.
    vgcp_message empty = messageWithBody({0x00, 0x00});
    cmm_interface_list options;
    EXPECT_EQ(cmm_read_options(&empty, &options), KIT_NODATA);
    // Here not even the count is present. The test asks for a failure and leaves the error code
    // open.
    vgcp_message none = messageWithBody({});
    EXPECT_NE(cmm_read_options(&none, &options), KIT_SUCCESS);
}

// Fills an options list to its capacity and reads it twice: whole, then into a smaller limit. A
// longer list is cut at the limit and gives SUCCESS, not an error.
TEST(CmmCodec, OptionsBeyondTheCapacityAreNotRead)
{
    vgcp_message message = newMessage(CMM_PROTOCOL_ID, CMM_OPCODE_OPTIONS);
    cmm_interface_list many;
    cmm_interface_list_init(&many, CMM_OPTIONS_MAX);
    many.count = CMM_OPTIONS_MAX;
    // Gives each interface its own name and MAC, ifa with 0, ifb with 1 and so on, so a swapped or
    // repeated entry would fail the comparison.
    for (int i = 0; i < CMM_OPTIONS_MAX; ++i)
        many.entries[i] = makeInterface(u"if" + std::u16string(1, static_cast<char16_t>('a' + i)),
                                        {0, 0, 0, 0, 0, static_cast<uint8_t>(i)});
    vgcp2_element_list root;
    // The root must be written first because readers expect it at offset 0. Its entry is filled in
    // once the offset of the interface list is known.
    ASSERT_EQ(vgcp2_element_list_write(&message, 1, &root), KIT_SUCCESS);
    uint16_t offset = 0;
    ASSERT_EQ(cmm_write_interface_list(&message, &many, CMM_OPTIONS_MAX, &offset), KIT_SUCCESS);
    vgcp2_element_list_set(&root, 0, offset);

    cmm_interface_list options;
    ASSERT_EQ(cmm_read_options(&message, &options), KIT_SUCCESS);
    EXPECT_TRUE(cmm_interface_list_equal(&options, &many));

    cmm_interface_list two;
    // Uses the list's own offset, not the root, to pass a limit below the number of entries
    // written.
    ASSERT_EQ(cmm_read_interface_list(&message, offset, &two, CMM_CONFIG_MAX), KIT_SUCCESS);
    EXPECT_EQ(two.count, 2);
}

TEST(CmmCodec, EntryOffsetsOutsideTheBodyAreRefused)
{
    // root [interface list at 4]; interface list [entry at 0x0100], beyond a
    // 8-byte body.
    vgcp_message message = messageWithBody({0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00});
    cmm_interface_list options;
    // The root and the interface list are in bounds; the fault lies one level down, at the entry
    // offset 256.
    EXPECT_EQ(cmm_read_options(&message, &options), KIT_INVALIDPARAMETER);
    // The failed read must not leave a count for an entry that could not be read.
    EXPECT_EQ(options.count, 0);
}

// Offset 0 belongs to the root list, so no other item can start there and a 0 is free to mean that
// the entry is absent. Such an entry keeps its place in the list and is read as an empty record.
TEST(CmmCodec, AnEntryOffsetOfZeroIsAnAbsentEntry)
{
    // Options: root [list at 4]; list [entry at 10, absent]; entry [name at
    // 16, MAC at 24].
    vgcp_message options =
        messageWithBody({0x00, 0x01, 0x00, 0x04, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,
                         0x18, 0,    0,    0,    'a',  0,    0,    0,    0,    0x02, 0,    0,    0,    0,    0x01});
    cmm_interface_list read;
    ASSERT_EQ(cmm_read_options(&options, &read), KIT_SUCCESS);
    // The absent entry is counted, so positions in the list are preserved.
    ASSERT_EQ(read.count, 2);
    EXPECT_EQ(std::u16string(read.entries[0].name), u"a");
    EXPECT_EQ(read.entries[0].mac[5], 1);
    EXPECT_FALSE(cmm_interface_is_set(&read.entries[1]));

    // An empty root list, then a process list at 4 whose one entry is absent.
    vgcp_message processes = messageWithBody({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
    cmm_process process[CMM_PROCESS_MAX];
    uint16_t count = 0;
    // The list is read straight from offset 4; the empty root in front of it keeps the list away
    // from offset 0.
    ASSERT_EQ(cmm_read_process_list(&processes, 4, process, CMM_PROCESS_MAX, &count), KIT_SUCCESS);
    ASSERT_EQ(count, 1);
    // Checking the fields shows that the absent entry was cleared and not left with whatever the
    // local array held.
    EXPECT_STREQ(process[0].name, "");
    EXPECT_EQ(process[0].id, 0u);
}
