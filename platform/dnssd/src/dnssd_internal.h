// Shared structures of the DNS-SD library: one reference per operation, with
// its own multicast socket, query schedule and record cache, and the
// process-wide store of records heard by any of them.
#pragma once

#include "dns_sd.h"
#include "dnswire/dnswire.h"

#include <cstddef>
#include <cstdint>

enum
{
    DNSSD_MAX_INTERFACES = 32,
    DNSSD_MAX_RECORDS = 256,      // cache entries per operation; more displace others
    DNSSD_STORE_RECORDS = 2048,   // the process-wide store
    DNSSD_STORE_MAX_RDATA = 1024, // larger records are not stored, only cached
    DNSSD_MAX_TTL = 4500,         // seconds: the longest TTL RFC 6762 recommends
    DNSSD_MAX_QUESTIONS = 2,
    DNSSD_MAX_RECONFIRMS = 8,    // pending requests per operation
    DNSSD_PACKET_SIZE = 9000,    // largest multicast DNS message
    DNSSD_PACKETS_PER_PASS = 64, // the rest waits for the next call
    DNSSD_PORT = 5353,
};

// Timings in milliseconds.
enum : uint64_t
{
    DNSSD_FIRST_QUERY_MIN_MS = 20,
    DNSSD_FIRST_QUERY_SPREAD_MS = 100,
    DNSSD_QUERY_INTERVAL_MIN_MS = 1000,
    DNSSD_QUERY_INTERVAL_MAX_MS = 3600 * 1000,
    DNSSD_FLUSH_GRACE_MS = 1000, // goodbye and cache-flush: drop one second later
    DNSSD_RECONFIRM_MS = 10 * 1000,
};

enum dnssd_kind
{
    DNSSD_KIND_BROWSE,
    DNSSD_KIND_RESOLVE,
    DNSSD_KIND_QUERY,
};

struct dnssd_record
{
    uint32_t ifindex;
    dnswire_name name;
    uint16_t type;
    uint16_t rrclass;
    uint16_t rdlength;
    uint8_t* rdata; // names inside are decompressed
    uint32_t ttl;
    uint64_t received_ms;
    uint64_t expires_ms;
    uint64_t refresh_ms; // next maintenance query; 0 = none left
    unsigned refresh_stage;
    bool reconfirming;
    uint32_t source; // IPv4 address of the sender, network order
    bool going;      // goodbye, flush or failed reconfirmation: expires soon
};

struct dnssd_question
{
    dnswire_name name;
    uint16_t type;
    uint16_t rrclass;
};

struct dnssd_reconfirm
{
    uint32_t ifindex;
    dnswire_name name;
    uint16_t type;
    uint16_t rrclass;
    uint16_t rdlength;
    uint8_t rdata[DNSWIRE_MAX_NAME + 6]; // longer rdata matches by name only
    bool match_rdata;
};

struct _DNSServiceRef_t
{
    enum dnssd_kind kind;
    int epoll_fd;
    int socket_fd;
    int timer_fd;
    uint32_t requested_interface; // 0: every multicast-capable one
    uint32_t interfaces[DNSSD_MAX_INTERFACES];
    size_t interface_count;

    dnssd_question questions[DNSSD_MAX_QUESTIONS];
    size_t question_count;
    uint64_t next_query_ms;
    uint64_t query_interval_ms;
    bool refresh_wanted;
    uint64_t random_state;
    bool first_query_unicast; // asks for unicast answers (RFC 6762 5.4)
    uint64_t store_seen;      // the store's change number last taken

    dnssd_record* records;
    size_t record_count;
    size_t record_capacity;

    // Browse: what replies report, and the name every PTR target must end in.
    dnswire_name service_name;
    char reply_type[DNSWIRE_MAX_TEXT];
    char reply_domain[16];
    // Resolve and query: the name asked about, in presentation form.
    char full_name[DNSWIRE_MAX_TEXT];

    void* context;
    DNSServiceBrowseReply browse_reply;
    DNSServiceResolveReply resolve_reply;
    DNSServiceQueryRecordReply query_reply;

    // Per operation, so a callback that processes another operation cannot
    // overwrite the datagram this one is still walking.
    uint8_t packet[DNSSD_PACKET_SIZE];
    uint8_t rdata[DNSSD_PACKET_SIZE + DNSWIRE_MAX_NAME + 6];

    unsigned processing; // nesting depth of DNSServiceProcessResult
    bool deallocated;    // freed when the outermost call returns

    // Guarded by the registry lock.
    _DNSServiceRef_t* registry_next;
    dnssd_reconfirm reconfirms[DNSSD_MAX_RECONFIRMS];
    size_t reconfirm_count;
};

// --- clock and randomness (dnssd_ref.cpp) ---
uint64_t dnssd__now_ms();
uint64_t dnssd__random(DNSServiceRef ref, uint64_t range);

// --- operation life (dnssd_ref.cpp) ---
DNSServiceErrorType dnssd__ref_new(enum dnssd_kind kind, uint32_t interface_index, DNSServiceRef* out);
// Adds one continuous question to an operation not yet started.
void dnssd__ref_ask(DNSServiceRef ref, const dnswire_name* name, uint16_t type, uint16_t rrclass);
// Joins the group, registers, schedules the first query and hands the
// operation to the caller in `sdRef`. Takes ownership: an operation that
// cannot start is freed.
DNSServiceErrorType dnssd__ref_start(DNSServiceRef ref, DNSServiceRef* sdRef);
void dnssd__ref_free(DNSServiceRef ref);
void dnssd__ref_arm_timer(DNSServiceRef ref);
void dnssd__registry_take_reconfirms(DNSServiceRef ref, dnssd_reconfirm* out, size_t* count);
// Any thread: queues the request on every live operation and wakes it.
void dnssd__registry_post_reconfirm(const dnssd_reconfirm* request);

