// The CtlMon channels received on the client's own sockets.
#include "ctlmon_channels.h"

#include <cstdlib>
#include <cstring>

#include "kit/event_loop.h"
#include "kit/log.h"
#include "kit/reentry.h"
#include "kit/text.h"

// Receives channel datagrams on UDP sockets, drops malformed, own, misdirected and duplicate ones,
// and hands the rest to the channel's callback. A set owns its channels and their duplicate rings;
// the environment, interfaces and networks belong to the client. A channel's socket is registered
// with the event loop, which calls the handler; that drains the socket in batches and passes each
// datagram through the checks. Set the callback and the options of the set before messages are
// expected. Deletion from inside a callback is put off until the drain has ended.
struct ctlmon_channels
{
    // May be null as far as logging goes; setting up a socket needs it, with its loop.
    kit_env* env;
    // Scratch space for error texts, shared by the set and its channels: a text is good until the
    // next one is made.
    char error_text[KIT_ERROR_TEXT_SIZE];
    // When set, messages from own_source are dropped on receipt, provided an own source is known.
    uint32_t loopback;
    // While 0, every datagram counts as network 0 and its interface is not looked up.
    uint32_t multi_network;
    uint32_t has_own_source;
    ctlmon_source own_source;
    const kit_interface* interfaces; // the client's, one per network
    const ctlmon_networks* networks; // the client's
    // Indexed by channel id; null where the mask given at creation left the channel out. The size
    // must match the number of names in k_channel_names.
    ctlmon_channel* channels[9];
    // Worked out by ctlmon_channels_initialise from the channels' modes.
    uint32_t need_tx_multicast;
    kit_socket tx_multicast[CTLMON_DEDUP_NETWORKS];
    uint32_t tx_interface_set[CTLMON_DEDUP_NETWORKS];
    // Replaces the monotonic clock for the duplicate window; null means the monotonic clock.
    ctlmon_channels_clock clock;
    // A message callback may delete the set while a channel drains its socket:
    // then it is only marked, and freed when the drain ends.
    kit_reentry guard;
};

// One channel with its receive sockets, its duplicate ring and its receiver. It is allocated and
// freed with its set and keeps a pointer back to it. Closing the sockets leaves the record in
// place.
struct ctlmon_channel
{
    ctlmon_channels* set;
    uint16_t id;
    uint16_t mode;
    // One address per network, at the network's index; mask has a bit for each entry in use.
    kit_address_list addresses;
    // Looked up during setup, so that datagrams from the local host can be assigned to a network.
    kit_interface loopback;
    // The port asked for, replaced by the bound one once the socket is open.
    uint16_t port;
    uint16_t alternate_port;
    kit_sockaddr group;
    uint32_t joined[CTLMON_DEDUP_NETWORKS];
    kit_socket normal;
    kit_socket alternate;
    ctlmon_channel_message_callback callback;
    void* context;
    // Owned by the channel and freed with it.
    ctlmon_dedup_ring* ring;
    // Both tables are kept as pointers; freeing the set does not free them.
    ctlmon_subscription_table* own;
    ctlmon_subscription_table* other;
    // While 0, datagrams are still read from the socket but dropped before the duplicate check.
    uint32_t enabled;
    // Upper limit of datagrams for one call of the handler, so a busy channel cannot hold the loop
    // for long.
    uint32_t per_pass;
};

static const char* const k_channel_names[] = {
    "control", "metering", "status", "broadcast", "local", "serial", "keepalive", "vendor_broadcast", "monitoring",
};
// Ids run from 0 to this count less 1; it bounds the loops and lookups by id.
static const uint16_t k_channel_count = sizeof k_channel_names / sizeof k_channel_names[0];

static kit_log* set_log(const ctlmon_channels* set)
{
    return set->env != nullptr ? set->env->log : nullptr;
}

static const char* name_of(const ctlmon_channel* channel)
{
    return channel->id < k_channel_count ? k_channel_names[channel->id] : "?";
}

