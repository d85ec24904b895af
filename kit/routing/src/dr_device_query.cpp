// The capabilities chain: capabilities, then property availability, then the
// device's names, all on one request. Each answer either feeds its step or
// fails it; no answer leaves the device waiting in the middle of the chain.
#include <cstring>

#include "dr_internal.h"
#include "kit/format.h"
#include "kit/name.h"

// Joins the prefix and the optional detail in a local buffer of DR_ERROR_TEXT_FIELD bytes; a NULL
// detail leaves the prefix alone as the text.
static void dr__fail_step(dr_device* device, dr_request* request, kit_error error, const char* prefix, const char* what)
{
    char text[DR_ERROR_TEXT_FIELD];
    kit_strlcpy(text, prefix, sizeof(text));
    if (what != NULL)
        kit_strlcat(text, what, sizeof(text));
    dr__device_fail_request(device, request, error, text);
}

// Puts the next message of the chain into the request that carried the last one, so one request
// spans all the steps. An error is returned, not reported: dr__continue_chain has to fail the
// request with it.
static kit_error dr__send_follow_up(dr_device* device, dr_request* request, uint16_t opcode)
{
    if (dr__device_start_message(device, request, opcode) == NULL)
        return KIT_INVALIDPARAMETER;
    dr_devices_set_request_code(request, DR_REQUEST_PLAIN);
    return dr__devices_send_request(device->factory, request, device->addresses);
}

// Takes one step per call, and each good answer calls it again. With both bits set, the first call
// sends the property query, the second the names query, and the third finds no bit left and
// completes the request.
static void dr__continue_chain(dr_device* device, dr_request* request)
{
    if (device->chain & DR_CHAIN_PROPERTIES)
    {
        // Cleared before sending, so the answer to this query moves on to the names step instead
        // of asking for the properties again.
        device->chain &= ~(uint32_t)DR_CHAIN_PROPERTIES;
        kit_error result = dr__send_follow_up(device, request, VRCP_OP_PROPERTY_AVAILABILITY);
        if (result != KIT_SUCCESS)
            dr__device_fail_request(device, request, result, "QueryCapabilities: Error sending PROP_AVAIL query");
        return;
    }
    if (device->chain & DR_CHAIN_NAMES)
    {
        device->chain &= ~(uint32_t)DR_CHAIN_NAMES;
        // The capability flags decide which names query is sent: IDENTITY brings several names and
        // perhaps versions, DEVICE_NAME a single name.
        uint16_t opcode = (device->capability_flags & VRCP_CAP_IDENTITY_NAMES) ? VRCP_OP_IDENTITY : VRCP_OP_DEVICE_NAME;
        kit_error result = dr__send_follow_up(device, request, opcode);
        if (result != KIT_SUCCESS)
            dr__device_fail_request(device, request, result, "QueryCapabilities: Error sending NAMES query");
        return;
    }
    // Reached only with both chain bits clear. A first query ends here by turning QUERIED into
    // ACTIVE; a repeated query on an ACTIVE device leaves the state alone and just completes.
    if (device->state == DR_STATE_QUERIED)
        dr__device_set_state(device, DR_STATE_ACTIVE, KIT_SUCCESS, NULL);
    dr_devices_complete_request(request, KIT_SUCCESS);
}

