// Device names (1 to 31 characters without '.', '=' or '@', compared without
// regard to ASCII letter case) and label fields (free text up to 39).
#pragma once

#include "kit/error.h"

enum
{
    KIT_DEVICE_NAME_SIZE = 32,
    KIT_LABEL_SIZE = 40
};

typedef char kit_device_name[KIT_DEVICE_NAME_SIZE];
typedef char kit_label[KIT_LABEL_SIZE];

// INVALIDPARAMETER for a null field; SUCCESS with an empty field for a null
// name; INVALIDDATA with an empty field for a forbidden character among the
// first 31; TRUNCATED with 31 characters kept for a longer name.
kit_error kit_name_copy_checked(char* field, const char* name);

// Stores name when it differs ignoring case; returns 1 when the field changed.
// A null or empty name empties the field.
int kit_name_update(char* field, const char* name);

// 1 for the same pointer or two names equal ignoring case, else 0.
int kit_name_equal(const char* a, const char* b);

// Copies an optional text (empty for null); TRUNCATED when it has 40 or more
// characters, the first 39 kept.
kit_error kit_label_copy(char* field, const char* text);
