// An operation's life: its descriptors (socket and timer folded into one epoll
// descriptor), the process-wide registry that reconfirmations go through, and
// the processing step that never blocks.
#include "dnssd_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

static pthread_mutex_t dnssd__registry_lock = PTHREAD_MUTEX_INITIALIZER;
static DNSServiceRef dnssd__registry = nullptr;

uint64_t dnssd__now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

uint64_t dnssd__random(DNSServiceRef ref, uint64_t range)
{
    // xorshift64: spreading query times needs no more than this.
    uint64_t x = ref->random_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    ref->random_state = x;
    return range ? x % range : 0;
}

static void dnssd__registry_add(DNSServiceRef ref)
{
    pthread_mutex_lock(&dnssd__registry_lock);
    ref->registry_next = dnssd__registry;
    dnssd__registry = ref;
    pthread_mutex_unlock(&dnssd__registry_lock);
}

static void dnssd__registry_remove(DNSServiceRef ref)
{
    pthread_mutex_lock(&dnssd__registry_lock);
    bool registered = false;
    for (DNSServiceRef* link = &dnssd__registry; *link; link = &(*link)->registry_next)
    {
        if (*link == ref)
        {
            *link = ref->registry_next;
            registered = true;
            break;
        }
    }
    ref->registry_next = nullptr;
    if (registered)
    {
        // The interfaces some operation still listens on: the store keeps
        // only their records, whose goodbyes one of them will hear.
        uint32_t listened[DNSSD_MAX_INTERFACES];
        size_t count = 0;
        for (DNSServiceRef other = dnssd__registry; other; other = other->registry_next)
        {
            for (size_t i = 0; i < other->interface_count; i++)
            {
                bool known = false;
                for (size_t k = 0; k < count && !known; k++)
                    known = listened[k] == other->interfaces[i];
                if (!known && count < DNSSD_MAX_INTERFACES)
                    listened[count++] = other->interfaces[i];
            }
        }
        dnssd__store_forget_unheard(listened, count);
    }
    pthread_mutex_unlock(&dnssd__registry_lock);
}

static void dnssd__timer_set(int timer_fd, uint64_t due_ms)
{
    struct itimerspec timer_value;
    memset(&timer_value, 0, sizeof timer_value);
    if (due_ms != 0)
    {
        timer_value.it_value.tv_sec = (time_t)(due_ms / 1000);
        timer_value.it_value.tv_nsec = (long)(due_ms % 1000) * 1000000L;
    }
    timerfd_settime(timer_fd, TFD_TIMER_ABSTIME, &timer_value, nullptr);
}

void dnssd__registry_take_reconfirms(DNSServiceRef ref, dnssd_reconfirm* out, size_t* count)
{
    pthread_mutex_lock(&dnssd__registry_lock);
    memcpy(out, ref->reconfirms, ref->reconfirm_count * sizeof *out);
    *count = ref->reconfirm_count;
    ref->reconfirm_count = 0;
    pthread_mutex_unlock(&dnssd__registry_lock);
}

// Called with any thread; hands the request to every registered operation and
// wakes it, so the operation itself applies it inside its own processing.
void dnssd__registry_post_reconfirm(const dnssd_reconfirm* request)
{
    dnssd__store_reconfirm(request, dnssd__now_ms());
    pthread_mutex_lock(&dnssd__registry_lock);
    for (DNSServiceRef ref = dnssd__registry; ref; ref = ref->registry_next)
    {
        if (ref->reconfirm_count == DNSSD_MAX_RECONFIRMS)
            continue;
        ref->reconfirms[ref->reconfirm_count++] = *request;
        dnssd__timer_set(ref->timer_fd, 1); // long past: fires at once
    }
    pthread_mutex_unlock(&dnssd__registry_lock);
}

