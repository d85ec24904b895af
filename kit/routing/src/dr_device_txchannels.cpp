// Transmit channels: marking components stale, querying the channels (with
// follow-ups while more are announced, then their levels), renaming, and the
// accessors the application reads them with.
#include <cstring>

#include "dr_internal.h"
#include "kit/name.h"

// Tells whether the device has anything in this component that could go stale. Transmit labels and
// flows count as present as soon as there are transmit channels, even while the label table is
// still empty; an unknown component counts as absent.
static int dr__has_component(const dr_device* device, uint32_t component)
{
    const dr_tables* t = &device->tables;
    switch (component)
    {
    case DR_COMPONENT_TXCHANNELS:
    case DR_COMPONENT_TXLABELS:
    case DR_COMPONENT_TXFLOWS:
        return t->txchannel_count > 0;
    case DR_COMPONENT_RXCHANNELS:
    case DR_COMPONENT_RXFLOWS:
        return t->rxchannel_count > 0;
    case DR_COMPONENT_DG:
        return t->dg_count > 0;
    case DR_COMPONENT_PROPERTIES:
        return 1;
    default:
        return 0;
    }
}

// Sets the component's flag and, in the active state, the flag on each of its table entries,
// because dr_device_update_component picks what to ask for from the entries and not from the
// component flag. Marking a component the device doesn't have succeeds and changes nothing.
kit_error dr__device_mark_stale(dr_device* device, uint32_t component, int report)
{
    if (component >= DR_COMPONENT_COUNT)
        return KIT_INVALIDPARAMETER;
    if (device->state <= DR_STATE_RESOLVED)
        return KIT_INVALIDSTATE;
    if (!dr__has_component(device, component))
        return KIT_SUCCESS;
    // Collects whether any flag really went from 0 to 1, so marking something twice in a row
    // reports only once.
    int changed = device->component_stale[component] == 0;
    device->component_stale[component] = 1;
    // Before the active state only the component flag is set; the entries are left alone.
    if (device->state == DR_STATE_ACTIVE)
    {
        dr_tables* t = &device->tables;
        if (component == DR_COMPONENT_TXCHANNELS)
            for (uint16_t i = 0; i < t->txchannel_count; ++i)
            {
                changed |= t->txchannels[i].stale == 0;
                t->txchannels[i].stale = 1;
            }
        if (component == DR_COMPONENT_TXLABELS)
            for (uint16_t i = 0; i < t->txlabel_count; ++i)
            {
                changed |= t->txlabels[i].stale == 0;
                t->txlabels[i].stale = 1;
            }
    }
    if (changed && report)
        dr__device_report(device, DR_CHANGE_STALE);
    return KIT_SUCCESS;
}

// Entry point for the application. It passes report as 0, so the caller gets no DR_CHANGE_STALE
// for a change it made itself.
kit_error dr_device_mark_component_stale(dr_device* device, uint32_t component)
{
    if (device == NULL)
        return KIT_INVALIDPARAMETER;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    return dr__device_mark_stale(device, component, 0);
}

// Counterpart of dr__device_mark_stale for the component flag alone; the flags of the entries are
// not touched here. It reports only when the flag was set, and with the same DR_CHANGE_STALE, so a
// listener has to read the flag to learn the direction.
static void dr__component_fresh(dr_device* device, uint32_t component)
{
    if (device->component_stale[component] == 0)
        return;
    device->component_stale[component] = 0;
    dr__device_report(device, DR_CHANGE_STALE);
}

// Returns the stale channel lowest in the table, or NULL when there is none. Type 0 matches
// channels of any type.
static const dr_txchannel* dr__first_stale(const dr_tables* t, uint16_t type)
{
    for (uint16_t i = 0; i < t->txchannel_count; ++i)
        if (t->txchannels[i].stale && (type == 0 || t->txchannels[i].type == type))
            return &t->txchannels[i];
    return NULL;
}

