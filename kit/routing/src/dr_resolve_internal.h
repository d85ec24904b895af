// The DNS-SD reply handlers of address resolution, open to the tests that feed
// them replies a link with only a loopback interface never produces.
#pragma once

#include "dns_sd.h"

void DNSSD_API dr__device_address_resolve_callback(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index,
                                                   DNSServiceErrorType error, const char* fullname,
                                                   const char* hosttarget, uint16_t port, uint16_t txt_length,
                                                   const unsigned char* txt, void* context);
void DNSSD_API dr__device_address_query_callback(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index,
                                                 DNSServiceErrorType error, const char* fullname, uint16_t type,
                                                 uint16_t record_class, uint16_t length, const void* data, uint32_t ttl,
                                                 void* context);