// Creates a channel for each bit set in channel_mask: 0x5 makes ids 0 and 2, "control" and
// "status". The pointers are stored and not copied, so the interfaces and networks must outlive
// the set. No sockets are opened yet. Returns null when memory runs out, with all that was made
// before released.
ctlmon_channels* ctlmon_channels_new(kit_env* env, const kit_interface* interfaces, const ctlmon_networks* networks,
                                     uint32_t channel_mask, uint32_t loopback)
{
    auto* set = (ctlmon_channels*)calloc(1, sizeof(ctlmon_channels));
    if (set == nullptr)
        return nullptr;
    set->env = env;
    set->loopback = loopback;
    set->interfaces = interfaces;
    set->networks = networks;
    // calloc leaves zeros, which are not the mark for "no socket". This has to come before the
    // first step that can fail, because deletion closes these sockets.
    for (kit_socket& s : set->tx_multicast)
        s = KIT_SOCKET_NONE;
    for (uint16_t id = 0; id < k_channel_count; ++id)
    {
        if ((channel_mask & (1u << id)) == 0)
            continue;
        auto* channel = (ctlmon_channel*)calloc(1, sizeof(ctlmon_channel));
        if (channel == nullptr)
        {
            ctlmon_channels_delete(set);
            return nullptr;
        }
        // Stored in the set before the ring is made, so that the delete on the failure path finds
        // and frees the channel.
        set->channels[id] = channel;
        channel->set = set;
        channel->id = id;
        channel->normal = KIT_SOCKET_NONE;
        channel->alternate = KIT_SOCKET_NONE;
        channel->per_pass = CTLMON_CHANNEL_DEFAULT_PER_PASS;
        channel->ring = ctlmon_dedup_ring_new(CTLMON_DEDUP_CAPACITY, CTLMON_DEDUP_WINDOW_SECONDS);
        if (channel->ring == nullptr)
        {
            ctlmon_channels_delete(set);
            return nullptr;
        }
        channel->enabled = 1;
    }
    return set;
}

// Closes the sockets before freeing a channel, because the event loop still holds the channel as
// the handler's context.
static void free_set(ctlmon_channels* set)
{
    for (ctlmon_channel*& channel : set->channels)
    {
        if (channel == nullptr)
            continue;
        ctlmon_channel_terminate_sockets(channel);
        ctlmon_dedup_ring_delete(channel->ring);
        free(channel);
        channel = nullptr;
    }
    ctlmon_channels_close_tx_multicast_sockets(set);
    free(set);
}

// Adapts free_set to the callback type that kit_reentry_leave takes.
static void free_set_object(void* set)
{
    free_set(static_cast<ctlmon_channels*>(set));
}

// Frees the set at once, or, when called from inside a drain, marks it and leaves the freeing to
// kit_reentry_leave. A second call during the same drain returns early.
void ctlmon_channels_delete(ctlmon_channels* set)
{
    if (set == nullptr || kit_reentry_is_deleted(&set->guard))
        return;
    if (kit_reentry_delete(&set->guard))
    {
        free_set(set);
        return;
    }
    // Nothing reaches the owner any more; the sockets go at once.
    for (ctlmon_channel* channel : set->channels)
    {
        if (channel == nullptr)
            continue;
        // Cleared so that no further message reaches the owner between the mark and the actual
        // freeing.
        channel->callback = nullptr;
        ctlmon_channel_terminate_sockets(channel);
    }
}

ctlmon_channel* ctlmon_channels_get(ctlmon_channels* set, uint16_t id)
{
    return set != nullptr && id < k_channel_count ? set->channels[id] : nullptr;
}

// The source is copied, so the caller's may go away; null switches the check for own messages off.
void ctlmon_channels_set_own_source(ctlmon_channels* set, const ctlmon_source* source)
{
    if (set == nullptr)
        return;
    set->has_own_source = source != nullptr;
    if (source != nullptr)
        set->own_source = *source;
    else
        memset(&set->own_source, 0, sizeof set->own_source);
}

void ctlmon_channels_set_multi_network(ctlmon_channels* set, uint32_t flag)
{
    if (set != nullptr)
        set->multi_network = flag;
}