// Writes the channel query from the first stale channel(s) into the request.
// Returns 0 when nothing is stale.
static int dr__write_query(dr_device* device, dr_request* request, int follow_up)
{
    // Both callers check dr__first_stale themselves before coming here, which is why they can
    // ignore the return value.
    const dr_tables* t = &device->tables;
    const dr_txchannel* first = dr__first_stale(t, 0);
    if (first == NULL)
        return 0;
    size_t capacity = DR_MESSAGE_CAPACITY;
    // Devices without the long form are asked with the short list, by id and without a type. An id
    // of 0 is replaced by 1, since ids start at 1.
    if ((device->capability_flags & VRCP_CAP_LONG_FORM) == 0)
    {
        uint8_t* message = dr__device_start_message(device, request, VRCP_OP_TXCHANNELS);
        vrcp_short_list_start(message, capacity, 0, 4);
        vrcp_short_list_add_range(message, capacity, first->id != 0 ? first->id : 1, 0);
        return 1;
    }
    uint8_t* message = dr__device_start_message(device, request, VRCP_OP_TXCHANNELS_LONG);
    vrcp_txchannels_long_start(message, capacity);
    // The first long query holds one entry, starting at the id of the first stale channel whatever
    // its type. Only follow-ups are split up by type.
    if (!follow_up)
    {
        vrcp_txchannels_long_add(message, capacity, 1, first->id != 0 ? first->id : 1, 0);
        return 1;
    }
    // Adds at most one entry per channel type, starting at that type's first stale channel. With
    // stale channels at numbers 5 and 6 of one type and 2 of another, the message gets two
    // entries, starting at 5 and at 2.
    for (uint16_t type = VRCP_CHANNEL_TYPE_FIRST; type < VRCP_CHANNEL_TYPE_FIRST + VRCP_CHANNEL_TYPE_COUNT; ++type)
    {
        const dr_txchannel* stale = dr__first_stale(t, type);
        if (stale == NULL)
            continue;
        // A channel the device has never named has no number yet: ask by id.
        if (stale->number != 0)
            vrcp_txchannels_long_add(message, capacity, type, stale->number, 0);
        else
            vrcp_txchannels_long_add(message, capacity, 1, stale->id, 0);
    }
    return 1;
}

// Starts a refresh of the transmit channels, the one component supported here. It can return
// KIT_SUCCESS without sending anything, and then the callback is never called.
kit_error dr_device_update_component(dr_device* device, dr_request_callback callback, dr_request** out,
                                     uint32_t component)
{
    if (device == NULL)
        return KIT_INVALIDDATA;
    if (component >= DR_COMPONENT_COUNT)
        return KIT_INVALIDPARAMETER;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    if (device->state < DR_STATE_ACTIVE)
        return KIT_INVALIDSTATE;
    if (component != DR_COMPONENT_TXCHANNELS)
        return KIT_NOTSUPPORTED;
    // Cleared before the early successes below, so a caller that finds NULL after KIT_SUCCESS
    // knows that no request is pending.
    if (out != NULL)
        *out = NULL;
    if (device->tables.txchannel_count == 0)
        return KIT_SUCCESS;
    // The component can be flagged while none of its channels is, for instance when it was marked
    // before the device became active. There is nothing to ask then, so only the flag is cleared.
    if (dr__first_stale(&device->tables, 0) == NULL)
    {
        dr__component_fresh(device, DR_COMPONENT_TXCHANNELS);
        return KIT_SUCCESS;
    }
    dr_request* request = NULL;
    kit_error result = dr_devices_allocate_request(device->factory, device, callback, &request);
    if (result != KIT_SUCCESS)
        return result;
    dr__write_query(device, request, 0);
    return dr__device_send_request(device, request, out);
}

// Ends the channel part of the exchange. A device with levels gets one more question in the same
// request slot, and the component stays stale until dr__device_handle_levels has run; otherwise
// the request completes here.
static void dr__finish_query(dr_device* device, dr_request* request)
{
    if (device->capability_flags & VRCP_CAP_LEVELS)
    {
        uint8_t* message = dr__device_start_message(device, request, VRCP_OP_TXLEVELS);
        vrcp_short_list_start(message, DR_MESSAGE_CAPACITY, 0, 4);
        vrcp_short_list_add_range(message, DR_MESSAGE_CAPACITY, 1, 0);
        kit_error result = dr__devices_send_request(device->factory, request, device->addresses);
        // The caller of the update has long returned, so a failed send can reach the application
        // only through the callback.
        if (result != KIT_SUCCESS)
            dr_devices_complete_request(request, result);
        return;
    }
    dr__component_fresh(device, DR_COMPONENT_TXCHANNELS);
    dr_devices_complete_request(request, KIT_SUCCESS);
}

