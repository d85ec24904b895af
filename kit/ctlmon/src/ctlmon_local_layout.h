// Where each field of a local-protocol datagram sits: byte offsets from the
// start of the datagram (the 10-byte local header included) unless a name says
// it is relative to an entry, and the sizes the service's datagrams must reach.
// The builders, the validator and the readers all take their offsets from here.
#pragma once

#include "ctlmon/ctlmon_local_message.h"

// The local header, at the start of every datagram.
enum
{
    CTLMON_LOCAL_AT_VERSION = 0,
    CTLMON_LOCAL_AT_LENGTH = 2,
    CTLMON_LOCAL_AT_SEQNUM = 4,
    CTLMON_LOCAL_AT_OPCODE = 6,
    CTLMON_LOCAL_AT_STATUS = 8,
};

// Connect request (0x100). From version 0x1400 the name is a 32-byte field
// followed by the automatic-mode word; below, the name and its terminator end
// the request.
enum
{
    CTLMON_CONNECT_AT_CLIENT_NAME = 10,
    CTLMON_CONNECT_AT_AUTO = 42,
    CTLMON_CONNECT_SIZE = 44,
};

// Register request (0x300, 0x301); the port is there from version 0x1100.
enum
{
    CTLMON_REGISTER_AT_CHANNEL = 10,
    CTLMON_REGISTER_AT_SCOPE = 12,
    CTLMON_REGISTER_AT_PORT = 14,
    CTLMON_REGISTER_SIZE = 16,
    CTLMON_REGISTER_SIZE_BEFORE_1100 = 14,
};

// Subscribe and unsubscribe requests (0x310, 0x311). Below version 0x1100
// there is no port and the name starts where the port would be.
enum
{
    CTLMON_SUBSCRIPTION_AT_CHANNEL = 10,
    CTLMON_SUBSCRIPTION_AT_PORT = 12,
    CTLMON_SUBSCRIPTION_AT_NAME = 14,
    CTLMON_SUBSCRIPTION_AT_NAME_BEFORE_1100 = 12,
    CTLMON_SUBSCRIPTION_SIZE_MIN = 16,
    CTLMON_SUBSCRIPTION_SIZE_MIN_BEFORE_1100 = 14,
    // Counted by the service after the name's terminator.
    CTLMON_SUBSCRIPTION_PADDING = 10,
};

// Control request (0x400). Channel 0, the form the client sends: a time-out,
// the target's name, then the CtlMon header and body. Channels 1 to 8 carry
// the CtlMon header right after the channel.
enum
{
    CTLMON_CONTROL_AT_CHANNEL = 10,
    CTLMON_CONTROL_AT_TIMEOUT_SECONDS = 12,
    CTLMON_CONTROL_AT_TIMEOUT_MICROSECONDS = 16,
    CTLMON_CONTROL_AT_DEVICE_NAME = 20,
    CTLMON_CONTROL_AT_MESSAGE = 52,
    CTLMON_CONTROL_SIZE_MIN = 76,
    CTLMON_CONTROL_CHANNEL_AT_MESSAGE = 12,
    CTLMON_CONTROL_CHANNEL_SIZE_MIN = 36,
};

// Control request 0x401 and the channel-message event 0x510: channel at 10,
// packet information at 12 (its delivery bits in the low bits of byte 15),
// then the CtlMon header and body.
enum
{
    CTLMON_CHANNEL_MESSAGE_AT_CHANNEL = 10,
    CTLMON_CHANNEL_MESSAGE_AT_SCOPE = 12,
    CTLMON_CHANNEL_MESSAGE_AT_DELIVERY = 15,
    CTLMON_CHANNEL_MESSAGE_AT_MESSAGE = 16,
    CTLMON_CHANNEL_MESSAGE_SIZE_MIN = 40,
};

// Channel-message event with the sender's name (0x511).
enum
{
    CTLMON_NAMED_MESSAGE_AT_CHANNEL = 10,
    CTLMON_NAMED_MESSAGE_AT_SCOPE = 12,
    CTLMON_NAMED_MESSAGE_AT_SENDER = 16,
    CTLMON_NAMED_MESSAGE_AT_MESSAGE = 48,
    CTLMON_NAMED_MESSAGE_SIZE_MIN = 72,
};

// Device-name answer (0x200), device-name event (0x501), text event (0x502),
// and the other sizes the validator checks.
enum
{
    CTLMON_DEVICE_NAME_AT_NAME = 10,
    CTLMON_DEVICE_NAME_SIZE_MIN = 42,
    CTLMON_TEXT_EVENT_AT_TEXT = 10,
    CTLMON_TEXT_EVENT_SIZE_MIN = 266,
    CTLMON_OP_210_SIZE_MIN = 12,
};

// Event 0x520: validated only; its two counts size it.
enum
{
    CTLMON_EVENT_520_AT_PAIRS = 14,
    CTLMON_EVENT_520_AT_SINGLES = 16,
    CTLMON_EVENT_520_SIZE_MIN = 20,
};