// Starts the chain and returns once the first message is sent; KIT_SUCCESS says nothing yet about
// the answer. *out is written only on success, and out may be NULL.
kit_error dr_device_query_capabilities(dr_device* device, dr_request_callback callback, dr_request** out)
{
    if (device == NULL)
        return KIT_INVALIDDATA;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    // Relies on the order of the state values: everything below RESOLVED is refused. DELETING is
    // tested earlier, so it gives KIT_CLOSING wherever it stands in that order.
    if (device->state < DR_STATE_RESOLVED)
        return KIT_INVALIDSTATE;
    dr_request* request = NULL;
    kit_error result = dr_devices_allocate_request(device->factory, device, callback, &request);
    if (result != KIT_SUCCESS)
        return result;
    dr__device_start_message(device, request, VRCP_OP_CAPABILITIES);
    result = dr__device_send_request(device, request, NULL);
    if (result != KIT_SUCCESS)
        return result;
    // Set only after the send succeeded, so a failed send leaves the chain and the state as they
    // were.
    device->chain = DR_CHAIN_PROPERTIES | DR_CHAIN_NAMES;
    // Only a device in RESOLVED moves to QUERYING. One that is already QUERIED or ACTIVE keeps its
    // state, which makes dr__device_handle_capabilities compare the new answer with the tables
    // instead of building them.
    if (device->state == DR_STATE_RESOLVED)
        dr__device_set_state(device, DR_STATE_QUERYING, KIT_SUCCESS, NULL);
    if (out != NULL)
        *out = request;
    return KIT_SUCCESS;
}

// Marks every component the device has, as a new capabilities answer does.
static void dr__mark_all_stale(dr_device* device)
{
    for (uint32_t component = 0; component < DR_COMPONENT_COUNT; ++component)
        dr__device_mark_stale(device, component, 1);
}

static void dr__apply_identity_flags(dr_device* device, uint32_t flags)
{
    if (flags == device->identity_flags)
        return;
    device->identity_flags = flags;
    dr__device_report(device, DR_CHANGE_IDENTITY);
}

// With a newer answer, a clear bit 17 of the identity bits means the device's
// other name is the one to show.
static void dr__apply_identity_name(dr_device* device, const vrcp_view* answer)
{
    // An answer below protocol 0x2703 leaves the name as it is, whatever its bit 17 says. In the
    // packing of dr_device_extract_vrcp_info that number is 2.7.3.
    if (vrcp_view_protocol(answer) < 0x2703 || (vrcp_caps_read(answer, VRCP_CAPS_IDENTITY_BITS) & (1u << 17)))
        return;
    // dr__handle_identity stores an empty other name when it equals the first one, so an empty
    // field must not replace the reported name.
    if (device->other_name[0] != '\0' && strcmp(device->reported_name, device->other_name) != 0)
    {
        kit_strlcpy(device->reported_name, device->other_name, sizeof(device->reported_name));
        dr__device_report(device, DR_CHANGE_NAME);
    }
}