// Applies one answer to the table and then either sends a follow-up in the same slot or goes on to
// dr__finish_query. The application's callback therefore runs once for the whole exchange, not
// once per packet. Each failing path completes the request, so the slot is always given back.
void dr__device_handle_txchannels(dr_device* device, dr_request* request, const vrcp_view* answer)
{
    dr_tables* t = &device->tables;
    int long_form = vrcp_view_opcode(answer) == VRCP_OP_TXCHANNELS_LONG;
    uint16_t count =
        long_form ? vrcp_txchannel_long_count(answer) : vrcp_short_list_count(answer, VRCP_TXCHANNEL_SHORT_ENTRY);
    if (count == 0)
    {
        dr_devices_complete_request(request, KIT_INVALIDDATA);
        return;
    }
    int changed = 0;
    int progress = 0;
    for (uint16_t i = 0; i < count; ++i)
    {
        vrcp_txchannel_entry entry;
        int found =
            long_form ? vrcp_txchannel_long_entry(answer, i, &entry) : vrcp_txchannel_short_entry(answer, i, &entry);
        if (!found)
        {
            dr_devices_complete_request(request, KIT_INVALIDDATA);
            return;
        }
        // Ids run from 1 to txchannel_count and map to index id - 1: with 8 channels, id 8 is
        // entry 7, while 0 and 9 are refused. Such an id means the table no longer fits the
        // device, so the failure is reported as changed capabilities.
        if (entry.id == 0 || entry.id > t->txchannel_count)
        {
            dr__device_fail_request(device, request, DR_ERROR_CAPABILITIES_CHANGED, "TxChannelQuery: invalid ID");
            return;
        }
        dr_txchannel* channel = &t->txchannels[entry.id - 1];
        // Read before the entry is applied, so it tells whether this channel was still being asked
        // for. One such entry is enough to count the answer as progress.
        progress |= channel->stale != 0;
        if (!long_form)
        {
            kit_error result = dr__txchannel_update_short(channel, answer, &entry, &changed);
            if (result != KIT_SUCCESS)
            {
                dr_devices_complete_request(request, result);
                return;
            }
        }
        else
        {
            // The table's types come from the capabilities; an entry that
            // disagrees describes some other channel.
            if (entry.type != channel->type)
            {
                dr_devices_complete_request(request, KIT_INVALIDDATA);
                return;
            }
            dr__txchannel_update_long(channel, answer, &entry, &changed);
        }
    }
    // One report covers all the entries of the answer, and none is made when the answer held
    // nothing new.
    if (changed)
        dr__device_report(device, DR_CHANGE_TXCHANNELS);

    uint16_t status = vrcp_view_status(answer);
    // The code counts only when the status also carries the has-data flag. Even then a follow-up
    // is sent only while some channel is stale, as there would be nothing to put in it otherwise.
    int more = (status & VRCP_STATUS_HAS_DATA) && (status & VRCP_STATUS_CODE_MASK) == VRCP_STATUS_MORE;
    if (more && dr__first_stale(t, 0) != NULL)
    {
        // Announcing more without answering anything still asked for would
        // make the exchange go round for ever.
        if (!progress)
        {
            dr_devices_complete_request(request, KIT_INVALIDDATA);
            return;
        }
        // Overwrites the request's message with the follow-up. Sending gives the slot a new
        // sequence number, so a late duplicate of the previous answer no longer matches it.
        dr__write_query(device, request, 1);
        kit_error result = dr__devices_send_request(device->factory, request, device->addresses);
        if (result != KIT_SUCCESS)
            dr_devices_complete_request(request, result);
        return;
    }
    dr__finish_query(device, request);
}

// Last step of a channel update on devices with levels. Only here do they get their component flag
// cleared and the request completed.
void dr__device_handle_levels(dr_device* device, dr_request* request, const vrcp_view* answer)
{
    int changed = 0;
    uint16_t count = vrcp_short_list_count(answer, VRCP_LEVEL_ENTRY);
    for (uint16_t i = 0; i < count; ++i)
    {
        uint16_t at = vrcp_short_list_entry(answer, VRCP_LEVEL_ENTRY, i);
        // An offset of 0 stands for no entry; the entries read so far are kept and the request
        // still succeeds.
        if (at == 0)
            break;
        // Each entry is read as three 16-bit values, at byte offsets 0, 2 and 4.
        changed |= dr__tables_apply_level(&device->tables, vrcp_view_u16(answer, at), vrcp_view_u16(answer, at + 2u),
                                          vrcp_view_u16(answer, at + 4u));
    }
    if (changed)
        dr__device_report(device, DR_CHANGE_TXCHANNELS);
    dr__component_fresh(device, DR_COMPONENT_TXCHANNELS);
    dr_devices_complete_request(request, KIT_SUCCESS);
}

