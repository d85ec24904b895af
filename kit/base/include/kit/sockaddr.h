// The kit's socket address: a length byte and the platform socket address, so a
// record can be copied, compared and handed to the socket calls as it stands.
// Only IPv4 is used; a record whose family is 0 is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

#include "kit/error.h"

typedef struct kit_sockaddr
{
    uint8_t length;      // meaningful bytes of addr (16 for IPv4)
    uint8_t reserved[3]; // keeps addr 4-byte aligned
    union
    {
        struct sockaddr sa;
        struct sockaddr_in in;
    } addr;
} kit_sockaddr;

// Room for the text of kit_sockaddr_to_string:
// "255.255.255.255:65535 (len=255)" and its terminator.
enum
{
    KIT_SOCKADDR_TEXT_SIZE = 48
};

// An IPv4 record; the address is taken in network order, the port in host order.
kit_error kit_sockaddr_init_ipv4(kit_sockaddr* record, uint32_t address, uint16_t port);
// Dotted IPv4 text only (no name lookup). Family 0 is INVALIDPARAMETER, any
// family but AF_INET NOTSUPPORTED.
kit_error kit_sockaddr_set_from_string(kit_sockaddr* record, int family, const char* text, uint16_t port);
// INADDR_ANY and the port; the same family rule.
kit_error kit_sockaddr_set_any(kit_sockaddr* record, int family, uint16_t port);
void kit_sockaddr_clear(kit_sockaddr* record);
int kit_sockaddr_is_empty(const kit_sockaddr* record);
// 1 when both are non-null, non-empty and agree byte for byte over a's length.
int kit_sockaddr_equal(const kit_sockaddr* a, const kit_sockaddr* b);
// Host order; 0 for a record that is not IPv4.
uint16_t kit_sockaddr_get_port(const kit_sockaddr* record);
kit_error kit_sockaddr_set_port(kit_sockaddr* record, uint16_t port);
int kit_sockaddr_is_multicast(const kit_sockaddr* record);
// The address is in network order.
int kit_ipv4_is_multicast(uint32_t address);
// "a.b.c.d:port (len=n)"; an empty text when the record is not IPv4 or the text
// does not fit. Returns the text.
char* kit_sockaddr_to_string(const kit_sockaddr* record, char* text, size_t size);
// getaddrinfo for UDP; the first IPv4 result goes into the record. Results of
// other families are refused (AFNOSUPPORT when there is no IPv4 one): the
// record holds only IPv4.
kit_error kit_sockaddr_resolve(kit_sockaddr* record, int family, const char* host, const char* service);
