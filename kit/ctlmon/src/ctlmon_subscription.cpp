// Subscription records, the client's tables of them, and the list readers.
#include "ctlmon/ctlmon_subscription.h"

#include <cstdlib>
#include <cstring>

#include "ctlmon_local_codec.h"
#include "ctlmon_local_layout.h"
#include "kit/bytes.h"
#include "kit/name.h"

// Keeps subscription records in fixed-size tables and decodes them from local list messages. A
// record whose flags are zero is a free slot; adding, finding, removing and clearing all rely on
// that. The record setters return 1 if they changed something and 0 if the value was already
// there. The list readers settle count and version first, then fill a caller's record, partly
// through the same setters.
static void copy_name(char* field, const char* name)
{
    // Zeroing the whole field supplies the terminator, since the loop stops one byte short of the
    // end. A null name becomes an empty one.
    memset(field, 0, CTLMON_NAME_SIZE);
    if (name == nullptr)
        return;
    for (size_t i = 0; i < CTLMON_NAME_SIZE - 1 && name[i] != 0; ++i)
        field[i] = name[i];
}

// A null identity withdraws the stored one, clearing the bytes and the valid bit together. That
// counts as a change only if an identity was there before.
int ctlmon_subscription_set_identity(ctlmon_subscription* record, const ctlmon_source* identity)
{
    const bool valid = (record->flags & CTLMON_SUBSCRIPTION_IDENTITY_VALID) != 0;
    if (identity == nullptr)
    {
        if (!valid)
            return 0;
        memset(&record->identity, 0, sizeof record->identity);
        record->flags &= ~(uint32_t)CTLMON_SUBSCRIPTION_IDENTITY_VALID;
        return 1;
    }
    // Equality matters only while the valid bit is set. Without that test, an all-zero identity
    // would match a freshly zeroed record and the bit would never be set.
    if (valid && ctlmon_source_equal(&record->identity, identity))
        return 0;
    record->identity = *identity;
    record->flags |= CTLMON_SUBSCRIPTION_IDENTITY_VALID;
    return 1;
}

// Follows the same pattern as the identity setter but with its own valid bit, so either part can
// come and go without the other.
int ctlmon_subscription_set_addresses(ctlmon_subscription* record, const kit_address_list* addresses)
{
    const bool valid = (record->flags & CTLMON_SUBSCRIPTION_ADDRESSES_VALID) != 0;
    if (addresses == nullptr)
    {
        if (!valid)
            return 0;
        memset(&record->addresses, 0, sizeof record->addresses);
        record->flags &= ~(uint32_t)CTLMON_SUBSCRIPTION_ADDRESSES_VALID;
        return 1;
    }
    if (valid && kit_address_list_compare(&record->addresses, addresses) == 0)
        return 0;
    record->addresses = *addresses;
    record->flags |= CTLMON_SUBSCRIPTION_ADDRESSES_VALID;
    return 1;
}

int ctlmon_subscription_set_status(ctlmon_subscription* record, uint16_t status)
{
    if (record->status == status)
        return 0;
    record->status = status;
    return 1;
}

int ctlmon_subscription_set_status2(ctlmon_subscription* record, uint16_t status2)
{
    // Bits of status3 that are absent from the new status2 are dropped. With status3 at 3 and
    // status2 set to 1, status3 becomes 3 & 1 = 1.
    const uint16_t status3 = (uint16_t)(record->status3 & status2);
    // Both values are compared, because status3 can hold bits outside status2 even when status2
    // itself stays the same.
    if (record->status2 == status2 && record->status3 == status3)
        return 0;
    record->status2 = status2;
    record->status3 = status3;
    return 1;
}

// Stores the value as given. Bits outside status2 stay until the next call that sets status2.
int ctlmon_subscription_set_status3(ctlmon_subscription* record, uint16_t status3)
{
    if (record->status3 == status3)
        return 0;
    record->status3 = status3;
    return 1;
}

// The zeroed allocation makes every slot free from the start. A count of 0 gives a table without
// an array, in which adding reports KIT_NOBUFS. The caller releases the table with
// ctlmon_subscription_table_delete.
ctlmon_subscription_table* ctlmon_subscription_table_new(uint16_t count)
{
    auto* table = (ctlmon_subscription_table*)calloc(1, sizeof(ctlmon_subscription_table));
    if (table == nullptr)
        return nullptr;
    if (count != 0)
    {
        table->records = (ctlmon_subscription*)calloc(count, sizeof(ctlmon_subscription));
        if (table->records == nullptr)
        {
            free(table);
            return nullptr;
        }
    }
    table->count = count;
    return table;
}