// The state picks the work: QUERYING builds the tables, QUERIED and ACTIVE check the answer
// against them, and any other state fails the request. Each failing path here frees the tables
// first.
void dr__device_handle_capabilities(dr_device* device, dr_request* request, const vrcp_view* answer, int empty)
{
    static const char* const prefix = "Querying capabilities: ";
    if (empty)
    {
        // With no chain bits left, dr__continue_chain sends nothing more. A device that was
        // QUERYING passes through QUERIED to ACTIVE within this one call.
        device->chain = 0;
        if (device->state == DR_STATE_QUERYING)
        {
            dr__tables_free(&device->tables);
            device->capability_flags = 0;
            // Bit 0, the one dr__set_names_differ controls, starts clear. The value is assigned
            // directly, so no identity change is reported here.
            device->identity_flags = 2;
            dr__device_set_state(device, DR_STATE_QUERIED, KIT_SUCCESS, NULL);
        }
        else if (device->state == DR_STATE_QUERIED || device->state == DR_STATE_ACTIVE)
        {
            // An empty answer agrees only with a device that has no capability flags and no type
            // bits; anything else counts as a change.
            if (device->capability_flags != 0 || device->tables.type_bits != 0)
            {
                dr__tables_free(&device->tables);
                dr__fail_step(device, request, DR_ERROR_CAPABILITIES_CHANGED, prefix, "capabilities changed");
                return;
            }
        }
        else
        {
            dr__tables_free(&device->tables);
            dr__device_fail_request(device, request, KIT_INVALIDSTATE, NULL);
            return;
        }
        dr__continue_chain(device, request);
        return;
    }

    // The length is checked before the build and compare steps are given the answer.
    if (vrcp_view_bytes(answer, 0, VRCP_CAPS_MIN_LENGTH) == NULL)
    {
        dr__tables_free(&device->tables);
        dr__fail_step(device, request, KIT_INVALIDDATA, prefix, "answer too short");
        return;
    }

    if (device->state == DR_STATE_QUERYING)
    {
        // Filled in by the build to say where it stopped; if it stays NULL, the error text is just
        // the prefix.
        const char* step = NULL;
        kit_error result = dr__tables_build(device, answer, &step);
        if (result != KIT_SUCCESS)
        {
            dr__tables_free(&device->tables);
            dr__fail_step(device, request, result, prefix, step);
            return;
        }
        dr__apply_identity_name(device, answer);
        dr__device_set_state(device, DR_STATE_QUERIED, KIT_SUCCESS, NULL);
    }
    else if (device->state == DR_STATE_QUERIED || device->state == DR_STATE_ACTIVE)
    {
        // A repeated answer has to agree with the tables already built. A mismatch is not merged
        // in: the tables are freed and the request fails with the result of the comparison.
        const char* difference = NULL;
        kit_error result = dr__tables_compare(device, answer, &difference);
        if (result != KIT_SUCCESS)
        {
            dr__tables_free(&device->tables);
            dr__fail_step(device, request, result, prefix, difference);
            return;
        }
        dr__mark_all_stale(device);
        dr__apply_identity_flags(device, dr__tables_identity_flags(device, answer));
        dr__apply_identity_name(device, answer);
    }
    else
    {
        dr__tables_free(&device->tables);
        dr__device_fail_request(device, request, KIT_INVALIDSTATE, NULL);
        return;
    }
    dr__continue_chain(device, request);
}

void dr__device_handle_properties(dr_device* device, dr_request* request, const vrcp_view* answer)
{
    // The list's room and count bytes are the least an answer carries.
    if (vrcp_view_bytes(answer, 0, 12) == NULL)
    {
        dr__device_fail_request(device, request, KIT_INVALIDDATA, "QueryCapabilities: Error handling PROP_AVAIL");
        return;
    }
    uint32_t available = 0;
    uint32_t second = 0;
    vrcp_property_masks(answer, &available, &second);
    if (device->state == DR_STATE_QUERIED)
    {
        // Until the device is ACTIVE the masks are simply stored, so a further answer in QUERIED
        // replaces them.
        device->property_available = available;
        device->property_second = second;
    }
    else if (device->state == DR_STATE_ACTIVE)
    {
        // Once ACTIVE, both masks must match exactly. With 0x6 stored, an answer of 0x2 fails the
        // request, and so would 0x7; the stored masks stay unchanged.
        if (available != device->property_available || second != device->property_second)
        {
            dr__device_fail_request(device, request, DR_ERROR_CAPABILITIES_CHANGED,
                                    "QueryCapabilities: Error updating PROP_AVAIL");
            return;
        }
    }
    else
    {
        dr__device_fail_request(device, request, KIT_INVALIDSTATE, "QueryCapabilities: Error handling PROP_AVAIL");
        return;
    }
    dr__continue_chain(device, request);
}

static void dr__set_names_differ(dr_device* device, int differ)
{
    // Touches bit 0 only. Flags of 2 become 3 when the names differ and go back to 2 when they
    // agree; dr__apply_identity_flags reports only a real change.
    uint32_t flags = differ ? (device->identity_flags | 1u) : (device->identity_flags & ~1u);
    dr__apply_identity_flags(device, flags);
}

// Compares what the field would hold: a name longer than the field is cut the
// same way each time it is read.
static int dr__store_name(char* field, size_t size, const char* name)
{
    char cut[VRCP_NAME_FIELD_SIZE];
    // The smaller of the two sizes is the limit, so the copy fits both buffers. For a field of 4
    // bytes, "abcdef" is cut to "abc"; reading the same name again compares "abc" with "abc" and
    // returns 0, so no change is reported.
    kit_strlcpy(cut, name, size < sizeof(cut) ? size : sizeof(cut));
    if (strcmp(field, cut) == 0)
        return 0;
    kit_strlcpy(field, cut, size);
    return 1;
}

