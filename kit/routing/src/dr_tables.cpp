// The device tables: built from a capabilities answer, compared with a later
// one, and updated from channel entries and levels.
#include <cstdlib>
#include <cstring>

#include "dr_internal.h"
#include "kit/name.h"

// What a capabilities answer reports, before anything is allocated.
typedef struct dr__reported
{
    uint8_t type_bits;
    // Indexed by channel type minus VRCP_CHANNEL_TYPE_FIRST, whereas type_bits uses the type
    // number itself as the bit position.
    dr_limits limits[VRCP_CHANNEL_TYPE_COUNT];
} dr__reported;

// Turns a wire type into an index for the limits arrays, or -1 for a type outside the known range,
// which must be checked before indexing.
static int dr__type_index(uint16_t type)
{
    return type >= VRCP_CHANNEL_TYPE_FIRST && type < VRCP_CHANNEL_TYPE_FIRST + VRCP_CHANNEL_TYPE_COUNT
               ? type - VRCP_CHANNEL_TYPE_FIRST
               : -1;
}

// Turns either form of the answer into one layout, so that building and comparing see the same
// numbers. The flags in the answer choose the form. Whatever the answer does not give stays 0 from
// the memset.
static void dr__read_reported(const dr_device* device, const vrcp_view* answer, dr__reported* out)
{
    memset(out, 0, sizeof(*out));
    uint32_t flags = vrcp_caps_read(answer, VRCP_CAPS_FLAGS);
    if ((flags & VRCP_CAP_LONG_FORM) == 0)
    {
        // The fixed form describes type 3 only.
        uint16_t* l = out->limits[0].value;
        out->type_bits = 1u << VRCP_CHANNEL_TYPE_AUDIO;
        l[DR_LIMIT_TX_CHANNELS] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_TX_CHANNELS);
        l[DR_LIMIT_RX_CHANNELS] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_RX_CHANNELS);
        l[DR_LIMIT_L4] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_L4);
        l[DR_LIMIT_L6] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_L6);
        // Older devices get no flow or label counts from this form: those limits stay 0, so their
        // tables are built empty, and L0 is taken as 1.
        if (device->vrcp_version >= 0x2600)
        {
            l[DR_LIMIT_TX_FLOWS] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_TX_FLOWS);
            l[DR_LIMIT_RX_FLOWS] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_RX_FLOWS);
            if (l[DR_LIMIT_TX_CHANNELS] != 0)
                l[DR_LIMIT_TX_LABELS] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_TX_LABELS);
            l[DR_LIMIT_L0] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_L0);
        }
        else
        {
            l[DR_LIMIT_L0] = 1;
        }
        return;
    }

    vrcp_chain chain;
    // The long form carries one subrecord per channel type, linked in a chain. A record that
    // cannot be read is skipped and the walk goes on to the next.
    int more = vrcp_chain_first(answer, (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_SUBRECORDS), 1, &chain);
    for (; more; more = vrcp_chain_next(answer, &chain))
    {
        vrcp_caps_type_record record;
        if (!vrcp_caps_type_record_read(answer, &chain, &record))
            continue;
        int index = dr__type_index(record.type);
        if (index < 0 || (out->type_bits & (1u << record.type)))
            continue; // unknown types, and a type reported twice, are skipped
        // Marking the type here is what makes the first record of a type win over a later one.
        out->type_bits |= (uint8_t)(1u << record.type);
        memcpy(out->limits[index].value, record.limits, sizeof(record.limits));
        // L5 and the label count are not taken from the record, so what the copy put there is
        // overwritten.
        out->limits[index].value[DR_LIMIT_L5] = 0;
        out->limits[index].value[DR_LIMIT_TX_LABELS] = 0;
        // The label count is a single value for the whole answer, so it is credited to audio alone
        // and only when audio has transmit channels. Crediting it to each type would count it
        // several times in the sum.
        if (record.type == VRCP_CHANNEL_TYPE_AUDIO && record.limits[DR_LIMIT_TX_CHANNELS] != 0)
            out->limits[index].value[DR_LIMIT_TX_LABELS] = (uint16_t)vrcp_caps_read(answer, VRCP_CAPS_TX_LABELS);
    }
}