void ctlmon_channels_set_enabled(ctlmon_channels* set, uint16_t id, uint32_t flag)
{
    ctlmon_channel* channel = ctlmon_channels_get(set, id);
    if (channel != nullptr)
        channel->enabled = flag;
}

void ctlmon_channels_set_clock(ctlmon_channels* set, ctlmon_channels_clock clock)
{
    if (set != nullptr)
        set->clock = clock;
}

// Opens one sending socket per network, but just when some channel is in multicast mode; otherwise
// it succeeds without opening one. The modes must therefore be set before this call.
kit_error ctlmon_channels_initialise(ctlmon_channels* set)
{
    if (set == nullptr)
        return KIT_INVALIDPARAMETER;
    set->need_tx_multicast = 0;
    for (const ctlmon_channel* channel : set->channels)
        if (channel != nullptr && channel->mode == CTLMON_CHANNEL_MODE_REMOTE_MULTICAST)
            set->need_tx_multicast = 1;
    if (!set->need_tx_multicast)
        return KIT_SUCCESS;
    for (uint32_t i = 0; i < CTLMON_DEDUP_NETWORKS; ++i)
    {
        const kit_error error = kit_socket_open_udp(&set->tx_multicast[i], AF_INET);
        if (error != KIT_SUCCESS)
        {
            kit_log_printf(set_log(set), KIT_LOG_ERROR,
                           "%s: Error initialising tx multicast socket on interface %d: %s\n", __func__, (int)i,
                           kit_error_to_string(error, set->error_text));
            // Closes the sockets opened in earlier rounds, so a failure leaves none behind.
            ctlmon_channels_close_tx_multicast_sockets(set);
            return error;
        }
    }
    return KIT_SUCCESS;
}

void ctlmon_channels_close_tx_multicast_sockets(ctlmon_channels* set)
{
    if (set == nullptr)
        return;
    for (uint32_t i = 0; i < CTLMON_DEDUP_NETWORKS; ++i)
    {
        kit_socket_close(&set->tx_multicast[i]);
        // The interface choice belonged to the closed socket, so a new one has to start without
        // it.
        set->tx_interface_set[i] = 0;
    }
}

static void log_addresses(const ctlmon_channel* channel, const char* caller)
{
    char text[64];
    kit_address_list_to_string(&channel->addresses, text, sizeof text);
    kit_log_printf(set_log(channel->set), KIT_LOG_INFO, "%s(%s): unicast channel addresses are %s\n", caller,
                   name_of(channel), text);
}

// Sets the channel's addresses: one per network of the networks block, with
// the channel's port.
static void set_addresses(ctlmon_channel* channel)
{
    const ctlmon_networks* networks = channel->set->networks;
    memset(&channel->addresses, 0, sizeof channel->addresses);
    // Two networks give a mask of 0x3 and a count of 2. Without a networks block the list stays
    // empty.
    for (uint16_t i = 0; networks != nullptr && i < networks->count && i < KIT_ADDRESS_LIST_MAX; ++i)
    {
        channel->addresses.entries[i].address = networks->entries[i].ipv4_address;
        channel->addresses.entries[i].port = channel->port;
        channel->addresses.mask |= (uint16_t)(1u << i);
        channel->addresses.count = (uint16_t)(i + 1);
    }
    log_addresses(channel, __func__);
}

