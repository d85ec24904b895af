// Event-loop thread: the manager's events and dumps, switching the host's Velo
// interfaces through the manager, and the CtlMon service's network state.
#include <strings.h>

#include <cstdio>

#include "engine/InterfacePair.h"
#include "engine/EngineText.h"
#include "engine/VeloControl.h"
#include "engine/protocol/StatusParser.h"

namespace
{
    const char* const dumpIndent = ":   ";

    std::string interfaceText (const cmm_interface* iface)
    {
        return " " + interfaceNameText (iface->name) + "(" + formatMacAddress (iface->mac) + ")";
    }

    // A null list counts as empty and adds no lines.
    void addConfigurationLines (std::vector<std::string>& lines, const cmm_interface_list* list)
    {
        const uint16_t count = list != nullptr ? cmm_interface_list_get_count (list) : 0;
        for (uint16_t i = 0; i < count; ++i)
            lines.push_back (dumpIndent + interfaceText (cmm_interface_list_get (list, i)));
    }

    // With "app", 12 and a nonzero flag the text ends in "app 12  (locked)"; with flag 0 it ends
    // in "app 12 ".
    std::string processLine (const char* name, uint32_t id, uint32_t flag)
    {
        return std::string (dumpIndent) + " " + name + " " + std::to_string (id) + " " + (flag != 0 ? " (locked)" : "");
    }

    // Builds the lines without logging them, so the caller decides where they go. The state must
    // not be null.
    std::vector<std::string> stateDump (const cmm_state* state)
    {
        std::vector<std::string> lines;
        char status[8];
        // Pads to at least four hex digits: a status of 0x1a is shown as "001a".
        std::snprintf (status, sizeof status, "%04x", (unsigned) state->status);
        lines.push_back (std::string (dumpIndent) + "System status: " + cmm_system_status_to_string (state->status)
                         + " (" + status + ")");
        lines.push_back (std::string (dumpIndent) + "Velo device name: " + cmm_state_get_device_name (state));
        lines.push_back (std::string (dumpIndent) + "Current config:");
        addConfigurationLines (lines, cmm_state_get_current_interfaces (state));
        lines.push_back (std::string (dumpIndent) + "Pending config:");
        addConfigurationLines (lines, cmm_state_get_pending_interfaces (state));
        lines.push_back (std::string (dumpIndent) + "Processes:");
        for (uint16_t i = 0; i < cmm_state_get_process_count (state); ++i)
        {
            const cmm_process* process = cmm_state_get_process (state, i);
            lines.push_back (processLine (process->name, cmm_process_get_id (process), cmm_process_get_flag (process)));
        }
        return lines;
    }
} // namespace

