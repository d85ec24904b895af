// A subscription as the local CtlMon service reports it: the record the
// client's subscriptions callback hands out. The client's tables and the list
// readers are its own (ctlmon_local_codec.h).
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
    uint16_t key;                                              // always 0 in the client's table
    ctlmon_source identity;                                    // valid with CTLMON_SUBSCRIPTION_IDENTITY_VALID
    kit_address_list addresses;                                // valid with CTLMON_SUBSCRIPTION_ADDRESSES_VALID
    kit_address_entry network_addresses[KIT_ADDRESS_LIST_MAX]; // other clients' lists only
    uint16_t status;
    uint16_t status2;
    uint16_t status3;
} ctlmon_subscription;