// --- renaming ---------------------------------------------------------------------------

static dr_txlabel* dr__find_label(dr_tables* t, const char* name)
{
    // Entries with an empty name are skipped, which keeps labels that dr__set_name has cleared
    // from being found again.
    for (uint16_t i = 0; i < t->txlabel_count; ++i)
        if (t->txlabels[i].name[0] != '\0' && kit_name_equal(t->txlabels[i].name, name))
            return &t->txlabels[i];
    return NULL;
}

// A name given by the user can be held in the channel itself or in a label table entry that points
// to the channel, so both are looked at.
static int dr__labelled(const dr_tables* t, const dr_txchannel* channel)
{
    if (channel->label[0] != '\0')
        return 1;
    for (uint16_t i = 0; i < t->txlabel_count; ++i)
        if (t->txlabels[i].channel == channel)
            return 1;
    return 0;
}

// Works out whether a request is needed and what it must carry, then sends it. KIT_DONE means that
// the channel already has the name and nothing was sent; KIT_SUCCESS means only that the request
// went out. The new name is not stored here: the channel is marked stale, so the next update reads
// it from the device.
static kit_error dr__set_name(dr_device* device, dr_txchannel* channel, dr_request_callback callback, dr_request** out,
                              const char* name)
{
    static const char* const function = "dr_txchannel_set_name";
    dr_tables* t = &device->tables;
    uint16_t label_number = 0;
    const char* sent = name;

    if (name != NULL)
    {
        if (!dr_name_is_valid(name))
            return KIT_INVALIDPARAMETER;
        kit_log_printf(device->log, KIT_LOG_DEBUG, "%s: renaming %d to %s\n", function, channel->id, name);
        // The canonical name of another channel can't be used as a label, whatever the type of
        // that channel.
        for (uint16_t i = 0; i < t->txchannel_count; ++i)
            if (&t->txchannels[i] != channel && kit_name_equal(t->txchannels[i].canonical_name, name))
                return DR_ERROR_LABEL_CANONICAL_OTHER;
        if (kit_name_equal(channel->canonical_name, name))
        {
            sent = NULL; // the device restores the canonical name
        }
        else
        {
            if (kit_name_equal(channel->label, name))
                return KIT_DONE;
            dr_txlabel* label = dr__find_label(t, name);
            if (label != NULL)
            {
                if (label->channel == channel)
                    return KIT_DONE;
                // The name is in use on another channel of the same type, which may lose it by
                // this request. That channel is marked for a refresh too, so that its old name is
                // not kept.
                if (label->channel != NULL && label->channel->type == channel->type)
                {
                    label->channel->refresh_requested = 1;
                    label->channel->stale = 1;
                    dr__device_mark_stale(device, DR_COMPONENT_TXCHANNELS, 1);
                }
                // The short form passes the number of the existing label along with the name. It
                // stays 0 when no label has this name yet, and the long form doesn't use it.
                label_number = label->number;
            }
        }
    }
    else
    {
        kit_log_printf(device->log, KIT_LOG_DEBUG, "%s: renaming %d to default value\n", function, channel->id);
        if (!dr__labelled(t, channel))
            return KIT_DONE;
    }

    int long_form = (device->capability_flags & VRCP_CAP_LONG_FORM) != 0;
    // The short message has no field for the channel type, so without the long form only audio
    // channels can be renamed.
    if (!long_form && channel->type != VRCP_CHANNEL_TYPE_AUDIO)
        return KIT_INVALIDDATA;
    // Detaches the channel's old labels. Until the tables are read again, dr_txchannel_get_name
    // falls back to the canonical name on short-form devices.
    for (uint16_t i = 0; i < t->txlabel_count; ++i)
        if (t->txlabels[i].channel == channel)
        {
            t->txlabels[i].channel = NULL;
            t->txlabels[i].name[0] = '\0';
        }

    dr_request* request = NULL;
    kit_error result = dr_devices_allocate_request(device->factory, device, callback, &request);
    if (result != KIT_SUCCESS)
        return result;
    if (long_form)
    {
        uint8_t* message = dr__device_start_message(device, request, VRCP_OP_SET_TXLABEL_LONG);
        vrcp_set_label_long_start(message, DR_MESSAGE_CAPACITY, 1, 6);
        result = vrcp_set_label_long_add(message, DR_MESSAGE_CAPACITY, channel->number, channel->type, sent);
    }
    else
    {
        uint8_t* message = dr__device_start_message(device, request, VRCP_OP_SET_TXLABEL);
        result = vrcp_set_label_short_write(message, DR_MESSAGE_CAPACITY, label_number, channel->number, sent);
    }
    if (result == KIT_SUCCESS)
        result = dr__devices_send_request(device->factory, request, device->addresses);
    if (result != KIT_SUCCESS)
    {
        // Cancelled rather than completed: the caller gets the error as the return value, and the
        // callback must not report it a second time.
        dr_devices_cancel_request(request);
        return result;
    }
    channel->refresh_requested = 1;
    channel->stale = 1;
    // In the active state this marks all the transmit channels, not just the renamed one, so the
    // next update reads the table from its first entry.
    dr__device_mark_stale(device, DR_COMPONENT_TXCHANNELS, 1);
    dr__device_mark_stale(device, DR_COMPONENT_TXLABELS, 1);
    if (out != NULL)
        *out = request;
    return KIT_SUCCESS;
}