// One event can carry several change bits at once, so each is tested on its own. The bits say what
// changed; the new values are fetched from the client, apart from the request's error, which comes
// with the event.
void VeloControl::onManagerEvent (const cmm_client_event* event)
{
    // "0x", eight digits and the terminator take 11 of the 16 bytes.
    char flags[16];
    std::snprintf (flags, sizeof flags, "0x%08x", (unsigned) event->changes);
    addLogLine (std::string (": Got an event, flags=") + flags);

    if ((event->changes & CMM_CHANGE_CONNECTION) != 0)
    {
        static const char* const names[] = { "INITIALISED", "CONNECTING", "CONNECTED" };
        const uint32_t connection = cmm_client_get_connection_state (cmmClient);
        // The names are indexed by the connection value, so their order must match it. Values of 3
        // and above print "?" instead of reading past the table.
        addLogLine (std::string (": Client connection state is now ") + (connection < 3 ? names[connection] : "?"));
        // CONNECTING takes the other branch too, so managerLostAt is stamped again on each report
        // of a state that is not connected.
        if (connection == CMM_STATE_CONNECTED)
        {
            addLogLine (": Info is:");
            if (const cmm_system_info* info = cmm_client_get_system_info (cmmClient); info != nullptr)
            {
                uint8_t version[4] = {};
                cmm_system_info_get_version (info, version);
                // The last two bytes form one big-endian number: bytes 1, 4, 2, 5 give "1.4.517",
                // as 2 * 256 + 5 is 517.
                addLogLine (std::string (dumpIndent) + "Version: " + std::to_string (version[0]) + "."
                            + std::to_string (version[1]) + "." + std::to_string ((version[2] << 8) | version[3]));
                addLogLine (std::string (dumpIndent)
                            + "Max Velo Networks: " + std::to_string (cmm_system_info_get_max_networks (info)));
            }
        }
        else
        {
            // Lost or refused: keepManagerConnected asks again from the loop.
            managerLostAt = currentTime();
        }
    }

    if ((event->changes & CMM_CHANGE_OPTIONS) != 0)
    {
        addLogLine (":  Options have changed, now:");
        const cmm_interface_list* options = cmm_client_get_options (cmmClient);
        std::vector<std::string> names;
        addLogLine (std::string (dumpIndent) + "Interfaces:");
        const uint16_t count = options != nullptr ? cmm_interface_list_get_count (options) : 0;
        for (uint16_t i = 0; i < count; ++i)
        {
            const cmm_interface* iface = cmm_interface_list_get (options, i);
            // Unset entries are logged but not offered as a choice.
            if (cmm_interface_is_set (iface))
            {
                addLogLine (dumpIndent + interfaceText (iface));
                names.push_back (interfaceNameText (iface->name));
            }
            else
            {
                addLogLine (std::string (dumpIndent) + " NONE");
            }
        }
        // Added last, so the first real interface stays at the front and the list holds at least
        // this one entry.
        names.push_back ("None");
        // Taken only once the list is complete, so readers see the old or the new list whole and
        // no logging of the names happens under the lock.
        const std::lock_guard<std::mutex> hold (shortLock);
        interfaceOptions = std::move (names);
    }

    if ((event->changes & CMM_CHANGE_STATE) != 0)
    {
        addLogLine (": State has changed, now:");
        // The client may have no state yet; then neither the dump nor the interface names are
        // touched.
        if (const cmm_state* managerState = cmm_client_get_state (cmmClient); managerState != nullptr)
        {
            for (const auto& line : stateDump (managerState))
                addLogLine (line);
            readInterfaceNames (cmm_state_get_current_interfaces (managerState));
        }
    }

    if ((event->changes & CMM_CHANGE_PROCESS) != 0)
    {
        addLogLine (":  Process has changed, now:");
        if (const cmm_client_info* info = cmm_client_get_info (cmmClient); info != nullptr)
            addLogLine (processLine (info->name, info->process_id, info->flag));
    }

    if ((event->changes & CMM_CHANGE_REQUEST) != 0)
    {
        // Just logs the outcome. setNetworkInterfaces learns of the end by asking the client
        // whether the request is still pending.
        if (event->error == KIT_SUCCESS)
            addLogLine (": Request completed");
        else
            addLogLine (":  Request failed: +" + errorText (event->error));
    }
}

// Returns nothing when the pair can stay as it is. With options en0, en1: (en0, en1) and (None,
// en1) stay, (en0, en0) becomes (en0, None), and (None, None) becomes (en0, None).
std::optional<InterfacePair> correctedInterfacePair (const InterfacePair& configured,
                                                     const std::vector<std::string>& options)
{
    // Ignores case, so a stored "none" counts as well.
    const auto isNone = [] (const std::string& name) { return strcasecmp (name.c_str(), "none") == 0; };
    const auto& [primary, secondary] = configured;
    if (! (isNone (primary) && isNone (secondary)) && primary != secondary)
        return std::nullopt;
    // Must precede the last return, which would otherwise replace a chosen interface with the
    // first option.
    if (primary == secondary && ! isNone (primary))
        return InterfacePair { primary, "None" };
    // Reached only when both names mean none. With no options at all the result is None for both.
    return InterfacePair { options.empty() ? std::string ("None") : options.front(), "None" };
}