// Connect response from version 0x1200; the two kept values from 0x1400.
enum
{
    CTLMON_CONNECTED_AT_SERVICE_FLAGS = 10,
    CTLMON_CONNECTED_AT_DEVICE_NAME = 12,
    CTLMON_CONNECTED_AT_TEXT = 44,
    CTLMON_CONNECTED_AT_DEVICE_ID = 300,
    CTLMON_CONNECTED_AT_PROCESS = 308,
    CTLMON_CONNECTED_AT_ENTRY_COUNT = 310,
    CTLMON_CONNECTED_AT_ENTRY_SIZE = 312,
    CTLMON_CONNECTED_AT_FIRST_ENTRY = 314,
    CTLMON_CONNECTED_AT_KEPT_VALUES = 316,
    CTLMON_CONNECTED_SIZE_MIN = 324,
};

// Connect response below version 0x1200: 88-byte entries follow the count.
enum
{
    CTLMON_CONNECTED_OLD_AT_DEVICE_NAME = 12,
    CTLMON_CONNECTED_OLD_AT_DEVICE_ID = 44,
    CTLMON_CONNECTED_OLD_AT_PROCESS = 52,
    CTLMON_CONNECTED_OLD_AT_ENTRY_COUNT = 54,
    CTLMON_CONNECTED_OLD_AT_ENTRIES = 56,
};

// Interfaces event (0x500): from version 0x1200 count, entry size and first
// entry's offset; below, the count and 88-byte entries.
enum
{
    CTLMON_INTERFACES_AT_COUNT = 10,
    CTLMON_INTERFACES_AT_ENTRY_SIZE = 12,
    CTLMON_INTERFACES_AT_FIRST_ENTRY = 14,
    CTLMON_INTERFACES_AT_ENTRIES = 16,
    CTLMON_INTERFACES_OLD_AT_ENTRIES = 12,
};

// One interface entry from version 0x1200, offsets within the entry.
enum
{
    CTLMON_ENTRY_AT_INTERFACE_INDEX = 0,
    CTLMON_ENTRY_AT_KEPT = 4,
    CTLMON_ENTRY_AT_STATE = 8,
    CTLMON_ENTRY_AT_KEPT_BYTES = 10,
    CTLMON_ENTRY_AT_KEPT_WORD = 16,
    CTLMON_ENTRY_AT_IPV4_ADDRESS = 20,
    CTLMON_ENTRY_AT_KEPT_WORDS = 24,
    CTLMON_ENTRY_SIZE_MIN = 36,
};

// One interface entry below version 0x1200, offsets within the entry.
enum
{
    CTLMON_OLD_ENTRY_AT_INTERFACE_INDEX = 64,
    CTLMON_OLD_ENTRY_AT_KEPT_BYTES = 68,
    CTLMON_OLD_ENTRY_AT_STATE = 74,
    CTLMON_OLD_ENTRY_AT_KEPT_WORD = 76,
    CTLMON_OLD_ENTRY_AT_IPV4_ADDRESS = 80,
    CTLMON_OLD_ENTRY_AT_LAST_WORD = 84,
    CTLMON_OLD_ENTRY_SIZE = 88,
};

// Subscription list of a subscribe response (0x310) or event 0x521. Below
// version 0x1100 there is no kind and entries of 48 bytes start at 12.
enum
{
    CTLMON_SUBSCRIPTIONS_AT_COUNT = 10,
    CTLMON_SUBSCRIPTIONS_AT_KIND = 12,
    CTLMON_SUBSCRIPTIONS_AT_ENTRIES = 16,
    CTLMON_SUBSCRIPTIONS_OLD_AT_ENTRIES = 12,
    CTLMON_SUBSCRIPTION_ENTRY_SIZE = 72,
    CTLMON_SUBSCRIPTION_OLD_ENTRY_SIZE = 48,
};

// One subscription-list entry, offsets within the entry; the address list and
// the status bytes only from version 0x1100 (the status bytes from 0x1300).
enum
{
    CTLMON_SUBSCRIPTION_ENTRY_AT_PRESENCE = 0,
    CTLMON_SUBSCRIPTION_ENTRY_AT_CHANNEL = 2,
    CTLMON_SUBSCRIPTION_ENTRY_AT_NAME = 4,
    CTLMON_SUBSCRIPTION_ENTRY_AT_DEVICE_ID = 36,
    CTLMON_SUBSCRIPTION_ENTRY_AT_PROCESS = 44,
    CTLMON_SUBSCRIPTION_ENTRY_AT_STATUS = 46,
    CTLMON_SUBSCRIPTION_ENTRY_AT_STATUS_BYTES = 50,
    CTLMON_SUBSCRIPTION_ENTRY_AT_ADDRESSES = 52,
};

// An address list inside a subscription entry: count, mask, then entries of
// an address and a port.
enum
{
    CTLMON_ADDRESS_LIST_AT_COUNT = 0,
    CTLMON_ADDRESS_LIST_AT_MASK = 2,
    CTLMON_ADDRESS_LIST_AT_ENTRIES = 4,
    CTLMON_ADDRESS_ENTRY_SIZE = 8,
    CTLMON_ADDRESS_ENTRY_AT_PORT = 4,
};