// Refreshes the addresses of open channels after the networks changed. Ports, mask and count stay
// as they were, and an entry whose network is no longer listed keeps its last address.
kit_error ctlmon_channels_update(ctlmon_channels* set)
{
    if (set == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s: starting\n", __func__);
    for (ctlmon_channel* channel : set->channels)
    {
        if (channel == nullptr || channel->normal == KIT_SOCKET_NONE)
            continue;
        // Entries follow the networks' current addresses; entries are made only
        // when the channel is set up.
        for (uint16_t i = 0; i < channel->addresses.count && i < KIT_ADDRESS_LIST_MAX; ++i)
            if ((channel->addresses.mask & (1u << i)) && set->networks != nullptr && i < set->networks->count)
                channel->addresses.entries[i].address = set->networks->entries[i].ipv4_address;
    }
    return KIT_SUCCESS;
}

// ---------------------------------------------------------------------------
// Sockets

static void ctlmon_channel_handle_message(kit_error status, kit_socket socket, uint32_t kind, void* context);

// Logs the failure, closes what was opened and returns the same error, so each setup step can
// leave in one line.
static kit_error fail_socket(ctlmon_channel* channel, const char* what, kit_error error)
{
    ctlmon_channels* set = channel->set;
    kit_log_printf(set_log(set), KIT_LOG_ERROR, "%s(%s/normal): %s: %s\n", __func__, name_of(channel), what,
                   kit_error_to_string(error, set->error_text));
    ctlmon_channel_terminate_sockets(channel);
    return error;
}

// Opens, binds and registers the socket. Each failing step goes through fail_socket, so the
// channel ends up either fully set up or closed.
static kit_error initialise_sockets(ctlmon_channel* channel)
{
    ctlmon_channels* set = channel->set;
    kit_error error = kit_socket_open_udp(&channel->normal, AF_INET);
    if (error != KIT_SUCCESS)
        return fail_socket(channel, "Error initialising socket", error);
    kit_sockaddr any;
    kit_sockaddr_set_any(&any, AF_INET, channel->port);
    kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s(%s/normal): binding to address 0x%08x:%u\n", __func__,
                   name_of(channel), 0u, channel->port);
    error = kit_socket_bind(channel->normal, &any);
    if (error != KIT_SUCCESS)
        return fail_socket(channel, "Error binding", error);
    // find_network needs a datagram's destination and arrival interface, which the socket does not
    // report unless asked.
    error = kit_socket_set_pktinfo(channel->normal, 1);
    if (error != KIT_SUCCESS)
        return fail_socket(channel, "Error enabling recv destination", error);
    error = kit_event_loop_set_socket(set->env->loop, channel->normal, KIT_SOCKET_READ, ctlmon_channel_handle_message,
                                      channel, KIT_SET_SOCKET_NEW);
    if (error != KIT_SUCCESS)
        return fail_socket(channel, "Error adding socket to event loop", error);
    // The drain relies on this: when exactly 8 datagrams wait, the first batch comes back full and
    // the next read finds nothing, which must return and not wait.
    error = kit_socket_set_blocking(channel->normal, 0);
    if (error != KIT_SUCCESS)
        return fail_socket(channel, "Error making socket non-blocking", error);
    return KIT_SUCCESS;
}

// Sets the mode, finds the loopback interface, opens the socket and then fills in the addresses.
// Errors before the socket is opened leave it closed. Port 0 lets the system choose a port.
kit_error ctlmon_channel_initialise_remote_unicast(ctlmon_channel* channel, uint16_t port,
                                                   ctlmon_subscription_table* own, ctlmon_subscription_table* other)
{
    if (channel == nullptr)
        return KIT_INVALIDPARAMETER;
    ctlmon_channels* set = channel->set;
    kit_log_printf(set_log(set), KIT_LOG_INFO, "%s (%s): initialising channel as REMOTE_ANYCAST\n", __func__,
                   name_of(channel));
    channel->own = own;
    channel->other = other;
    channel->mode = CTLMON_CHANNEL_MODE_REMOTE_ANYCAST;
    kit_sockaddr_clear(&channel->group);
    channel->port = port;
    kit_error error = kit_interface_find_loopback(&channel->loopback);
    if (error != KIT_SUCCESS)
        return error;
    error = initialise_sockets(channel);
    if (error != KIT_SUCCESS)
        return error;
    // With port 0 the real port is known just after binding, and set_addresses copies it into the
    // entries, so it must be read first.
    kit_sockaddr local;
    if (kit_socket_get_local_address(channel->normal, &local) == KIT_SUCCESS)
        channel->port = kit_sockaddr_get_port(&local);
    set_addresses(channel);
    return KIT_SUCCESS;
}

// A count of 0 restores the default; stored as it is, it would keep the drain from reading at all.
void ctlmon_channel_set_max_per_pass(ctlmon_channel* channel, uint32_t count)
{
    if (channel != nullptr)
        channel->per_pass = count != 0 ? count : (uint32_t)CTLMON_CHANNEL_DEFAULT_PER_PASS;
}

