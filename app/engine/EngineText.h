// Thread: any. The kit's texts as the activity log shows them.
#pragma once

#include <string>

#include "ctlmon/cmm_records.h"
#include "kit/error.h"
#include "kit/text.h"

/** The kit's text of an error code. */
inline std::string kitErrorText (kit_error error)
{
    char buffer[KIT_ERROR_TEXT_SIZE];
    return kit_error_to_string (error, buffer);
}

/** A manager interface name (UTF-16) as UTF-8. */
inline std::string interfaceNameText (const char16_t* wide)
{
    char text[CMM_INTERFACE_NAME_UNITS * 3 + 1];
    kit_wcs_to_mbs (text, sizeof text, wide);
    return text;
}
