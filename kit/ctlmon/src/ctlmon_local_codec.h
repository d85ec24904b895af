// The client's side of the local protocol: the request builders, the
// validation every datagram from the service passes, the readers of the
// responses and events the client acts on, and its subscription tables.
// Builders write into a caller buffer of the given capacity; readers take the
// datagram's length and never read past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ctlmon/ctlmon_local_message.h"
#include "ctlmon/ctlmon_subscription.h"
#include "kit/error.h"

typedef struct ctlmon_connect_response
{
    uint16_t service_flags;  // bit 0: the service honours the no-response flag
    uint32_t kept_values[2]; // from version 0x1400; kept, not used
    char device_name[CTLMON_NAME_SIZE];
    char text[CTLMON_TEXT_SIZE];
    ctlmon_source own_source;
    ctlmon_networks networks;
} ctlmon_connect_response;

// Requests. Each writes a complete request (status 0) or fails with
// INVALIDPARAMETER (no buffer) or TRUNCATED (capacity too small). Names longer
// than 31 characters are cut to 31.
kit_error ctlmon_local_message_init_header(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                           uint16_t opcode);
kit_error ctlmon_local_message_init_connect(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            const char* client_name, uint16_t auto_value);
kit_error ctlmon_local_message_init_register(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                             int with_handler, uint16_t channel, uint16_t source_scope, uint16_t port);
kit_error ctlmon_local_message_init_subscription(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                 uint16_t opcode, uint16_t channel, const char* device_name,
                                                 uint16_t port);
kit_error ctlmon_local_message_init_subscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                              uint16_t channel, const char* device_name, uint16_t port);
kit_error ctlmon_local_message_init_unsubscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                uint16_t channel, const char* device_name);
// The channel-0 form: time-out, target name, then the CtlMon header and body.
// When the header cannot be written (body over 1,448 bytes) the error is
// returned and the total length stays 10.
kit_error ctlmon_local_message_init_control(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            uint16_t channel, uint32_t timeout_seconds, uint32_t timeout_microseconds,
                                            const char* device_name, uint16_t type, const kit_id64* vendor_id,
                                            const void* body, size_t body_length);

// 0 when the datagram may be acted on, else the status value (3 to 9) that
// names its fault.
uint16_t ctlmon_local_message_validate(const uint8_t* message, size_t size);

kit_error ctlmon_local_status_to_error(uint16_t status);
// The status's name (low 12 bits), or none for an unknown value.
const char* ctlmon_local_status_to_string(uint16_t status);

// Readers of validated datagrams. INVALIDDATA when a field or an interface
// entry lies outside the datagram.
kit_error ctlmon_local_connect_response_read(const uint8_t* message, size_t length, ctlmon_connect_response* out);
kit_error ctlmon_local_interfaces_event_read(const uint8_t* message, size_t length, ctlmon_networks* out);

int ctlmon_networks_equal(const ctlmon_networks* a, const ctlmon_networks* b);

// --- subscriptions ---------------------------------------------------------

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
ctlmon_subscription* ctlmon_subscription_table_find(ctlmon_subscription_table* table, uint16_t channel,
                                                    const char* name);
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
