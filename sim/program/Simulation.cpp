#include "Simulation.h"

#include <net/if.h>

#include <cstring>

namespace sim::program
{

namespace
{
    template <typename Config>
    Config withLog (Config config, const Simulation::LogFunction& log, const char* service)
    {
        config.log = [log, service] (const std::string& line) { log (service, line); };
        return config;
    }
}

Simulation::Simulation (Reactor& r, SimulationConfig c, LogFunction logFunction)
    : reactor (r),
      config (std::move (c)),
      log (std::move (logFunction)),
      manager (withLog (config.manager, log, "manager")),
      ctlmon (reactor, withLog (config.ctlmon, log, "ctlmon")),
      routing (config.routing.host)
{
    routing.setLog ([this] (const std::string& line) { log ("routing", line); });
    for (const auto& device : config.routing.devices)
        routing.addDevice (device);
}

Simulation::~Simulation()
{
    stop();
}

bool Simulation::start (std::string& error)
{
    if (! manager.start (reactor, error))
    {
        error = "manager: " + error;
        return false;
    }
    if (! ctlmon.start())
    {
        error = "ctlmon: cannot listen on " + config.ctlmon.address + ":" + std::to_string (config.ctlmon.port);
        stop();
        return false;
    }
    log ("ctlmon", "listening " + config.ctlmon.address + ":" + std::to_string (ctlmon.port()));
    if (! routing.start (reactor, error))
    {
        error = "routing: " + error;
        stop();
        return false;
    }
    if (! startAnnouncements (error))
    {
        error = "mdns: " + error;
        stop();
        return false;
    }
    return true;
}

void Simulation::stop()
{
    stopAnnouncements();
    routing.stop();
    ctlmon.stop();
    manager.stop();
}

bool Simulation::startAnnouncements (std::string& error)
{
    // Only the loopback interface unless told otherwise, so the announcements
    // never leave the host, whether or not it runs in the private namespace.
    sim_mdns_responder_config responderConfig = config.mdns.responder;
    if (responderConfig.interface_index == 0)
        responderConfig.interface_index = if_nametoindex ("lo");
    if (responderConfig.interface_index == 0)
    {
        error = "no loopback interface";
        return false;
    }
    const int opened = sim_mdns_responder_new (&responderConfig, &responder);
    if (opened != 0)
    {
        error = std::string ("cannot open the responder: ") + std::strerror (-opened);
        return false;
    }
    reactor.watch (sim_mdns_responder_fd (responder), [this]
    {
        const int processed = sim_mdns_responder_process (responder);
        if (processed != 0)
            log ("mdns", std::string ("processing failed: ") + std::strerror (-processed));
    });
    for (const auto& name : config.devices)
    {
        const uint16_t port = routing.portOf (name);
        sim_mdns_device device;
        if (! makeMdnsDevice (config.mdns, name, config.routing.host, port, device, error))
            return false;
        const int added = sim_mdns_responder_add_device (responder, &device);
        if (added != 0)
        {
            error = "cannot announce " + name + ": " + std::strerror (-added);
            return false;
        }
        log ("mdns", "announcing " + name + " with routing port " + std::to_string (port));
    }
    return true;
}

void Simulation::stopAnnouncements()
{
    if (responder == nullptr)
        return;
    reactor.unwatch (sim_mdns_responder_fd (responder));
    sim_mdns_responder_delete (responder);
    responder = nullptr;
}

} // namespace sim::program
