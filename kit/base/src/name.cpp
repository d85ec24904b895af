// Device names and label fields.
#include "kit/name.h"

#include <cstring>

#include "kit/format.h"
#include "kit/text.h"

kit_error kit_name_copy_checked(char* field, const char* name)
{
    if (field == nullptr)
        return KIT_INVALIDPARAMETER;
    field[0] = '\0';
    if (name == nullptr)
        return KIT_SUCCESS;
    for (size_t i = 0;; ++i)
    {
        // The last byte is kept for the terminator. A longer name is cut here and the rest is not
        // examined, so a forbidden character beyond the cut gives KIT_TRUNCATED, not
        // KIT_INVALIDDATA.
        if (i == KIT_DEVICE_NAME_SIZE - 1 && name[i] != '\0')
        {
            field[i] = '\0';
            return KIT_TRUNCATED;
        }
        char c = name[i];
        if (c == '.' || c == '=' || c == '@')
        {
            // Discards the part already copied: "ab.c" leaves an empty field, not "ab".
            field[0] = '\0';
            return KIT_INVALIDDATA;
        }
        field[i] = c;
        if (c == '\0')
            return KIT_SUCCESS;
    }
}

int kit_name_update(char* field, const char* name)
{
    if (field == nullptr)
        return 0;
    if (name == nullptr || name[0] == '\0')
    {
        // The result reports a change, so clearing an already empty field returns 0.
        if (field[0] == '\0')
            return 0;
        field[0] = '\0';
        return 1;
    }
    // The stored spelling stays when only the letter case differs.
    if (kit_strcasecmp(field, name) == 0)
        return 0;
    kit_strlcpy(field, name, KIT_DEVICE_NAME_SIZE);
    return 1;
}

int kit_name_equal(const char* a, const char* b)
{
    // Also makes two null names equal; one null never equals a string, not even an empty one.
    if (a == b)
        return 1;
    if (a == nullptr || b == nullptr)
        return 0;
    return kit_strcasecmp(a, b) == 0;
}

kit_error kit_label_copy(char* field, const char* text)
{
    if (field == nullptr)
        return KIT_INVALIDPARAMETER;
    size_t length = kit_strlcpy(field, text ? text : "", KIT_LABEL_SIZE);
    // The length is that of the whole source, so a value equal to KIT_LABEL_SIZE already means the
    // terminator displaced a character.
    return length >= KIT_LABEL_SIZE ? KIT_TRUNCATED : KIT_SUCCESS;
}
