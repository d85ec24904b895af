// sim_mdns_responder: serves simulated devices over multicast DNS until it gets
// SIGTERM or SIGINT, then says goodbye. Prints "ready" once the devices are
// announced, so a test can wait for it.
//
//   sim_mdns_responder [--ttl S] [--interface INDEX]
//       --device NAME [--port N] [--arc-port N] [--no-subtype] [--address A.B.C.D]
//                     [--host LABEL] [--cmc-txt KEY[=VALUE]] [--arc-txt KEY[=VALUE]]
//       [--device NAME ...]
#include "sim/mdns/Responder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <vector>

static volatile sig_atomic_t sim_mdns_main__stop = 0;

static void sim_mdns_main__on_signal (int) { sim_mdns_main__stop = 1; }

static int sim_mdns_main__usage (const char* why)
{
    fprintf (stderr, "sim_mdns_responder: %s\n", why);
    fprintf (stderr,
             "usage: sim_mdns_responder [--ttl S] [--interface INDEX] --device NAME [--port N] "
             "[--arc-port N] [--no-subtype] [--address A.B.C.D] [--host LABEL] [--cmc-txt K=V] "
             "[--arc-txt K=V] [--device NAME ...]\n");
    return 2;
}

static bool sim_mdns_main__number (const char* text, unsigned long max, unsigned long* out)
{
    char* end = nullptr;
    errno = 0;
    unsigned long value = strtoul (text, &end, 10);
    if (errno != 0 || ! end || *end != 0 || end == text || value > max)
        return false;
    *out = value;
    return true;
}

int main (int argc, char** argv)
{
    sim_mdns_responder_config config;
    sim_mdns_responder_config_init (&config);
    std::vector<sim_mdns_device> devices;
    for (int i = 1; i < argc; i++)
    {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_value = strcmp (option, "--no-subtype") != 0;
        if (takes_value && ! value)
            return sim_mdns_main__usage ("missing value");
        unsigned long number = 0;
        if (strcmp (option, "--device") == 0)
        {
            sim_mdns_device device;
            if (sim_mdns_device_init (&device, value) != 0)
                return sim_mdns_main__usage ("bad device name");
            devices.push_back (device);
        }
        else if (strcmp (option, "--ttl") == 0)
        {
            if (! sim_mdns_main__number (value, 0x7fffffff, &number) || number == 0)
                return sim_mdns_main__usage ("bad --ttl");
            config.ttl_shared = config.ttl_unique = (uint32_t) number;
        }
        else if (strcmp (option, "--interface") == 0)
        {
            if (! sim_mdns_main__number (value, 0x7fffffff, &number))
                return sim_mdns_main__usage ("bad --interface");
            config.interface_index = (uint32_t) number;
        }
        else if (devices.empty())
        {
            return sim_mdns_main__usage ("device options come after --device");
        }
        else if (strcmp (option, "--port") == 0 || strcmp (option, "--arc-port") == 0)
        {
            if (! sim_mdns_main__number (value, 65535, &number))
                return sim_mdns_main__usage ("bad port");
            (strcmp (option, "--port") == 0 ? devices.back().cmc_port : devices.back().arc_port) = (uint16_t) number;
        }
        else if (strcmp (option, "--no-subtype") == 0)
        {
            devices.back().with_subtype = false;
        }
        else if (strcmp (option, "--address") == 0)
        {
            if (inet_pton (AF_INET, value, devices.back().address) != 1)
                return sim_mdns_main__usage ("bad --address");
        }
        else if (strcmp (option, "--host") == 0)
        {
            if (strlen (value) == 0 || strlen (value) >= sizeof devices.back().host)
                return sim_mdns_main__usage ("bad --host");
            memset (devices.back().host, 0, sizeof devices.back().host);
            memcpy (devices.back().host, value, strlen (value));
        }
        else if (strcmp (option, "--cmc-txt") == 0 || strcmp (option, "--arc-txt") == 0)
        {
            sim_mdns_txt* txt = strcmp (option, "--cmc-txt") == 0 ? &devices.back().cmc_txt : &devices.back().arc_txt;
            if (sim_mdns_txt_set (txt, value) != 0)
                return sim_mdns_main__usage ("bad TXT entry");
        }
        else
        {
            return sim_mdns_main__usage ("unknown option");
        }
        if (takes_value)
            i++;
    }
    if (devices.empty())
        return sim_mdns_main__usage ("no device");

    struct sigaction action;
    memset (&action, 0, sizeof action);
    action.sa_handler = sim_mdns_main__on_signal;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);

    sim_mdns_responder* responder = nullptr;
    int err = sim_mdns_responder_new (&config, &responder);
    if (err != 0)
    {
        fprintf (stderr, "sim_mdns_responder: cannot open the responder: %s\n", strerror (-err));
        return 1;
    }
    for (const sim_mdns_device& device : devices)
    {
        err = sim_mdns_responder_add_device (responder, &device);
        if (err != 0)
        {
            fprintf (stderr, "sim_mdns_responder: cannot serve %s: %s\n", device.name, strerror (-err));
            sim_mdns_responder_delete (responder);
            return 1;
        }
    }
    printf ("ready\n");
    fflush (stdout);
    while (! sim_mdns_main__stop)
    {
        struct pollfd watch = { sim_mdns_responder_fd (responder), POLLIN, 0 };
        // The timeout only bounds how long a signal may wait to be seen.
        int ready = poll (&watch, 1, 200);
        if (ready > 0)
            sim_mdns_responder_process (responder);
    }
    sim_mdns_responder_delete (responder);
    return 0;
}
