// The responder's sockets and schedule: queries in, answers and announcements
// out, one epoll descriptor for a socket and an announcement timer.
#include "sim/mdns/Responder.h"
#include "sim/mdns/Answer.h"
#include "mdns_socket/mdns_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

enum
{
    SIM_MDNS_MAX_INTERFACES = 32,
    SIM_MDNS_MAX_DEVICES = 64,
    SIM_MDNS_PACKET_SIZE = 9000,
    SIM_MDNS_PACKETS_PER_PASS = 64,
    SIM_MDNS_ANNOUNCEMENTS = 2,
    SIM_MDNS_ANNOUNCE_INTERVAL_MS = 1000,
};

struct sim_mdns__served
{
    sim_mdns_device device;
    sim_mdns_record records[SIM_MDNS_RECORDS_PER_DEVICE];
    size_t record_count;
    int announcements_left;
    uint64_t next_announcement_ms;
};

struct sim_mdns_responder
{
    sim_mdns_responder_config config;
    int socket_fd;
    int timer_fd;
    int epoll_fd;
    uint32_t interfaces[SIM_MDNS_MAX_INTERFACES];
    size_t interface_count;
    sim_mdns__served* devices[SIM_MDNS_MAX_DEVICES];
    size_t device_count;
    // Every served record, for answering; rebuilt when devices change.
    const sim_mdns_record* records[SIM_MDNS_MAX_DEVICES * SIM_MDNS_RECORDS_PER_DEVICE];
    size_t record_count;
    uint8_t packet[SIM_MDNS_PACKET_SIZE];
};

static uint64_t sim_mdns__now_ms()
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (uint64_t) now.tv_sec * 1000u + (uint64_t) now.tv_nsec / 1000000u;
}

void sim_mdns_responder_config_init (sim_mdns_responder_config* config) { memset (config, 0, sizeof *config); }

static int sim_mdns__interfaces (sim_mdns_responder* r)
{
    if (r->config.interface_index != 0)
    {
        r->interfaces[0] = r->config.interface_index;
        r->interface_count = 1;
        return 0;
    }
    return mdns_socket_interfaces (r->interfaces, SIM_MDNS_MAX_INTERFACES, &r->interface_count);
}

static int sim_mdns__open_socket (sim_mdns_responder* r)
{
    int fd = mdns_socket_open();
    if (fd < 0)
        return fd;
    r->socket_fd = fd;
    // A named interface that refuses the group fails; with every interface, it is left out.
    bool keep_going = r->config.interface_index == 0;
    return mdns_socket_join (fd, r->interfaces, &r->interface_count, keep_going);
}

struct sim_mdns__destination
{
    sim_mdns_responder* responder;
    uint32_t ifindex;
    const struct sockaddr_in* unicast; // null: the multicast group
};

static void sim_mdns__send (void* context, const uint8_t* message, size_t length)
{
    const sim_mdns__destination* d = (const sim_mdns__destination*) context;
    int fd = d->responder->socket_fd;
    // A lost datagram is what a real network does now and then; queriers ask again.
    if (d->unicast)
        (void) sendto (
            fd, message, length, MSG_DONTWAIT | MSG_NOSIGNAL, (const struct sockaddr*) d->unicast, sizeof *d->unicast);
    else
        (void) mdns_socket_send_group (fd, d->ifindex, message, length);
}

static void sim_mdns__announce_everywhere (sim_mdns_responder* r, const sim_mdns_record* const* records, size_t count,
                                           long ttl_override)
{
    for (size_t i = 0; i < r->interface_count; i++)
    {
        sim_mdns__destination d = { r, r->interfaces[i], nullptr };
        sim_mdns_announce (records, count, ttl_override, sim_mdns__send, &d);
    }
}

static void sim_mdns__rebuild_records (sim_mdns_responder* r)
{
    r->record_count = 0;
    for (size_t i = 0; i < r->device_count; i++)
    {
        for (size_t k = 0; k < r->devices[i]->record_count; k++)
            r->records[r->record_count++] = &r->devices[i]->records[k];
    }
}