static void dr__handle_device_name(dr_device* device, dr_request* request, const vrcp_view* answer)
{
    char name[DR_NAME_SIZE];
    if (!vrcp_view_copy_string(answer, VRCP_HEADER_SIZE, VRCP_HEADER_SIZE, name, sizeof(name)))
    {
        dr__device_fail_request(device, request, KIT_INVALIDDATA, "Name query: name missing");
        return;
    }
    if (dr__store_name(device->reported_name, sizeof(device->reported_name), name))
        dr__device_report(device, DR_CHANGE_NAME);
    // This answer carries one name only, so the other name kept from before is what it is compared
    // with.
    dr__set_names_differ(device, !kit_name_equal(device->reported_name, device->other_name));
    dr__continue_chain(device, request);
}

static void dr__handle_identity(dr_device* device, dr_request* request, const vrcp_view* answer)
{
    vrcp_identity identity;
    vrcp_identity_read(answer, &identity);
    if (!identity.has_names)
    {
        dr__device_fail_request(device, request, KIT_INVALIDDATA, "Identity query: name record corrupt or missing");
        return;
    }
    // The results are joined with |=, which runs every store even after one has changed; all three
    // names then share a single report.
    int changed = dr__store_name(device->reported_name, sizeof(device->reported_name), identity.name1);
    changed |= dr__store_name(device->second_name, sizeof(device->second_name), identity.name2);
    // Compares the names as received, before any cutting. When they are equal, other_name is
    // emptied, which also keeps dr__apply_identity_name from using it.
    int differ = !kit_name_equal(identity.name3, identity.name1);
    changed |= dr__store_name(device->other_name, sizeof(device->other_name), differ ? identity.name3 : "");
    if (changed)
        dr__device_report(device, DR_CHANGE_NAME);
    dr__set_names_differ(device, differ);
    // The versions are optional in this answer; without them the values already held stay.
    if (identity.has_version)
    {
        device->router_major = identity.router_major;
        device->router_minor = identity.router_minor;
        device->router_bugfix = identity.router_bugfix;
        device->vrcp_version = identity.vrcp_version;
    }
    dr__continue_chain(device, request);
}

void dr__device_handle_names(dr_device* device, dr_request* request, const vrcp_view* answer)
{
    // The names step is over whatever the answer says, so the call to dr__continue_chain further
    // on cannot ask for the names again.
    device->chain &= ~(uint32_t)DR_CHAIN_NAMES;
    uint16_t status = vrcp_view_status(answer);
    uint16_t opcode = vrcp_view_opcode(answer);
    if (vrcp_status_is_success(status))
    {
        if (opcode == VRCP_OP_IDENTITY)
            dr__handle_identity(device, request, answer);
        else
            dr__handle_device_name(device, request, answer);
        return;
    }
    // Only a DEVICE_NAME failure with a code from 0x030 to 0x03F lets the chain go on. The same
    // code for IDENTITY, or 0x040 for DEVICE_NAME, fails the request.
    uint16_t code = status & VRCP_STATUS_CODE_MASK;
    if (opcode == VRCP_OP_DEVICE_NAME && code >= 0x030 && code <= 0x03F)
    {
        // The device cannot tell its name this way: show the other one.
        if (dr__store_name(device->reported_name, sizeof(device->reported_name), device->other_name))
            dr__device_report(device, DR_CHANGE_NAME);
        dr__continue_chain(device, request);
        return;
    }
    kit_error error = vrcp_status_to_error(status);
    // A status that maps to KIT_SUCCESS is replaced, because a request must not fail with a
    // success code.
    dr__device_fail_request(device, request, error != KIT_SUCCESS ? error : KIT_INVALIDDATA,
                            "QueryCapabilities: Error handling NAMES");
}