// Sane sizes: a device never needs more, and a larger count from the wire
// would only cost memory.
static int dr__limits_sane(const dr__reported* reported, uint32_t dg_count)
{
    // Channels and flows are limited per type, labels as a total over the types. These bounds also
    // keep the sums small enough for the 16-bit channel and label counts that dr__tables_build
    // stores.
    uint32_t labels = 0;
    for (int i = 0; i < VRCP_CHANNEL_TYPE_COUNT; ++i)
    {
        const uint16_t* l = reported->limits[i].value;
        if (l[DR_LIMIT_TX_CHANNELS] > DR_MAX_TX_CHANNELS_PER_TYPE || l[DR_LIMIT_TX_FLOWS] > DR_MAX_FLOWS_PER_TYPE ||
            l[DR_LIMIT_RX_CHANNELS] > DR_MAX_RX_CHANNELS_PER_TYPE || l[DR_LIMIT_RX_FLOWS] > DR_MAX_FLOWS_PER_TYPE ||
            l[DR_LIMIT_RX_SUBRECORDS] > DR_MAX_RX_SUBRECORDS)
            return 0;
        labels += l[DR_LIMIT_TX_LABELS];
    }
    return labels <= DR_MAX_TX_LABELS && dg_count <= DR_MAX_DG_RECORDS;
}

// Bit 0 is carried over from the device and the other flags are worked out afresh. Identity bits
// of 0x10002 have bits 16 and 1 set, which gives 2 | 4 = 6 plus the kept bit.
uint32_t dr__tables_identity_flags(const dr_device* device, const vrcp_view* answer)
{
    uint32_t flags = device->identity_flags & 1u; // kept by the names answers
    // The protocol is that of the answer itself, not the version stored in the device.
    if (vrcp_view_protocol(answer) >= 0x2703)
    {
        uint32_t bits = vrcp_caps_read(answer, VRCP_CAPS_IDENTITY_BITS);
        if (bits & (1u << 16))
            flags |= 2u;
        if (bits & (1u << 1))
            flags |= 4u;
        return flags;
    }
    // Earlier protocols have no identity bits to read here: flag 2 is derived instead, from a
    // fixed-form answer with neither transmit nor receive channels.
    uint32_t capabilities = vrcp_caps_read(answer, VRCP_CAPS_FLAGS);
    if ((capabilities & VRCP_CAP_LONG_FORM) == 0 && vrcp_caps_read(answer, VRCP_CAPS_TX_CHANNELS) == 0 &&
        vrcp_caps_read(answer, VRCP_CAPS_RX_CHANNELS) == 0)
        flags |= 2u;
    return flags;
}

// Works on partly built tables too, since free accepts NULL. Pointers into the tables are invalid
// afterwards.
void dr__tables_free(dr_tables* tables)
{
    free(tables->txchannels);
    free(tables->txlabels);
    free(tables->txflows);
    free(tables->rxchannels);
    free(tables->rx_subrecords);
    free(tables->rxflows);
    free(tables->dg_records);
    free(tables->flag_words);
    free(tables->value_arrays);
    // Zeroing pointers and counts together keeps a count from outliving its block and makes a
    // second call harmless.
    memset(tables, 0, sizeof(*tables));
}

// calloc that treats a count of 0 as success with no block.
static int dr__alloc(void** block, uint32_t count, size_t size)
{
    *block = NULL;
    // calloc may return NULL for a count of 0, which would otherwise look like a failed
    // allocation.
    if (count == 0)
        return 1;
    *block = calloc(count, size);
    return *block != NULL;
}

static uint32_t dr__sum(const dr__reported* reported, int limit)
{
    uint32_t sum = 0;
    for (int i = 0; i < VRCP_CHANNEL_TYPE_COUNT; ++i)
        sum += reported->limits[i].value[limit];
    return sum;
}

// Counts the set bits among bits 0 to 5 and ignores higher ones: 0x2B is 101011 in binary and
// gives 4.
static unsigned dr__popcount6(uint32_t mask)
{
    unsigned n = 0;
    for (int bit = 0; bit < 6; ++bit)
        n += (mask >> bit) & 1u;
    return n;
}