void ctlmon_subscription_table_delete(ctlmon_subscription_table* table)
{
    if (table == nullptr)
        return;
    free(table->records);
    free(table);
}

kit_error ctlmon_subscription_table_add(ctlmon_subscription_table* table, uint16_t channel, const char* name,
                                        uint16_t status, ctlmon_subscription** record)
{
    if (table == nullptr)
        return KIT_INVALIDPARAMETER;
    // Takes the first free slot and does not look for an existing record with the same channel and
    // name, so callers that want no duplicates must search first. The array never grows or moves,
    // so record pointers hold until the table is deleted.
    for (uint16_t i = 0; i < table->count; ++i)
    {
        ctlmon_subscription* r = &table->records[i];
        if (r->flags != 0)
            continue;
        memset(r, 0, sizeof *r);
        r->flags = CTLMON_SUBSCRIPTION_IN_USE;
        r->channel = channel;
        copy_name(r->device_name, name);
        r->status = status;
        if (record != nullptr)
            *record = r;
        return KIT_SUCCESS;
    }
    return KIT_NOBUFS;
}

static ctlmon_subscription* find_record(ctlmon_subscription_table* table, uint16_t channel, const char* name,
                                        bool key_zero)
{
    if (table == nullptr)
        return nullptr;
    char wanted[CTLMON_NAME_SIZE];
    // The wanted name is cut the same way as a stored one, so an overlong name still finds the
    // record that was added under it.
    copy_name(wanted, name);
    for (uint16_t i = 0; i < table->count; ++i)
    {
        ctlmon_subscription* r = &table->records[i];
        // The flags test skips free slots, whose zero channel and empty name could otherwise match
        // a search for channel 0 with an empty name.
        if (r->flags != 0 && r->channel == channel && (!key_zero || r->key == 0) &&
            kit_name_equal(r->device_name, wanted))
            return r;
    }
    return nullptr;
}

ctlmon_subscription* ctlmon_subscription_table_find(ctlmon_subscription_table* table, uint16_t channel,
                                                    const char* name)
{
    // Considers only records whose key is 0.
    return find_record(table, channel, name, true);
}

ctlmon_subscription* ctlmon_subscription_table_find_by_name(ctlmon_subscription_table* table, uint16_t channel,
                                                            const char* name)
{
    // Ignores the key, so it can return a record that ctlmon_subscription_table_find passes over.
    return find_record(table, channel, name, false);
}

void ctlmon_subscription_table_remove(ctlmon_subscription_table*, ctlmon_subscription* record)
{
    // Zeroing the record clears its flags too, which frees the slot. The other records stay where
    // they are, so their indexes and pointers remain good.
    if (record != nullptr)
        memset(record, 0, sizeof *record);
}

void ctlmon_subscription_table_clear(ctlmon_subscription_table* table)
{
    if (table != nullptr && table->records != nullptr)
        memset(table->records, 0, sizeof(ctlmon_subscription) * table->count);
}

ctlmon_subscription* ctlmon_subscription_table_get(ctlmon_subscription_table* table, uint16_t index)
{
    if (table == nullptr || index >= table->count)
        return nullptr;
    // Free slots are returned as well, so a caller walking the table must check flags.
    return &table->records[index];
}

// ---------------------------------------------------------------------------
// Lists on the wire

kit_error ctlmon_local_subscription_list_get_info(const uint8_t* m, size_t n, uint16_t* kind, uint16_t* count)
{
    // The version is read later by a call that is given no length, so the full header has to be
    // present first.
    if (m == nullptr || n < CTLMON_LOCAL_HEADER_SIZE)
        return KIT_INVALIDPARAMETER;
    // Messages older than CTLMON_LOCAL_VERSION_1100 are not read for a kind and report 1.
    uint16_t c = 0, k = 1;
    if (!kit_bytes_get_u16le(m, n, CTLMON_SUBSCRIPTIONS_AT_COUNT, &c))
        return KIT_INVALIDDATA;
    if (ctlmon_local_header_get_version(m) >= CTLMON_LOCAL_VERSION_1100 &&
        !kit_bytes_get_u16le(m, n, CTLMON_SUBSCRIPTIONS_AT_KIND, &k))
        return KIT_INVALIDDATA;
    if (kind != nullptr)
        *kind = k;
    if (count != nullptr)
        *count = c;
    return KIT_SUCCESS;
}

