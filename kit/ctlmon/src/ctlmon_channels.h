// The CtlMon channels whose messages come to the client's own sockets (in this
// system the metering channel alone): the socket, the client's addresses per
// network, the check that a datagram came in on one of the client's Velo
// networks (loopback counts as network 0), the suppression of a second copy of
// a message, and the hand-off to the client.
#pragma once

#include <cstdint>

#include "ctlmon_dedup.h"
#include "ctlmon/ctlmon_local_message.h"
#include "ctlmon/ctlmon_message.h"
#include "ctlmon/ctlmon_subscription.h"
#include "kit/address_list.h"
#include "kit/env.h"
#include "kit/interface.h"
#include "kit/socket.h"
#include "ctlmon_local_codec.h"

typedef struct ctlmon_channels ctlmon_channels;
typedef struct ctlmon_channel ctlmon_channel;

enum
{
    // Channels that may get a socket of their own: metering, serial, vendor broadcast.
    CTLMON_CHANNELS_OWN_SOCKET_MASK = 0xA2,
    CTLMON_CHANNEL_MODE_REMOTE_ANYCAST = 3,
    CTLMON_CHANNEL_MODE_REMOTE_MULTICAST = 4,
    CTLMON_CHANNEL_MAX_DATAGRAM = 1472,
    CTLMON_CHANNEL_DEFAULT_PER_PASS = 32,
};

// A new message: the header with its body behind it, and the network it came in on.
typedef void (*ctlmon_channel_message_callback)(ctlmon_channel* channel, const ctlmon_message_header* header,
                                                void* context, uint32_t network);
// The time the duplicate windows are measured on.
typedef kit_error (*ctlmon_channels_clock)(kit_time* now);

// A set with a channel for each id below 9 whose bit is in channel_mask; the
// interface table (two entries) and networks block stay the caller's. None
// when out of memory.
ctlmon_channels* ctlmon_channels_new(kit_env* env, const kit_interface* interfaces, const ctlmon_networks* networks,
                                     uint32_t channel_mask, uint32_t loopback);
void ctlmon_channels_delete(ctlmon_channels* set);
ctlmon_channel* ctlmon_channels_get(ctlmon_channels* set, uint16_t id);
// Null clears the own source.
void ctlmon_channels_set_own_source(ctlmon_channels* set, const ctlmon_source* source);
void ctlmon_channels_set_multi_network(ctlmon_channels* set, uint32_t flag);
void ctlmon_channels_set_enabled(ctlmon_channels* set, uint16_t id, uint32_t flag);
void ctlmon_channels_set_clock(ctlmon_channels* set, ctlmon_channels_clock clock);
// Once the connect response is in: opens the transmit multicast sockets when a
// channel needs them (none in this system).
kit_error ctlmon_channels_initialise(ctlmon_channels* set);
// After the networks changed: each channel's addresses follow the networks block.
kit_error ctlmon_channels_update(ctlmon_channels* set);
void ctlmon_channels_close_tx_multicast_sockets(ctlmon_channels* set);

// Sets the channel up as REMOTE_ANYCAST on the port (0: the system chooses):
// bound socket with packet information, registered with the event loop.
kit_error ctlmon_channel_initialise_remote_unicast(ctlmon_channel* channel, uint16_t port,
                                                   ctlmon_subscription_table* own, ctlmon_subscription_table* other);
void ctlmon_channel_set_max_per_pass(ctlmon_channel* channel, uint32_t count);
void ctlmon_channel_set_callback(ctlmon_channel* channel, ctlmon_channel_message_callback callback, void* context);
uint16_t ctlmon_channel_get_id(const ctlmon_channel* channel);
uint16_t ctlmon_channel_get_port(const ctlmon_channel* channel);
int ctlmon_channel_is_open(const ctlmon_channel* channel);
const kit_address_list* ctlmon_channel_get_addresses(const ctlmon_channel* channel);
void ctlmon_channel_terminate_sockets(ctlmon_channel* channel);
