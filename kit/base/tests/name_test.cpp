/*
 * Runs tables of inputs through the bounded name and label helpers, comparing both the returned
 * code and the text left in the field. A name field keeps at most 31 characters and refuses some
 * punctuation, while a label keeps 39 and takes the same punctuation. Updating a name reports a
 * change only when the new text differs by more than letter case, which matches the rule of the
 * equality check. Null text counts as empty text when it is copied or offered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/name.h"

namespace
{

TEST(NameCopyChecked, Cases)
{
    // The lengths sit on both sides of the limit: 31 characters fit whole, 32 lose the last one
    // and report truncation.
    const std::string n31(31, 'a');
    const std::string n32(32, 'b');
    const std::string dot_after_31 = std::string(31, 'c') + ".";
    const struct
    {
        const char* name;
        kit_error result;
        std::string field;
    } cases[] = {
        {"Tandi-01", KIT_SUCCESS, "Tandi-01"},
        {"", KIT_SUCCESS, ""},
        {"dev.local", KIT_INVALIDDATA, ""},
        {"a=b", KIT_INVALIDDATA, ""},
        {"@x", KIT_INVALIDDATA, ""},
        {n31.c_str(), KIT_SUCCESS, n31},
        {n32.c_str(), KIT_TRUNCATED, std::string(31, 'b')},
        // Characters from the 32nd on are not examined.
        {dot_after_31.c_str(), KIT_TRUNCATED, std::string(31, 'c')},
        {nullptr, KIT_SUCCESS, ""},
    };
    for (const auto& c : cases)
    {
        kit_device_name field;
        // Filling the field with a non-zero byte leaves no old terminator, so the rows that expect
        // empty text pass only if the call writes one itself, also when it refuses the name.
        memset(field, 'Z', sizeof field);
        // A null char pointer must not be streamed into the failure message, hence the substitute
        // text.
        EXPECT_EQ(kit_name_copy_checked(field, c.name), c.result) << (c.name ? c.name : "(null)");
        EXPECT_EQ(std::string(field), c.field);
    }
    EXPECT_EQ(kit_name_copy_checked(nullptr, "x"), KIT_INVALIDPARAMETER);
}

TEST(NameUpdate, Cases)
{
    const std::string y40(40, 'y');
    const struct
    {
        // Copied with strcpy, so a stored name in this table must fit the field with its
        // terminator.
        const char* stored;
        const char* offered;
        int changed;
        std::string result;
    } cases[] = {
        {"Tandi", "TANDI", 0, "Tandi"}, // only the case differs: old spelling kept
        {"Tandi", "Tandi-2", 1, "Tandi-2"},
        {"", "Tandi", 1, "Tandi"},
        {"Tandi", "", 1, ""},
        {"Tandi", nullptr, 1, ""},
        {"", "", 0, ""},
        {"", nullptr, 0, ""},
        {"x", y40.c_str(), 1, std::string(31, 'y')},
    };
    for (const auto& c : cases)
    {
        kit_device_name field;
        strcpy(field, c.stored);
        EXPECT_EQ(kit_name_update(field, c.offered), c.changed) << c.stored;
        EXPECT_EQ(std::string(field), c.result) << c.stored;
    }
}

TEST(NameEqual, Cases)
{
    const char* same = "abc";
    EXPECT_EQ(kit_name_equal("Tandi-01", "tANDI-01"), 1);
    EXPECT_EQ(kit_name_equal("Tandi-01", "Tandi-02"), 0);
    // A prefix is not a match: the comparison must reach the end of both names.
    EXPECT_EQ(kit_name_equal("Tandi", "Tandi-01"), 0);
    EXPECT_EQ(kit_name_equal(same, same), 1);
    // Null equals null but no real name.
    EXPECT_EQ(kit_name_equal(nullptr, nullptr), 1);
    EXPECT_EQ(kit_name_equal("a", nullptr), 0);
    EXPECT_EQ(kit_name_equal(nullptr, "a"), 0);
}

TEST(LabelCopy, Cases)
{
    // One character more than for a full label: 39 fit, and 40 are cut to 39.
    const std::string l39(39, 'l');
    const std::string l40(40, 'm');
    const struct
    {
        const char* text;
        kit_error result;
        std::string field;
    } cases[] = {
        {"Front left", KIT_SUCCESS, "Front left"},
        {nullptr, KIT_SUCCESS, ""},
        {"", KIT_SUCCESS, ""},
        {"a.b@c", KIT_SUCCESS, "a.b@c"},
        {l39.c_str(), KIT_SUCCESS, l39},
        {l40.c_str(), KIT_TRUNCATED, std::string(39, 'm')},
    };
    for (const auto& c : cases)
    {
        kit_label field;
        memset(field, 'Z', sizeof field);
        EXPECT_EQ(kit_label_copy(field, c.text), c.result);
        EXPECT_EQ(std::string(field), c.field);
    }
}

} // namespace