void dnssd__registry_wake_askers(DNSServiceRef except, const dnssd_record* records, size_t count)
{
    pthread_mutex_lock(&dnssd__registry_lock);
    for (DNSServiceRef ref = dnssd__registry; ref; ref = ref->registry_next)
    {
        if (ref == except)
            continue;
        // Questions do not change once an operation is registered.
        for (size_t i = 0; i < count; i++)
        {
            if (dnssd__record_matches_question(ref, &records[i]))
            {
                dnssd__timer_set(ref->timer_fd, 1);
                break;
            }
        }
    }
    pthread_mutex_unlock(&dnssd__registry_lock);
}

void dnssd__ref_arm_timer(DNSServiceRef ref)
{
    uint64_t due = dnssd__cache_next_deadline(ref);
    if (ref->next_query_ms != 0 && (due == 0 || ref->next_query_ms < due))
        due = ref->next_query_ms;
    pthread_mutex_lock(&dnssd__registry_lock);
    // A reconfirmation posted while we processed must still wake us.
    if (ref->reconfirm_count > 0)
        due = 1;
    dnssd__timer_set(ref->timer_fd, due);
    pthread_mutex_unlock(&dnssd__registry_lock);
}

DNSServiceErrorType dnssd__ref_new(enum dnssd_kind kind, uint32_t interface_index, DNSServiceRef* out)
{
    if (interface_index == kDNSServiceInterfaceIndexLocalOnly || interface_index > 0x7FFFFFFFu)
        return kDNSServiceErr_Unsupported;
    DNSServiceRef ref = (DNSServiceRef)calloc(1, sizeof *ref);
    if (!ref)
        return kDNSServiceErr_NoMemory;
    ref->kind = kind;
    ref->requested_interface = interface_index;
    ref->epoll_fd = -1;
    ref->socket_fd = -1;
    ref->timer_fd = -1;
    ref->random_state = dnssd__now_ms() ^ ((uint64_t)getpid() << 32) ^ (uint64_t)(uintptr_t)ref;
    if (ref->random_state == 0)
        ref->random_state = 0x9E3779B97F4A7C15ull;
    DNSServiceErrorType err = dnssd__socket_interfaces(interface_index, ref->interfaces, &ref->interface_count);
    if (err != kDNSServiceErr_NoError)
    {
        free(ref);
        return err;
    }
    *out = ref;
    return kDNSServiceErr_NoError;
}

void dnssd__ref_ask(DNSServiceRef ref, const dnswire_name* name, uint16_t type, uint16_t rrclass)
{
    dnssd_question* question = &ref->questions[ref->question_count++];
    question->name = *name;
    question->type = type;
    question->rrclass = rrclass;
}

