/*
 * Checks a doubly linked list whose links sit inside the items and point back to them through an
 * owner pointer. Each test starts with two empty lists and four unlinked items, changes the lists
 * and then reads them back. Walking from the head and from the tail, together with the count,
 * exposes a link that was joined in one direction only.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/list.h"

namespace
{

struct Item
{
    int value;
    kit_list_link link;
};

// Follows next from the head and reaches the item through owner, so the link may sit anywhere
// inside Item.
std::vector<int> values(const kit_list& list)
{
    std::vector<int> out;
    for (kit_list_link* link = list.head; link != nullptr; link = link->next)
        out.push_back(static_cast<Item*>(link->owner)->value);
    return out;
}

// Uses only tail and previous, so it finds damage that the forward walk cannot see.
std::vector<int> valuesBackwards(const kit_list& list)
{
    std::vector<int> out;
    for (kit_list_link* link = list.tail; link != nullptr; link = link->previous)
        out.push_back(static_cast<Item*>(link->owner)->value);
    return out;
}

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit_list_init(&list);
        kit_list_init(&other);
        for (int i = 0; i < 4; i++)
        {
            items[i].value = i;
            // Each link gets its owner before it meets a list. The value equals the array
            // position, so expected vectors read as item numbers.
            kit_list_link_init(&items[i].link, &items[i]);
        }
    }

    kit_list list;
    kit_list other;
    Item items[4];
};

TEST_F(ListTest, AppendAndPrependKeepBothDirectionsAndCount)
{
    kit_list_append(&list, &items[1].link);
    kit_list_append(&list, &items[2].link);
    kit_list_prepend(&list, &items[0].link);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(valuesBackwards(list), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(items[1].link.list, &list);
}

TEST_F(ListTest, LinkingMovesALinkFromTheListItIsOn)
{
    kit_list_append(&list, &items[0].link);
    kit_list_append(&list, &items[1].link);
    // No removal is needed first: appending takes the link off the list it is on and lowers that
    // list's count.
    kit_list_append(&other, &items[1].link);
    EXPECT_EQ(values(list), (std::vector<int>{0}));
    EXPECT_EQ(values(other), (std::vector<int>{1}));
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(other.count, 1u);

    // Re-appending to the same list moves it to the tail, not a second copy.
    kit_list_append(&list, &items[2].link);
    // The list is 0, 2 before this call; item 0 leaves the front and returns at the end, giving 2,
    // 0.
    kit_list_append(&list, &items[0].link);
    EXPECT_EQ(values(list), (std::vector<int>{2, 0}));
    EXPECT_EQ(list.count, 2u);
}

TEST_F(ListTest, InsertAfterPlacesTheLinkDirectlyBehind)
{
    kit_list_append(&list, &items[0].link);
    kit_list_append(&list, &items[2].link);
    EXPECT_EQ(kit_list_insert_after(&items[0].link, &items[1].link), KIT_SUCCESS);
    // Inserting behind the last link must also move the tail.
    EXPECT_EQ(kit_list_insert_after(&items[2].link, &items[3].link), KIT_SUCCESS);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(valuesBackwards(list), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(list.tail, &items[3].link);
    EXPECT_EQ(list.count, 4u);

    // Moving a link that is already on the list unlinks it first.
    EXPECT_EQ(kit_list_insert_after(&items[3].link, &items[0].link), KIT_SUCCESS);
    EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(list.count, 4u);
}

TEST_F(ListTest, InsertAfterRefusesALinkOnNoListOrItself)
{
    EXPECT_EQ(kit_list_insert_after(&items[0].link, &items[1].link), KIT_INVALIDPARAMETER);
    kit_list_append(&list, &items[0].link);
    // A link cannot follow itself: unlinking it first would remove the very place to insert at.
    EXPECT_EQ(kit_list_insert_after(&items[0].link, &items[0].link), KIT_INVALIDPARAMETER);
    EXPECT_EQ(values(list), (std::vector<int>{0}));
}

TEST_F(ListTest, RemoveUnlinksFromAnyPositionAndIgnoresUnlinked)
{
    for (Item& item : items)
        kit_list_append(&list, &item.link);
    kit_list_remove(&items[0].link);
    kit_list_remove(&items[3].link);
    // The repeated removal must do nothing; if it lowered the count again, the list would report 1
    // with two items on it.
    kit_list_remove(&items[3].link);
    EXPECT_EQ(values(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(valuesBackwards(list), (std::vector<int>{2, 1}));
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(items[0].link.list, nullptr);

    kit_list_remove(&items[1].link);
    kit_list_remove(&items[2].link);
    // Removing the last link must clear both ends, or the next append would join onto a removed
    // link.
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0u);
}

} // namespace
