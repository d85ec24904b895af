// Subscriptions as the local CtlMon service reports them: the parsed record,
// the client's table of records, and the readers of the lists that subscribe
// responses and subscription-list events carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ctlmon/ctlmon_local_message.h"
#include "ctlmon/ctlmon_message.h"
#include "kit/address_list.h"
#include "kit/error.h"

enum
{
    // Set in every record in use; 0 marks a free one.
    CTLMON_SUBSCRIPTION_IN_USE = 0x27,
    CTLMON_SUBSCRIPTION_IDENTITY_VALID = 0x08,
    CTLMON_SUBSCRIPTION_ADDRESSES_VALID = 0x10,
    // Records of each of the client's tables.
    CTLMON_SUBSCRIPTION_TABLE_SIZE = 96,
    // List kinds: the client's own subscriptions (any nonzero kind), or other clients'.
    CTLMON_SUBSCRIPTION_LIST_OTHERS = 0,
};

typedef struct ctlmon_subscription
{
    uint32_t flags;
    uint16_t channel;
    char device_name[CTLMON_NAME_SIZE];
    uint16_t key;                    // always 0 in the client's table
    ctlmon_source identity;          // valid with CTLMON_SUBSCRIPTION_IDENTITY_VALID
    kit_address_list addresses;      // valid with CTLMON_SUBSCRIPTION_ADDRESSES_VALID
    kit_address_entry network_addresses[KIT_ADDRESS_LIST_MAX]; // other clients' lists only
    uint16_t status;
    uint16_t status2;
    uint16_t status3;
} ctlmon_subscription;

typedef struct ctlmon_subscription_table
{
    uint16_t count;
    ctlmon_subscription* records;
} ctlmon_subscription_table;

// Setters return 1 when the record changed. A null identity or address list
// clears it with its flag.
int ctlmon_subscription_set_identity(ctlmon_subscription* record, const ctlmon_source* identity);
int ctlmon_subscription_set_addresses(ctlmon_subscription* record, const kit_address_list* addresses);
int ctlmon_subscription_set_status(ctlmon_subscription* record, uint16_t status);
// Also clears in status3 every bit that the new status2 lacks.
int ctlmon_subscription_set_status2(ctlmon_subscription* record, uint16_t status2);
int ctlmon_subscription_set_status3(ctlmon_subscription* record, uint16_t status3);

// A table of count free records; none when out of memory.
ctlmon_subscription_table* ctlmon_subscription_table_new(uint16_t count);
void ctlmon_subscription_table_delete(ctlmon_subscription_table* table);
// The first free record, set up with the channel, name (cut to 31 characters)
// and status. NOBUFS when no record is free.
kit_error ctlmon_subscription_table_add(ctlmon_subscription_table* table, uint16_t channel, const char* name,
                                        uint16_t status, ctlmon_subscription** record);
// The first record in use with this channel and name (ignoring case) and key 0.
ctlmon_subscription* ctlmon_subscription_table_find(ctlmon_subscription_table* table, uint16_t channel, const char* name);
// The same, whatever the key.
ctlmon_subscription* ctlmon_subscription_table_find_by_name(ctlmon_subscription_table* table, uint16_t channel,
                                                            const char* name);
void ctlmon_subscription_table_remove(ctlmon_subscription_table* table, ctlmon_subscription* record);
void ctlmon_subscription_table_clear(ctlmon_subscription_table* table);
ctlmon_subscription* ctlmon_subscription_table_get(ctlmon_subscription_table* table, uint16_t index);

// The list of a subscribe response or a subscription-list event. INVALIDDATA
// when the datagram holds no list header.
kit_error ctlmon_local_subscription_list_get_info(const uint8_t* message, size_t length, uint16_t* kind,
                                                  uint16_t* count);
// Entry index parsed into a cleared record (flags IN_USE, plus identity and
// addresses when the entry marks them present). INVALIDPARAMETER for an index
// not below the count; INVALIDDATA when the entry lies outside the datagram.
kit_error ctlmon_local_subscription_list_get_entry(const uint8_t* message, size_t length, uint16_t index,
                                                   ctlmon_subscription* record);