// Rebuilds the tables from scratch: the old ones are freed first, so pointers to their channels or
// labels die even when the build fails. On failure the tables are left empty and failed_step names
// the step in a string literal the caller must not free.
kit_error dr__tables_build(dr_device* device, const vrcp_view* answer, const char** failed_step)
{
    dr_tables* t = &device->tables;
    dr__tables_free(t);
    *failed_step = NULL;

    dr__reported reported;
    dr__read_reported(device, answer, &reported);
    uint32_t dg_count = vrcp_caps_read(answer, VRCP_CAPS_DG_COUNT);
    // The check comes before any size is used and before the device's flags are written, so a
    // refused answer leaves those flags as they were.
    if (!dr__limits_sane(&reported, dg_count))
    {
        *failed_step = "setting limits";
        return KIT_INVALIDDATA;
    }

    // dr__tables_compare later holds new answers against these flags.
    device->capability_flags = vrcp_caps_read(answer, VRCP_CAPS_FLAGS);
    device->identity_flags = dr__tables_identity_flags(device, answer);
    t->type_bits = reported.type_bits;
    memcpy(t->maximum, reported.limits, sizeof(t->maximum));

    uint32_t subrecords = 0;
    // Channels are multiplied by subrecords within each type, since types may differ: 4 channels
    // with 8 each and 2 with 4 each need 32 + 8 = 40. The cast makes the product 32-bit unsigned.
    for (int i = 0; i < VRCP_CHANNEL_TYPE_COUNT; ++i)
        subrecords +=
            (uint32_t)reported.limits[i].value[DR_LIMIT_RX_CHANNELS] * reported.limits[i].value[DR_LIMIT_RX_SUBRECORDS];

    t->txchannel_count = (uint16_t)dr__sum(&reported, DR_LIMIT_TX_CHANNELS);
    t->txlabel_count = (uint16_t)dr__sum(&reported, DR_LIMIT_TX_LABELS);
    t->txflow_count = dr__sum(&reported, DR_LIMIT_TX_FLOWS);
    t->rxchannel_count = dr__sum(&reported, DR_LIMIT_RX_CHANNELS);
    t->rx_subrecord_count = subrecords;
    t->rxflow_count = dr__sum(&reported, DR_LIMIT_RX_FLOWS);
    t->dg_count = dg_count;
    uint32_t all_channels = (uint32_t)t->txchannel_count + t->rxchannel_count;
    // The value serves only as a yes or no here: when it is not 0, each transmit and receive
    // channel gets one flag word.
    t->flag_word_count = vrcp_caps_read(answer, VRCP_CAPS_FLAG_WORDS) != 0 ? all_channels : 0;
    // One value per set mask bit and channel: a mask with 3 bits set and 10 channels in total need
    // 30 values.
    t->value_array_count = dr__popcount6(vrcp_caps_read(answer, VRCP_CAPS_VALUE_MASK)) * all_channels;

    // The chain stops at the first allocation that fails and step keeps its name. Blocks not
    // reached are still NULL from the dr__tables_free at the top, which lets the cleanup below
    // free everything alike.
    const char* step = NULL;
    if (!dr__alloc((void**)&t->txchannels, t->txchannel_count, sizeof(dr_txchannel)))
        step = "TXC alloc";
    else if (!dr__alloc((void**)&t->txflows, t->txflow_count, sizeof(dr_stub_record)))
        step = "TXF alloc";
    else if (!dr__alloc((void**)&t->txlabels, t->txlabel_count, sizeof(dr_txlabel)))
        step = "TX labels alloc";
    else if (!dr__alloc((void**)&t->rxchannels, t->rxchannel_count, sizeof(dr_stub_record)) ||
             !dr__alloc((void**)&t->rx_subrecords, t->rx_subrecord_count, sizeof(dr_stub_record)))
        step = "RXC alloc";
    else if (!dr__alloc((void**)&t->rxflows, t->rxflow_count, sizeof(dr_stub_record)))
        step = "RXF alloc";
    else if (!dr__alloc((void**)&t->dg_records, t->dg_count, sizeof(dr_stub_record)))
        step = "DG alloc";
    else if (!dr__alloc((void**)&t->flag_words, t->flag_word_count, sizeof(uint16_t)))
        step = "flags alloc";
    else if (!dr__alloc((void**)&t->value_arrays, t->value_array_count, sizeof(uint32_t)))
        step = "fields alloc";
    if (step != NULL)
    {
        dr__tables_free(t);
        *failed_step = step;
        return KIT_NOMEMORY;
    }

    // Filled only once all blocks exist; dr__tables_compare takes this copy as the limits the
    // tables were built with.
    memcpy(t->current, reported.limits, sizeof(t->current));

    // Ids start at 1 and run on across the types in type order: with 2 channels of the first type
    // and 1 of the second, the second type's channel is id 3. A channel therefore sits at index id
    // - 1, which dr__tables_apply_level relies on.
    uint16_t id = 1;
    for (int i = 0; i < VRCP_CHANNEL_TYPE_COUNT; ++i)
        for (uint16_t n = 0; n < reported.limits[i].value[DR_LIMIT_TX_CHANNELS]; ++n, ++id)
        {
            dr_txchannel* channel = &t->txchannels[id - 1];
            channel->id = id;
            channel->type = (uint16_t)(VRCP_CHANNEL_TYPE_FIRST + i);
            // The remaining fields stay 0 from calloc, but the level needs its explicit "none"
            // value. The stale mark is cleared by the first update from an entry.
            channel->level = DR_LEVEL_NONE;
            channel->stale = 1;
            channel->device = device;
        }
    for (uint16_t n = 0; n < t->txlabel_count; ++n)
    {
        // Label numbers start at 1, like channel ids.
        t->txlabels[n].number = (uint16_t)(n + 1);
        t->txlabels[n].stale = 1;
    }
    return KIT_SUCCESS;
}

