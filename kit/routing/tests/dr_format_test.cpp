/*
 * Fills one dr_format with encodings until its list is full, then reads it back through the output
 * list, a copy and a comparison.
 */
#include <gtest/gtest.h>

#include "routing/dr_format.h"

TEST(DrFormat, PcmWidthsFoldIntoTheMaskAndOthersIntoTheSortedList)
{
    dr_format f{};
    for (uint16_t v : {24, 32, 16})
        EXPECT_EQ(dr_format_add_encoding(&f, v), KIT_SUCCESS);
    EXPECT_EQ(f.default_encoding, 24);
    EXPECT_EQ(f.first_pcm_width, 24);
    EXPECT_EQ(f.pcm_width_mask, 0x0E);
    EXPECT_EQ(dr_format_add_encoding(&f, 24), KIT_SUCCESS);
    EXPECT_EQ(f.pcm_width_mask, 0x0E);

    for (uint16_t v : {300, 100, 200, 0, 65, 400, 500, 600})
        EXPECT_EQ(dr_format_add_encoding(&f, v), KIT_SUCCESS);
    EXPECT_EQ(f.count, 8);
    EXPECT_EQ(dr_format_add_encoding(&f, 700), KIT_TRUNCATED);
    EXPECT_EQ(dr_format_add_encoding(&f, 100), KIT_SUCCESS); // already there
    const uint16_t sorted[] = {0, 65, 100, 200, 300, 400, 500, 600};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f.encodings[i], sorted[i]);

    dr_encodings list;
    dr_format_get_encodings(&f, &list);
    EXPECT_EQ(list.count, 8);
    EXPECT_EQ(list.values[0], 24); // every PCM width
    // The output list holds eight values: one PCM entry, 24, then the sorted list from its start.
    // So 500 is the last to fit and 600 is left out.
    EXPECT_EQ(list.values[7], 500);

    dr_format copy;
    dr_format_copy(&copy, &f);
    EXPECT_TRUE(dr_format_equal(&copy, &f));
    copy.sample_rate = 1;
    EXPECT_FALSE(dr_format_equal(&copy, &f));
}