//==============================================================================
kit_error VeloControl::setNetworkInterfaces (const std::string& primary, const std::string& secondary)
{
    if (! isLoopThread())
        addLogLine (": Setting network interfaces on a thread that isn't the Velo event loop thread!");
    // Checked before the first use of the client. KIT_INVALIDSTATE means that nothing was
    // attempted.
    if (cmmClient == nullptr)
        return KIT_INVALIDSTATE;

    const cmm_interface_list* options = cmm_client_get_options (cmmClient);
    addLogLine (": Switching to interfaces " + primary + ", " + secondary + "...");

    // Zeroed first, so fields not set here go out as zero. The flag limits the request to the
    // interface part of the configuration.
    cmm_system_config config {};
    cmm_interface_list_init (&config.interfaces, CMM_CONFIG_MAX);
    config.flags = CMM_CONFIG_INTERFACES;

    // Null means either that there are no options yet or that the name is not among them. Both
    // callers report it as an unknown interface.
    auto findOption = [options] (const std::string& name) -> const cmm_interface* {
        if (options == nullptr)
            return nullptr;
        // The names were made UTF-8 from the manager's UTF-16: back the same way.
        char16_t wide[CMM_INTERFACE_NAME_UNITS] = {};
        kit_mbs_to_wcs (wide, CMM_INTERFACE_NAME_UNITS, name.c_str());
        return cmm_interface_list_find_by_name (options, wide);
    };
    // Case matters here, unlike in correctedInterfacePair: an empty name or exactly "None" leaves
    // the slot empty, and any other text is looked up.
    const auto isNone = [] (const std::string& name) { return name.empty() || name == "None"; };

    if (isNone (primary))
    {
        // The position in the list tells primary from secondary. Without this empty entry the
        // secondary would move into the first place.
        cmm_interface_list_add_empty (&config.interfaces);
    }
    else
    {
        const cmm_interface* found = findOption (primary);
        if (found == nullptr)
        {
            addLogLine (": Unknown interface " + primary + "!");
            return KIT_INVALIDDATA;
        }
        // The name serves to find the option; the entry itself is added by its MAC address.
        cmm_interface_list_add_by_mac (&config.interfaces, options, cmm_interface_get_mac (found));
    }

    const cmm_system_info* info = cmm_client_get_system_info (cmmClient);
    // Missing system information counts as a single network, so a secondary interface is then
    // refused.
    const bool redundant = info != nullptr && cmm_system_info_get_max_networks (info) > 1;
    if (isNone (secondary))
    {
        // A redundant system gets two entries even when the second is empty, a single one gets
        // one: (en0, None) sends 2 entries or 1.
        if (redundant)
            cmm_interface_list_add_empty (&config.interfaces);
    }
    else
    {
        // Refused before anything is sent, so the manager keeps its present configuration.
        if (! redundant)
        {
            addLogLine (": Error: cannot configure secondary interface a non-redundant system!");
            return KIT_INVALIDDATA;
        }
        const cmm_interface* found = findOption (secondary);
        if (found == nullptr)
        {
            addLogLine (": Unknown interface " + secondary + "!");
            return KIT_INVALIDDATA;
        }
        cmm_interface_list_add_by_mac (&config.interfaces, options, cmm_interface_get_mac (found));
    }

    // The client's own list mirrors what was sent, for anyone reading it back.
    cmm_interface_list* clientList = cmm_client_get_config_interfaces (cmmClient);
    // Cleared before the copy so that an entry from a longer earlier list does not remain. The
    // count is set last, to match the entries copied.
    cmm_interface_list_clear (clientList);
    for (uint16_t i = 0; i < cmm_interface_list_get_count (&config.interfaces); ++i)
        clientList->entries[i] = config.interfaces.entries[i];
    clientList->count = config.interfaces.count;

    if (const kit_error sent = cmm_client_set_system_config (cmmClient, &config); sent != KIT_SUCCESS)
    {
        addLogLine (": Error sending config: " + errorText (sent));
        return sent;
    }

    // The manager answers within its own 5 s request limit; a stop ends the wait.
    if (! waitUntil ([this] { return ! cmm_client_is_request_pending (cmmClient); }, Clock::time_point::max()))
        return KIT_INTERRUPTED;

    // A finished request does not mean the interfaces have switched. The manager can still hold a
    // pending list, and a null or empty one means nothing is outstanding.
    const auto hasPending = [this] {
        const cmm_state* managerState = cmm_client_get_state (cmmClient);
        const cmm_interface_list* pending =
            managerState != nullptr ? cmm_state_get_pending_interfaces (managerState) : nullptr;
        return pending != nullptr && cmm_interface_list_get_count (pending) > 0;
    };
    // This wait has no deadline, so it lasts until the manager empties the pending list or the
    // engine is stopped. The state is fetched anew on each check.
    if (hasPending())
    {
        addLogLine (": Action complete, waiting for pending configuration to be applied...");
        if (! waitUntil ([&] { return ! hasPending(); }, Clock::time_point::max()))
            return KIT_INTERRUPTED;
        addLogLine (": Action complete, configuration has been applied!");
    }
    else
    {
        addLogLine (": Action complete, no pending changes");
    }
    // Reached only after the waits are over; the early returns leave the flag alone.
    deviceState.networksChanged.store (1);
    return KIT_SUCCESS;
}

// Reduces the service's network list to one link flag. When the engine is ready and no callback is
// running, a pass without waiting first lets arrived messages in, so the list read next is fresh.
void VeloControl::updateNetworks()
{
    // Called from the CtlMon client's callbacks too, where a nested pass would
    // only sleep: the pass is made only between passes.
    if (state.load() == ready && ! loopWait.isDispatching())
        runOnce (Milliseconds (0));
    const ctlmon_networks* networks = client != nullptr ? ctlmon_client_get_networks (client) : nullptr;
    bool linkUp = false;
    // A single network with a nonzero state is enough: states 0 and 1 give link up. A null list
    // gives link down, and the second bound keeps a large count inside the array.
    for (uint16_t i = 0; networks != nullptr && i < networks->count && i < CTLMON_MAX_NETWORKS; ++i)
        linkUp = linkUp || networks->entries[i].state != 0;
    deviceState.networkLinkUp.store (linkUp ? 1 : 0);
    // Set on each call, whether or not the link value differs from the last one.
    deviceState.networksChanged.store (1);
}