// Checks whether a later answer still fits the tables as built. It changes neither the device nor
// the tables; rebuilding is left to the caller, and difference receives a string literal or NULL.
kit_error dr__tables_compare(dr_device* device, const vrcp_view* answer, const char** difference)
{
    *difference = NULL;
    // Checked first because the flags also decide which form the answer is read in.
    if (vrcp_caps_read(answer, VRCP_CAPS_FLAGS) != device->capability_flags)
    {
        *difference = "capabilities changed";
        return DR_ERROR_CAPABILITIES_CHANGED;
    }

    const dr_tables* t = &device->tables;
    dr__reported reported;
    dr__read_reported(device, answer, &reported);
    // L0 counts for the device as a whole: the largest of the types. Held
    // against each type's own L0, types that differ would never match.
    uint16_t largest_l0 = 0;
    // Types whose L0 are 2 and 4 count as 4 here, on both sides of the comparison.
    uint16_t largest_l0_now = 0;
    for (int i = 0; i < VRCP_CHANNEL_TYPE_COUNT; ++i)
    {
        if (t->current[i].value[DR_LIMIT_L0] > largest_l0)
            largest_l0 = t->current[i].value[DR_LIMIT_L0];
        if (reported.limits[i].value[DR_LIMIT_L0] > largest_l0_now)
            largest_l0_now = reported.limits[i].value[DR_LIMIT_L0];
    }

    // These limits are compared type by type; L0 and the label count have their own checks.
    static const int compared[] = {DR_LIMIT_TX_CHANNELS, DR_LIMIT_TX_FLOWS,    DR_LIMIT_L4,
                                   DR_LIMIT_L6,          DR_LIMIT_RX_CHANNELS, DR_LIMIT_RX_FLOWS};
    // A type that appeared or vanished changes the tables as much as a limit.
    int changed = reported.type_bits != t->type_bits || largest_l0_now != largest_l0;
    for (int i = 0; i < VRCP_CHANNEL_TYPE_COUNT && !changed; ++i)
    {
        // The type bits are known to be equal inside this loop, so a type missing here is missing
        // on both sides.
        if ((reported.type_bits & (1u << (VRCP_CHANNEL_TYPE_FIRST + i))) == 0)
            continue;
        const uint16_t* now = reported.limits[i].value;
        const uint16_t* built = t->current[i].value;
        for (size_t k = 0; k < sizeof(compared) / sizeof(compared[0]); ++k)
            if (now[compared[k]] != built[compared[k]])
                changed = 1;
        // Index 0 is the only type that dr__read_reported gives a label count.
        if (i == 0 && now[DR_LIMIT_TX_LABELS] != built[DR_LIMIT_TX_LABELS])
            changed = 1;
    }
    if (changed)
    {
        *difference = "limits changed";
        return DR_ERROR_CAPABILITIES_CHANGED;
    }
    return KIT_SUCCESS;
}

