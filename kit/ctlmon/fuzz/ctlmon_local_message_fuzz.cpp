// Fuzzes the readers of what arrives from the local service and from devices:
// the local-datagram validator, and behind it every reader the client applies
// to a validated datagram; the Velocore status and metering accessors on the
// same bytes taken as a message body; the channel path's header checks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ctlmon/ctlmon_local_message.h"
#include "ctlmon/ctlmon_message.h"
#include "ctlmon/ctlmon_subscription.h"
#include "ctlmon/ctlmon_velocore.h"
#include "ctlmon_local_codec.h"
#include "ctlmon_local_layout.h"

static void read_local(const uint8_t* data, size_t size)
{
    if (ctlmon_local_message_validate(data, size) != CTLMON_LOCAL_VALID)
        return;
    // The client reads bodies only where it does: events (status word 2) and
    // successful responses; error responses carry no body.
    const uint16_t word = ctlmon_local_header_get_status(data);
    const uint16_t status = word & CTLMON_LOCAL_STATUS_MASK;
    const bool event = word == CTLMON_LOCAL_STATUS_EVENT;
    if (!event && status != CTLMON_LOCAL_STATUS_RESPONSE)
        return;
    switch (ctlmon_local_header_get_opcode(data))
    {
    case CTLMON_LOCAL_OP_CONNECT: {
        ctlmon_connect_response response;
        if (!event)
            ctlmon_local_connect_response_read(data, size, &response);
        break;
    }
    case CTLMON_LOCAL_EVENT_INTERFACES: {
        ctlmon_networks networks;
        if (event)
            ctlmon_local_interfaces_event_read(data, size, &networks);
        break;
    }
    case CTLMON_LOCAL_OP_SUBSCRIBE:
    case CTLMON_LOCAL_EVENT_SUBSCRIPTIONS: {
        uint16_t kind = 0, count = 0;
        if (size <= CTLMON_LOCAL_HEADER_SIZE ||
            ctlmon_local_subscription_list_get_info(data, size, &kind, &count) != KIT_SUCCESS)
            break;
        ctlmon_subscription record;
        for (uint32_t i = 0; i <= count; ++i)
            ctlmon_local_subscription_list_get_entry(data, size, (uint16_t)i, &record);
        break;
    }
    case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE:
    case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE_NAMED: {
        if (!event)
            break;
        // Validation promises a whole inner message; its body must lie inside.
        const size_t at = ctlmon_local_header_get_opcode(data) == CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE
                              ? CTLMON_CHANNEL_MESSAGE_AT_MESSAGE
                              : CTLMON_NAMED_MESSAGE_AT_MESSAGE;
        const auto* header = (const ctlmon_message_header*)(data + at);
        const size_t body = ctlmon_message_header_get_body_length(header);
        if (at + CTLMON_MESSAGE_HEADER_SIZE + body > size)
            __builtin_trap();
        ctlmon_source source;
        ctlmon_message_header_get_source(header, &source);
        break;
    }
    default:
        break;
    }
}

static void read_body(const uint8_t* body, size_t size)
{
    uint16_t word = 0, type = 0, first = 0, second = 0;
    uint32_t value = 0;
    uint8_t format = 0;
    int locked = 0;
    ctlmon_velocore_message_get_type(body, size, &type);
    ctlmon_velocore_message_get_value(body, size, &value);
    ctlmon_velocore_message_get_encoding(body, size, &value);
    ctlmon_velocore_lock_status_is_locked(body, size, &locked);
    if (ctlmon_velocore_message_get_result(body, size, &word) == KIT_SUCCESS)
        for (uint32_t i = 0; i <= word && i < 64; ++i)
        {
            const uint8_t* entry = ctlmon_velocore_interface_status_get_entry(body, size, (uint16_t)i);
            if (entry != nullptr)
            {
                volatile uint32_t ip = ctlmon_velocore_interface_entry_get_ip(entry);
                volatile uint8_t mac = ctlmon_velocore_interface_entry_get_mac(entry)[5];
                (void)ip;
                (void)mac;
            }
        }
    if (ctlmon_metering_body_get_info(body, size, &format, &first, &second) == KIT_SUCCESS)
    {
        const uint8_t* levels = ctlmon_metering_body_get_levels(body, size, 0);
        const uint8_t* more = ctlmon_metering_body_get_levels(body, size, 1);
        volatile uint32_t sum = 0;
        for (uint32_t i = 0; i < first; ++i)
            sum += levels[i];
        for (uint32_t i = 0; i < second; ++i)
            sum += more[i];
        (void)sum;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copies of exactly the input's size, so the sanitizer sees any read past it.
    uint8_t* copy = new uint8_t[size == 0 ? 1 : size];
    if (size != 0)
        memcpy(copy, data, size);
    read_local(copy, size);
    read_body(copy, size);
    delete[] copy;
    return 0;
}
