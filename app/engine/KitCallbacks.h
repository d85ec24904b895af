// Event-loop thread: every function here is a kit callback, run inside a pass
// of the kit's loop. None of them waits: a nested pass would dispatch nothing.
#pragma once

#include "ctlmon/cmm_client.h"
#include "ctlmon/ctlmon_client.h"
#include "discovery/browse.h"
#include "routing/dr_device.h"

class VeloControl;

/** The engine's callbacks for the CtlMon client, the manager client, the
    browse object and the routing devices. Each finds the engine through the
    context pointer of the kit object that calls it.
*/
struct KitCallbacks
{
    /** Installs the CtlMon client's event and change callbacks. */
    static void install (ctlmon_client* client);

    // CtlMon client.
    static void clientEvent (const ctlmon_client_event* event);
    static void connectionStateChanged (ctlmon_client* client, uint32_t value);
    static void networksChanged (ctlmon_client* client);
    static void deviceNameChanged (ctlmon_client* client);
    static void subscriptionsChanged (ctlmon_client* client, uint16_t count, ctlmon_subscription* const* records);
    static void controlMessage (ctlmon_client* client, const ctlmon_message_header* header, const uint8_t* body);
    static void statusMessage (ctlmon_client* client, uint16_t channel, uint16_t scope,
                               const ctlmon_message_header* header, const uint8_t* body);
    static void meteringMessage (ctlmon_client* client, uint16_t channel, uint16_t scope,
                                 const ctlmon_message_header* header, const uint8_t* body);

    // Responses of the CtlMon service.
    static void controlRegistrationResponse (ctlmon_client* client, ctlmon_client_request* request, kit_error result);
    static void monitoringRegistrationResponse (ctlmon_client* client, ctlmon_client_request* request,
                                                kit_error result);
    static void subscribeResponse (ctlmon_client* client, ctlmon_client_request* request, kit_error result);
    static void meteringResponse (ctlmon_client* client, ctlmon_client_request* request, kit_error result);
    static void subscribeGlobalResponse (ctlmon_client* client, ctlmon_client_request* request, kit_error result);
    static void controlMessageResponse (ctlmon_client* client, ctlmon_client_request* request, kit_error result);
    /** A registration or subscription answered: its line, and its flag set on success. */
    static void confirm (VeloControl& engine, kit_error result, const char* success, const char* failure,
                         int& confirmed);

    // Manager client.
    static void managerEvent (cmm_client* client, const cmm_client_event* event);

    // Routing devices.
    static void pingResponse (dr_device* device, dr_request* request, kit_error result);
    static void resolveResponse (dr_device* device, uint32_t changes);
    static void txChannelResponse (dr_device* device, dr_request* request, kit_error result);
    static void txChannelRenameResponse (dr_device* device, dr_request* request, kit_error result);
    static void deviceResolveResponse (dr_device* device, dr_request* request, kit_error result);

    // Browse object.
    static void browseNetworkChanged (db_browse* browse);
    static void browseNodeChanged (db_browse* browse, const db_browse_change* change, uint32_t kind);
};