// --- channel updates -------------------------------------------------------------

static void dr__set_u16(uint16_t* field, uint16_t value, int* changed)
{
    // The flag is only ever raised, so one flag can collect the changes of many fields; the caller
    // has to start it at 0.
    if (*field != value)
    {
        *field = value;
        *changed = 1;
    }
}

static void dr__set_u32(uint32_t* field, uint32_t value, int* changed)
{
    if (*field != value)
    {
        *field = value;
        *changed = 1;
    }
}

static void dr__set_audio_format(dr_txchannel* channel, const dr_format* format, int* changed)
{
    // The kind is tested first, because format.audio holds an audio format only under that kind.
    if (channel->format_kind == DR_FORMAT_KIND_AUDIO && dr_format_equal(&channel->format.audio, format))
        return;
    // The whole format is cleared first so that nothing of a previous kind stays behind.
    memset(&channel->format, 0, sizeof(channel->format));
    channel->format_kind = DR_FORMAT_KIND_AUDIO;
    dr_format_copy(&channel->format.audio, format);
    // The encodings list is derived from the format, so it is refreshed with it; setting one
    // without the other would leave them disagreeing.
    dr_format_get_encodings(format, &channel->encodings);
    *changed = 1;
}

// A missing format value clears the stored one without counting as a change.
static void dr__clear_format(dr_txchannel* channel)
{
    channel->format_kind = DR_FORMAT_KIND_NONE;
    memset(&channel->format, 0, sizeof(channel->format));
    memset(&channel->encodings, 0, sizeof(channel->encodings));
}

// Applies a short entry, which serves audio channels only; another type is refused before the
// channel is touched. Changes are added to the caller's flag, so several entries can share one.
kit_error dr__txchannel_update_short(dr_txchannel* channel, const vrcp_view* answer, const vrcp_txchannel_entry* entry,
                                     int* changed)
{
    if (channel->type != VRCP_CHANNEL_TYPE_AUDIO)
        return KIT_INVALIDPARAMETER;
    channel->stale = 0;
    // A short entry has one id for both fields. A freshly built channel has number 0, so its first
    // entry with a nonzero id counts as a change even if the id was already right.
    if (entry->id != channel->number)
    {
        channel->id = entry->id;
        channel->number = entry->id;
        *changed = 1;
    }
    // Bits 1 to 3 of the entry become bits 0 to 2 of the channel: 0x0E gives 7.
    dr__set_u16(&channel->flags, (uint16_t)((entry->flags >> 1) & 7u), changed);
    // The short update takes no label from the entry, so one left by an earlier long update is
    // dropped. That counts as a change only if there was one.
    if (channel->label[0] != '\0')
    {
        channel->label[0] = '\0';
        *changed = 1;
    }
    if (strcmp(channel->canonical_name, entry->canonical_name) != 0)
    {
        // Copies the full size of the channel's field, terminator included, so the entry's field
        // must be at least as large.
        memcpy(channel->canonical_name, entry->canonical_name, sizeof(channel->canonical_name));
        *changed = 1;
    }
    dr_format format;
    // Without a readable format the stored one stays, whereas the long update clears it.
    if (entry->format_offset != 0 && vrcp_format_read(answer, entry->format_offset, &format))
        dr__set_audio_format(channel, &format, changed);
    // With bit 8 clear the channel has no level. With it set the level is left alone here and
    // comes from dr__tables_apply_level.
    if ((entry->flags & (1u << 8)) == 0)
        dr__set_u16(&channel->level, DR_LEVEL_NONE, changed);
    return KIT_SUCCESS;
}

