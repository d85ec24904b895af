// Feeds arbitrary datagrams to every reader of routing answers, and builds and
// updates device tables from them, as a device's answers would.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../src/dr_internal.h"
#include "vrcp_answers.h"

// Takes one arbitrary datagram through the code that handles routing answers, in two passes over
// the same view. The first pass calls the readers of each answer kind on the bytes, whatever the
// opcode in them says, and drops the results. The second builds a device's tables from the bytes
// and then applies those bytes again as channel and level updates. The view must have been
// accepted by vrcp_view_init before either pass runs.
static void read_everything(const vrcp_view* view)
{
    for (int field = 0; field < VRCP_CAPS_FIELD_COUNT; ++field)
        vrcp_caps_read(view, (vrcp_caps_field)field);
    vrcp_caps_is_empty_answer(view);

    vrcp_chain chain;
    int more = vrcp_chain_first(view, (uint16_t)vrcp_caps_read(view, VRCP_CAPS_SUBRECORDS), 1, &chain);
    // The guard ends the walk after 1000 records, whatever the bytes make vrcp_chain_next return.
    for (int guard = 0; more && guard < 1000; ++guard, more = vrcp_chain_next(view, &chain))
    {
        vrcp_caps_type_record record;
        vrcp_caps_type_record_read(view, &chain, &record);
    }

    uint32_t available = 0, second = 0;
    vrcp_property_masks(view, &available, &second);
    vrcp_identity identity;
    vrcp_identity_read(view, &identity);

    dr_format format;
    dr_format_pair pair;
    uint32_t value = 0;
    vrcp_txchannel_entry entry;
    for (uint16_t i = 0; i < vrcp_short_list_count(view, VRCP_TXCHANNEL_SHORT_ENTRY); ++i)
        if (vrcp_txchannel_short_entry(view, i, &entry) && entry.format_offset != 0)
            vrcp_format_read(view, entry.format_offset, &format);
    for (uint16_t i = 0; i < vrcp_txchannel_long_count(view); ++i)
        if (vrcp_txchannel_long_entry(view, i, &entry) && entry.format_offset != 0)
        {
            // One offset goes to all three format readers, so each also meets bytes laid out for
            // another channel type.
            vrcp_format_read(view, entry.format_offset, &format);
            vrcp_format_pair_read(view, entry.format_offset, &pair);
            vrcp_format_value_read(view, entry.format_offset, &value);
        }
    // Tries even offsets from 10 up: a length of 15 gives 10, 12 and 14.
    for (uint16_t offset = 10; offset < view->length; offset = (uint16_t)(offset + 2))
    {
        size_t length = 0;
        vgcp_offset_resolve_str_len(view, offset, 0, &length);
        vgcp_offset_resolve_sized(view, offset, 12, (uint16_t)(view->length - 1), 2, 8);
    }
}

// The tables a capabilities answer builds, then every channel entry and level
// of the same bytes applied to them.
static void build_and_update(const vrcp_view* view)
{
    static dr_device device;
    // The device is static and outlives the call; without clearing, one input would see what an
    // earlier one left and a crash might not repeat from its input alone.
    memset(&device, 0, sizeof(device));
    // The input picks the version through its sequence number, with bit 13 forced on: 0x0105
    // becomes 0x2105.
    device.vrcp_version = (uint16_t)(vrcp_view_seqnum(view) | 0x2000);
    const char* step = NULL;
    if (dr__tables_build(&device, view, &step) != KIT_SUCCESS)
        return;
    const char* difference = NULL;
    dr__tables_compare(&device, view, &difference);
    dr_tables* t = &device.tables;

    vrcp_txchannel_entry entry;
    int changed = 0;
    // Ids count from 1, so id 3 updates txchannels[2]; id 0 and ids above the count would index
    // outside the table.
    for (uint16_t i = 0; i < vrcp_short_list_count(view, VRCP_TXCHANNEL_SHORT_ENTRY); ++i)
        if (vrcp_txchannel_short_entry(view, i, &entry) && entry.id != 0 && entry.id <= t->txchannel_count)
            dr__txchannel_update_short(&t->txchannels[entry.id - 1], view, &entry, &changed);
    for (uint16_t i = 0; i < vrcp_txchannel_long_count(view); ++i)
        if (vrcp_txchannel_long_entry(view, i, &entry) && entry.id != 0 && entry.id <= t->txchannel_count &&
            entry.type == t->txchannels[entry.id - 1].type)
            dr__txchannel_update_long(&t->txchannels[entry.id - 1], view, &entry, &changed);
    for (uint16_t i = 0; i < vrcp_short_list_count(view, VRCP_LEVEL_ENTRY); ++i)
    {
        uint16_t at = vrcp_short_list_entry(view, VRCP_LEVEL_ENTRY, i);
        dr__tables_apply_level(t, vrcp_view_u16(view, at), vrcp_view_u16(view, at + 2u), vrcp_view_u16(view, at + 4u));
    }
    for (uint16_t i = 0; i < t->txchannel_count; ++i)
        dr_txchannel_get_name(&t->txchannels[i]);
    dr__tables_free(t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vrcp_view view;
    if (vrcp_view_init(&view, data, size) != KIT_SUCCESS)
        return 0;
    read_everything(&view);
    build_and_update(&view);
    return 0;
}