// --- sockets (dnssd_socket.cpp) ---
// Fills the interfaces to use: the given one, or every multicast-capable one for 0.
DNSServiceErrorType dnssd__socket_interfaces(uint32_t interface_index, uint32_t* interfaces, size_t* count);
int dnssd__socket_open();
// Joins 224.0.0.251 on each interface; drops the ones that refuse when `keep_going`.
DNSServiceErrorType dnssd__socket_join(int fd, uint32_t* interfaces, size_t* count, bool keep_going);
// One datagram; 1 when read, 0 when none waits, -1 on error or one to skip.
int dnssd__socket_receive(int fd, uint8_t* buffer, size_t capacity, size_t* length, uint32_t* ifindex,
                          uint32_t* source_address, uint16_t* source_port);
int dnssd__socket_send(int fd, uint32_t ifindex, const uint8_t* message, size_t length);

// --- cache (dnssd_cache.cpp) ---
// Applies one response datagram that arrived on `ifindex` from `source`, and
// hands its records to the store.
void dnssd__cache_handle_response(DNSServiceRef ref, const uint8_t* message, size_t length, uint32_t ifindex,
                                  uint32_t source);
// Adds or refreshes a record the store already knew, with its own times.
void dnssd__cache_take_known(DNSServiceRef ref, const dnssd_record* known, uint64_t now);
// Expires due records and marks due maintenance queries.
void dnssd__cache_run_timers(DNSServiceRef ref, uint64_t now);
uint64_t dnssd__cache_next_deadline(DNSServiceRef ref);
void dnssd__cache_reconfirm(DNSServiceRef ref, const dnssd_reconfirm* request, uint64_t now);
void dnssd__cache_clear(DNSServiceRef ref);
bool dnssd__record_matches_question(DNSServiceRef ref, const dnssd_record* record);
bool dnssd__record_same(const dnssd_record* a, const dnssd_record* b);
// Which record a full table gives up for a new one from `source`: from the
// source holding the most records (counting the new one), the one confirmed
// longest ago; a burst from one host thus displaces its own records, not
// what others announce.
size_t dnssd__records_victim(const dnssd_record* records, size_t count, uint32_t source);
// Whether a reconfirmation request names the record.
bool dnssd__reconfirm_matches(const dnssd_reconfirm* request, const dnssd_record* record);

// --- the store (dnssd_store.cpp): records heard by any operation, kept for
// those that start later or ask for what another operation's socket got ---
void dnssd__store_put(const dnssd_record* fresh, bool cache_flush, uint64_t now);
// Hands the operation what changed in the store since it last looked and
// matches its questions. Returns how many records it took.
size_t dnssd__store_pull(DNSServiceRef ref, uint64_t now);
// Whether the store holds a live answer to one of the operation's questions.
bool dnssd__store_knows(DNSServiceRef ref, uint64_t now);
void dnssd__store_reconfirm(const dnssd_reconfirm* request, uint64_t now);
// Drops the records of every interface not among `listened`: with no socket of
// ours in the group there, their goodbyes go unheard. Called with the registry
// lock held, so no operation starts listening meanwhile.
void dnssd__store_forget_unheard(const uint32_t* listened, size_t count);
// Wakes every other operation whose questions the records answer.
void dnssd__registry_wake_askers(DNSServiceRef except, const dnssd_record* records, size_t count);

// --- queries (dnssd_query.cpp) ---
void dnssd__query_schedule_first(DNSServiceRef ref, uint64_t now);
void dnssd__query_restart(DNSServiceRef ref, uint64_t now);
void dnssd__query_run(DNSServiceRef ref, uint64_t now);

// --- operation events (dnssd_browse.cpp, dnssd_resolve.cpp, dnssd_queryrecord.cpp) ---
// Whether a record from the wire belongs to this operation's cache.
bool dnssd__browse_accepts(DNSServiceRef ref, const dnssd_record* record);
void dnssd__browse_added(DNSServiceRef ref, const dnssd_record* record);
void dnssd__browse_removed(DNSServiceRef ref, const dnssd_record* record);
void dnssd__resolve_added(DNSServiceRef ref, const dnssd_record* record);
void dnssd__queryrecord_added(DNSServiceRef ref, const dnssd_record* record);
void dnssd__queryrecord_removed(DNSServiceRef ref, const dnssd_record* record);

// --- names (dnssd_names.cpp) ---
// The first `length` characters of "_service._udp." (trailing dot optional)
// into a two-label type, and with the domain (NULL, "", "local" or "local.")
// into the service name "_service._udp.local.".
DNSServiceErrorType dnssd__parse_service(const char* regtype, size_t length, const char* domain, dnswire_name* type,
                                         dnswire_name* service);
// instance + service name; the instance is one raw label.
DNSServiceErrorType dnssd__instance_name(const char* instance, const dnswire_name* service, dnswire_name* out);