void ctlmon_channel_set_callback(ctlmon_channel* channel, ctlmon_channel_message_callback callback, void* context)
{
    if (channel == nullptr)
        return;
    channel->callback = callback;
    channel->context = context;
}

uint16_t ctlmon_channel_get_id(const ctlmon_channel* channel)
{
    // 0xFFFF is outside the range of valid ids, so it cannot be mistaken for a channel.
    return channel != nullptr ? channel->id : 0xFFFF;
}

// Gives 0 while the channel is closed, even though the last port is still stored.
uint16_t ctlmon_channel_get_port(const ctlmon_channel* channel)
{
    return channel != nullptr && channel->normal != KIT_SOCKET_NONE ? channel->port : 0;
}

int ctlmon_channel_is_open(const ctlmon_channel* channel)
{
    return channel != nullptr && channel->normal != KIT_SOCKET_NONE;
}

const kit_address_list* ctlmon_channel_get_addresses(const ctlmon_channel* channel)
{
    return channel != nullptr ? &channel->addresses : nullptr;
}

// Closes whichever of the two sockets are open; calling it for a closed channel does nothing. The
// drain notices the closing by comparing its socket with the channel's.
void ctlmon_channel_terminate_sockets(ctlmon_channel* channel)
{
    if (channel == nullptr)
        return;
    kit_event_loop* loop = channel->set->env != nullptr ? channel->set->env->loop : nullptr;
    kit_socket* sockets[2] = {&channel->alternate, &channel->normal};
    const char* names[2] = {"alternate", "normal"};
    for (int i = 0; i < 2; ++i)
    {
        if (*sockets[i] == KIT_SOCKET_NONE)
            continue;
        // Taken out of the loop before closing, as the system may give the same number to the next
        // socket opened, which would then inherit this handler.
        if (loop != nullptr)
            kit_event_loop_set_socket(loop, *sockets[i], KIT_SOCKET_READ, nullptr, nullptr, KIT_SET_SOCKET_ANY);
        kit_socket_close(sockets[i]);
        kit_log_printf(set_log(channel->set), KIT_LOG_DEBUG, "%s(%s/%s): closed socket\n", __func__, name_of(channel),
                       names[i]);
    }
}

// ---------------------------------------------------------------------------
// Receiving

// The network a datagram came in on: by the arriving interface, with the
// loopback interface counted as network 0 for a remote-anycast channel.
static bool find_network(const ctlmon_channel* channel, const kit_recv_info* info, uint32_t* network)
{
    const ctlmon_channels* set = channel->set;
    // Names the first piece of information that is absent; all three are needed further on, so one
    // missing drops the datagram.
    const char* missing = (info->flags & KIT_RECV_SOURCE) == 0        ? "from"
                          : (info->flags & KIT_RECV_DESTINATION) == 0 ? "to"
                          : (info->flags & KIT_RECV_INTERFACE) == 0   ? "index"
                                                                      : nullptr;
    if (missing != nullptr)
    {
        kit_log_printf(set_log(set), KIT_LOG_WARNING, "%s(%s) error recving message: no '%s' information\n", __func__,
                       name_of(channel), missing);
        return false;
    }
    if (!set->multi_network)
    {
        *network = 0;
        return true;
    }
    const uint32_t index = info->interface_index;
    // Two matches are tried per network: the index in the networks block, then the index the
    // socket reports for the client's interface. If network 1 has interface_index 5 and
    // pktinfo_index 12, a datagram with index 12 is still assigned to network 1.
    for (uint16_t i = 0; set->networks != nullptr && i < set->networks->count && i < CTLMON_MAX_NETWORKS; ++i)
    {
        if (set->networks->entries[i].interface_index == index)
        {
            *network = i;
            return true;
        }
        // Interface entries with index 0 are passed over, so an unfilled one cannot match.
        if (set->interfaces != nullptr && set->interfaces[i].index != 0 && set->interfaces[i].pktinfo_index == index)
        {
            kit_log_printf(set_log(set), KIT_LOG_DEBUG,
                           "%s(%s) inferring network %u from index %u and pktinfo_index %u\n", __func__,
                           name_of(channel), i, set->networks->entries[i].interface_index, index);
            *network = i;
            return true;
        }
    }
    if (channel->mode == CTLMON_CHANNEL_MODE_REMOTE_ANYCAST && channel->loopback.index == index)
    {
        kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s(%s): mapping localhost index %d to network id 0\n", __func__,
                       name_of(channel), (int)index);
        *network = 0;
        return true;
    }
    kit_log_printf(set_log(set), KIT_LOG_WARNING, "%s(%s): error finding network id for interface index %d\n", __func__,
                   name_of(channel), (int)index);
    return false;
}