static void sim_mdns__arm_timer (sim_mdns_responder* r)
{
    uint64_t due = 0;
    for (size_t i = 0; i < r->device_count; i++)
    {
        const sim_mdns__served* s = r->devices[i];
        if (s->announcements_left > 0 && (due == 0 || s->next_announcement_ms < due))
            due = s->next_announcement_ms;
    }
    struct itimerspec timer_value;
    memset (&timer_value, 0, sizeof timer_value);
    if (due != 0)
    {
        timer_value.it_value.tv_sec = (time_t) (due / 1000);
        timer_value.it_value.tv_nsec = (long) (due % 1000) * 1000000L;
    }
    timerfd_settime (r->timer_fd, TFD_TIMER_ABSTIME, &timer_value, nullptr);
}

int sim_mdns_responder_new (const sim_mdns_responder_config* config, sim_mdns_responder** out)
{
    if (! out)
        return -EINVAL;
    sim_mdns_responder* r = (sim_mdns_responder*) calloc (1, sizeof *r);
    if (! r)
        return -ENOMEM;
    if (config)
        r->config = *config;
    if (r->config.ttl_shared == 0)
        r->config.ttl_shared = SIM_MDNS_TTL_SHARED;
    if (r->config.ttl_unique == 0)
        r->config.ttl_unique = SIM_MDNS_TTL_UNIQUE;
    r->socket_fd = r->timer_fd = r->epoll_fd = -1;
    int err = sim_mdns__interfaces (r);
    if (err == 0)
        err = sim_mdns__open_socket (r);
    if (err == 0)
    {
        r->timer_fd = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        r->epoll_fd = epoll_create1 (EPOLL_CLOEXEC);
        if (r->timer_fd < 0 || r->epoll_fd < 0)
            err = -errno;
    }
    struct epoll_event event;
    memset (&event, 0, sizeof event);
    event.events = EPOLLIN;
    if (err == 0
        && (epoll_ctl (r->epoll_fd, EPOLL_CTL_ADD, r->socket_fd, &event) != 0
            || epoll_ctl (r->epoll_fd, EPOLL_CTL_ADD, r->timer_fd, &event) != 0))
        err = -errno;
    if (err != 0)
    {
        sim_mdns_responder_delete (r);
        return err;
    }
    *out = r;
    return 0;
}

void sim_mdns_responder_delete (sim_mdns_responder* responder)
{
    if (! responder)
        return;
    if (responder->socket_fd >= 0 && responder->record_count > 0)
        sim_mdns__announce_everywhere (responder, responder->records, responder->record_count, 0);
    for (size_t i = 0; i < responder->device_count; i++)
        free (responder->devices[i]);
    if (responder->epoll_fd >= 0)
        close (responder->epoll_fd);
    if (responder->timer_fd >= 0)
        close (responder->timer_fd);
    if (responder->socket_fd >= 0)
        close (responder->socket_fd);
    free (responder);
}

static ssize_t sim_mdns__find (const sim_mdns_responder* r, const char* name)
{
    for (size_t i = 0; i < r->device_count; i++)
    {
        if (strcmp (r->devices[i]->device.name, name) == 0)
            return (ssize_t) i;
    }
    return -1;
}

int sim_mdns_responder_add_device (sim_mdns_responder* responder, const sim_mdns_device* device)
{
    if (! responder || ! device)
        return -EINVAL;
    if (sim_mdns__find (responder, device->name) >= 0)
        return -EEXIST;
    if (responder->device_count == SIM_MDNS_MAX_DEVICES)
        return -ENOSPC;
    sim_mdns__served* s = (sim_mdns__served*) calloc (1, sizeof *s);
    if (! s)
        return -ENOMEM;
    s->device = *device;
    int err = sim_mdns_device_records (device,
                                       responder->config.ttl_shared,
                                       responder->config.ttl_unique,
                                       s->records,
                                       SIM_MDNS_RECORDS_PER_DEVICE,
                                       &s->record_count);
    if (err != 0)
    {
        free (s);
        return err;
    }
    // Probing (RFC 6762 8.1) is left out: simulated names are chosen not to clash.
    s->announcements_left = SIM_MDNS_ANNOUNCEMENTS;
    s->next_announcement_ms = sim_mdns__now_ms();
    responder->devices[responder->device_count++] = s;
    sim_mdns__rebuild_records (responder);
    return sim_mdns_responder_process (responder);
}