static DNSServiceErrorType dnssd__start(DNSServiceRef ref)
{
    // With every interface asked for, one that refuses the group is left out;
    // a named interface that refuses fails the operation.
    bool any_interface = ref->requested_interface == kDNSServiceInterfaceIndexAny;
    ref->socket_fd = dnssd__socket_open();
    ref->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    ref->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (ref->socket_fd < 0 || ref->timer_fd < 0 || ref->epoll_fd < 0)
        return errno == ENOMEM ? kDNSServiceErr_NoMemory : kDNSServiceErr_Unknown;
    DNSServiceErrorType err = dnssd__socket_join(ref->socket_fd, ref->interfaces, &ref->interface_count, any_interface);
    if (err != kDNSServiceErr_NoError)
        return err;
    struct epoll_event event;
    memset(&event, 0, sizeof event);
    event.events = EPOLLIN;
    event.data.fd = ref->socket_fd;
    if (epoll_ctl(ref->epoll_fd, EPOLL_CTL_ADD, ref->socket_fd, &event) != 0)
        return kDNSServiceErr_Unknown;
    event.data.fd = ref->timer_fd;
    if (epoll_ctl(ref->epoll_fd, EPOLL_CTL_ADD, ref->timer_fd, &event) != 0)
        return kDNSServiceErr_Unknown;
    uint64_t now = dnssd__now_ms();
    bool known = dnssd__store_knows(ref, now);
    // Nothing known yet: the first query may ask for a direct answer, which
    // comes at once instead of waiting out a responder's multicast limit.
    ref->first_query_unicast = !known && ref->kind != DNSSD_KIND_BROWSE;
    dnssd__query_schedule_first(ref, now);
    dnssd__registry_add(ref);
    dnssd__ref_arm_timer(ref);
    // What the store knows is handed over by the first processing step.
    if (known)
        dnssd__timer_set(ref->timer_fd, 1);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType dnssd__ref_start(DNSServiceRef ref, DNSServiceRef* sdRef)
{
    DNSServiceErrorType err = dnssd__start(ref);
    if (err != kDNSServiceErr_NoError)
    {
        dnssd__ref_free(ref);
        return err;
    }
    *sdRef = ref;
    return kDNSServiceErr_NoError;
}

void dnssd__ref_free(DNSServiceRef ref)
{
    if (!ref)
        return;
    dnssd__registry_remove(ref);
    dnssd__cache_clear(ref);
    free(ref->records);
    if (ref->epoll_fd >= 0)
        close(ref->epoll_fd);
    if (ref->socket_fd >= 0)
        close(ref->socket_fd);
    if (ref->timer_fd >= 0)
        close(ref->timer_fd);
    free(ref);
}

dnssd_sock_t DNSSD_API DNSServiceRefSockFD(DNSServiceRef sdRef)
{
    if (!sdRef || sdRef->deallocated)
        return -1;
    return sdRef->epoll_fd;
}

static void dnssd__apply_reconfirms(DNSServiceRef ref, uint64_t now)
{
    dnssd_reconfirm requests[DNSSD_MAX_RECONFIRMS];
    size_t count = 0;
    dnssd__registry_take_reconfirms(ref, requests, &count);
    for (size_t i = 0; i < count; i++)
        dnssd__cache_reconfirm(ref, &requests[i], now);
}

static void dnssd__receive(DNSServiceRef ref)
{
    uint8_t* buffer = ref->packet;
    for (int i = 0; i < DNSSD_PACKETS_PER_PASS && !ref->deallocated; i++)
    {
        size_t length = 0;
        uint32_t ifindex = 0;
        uint32_t source = 0;
        uint16_t port = 0;
        int got = dnssd__socket_receive(ref->socket_fd, buffer, sizeof ref->packet, &length, &ifindex, &source, &port);
        if (got == 0)
            return;
        if (got < 0)
            continue;
        // Multicast DNS answers come from port 5353 on an interface we joined.
        if (port != DNSSD_PORT)
            continue;
        bool ours = false;
        for (size_t k = 0; k < ref->interface_count; k++)
            ours = ours || ref->interfaces[k] == ifindex;
        if (!ours)
            continue;
        dnssd__cache_handle_response(ref, buffer, length, ifindex, source);
    }
}

DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef)
{
    if (!sdRef || sdRef->deallocated)
        return kDNSServiceErr_BadReference;
    // The caches are being walked further up the stack; leave them alone.
    if (sdRef->processing > 0)
        return kDNSServiceErr_NoError;
    sdRef->processing++;
    uint64_t expirations;
    while (read(sdRef->timer_fd, &expirations, sizeof expirations) > 0)
    {}
    uint64_t now = dnssd__now_ms();
    dnssd__apply_reconfirms(sdRef, now);
    dnssd__store_pull(sdRef, now);
    if (!sdRef->deallocated)
        dnssd__receive(sdRef);
    if (!sdRef->deallocated)
    {
        now = dnssd__now_ms();
        dnssd__cache_run_timers(sdRef, now);
    }
    if (!sdRef->deallocated)
        dnssd__query_run(sdRef, dnssd__now_ms());
    if (!sdRef->deallocated)
        dnssd__ref_arm_timer(sdRef);
    sdRef->processing--;
    if (sdRef->deallocated)
        dnssd__ref_free(sdRef);
    return kDNSServiceErr_NoError;
}

void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef)
{
    if (!sdRef || sdRef->deallocated)
        return;
    sdRef->deallocated = true;
    // Inside one of its own callbacks the processing step still walks this
    // reference; it frees it on the way out.
    if (sdRef->processing > 0)
    {
        dnssd__registry_remove(sdRef);
        return;
    }
    dnssd__ref_free(sdRef);
}
