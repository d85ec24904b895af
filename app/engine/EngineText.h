// Thread: any. The kit's texts as the activity log shows them.
#pragma once

#include <string>

#include "ctlmon/cmm_records.h"
#include "kit/error.h"
#include "kit/text.h"
#include "routing/dr_devices.h"

/** The text of any code the engine can meet: the routing side's own text for
    its codes, the kit's for the rest, and the bare number for a code neither
    knows. Every activity-log line that names an error takes its text from
    here: the kit's name lookups give null for codes they do not know, and a
    log line built from null ends the program.
*/
inline std::string errorText (kit_error error)
{
    bool known = error == KIT_SUCCESS || error == KIT_SYSTEM || kit_error_get_description (error) != nullptr;
#define ENGINE_ROUTING_CODE(name, value, text) known = known || error == DR_ERROR_##name;
    DR_ERROR_LIST (ENGINE_ROUTING_CODE)
#undef ENGINE_ROUTING_CODE
    if (! known)
        return "error code " + std::to_string (error);
    char buffer[DR_ERROR_TEXT_SIZE];
    const char* text = dr_error_message (error, buffer);
    return text != nullptr ? std::string (text) : "error code " + std::to_string (error);
}

/** A manager interface name (UTF-16) as UTF-8. */
inline std::string interfaceNameText (const char16_t* wide)
{
    char text[CMM_INTERFACE_NAME_UNITS * 3 + 1];
    kit_wcs_to_mbs (text, sizeof text, wide);
    return text;
}