int sim_mdns_responder_remove_device (sim_mdns_responder* responder, const char* name)
{
    if (! responder || ! name)
        return -EINVAL;
    ssize_t at = sim_mdns__find (responder, name);
    if (at < 0)
        return -ENOENT;
    sim_mdns__served* s = responder->devices[at];
    memmove (&responder->devices[at],
             &responder->devices[at + 1],
             (responder->device_count - (size_t) at - 1) * sizeof responder->devices[0]);
    responder->device_count--;
    sim_mdns__rebuild_records (responder);
    // Records another device still serves (the type enumeration) get no goodbye.
    const sim_mdns_record* leaving[SIM_MDNS_RECORDS_PER_DEVICE];
    size_t leaving_count = 0;
    for (size_t i = 0; i < s->record_count; i++)
    {
        bool shared = false;
        for (size_t k = 0; k < responder->record_count && ! shared; k++)
            shared = sim_mdns_record_equal (responder->records[k], &s->records[i]);
        if (! shared)
            leaving[leaving_count++] = &s->records[i];
    }
    sim_mdns__announce_everywhere (responder, leaving, leaving_count, 0);
    free (s);
    sim_mdns__arm_timer (responder);
    return 0;
}

size_t sim_mdns_responder_device_count (const sim_mdns_responder* responder)
{
    return responder ? responder->device_count : 0;
}

int sim_mdns_responder_fd (const sim_mdns_responder* responder) { return responder ? responder->epoll_fd : -1; }

int sim_mdns_responder_process (sim_mdns_responder* responder)
{
    if (! responder)
        return -EINVAL;
    sim_mdns_responder* r = responder;
    uint64_t expirations;
    while (read (r->timer_fd, &expirations, sizeof expirations) > 0)
    {}
    for (int i = 0; i < SIM_MDNS_PACKETS_PER_PASS; i++)
    {
        size_t length = 0;
        uint32_t ifindex = 0;
        struct sockaddr_in source;
        memset (&source, 0, sizeof source);
        int got = mdns_socket_receive (r->socket_fd, r->packet, sizeof r->packet, &length, &ifindex, &source);
        if (got == 0)
            break;
        if (got < 0)
            continue;
        bool ours = false;
        for (size_t k = 0; k < r->interface_count && ! ours; k++)
            ours = r->interfaces[k] == ifindex;
        if (! ours)
            continue;
        // A query from another port is a plain DNS resolver: answer it directly.
        bool legacy = ntohs (source.sin_port) != MDNS_SOCKET_PORT;
        sim_mdns__destination d = { r, ifindex, legacy ? &source : nullptr };
        sim_mdns_answer_query (r->records, r->record_count, r->packet, length, legacy, sim_mdns__send, &d);
    }
    uint64_t now = sim_mdns__now_ms();
    for (size_t i = 0; i < r->device_count; i++)
    {
        sim_mdns__served* s = r->devices[i];
        if (s->announcements_left <= 0 || s->next_announcement_ms > now)
            continue;
        const sim_mdns_record* records[SIM_MDNS_RECORDS_PER_DEVICE];
        for (size_t k = 0; k < s->record_count; k++)
            records[k] = &s->records[k];
        sim_mdns__announce_everywhere (r, records, s->record_count, -1);
        s->announcements_left--;
        s->next_announcement_ms = now + SIM_MDNS_ANNOUNCE_INTERVAL_MS;
    }
    sim_mdns__arm_timer (r);
    return 0;
}