kit_error dr_txchannel_set_name(dr_txchannel* channel, dr_request_callback callback, dr_request** out, const char* name)
{
    if (channel == NULL || channel->device == NULL)
        return KIT_INVALIDPARAMETER;
    dr_device* device = channel->device;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    // Both forms of the request address the channel by its number, which is 0 until the device has
    // told it.
    if (channel->number == 0)
        return KIT_INVALIDSTATE;
    // Renaming can mark several things stale, each with its own report. Holding them until the
    // work is done lets them out together. dr__set_name is a separate function so that each of its
    // early returns still passes through the matching give.
    uint32_t held = dr__device_hold_changes(device);
    kit_error result = dr__set_name(device, channel, callback, out, name);
    dr__device_give_changes(device, held);
    return result;
}

// --- accessors --------------------------------------------------------------------------

kit_error dr_device_get_txchannels(dr_device* device, uint16_t* count, dr_txchannel** table)
{
    if (device == NULL)
        return KIT_NOTSUPPORTED;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    // The count can be had from the querying state on, but the table only once the device is
    // active.
    if (device->state < DR_STATE_QUERYING)
        return KIT_INVALIDSTATE;
    const dr_tables* t = &device->tables;
    // The count is the device's transmit limit, or 0 when the audio bit is missing from type_bits.
    // A limit of 64 over a table of 32 entries is cut to 32 below.
    uint16_t audio =
        (t->type_bits & (1u << VRCP_CHANNEL_TYPE_AUDIO)) ? device->tables.current[0].value[DR_LIMIT_TX_CHANNELS] : 0;
    // Type-3 channels open the table; never hand out more than it holds.
    if (audio > t->txchannel_count)
        audio = t->txchannel_count;
    if (count != NULL)
        *count = audio;
    if (table == NULL)
        return KIT_SUCCESS;
    *table = NULL;
    if (audio == 0)
        return KIT_SUCCESS;
    // The count has been written by now, so a caller that asked for both during the query gets a
    // count, a NULL table and KIT_INVALIDSTATE.
    if (device->state != DR_STATE_ACTIVE)
        return KIT_INVALIDSTATE;
    *table = t->txchannels;
    return KIT_SUCCESS;
}

// The index starts at 0 and runs over channels of every type, so it can go beyond the count from
// dr_device_get_txchannels. The channel with id 1 is at index 0.
dr_txchannel* dr_device_txchannel_at_index(dr_device* device, uint32_t index)
{
    if (device == NULL || device->tables.txchannels == NULL || index >= device->tables.txchannel_count)
        return NULL;
    return &device->tables.txchannels[index];
}

// Returns the label if there is one, else the canonical name, else NULL. Long-form devices keep
// the label in the channel, the others in the label table. The string is not copied, so it must
// not be freed or kept beyond the device's tables.
const char* dr_txchannel_get_name(const dr_txchannel* channel)
{
    if (channel == NULL || channel->device == NULL)
        return NULL;
    const dr_device* device = channel->device;
    if (device->capability_flags & VRCP_CAP_LONG_FORM)
    {
        if (channel->label[0] != '\0')
            return channel->label;
    }
    else
    {
        const dr_tables* t = &device->tables;
        for (uint16_t i = 0; i < t->txlabel_count; ++i)
            if (t->txlabels[i].channel == channel && t->txlabels[i].name[0] != '\0')
                return t->txlabels[i].name;
    }
    return channel->canonical_name[0] != '\0' ? channel->canonical_name : NULL;
}
