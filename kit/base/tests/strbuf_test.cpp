/*
 * Checks a growable byte buffer whose operations are called through the function table in its ops
 * field, with the buffer itself as first argument. The fixture initialises a buffer before a test
 * and clears it afterwards, so a test may leave content behind. The checks read length, capacity
 * and data directly too, because exact allocation sizes are part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/strbuf.h"

namespace
{

class StrbufTest : public ::testing::Test
{
protected:
    void SetUp() override { kit_strbuf_init(&buffer_); }
    void TearDown() override { buffer_.ops->clear(&buffer_); }

    // Copies by length, so the comparison does not rest on a terminator after the data.
    std::string content() const { return std::string((const char*)buffer_.data, buffer_.length); }
    bool insert(size_t position, const std::string& text)
    {
        return buffer_.ops->insert(&buffer_, position, text.data(), text.size()) == 1;
    }

    kit_strbuf buffer_;
};

TEST_F(StrbufTest, StartsEmpty)
{
    EXPECT_EQ(buffer_.data, nullptr);
    EXPECT_EQ(buffer_.ops->is_empty(&buffer_), 1);
    EXPECT_EQ(buffer_.ops->length(&buffer_), 0u);
    EXPECT_EQ(buffer_.ops->capacity(&buffer_), 0u);
    EXPECT_EQ(buffer_.ops, kit_strbuf_default_ops());
}

TEST_F(StrbufTest, InsertGrowsToTheExactSize)
{
    ASSERT_TRUE(insert(0, "world"));
    EXPECT_EQ(buffer_.capacity, 5u);
    ASSERT_TRUE(insert(0, "hello "));
    // Capacity follows the length exactly: 5 for "world", 11 with "hello ", 12 with this byte.
    ASSERT_TRUE(insert(1000, "!")); // beyond the length: at the end
    EXPECT_EQ(content(), "hello world!");
    EXPECT_EQ(buffer_.capacity, 12u);
    ASSERT_EQ(buffer_.ops->insert_byte(&buffer_, 5, ','), 1);
    EXPECT_EQ(content(), "hello, world!");
    EXPECT_EQ(*buffer_.ops->at(&buffer_, 0), 'h');
    // The length is now 13, so 13 is the first index past the content and yields null.
    EXPECT_EQ(buffer_.ops->at(&buffer_, 13), nullptr);
}

TEST_F(StrbufTest, EraseMovesTheRestDown)
{
    ASSERT_TRUE(insert(0, "abcdefgh"));
    buffer_.ops->erase(&buffer_, 2, 3);
    EXPECT_EQ(content(), "abfgh");
    buffer_.ops->erase_byte(&buffer_, 0);
    EXPECT_EQ(content(), "bfgh");
    buffer_.ops->erase(&buffer_, 2, 100); // the range is cut at the length
    EXPECT_EQ(content(), "bf");
    // Position 5 lies beyond the length of 2, so nothing is removed.
    buffer_.ops->erase(&buffer_, 5, 1);
    EXPECT_EQ(content(), "bf");
}

TEST_F(StrbufTest, ReserveResizeShrinkClear)
{
    ASSERT_EQ(buffer_.ops->reserve(&buffer_, 32), 1);
    EXPECT_EQ(buffer_.capacity, 32u);
    ASSERT_EQ(buffer_.ops->reserve(&buffer_, 8), 1); // never shrinks
    EXPECT_EQ(buffer_.capacity, 32u);
    ASSERT_TRUE(insert(0, "abc"));
    // 40 exceeds the reserved 32, so the buffer grows to exactly 40; the added bytes are not
    // checked.
    ASSERT_EQ(buffer_.ops->resize(&buffer_, 40), 1);
    EXPECT_EQ(buffer_.length, 40u);
    EXPECT_EQ(buffer_.capacity, 40u);
    ASSERT_EQ(buffer_.ops->resize(&buffer_, 2), 1);
    EXPECT_EQ(content(), "ab");
    ASSERT_EQ(buffer_.ops->shrink(&buffer_), 1);
    EXPECT_EQ(buffer_.capacity, 2u);
    EXPECT_EQ(content(), "ab");
    buffer_.ops->clear(&buffer_);
    EXPECT_EQ(buffer_.data, nullptr);
    EXPECT_EQ(buffer_.length, 0u);
    EXPECT_EQ(buffer_.capacity, 0u);
    // Shrinking a buffer that holds no data succeeds.
    ASSERT_EQ(buffer_.ops->shrink(&buffer_), 1);
}

TEST_F(StrbufTest, AssignReplacesTheContent)
{
    ASSERT_TRUE(insert(0, "abcdef"));
    ASSERT_EQ(buffer_.ops->assign(&buffer_, "xyz", 3), 1);
    EXPECT_EQ(content(), "xyz");
    EXPECT_EQ(buffer_.capacity, 3u);
    ASSERT_EQ(buffer_.ops->assign(&buffer_, "123", 3), 1); // same capacity: reused
    EXPECT_EQ(content(), "123");
    // From the buffer's own bytes, which the assignment replaces.
    ASSERT_TRUE(insert(3, "456"));
    // The buffer holds "123456", so the source is "345", which overlaps the start that it is
    // copied to.
    ASSERT_EQ(buffer_.ops->assign(&buffer_, buffer_.data + 2, 3), 1);
    EXPECT_EQ(content(), "345");
    ASSERT_EQ(buffer_.ops->assign(&buffer_, "", 0), 1);
    EXPECT_EQ(buffer_.length, 0u);
}

TEST_F(StrbufTest, InsertMayTakeTheBuffersOwnBytes)
{
    // The growth may move the data and the shift moves the bytes after the
    // position: the inserted bytes must be the ones given, as they were.
    struct Case
    {
        const char* what;
        size_t position;
        size_t from;
        size_t count;
        const char* expected;
    };
    // First case: three bytes go in after the 'a' of "abc", giving a + abc + bc. The source spans
    // the insertion point, so its last two bytes are shifted while they are still needed.
    const Case cases[] = {
        {"all of it, into the middle", 1, 0, 3, "aabcbc"},
        {"a later part, before itself", 0, 1, 2, "bcabc"},
        {"an earlier part, at the end", 3, 0, 2, "abcab"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clearing also drops the capacity, so "abc" leaves no spare room and the insertion under
        // test has to grow the buffer.
        buffer_.ops->clear(&buffer_);
        ASSERT_TRUE(insert(0, "abc"));
        ASSERT_EQ(buffer_.ops->insert(&buffer_, c.position, buffer_.data + c.from, c.count), 1);
        EXPECT_EQ(content(), c.expected);
    }
}

TEST(Strbuf, DestroyFreesAHeapBuffer)
{
    // Allocated separately because destroy releases the structure along with its data and nulls
    // the caller's pointer.
    kit_strbuf* heap = (kit_strbuf*)malloc(sizeof(kit_strbuf));
    ASSERT_NE(heap, nullptr);
    kit_strbuf_init(heap);
    ASSERT_EQ(heap->ops->insert(heap, 0, "data", 4), 1);
    heap->ops->destroy(&heap);
    EXPECT_EQ(heap, nullptr);
}

} // namespace