// Filters by destination kind, then by duplicates, and calls the callback with what remains. A
// datagram of the wrong kind is dropped before the ring, so it has no part in the duplicate check.
static void process_message(ctlmon_channel* channel, const ctlmon_message_header* header, size_t size,
                            const kit_recv_info* info, uint32_t network, const kit_time* now)
{
    ctlmon_channels* set = channel->set;
    kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s(%s): got a message (length=%lu network_id=%u)\n", __func__,
                   name_of(channel), (unsigned long)size, network);
    ctlmon_source source;
    ctlmon_message_header_get_source(header, &source);
    // A multicast channel takes multicast destinations and the other modes take unicast ones; the
    // two tests below cover both mismatches.
    const bool multicast_channel = channel->mode == CTLMON_CHANNEL_MODE_REMOTE_MULTICAST;
    const bool to_multicast = kit_sockaddr_is_multicast(&info->destination) != 0;
    if (multicast_channel && !to_multicast)
    {
        kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s(%s): ignoring unexpected unicast message\n", __func__,
                       name_of(channel));
        return;
    }
    if (!multicast_channel && to_multicast)
    {
        kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s(%s): ignoring unexpected multicast message\n", __func__,
                       name_of(channel));
        return;
    }
    // The same message can arrive over several networks, so the ring is given its source, sequence
    // number, network and sender, and the time of the batch.
    if (!ctlmon_dedup_ring_check(channel->ring, &source, ctlmon_message_header_get_seqnum(header), network,
                                 &info->source, now))
    {
        kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s(%s): finished (duplicate message)\n", __func__,
                       name_of(channel));
        return;
    }
    // The callback may delete the client and with it this channel: what the
    // last log line needs is taken first.
    kit_log* log = set_log(set);
    // The name is a string constant, so the pointer stays good after the channel is gone.
    const char* name = name_of(channel);
    if (channel->callback != nullptr)
        channel->callback(channel, header, channel->context, network);
    kit_log_printf(log, KIT_LOG_DEBUG, "%s(%s): finished (new message)\n", __func__, name);
}

// Checks one received datagram and hands it on when it is good; now is the
// time its batch was received.
static void take_datagram(ctlmon_channel* channel, const kit_recv_datagram* datagram, const kit_time* now)
{
    ctlmon_channels* set = channel->set;
    const size_t size = datagram->size;
    if (datagram->result != KIT_SUCCESS)
    {
        kit_log_printf(set_log(set), KIT_LOG_WARNING, "%s(%s) error recving message: %s\n", __func__, name_of(channel),
                       kit_error_to_string(datagram->result, set->error_text));
        return;
    }
    // This must come before the header is read: a shorter datagram would leave some of its fields
    // unfilled.
    if (size < CTLMON_MESSAGE_HEADER_SIZE)
    {
        kit_log_printf(set_log(set), KIT_LOG_WARNING,
                       "%s(%s) receved invalid message: size %u < ctlmon message head size %d\n", __func__,
                       name_of(channel), (unsigned)size, (int)CTLMON_MESSAGE_HEADER_SIZE);
        return;
    }
    const auto* header = (const ctlmon_message_header*)datagram->buffer;
    // The length stated in the header must match the received size exactly, so neither cut nor
    // padded messages get through.
    if (size != ctlmon_message_header_get_length(header))
    {
        kit_log_printf(set_log(set), KIT_LOG_WARNING, "%s(%s) receved invalid message: size %u != expected size %d\n",
                       __func__, name_of(channel), (unsigned)size, (int)ctlmon_message_header_get_length(header));
        return;
    }
    if (set->loopback && set->has_own_source)
    {
        ctlmon_source source;
        ctlmon_message_header_get_source(header, &source);
        if (ctlmon_source_equal(&source, &set->own_source))
        {
            kit_log_printf(set_log(set), KIT_LOG_DEBUG, "%s(%s) recv'ed message from self, ignoring\n", __func__,
                           name_of(channel));
            return;
        }
    }
    uint32_t network = 0;
    // The network is looked up first, so its log lines also appear for a disabled channel.
    if (!find_network(channel, &datagram->info, &network) || !channel->enabled)
        return;
    process_message(channel, header, size, &datagram->info, network, now);
}