// Applies a long entry, which carries id, number, label and pair separately and serves all channel
// types. The entry must already be known to match the channel's type.
void dr__txchannel_update_long(dr_txchannel* channel, const vrcp_view* answer, const vrcp_txchannel_entry* entry,
                               int* changed)
{
    channel->stale = 0;
    dr__set_u16(&channel->id, entry->id, changed);
    // Bits 1 to 3 move to bits 0 to 2 and bit 4 moves to bit 5: 0x1E gives 7 | 32 = 39.
    uint16_t flags = (uint16_t)(((entry->flags >> 1) & 7u) | (((entry->flags >> 4) & 1u) << 5));
    dr__set_u16(&channel->flags, flags, changed);
    // Bit 6 is stored as 2 or 0, not as 1 or 0: 0x40 gives 2.
    dr__set_u16(&channel->second_flag, (uint16_t)(2u * ((entry->flags >> 6) & 1u)), changed);
    if (kit_name_update(channel->label, entry->label))
        *changed = 1;
    if (kit_name_update(channel->canonical_name, entry->canonical_name))
        *changed = 1;
    dr__set_u16(&channel->number, entry->number, changed);
    dr__set_u16(&channel->pair[0], entry->pair_first, changed);
    dr__set_u16(&channel->pair[1], entry->pair_second, changed);
    dr__set_u16(&channel->extra, entry->extra, changed);

    // The format is read as the channel's own type says, whatever the entry
    // claims: the caller has already refused an entry of another type.
    switch (channel->type)
    {
    case VRCP_CHANNEL_TYPE_AUDIO: {
        dr_format format;
        if (entry->format_offset != 0 && vrcp_format_read(answer, entry->format_offset, &format))
            dr__set_audio_format(channel, &format, changed);
        else
            dr__clear_format(channel);
        break;
    }
    case VRCP_CHANNEL_TYPE_PAIR: {
        dr_format_pair pair;
        if (entry->format_offset != 0 && vrcp_format_pair_read(answer, entry->format_offset, &pair))
        {
            // The kind is compared before the contents, as the pair is meaningful only under its
            // own kind.
            if (channel->format_kind != DR_FORMAT_KIND_PAIR || !dr_format_pair_equal(&channel->format.pair, &pair))
            {
                memset(&channel->format, 0, sizeof(channel->format));
                channel->format_kind = DR_FORMAT_KIND_PAIR;
                dr_format_pair_copy(&channel->format.pair, &pair);
                *changed = 1;
            }
        }
        else
            dr__clear_format(channel);
        break;
    }
    case VRCP_CHANNEL_TYPE_VALUE: {
        uint32_t value = 0;
        if (entry->format_offset != 0 && vrcp_format_value_read(answer, entry->format_offset, &value))
        {
            // The kind tells a stored value of 0 from no format at all, so a first value of 0
            // still counts as a change.
            if (channel->format_kind != DR_FORMAT_KIND_VALUE || channel->format.value != value)
            {
                memset(&channel->format, 0, sizeof(channel->format));
                channel->format_kind = DR_FORMAT_KIND_VALUE;
                channel->format.value = value;
                *changed = 1;
            }
        }
        else
            dr__clear_format(channel);
        break;
    }
    default:
        break;
    }

    // Only 1 and 2 are kept; any other selector is stored as 0.
    uint32_t selector = entry->selector == 1 || entry->selector == 2 ? entry->selector : 0;
    dr__set_u32(&channel->selector, selector, changed);
    // Only audio channels lose their level this way; the other types keep theirs.
    if (channel->type == VRCP_CHANNEL_TYPE_AUDIO && (entry->flags & (1u << 8)) == 0)
        dr__set_u16(&channel->level, DR_LEVEL_NONE, changed);
}

// Sets one level on a range of channel ids, both ends included. With 8 channels, first 0 and last
// 5 mean channel 5 alone, 3 and 0 mean 3 to 8, and 6 and 20 are cut to 6 to 8. The result is 1
// only if some channel's level really differed.
int dr__tables_apply_level(dr_tables* tables, uint16_t first, uint16_t last, uint16_t level)
{
    uint16_t count = tables->txchannel_count;
    if (first == 0)
    {
        // With first 0, last names a single channel, so an id that does not exist is ignored
        // rather than cut to the end.
        if (last == 0 || last > count)
            return 0;
        first = last;
    }
    else if (last == 0 || last > count)
    {
        last = count;
    }
    // Catches reversed ranges and those starting past the end: 9 and 0 with 8 channels become 9 to
    // 8. It also covers an empty table, where last becomes 0.
    if (last < first)
        return 0;
    int changed = 0;
    // From here 1 <= first <= last <= count holds, so id - 1 stays inside the table. The 32-bit
    // counter cannot wrap even if last is 65535, where a 16-bit one would loop forever.
    for (uint32_t id = first; id <= last; ++id)
        dr__set_u16(&tables->txchannels[id - 1].level, level, &changed);
    return changed;
}