static bool read_address_list(const uint8_t* m, size_t n, size_t at, kit_address_list* out)
{
    memset(out, 0, sizeof *out);
    if (!kit_bytes_get_u16le(m, n, at + CTLMON_ADDRESS_LIST_AT_COUNT, &out->count) ||
        !kit_bytes_get_u16le(m, n, at + CTLMON_ADDRESS_LIST_AT_MASK, &out->mask))
        return false;
    // Reads every entry slot whatever the count says. The address is copied as four raw bytes and
    // keeps its wire order, while the port is converted from little-endian. After a failure the
    // output may be partly filled.
    for (size_t i = 0; i < KIT_ADDRESS_LIST_MAX; ++i)
    {
        const size_t entry = at + CTLMON_ADDRESS_LIST_AT_ENTRIES + CTLMON_ADDRESS_ENTRY_SIZE * i;
        if (!kit_bytes_get_bytes(m, n, entry, &out->entries[i].address, 4) ||
            !kit_bytes_get_u16le(m, n, entry + CTLMON_ADDRESS_ENTRY_AT_PORT, &out->entries[i].port))
            return false;
    }
    return true;
}

kit_error ctlmon_local_subscription_list_get_entry(const uint8_t* m, size_t n, uint16_t index,
                                                   ctlmon_subscription* record)
{
    if (record == nullptr)
        return KIT_INVALIDPARAMETER;
    uint16_t count = 0;
    const kit_error error = ctlmon_local_subscription_list_get_info(m, n, nullptr, &count);
    if (error != KIT_SUCCESS)
        return error;
    // An index past the count is the caller's error, while an entry cut off by the end of the
    // message is reported as KIT_INVALIDDATA.
    if (index >= count)
        return KIT_INVALIDPARAMETER;

    const uint16_t version = ctlmon_local_header_get_version(m);
    // The version decides both the entry size and where the entries begin. The two must be
    // switched together, or every index would land at the wrong offset.
    const bool old = version < CTLMON_LOCAL_VERSION_1100;
    const size_t size = old ? CTLMON_SUBSCRIPTION_OLD_ENTRY_SIZE : CTLMON_SUBSCRIPTION_ENTRY_SIZE;
    const size_t at = (old ? CTLMON_SUBSCRIPTIONS_OLD_AT_ENTRIES : CTLMON_SUBSCRIPTIONS_AT_ENTRIES) + size * index;
    // Checks the whole entry at once, as the field reads below do not look at their results. Until
    // this passes, the caller's record is unchanged.
    if (!kit_bytes_fit(m, n, at, size))
        return KIT_INVALIDDATA;

    memset(record, 0, sizeof *record);
    record->flags = CTLMON_SUBSCRIPTION_IN_USE;
    uint8_t presence = 0;
    kit_bytes_get_u8(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_PRESENCE, &presence);
    kit_bytes_get_u16le(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_CHANNEL, &record->channel);
    kit_bytes_get_text(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_NAME, CTLMON_NAME_SIZE, record->device_name,
                       sizeof record->device_name);
    kit_bytes_get_u16le(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_STATUS, &record->status);
    // Bit 0 announces an identity and bit 1 an address list, so a presence of 3 carries both. An
    // absent part stays zero with its valid bit clear.
    if (presence & 1)
    {
        ctlmon_source identity;
        memset(&identity, 0, sizeof identity);
        kit_bytes_get_bytes(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_DEVICE_ID, identity.device_id.bytes,
                            CTLMON_ID_SIZE);
        kit_bytes_get_u16le(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_PROCESS, &identity.process);
        ctlmon_subscription_set_identity(record, &identity);
    }
    // For old entries decoding ends here; addresses and status bytes are looked for only in the
    // newer layout.
    if (old)
        return KIT_SUCCESS;
    if (presence & 2)
    {
        kit_address_list addresses;
        read_address_list(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_ADDRESSES, &addresses);
        ctlmon_subscription_set_addresses(record, &addresses);
    }
    // For versions below this one, status2 and status3 keep the zeros from the memset.
    if (version >= CTLMON_LOCAL_VERSION_1300)
    {
        uint8_t flags[2] = {0, 0};
        kit_bytes_get_bytes(m, n, at + CTLMON_SUBSCRIPTION_ENTRY_AT_STATUS_BYTES, flags, 2);
        // status3 first: setting status2 masks it.
        record->status3 = flags[1];
        // With the bytes 1 and 3, status3 goes in as 3 and is masked to 3 & 1 = 1.
        ctlmon_subscription_set_status2(record, flags[0]);
    }
    return KIT_SUCCESS;
}