// Each batch slot takes a full datagram buffer on the handler's stack, so a larger value costs
// stack space as well.
static const uint32_t k_channel_batch = 8;

// Each readiness works off what waits, up to the channel's limit per pass, so
// a burst costs one wake-up of the loop instead of one per datagram. The
// datagrams come in batches; a batch that comes back short shows the socket
// empty, so the drain ends without another call to find nothing.
static void ctlmon_channel_handle_message(kit_error status, kit_socket socket, uint32_t, void* context)
{
    // The pointer given to the event loop by initialise_sockets.
    auto* channel = (ctlmon_channel*)context;
    if (status != KIT_SUCCESS || channel == nullptr)
        return;
    ctlmon_channels* set = channel->set;
    static_assert(k_channel_batch <= (uint32_t)KIT_RECV_BATCH_MAX, "one system call per batch");
    uint8_t buffers[k_channel_batch][CTLMON_CHANNEL_MAX_DATAGRAM];
    kit_recv_datagram datagrams[k_channel_batch];
    // From here to the leave call a delete just marks the set, so set and channel stay readable
    // after a callback.
    kit_reentry_enter(&set->guard);
    bool draining = true;
    for (uint32_t left = channel->per_pass; draining && left > 0;)
    {
        // The last batch is cut to what the limit allows: a limit of 20 gives batches of 8, 8 and
        // 4.
        const uint32_t wanted = left < k_channel_batch ? left : k_channel_batch;
        for (uint32_t i = 0; i < wanted; i++)
        {
            // Set up again for every batch, because the receive call replaces the sizes and flags
            // with what it received.
            datagrams[i].buffer = buffers[i];
            datagrams[i].size = sizeof buffers[i];
            datagrams[i].info.flags = KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE;
        }
        uint32_t received = 0;
        const kit_error error = kit_socket_recvmsg_batch(socket, datagrams, wanted, &received);
        if (error != KIT_SUCCESS)
        {
            // KIT_TIMEDOUT means that nothing was waiting, the usual end of a drain, and is not
            // logged.
            if (error != KIT_TIMEDOUT)
                kit_log_printf(set_log(set), KIT_LOG_WARNING, "%s(%s) error recving message: %s\n", __func__,
                               name_of(channel), kit_error_to_string(error, set->error_text));
            break;
        }
        // Five received out of eight wanted ends the drain after this batch.
        draining = received == wanted;
        left -= received;
        // One reading of the clock for the duplicate window of a batch: its
        // datagrams all waited at the same moment.
        kit_time now;
        // Without a time the duplicate window cannot be judged, so a clock error skips the
        // delivery of the whole batch.
        const kit_error clock = set->clock != nullptr ? set->clock(&now) : kit_time_monotonic(&now);
        for (uint32_t i = 0; clock == KIT_SUCCESS && i < received; i++)
        {
            take_datagram(channel, &datagrams[i], &now);
            // The callback may have deleted the set or closed this socket.
            if (kit_reentry_is_deleted(&set->guard) || (channel->normal != socket && channel->alternate != socket))
            {
                // Ends the outer loop too; the rest of the batch is dropped, as its receiver is
                // gone or the socket closed.
                draining = false;
                break;
            }
        }
    }
    // Frees the set if it was deleted during the drain, so neither set nor channel may be used
    // after this line.
    kit_reentry_leave(&set->guard, set, free_set_object);
}
