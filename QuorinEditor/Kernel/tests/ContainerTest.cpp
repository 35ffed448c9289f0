/*
 * Pins down the allocation order, link order and refusal behaviour of the item pools, the hashed
 * table, the linked lists and the reference count. The tests build their containers locally and
 * compare addresses, counts and links, so the order in which a pool hands out slots is part of
 * what is fixed here. Misuse is provoked while a ScopedCollect exists, and its Saw and Errors then
 * tell which check reported. Items and nodes belong to the tests, which free or unlink them by
 * hand.
 */
#include "Kernel/ItemArray.h"
#include "Kernel/ListClass.h"
#include "Kernel/ListStack.h"
#include "Kernel/RefClass.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;
using Zint::Test::ScopedCollect;

namespace {

struct Item {
    int value = 0;
};

TEST(ItemArray, HandsOutTheLastItemOfANewBlockFirst)
{
    ItemArray<Item> pool(32);
    EXPECT_EQ(pool.GetNumBlocks(), 0);
    Item* first = pool.Alloc();
    EXPECT_EQ(pool.GetNumBlocks(), 1);
    Item* second = pool.Alloc();
    EXPECT_EQ(second + 1, first);   // item 31, then item 30
    pool.Free(first);
    EXPECT_EQ(pool.Alloc(), first);   // newest free first

    // Exhaust the block: the next Alloc makes a second block, older free items move over.
    std::vector<Item*> items{first, second};
    // The vector drops second along with the Free, or the loop below would free it twice. That
    // leaves 31 free slots, so 40 allocations use them up and take 9 from a second block: 41 items
    // in use out of 64.
    pool.Free(second);
    items.pop_back();
    for (int i = 0; i < 40; ++i)
        items.push_back(pool.Alloc());
    EXPECT_EQ(pool.GetNumBlocks(), 2);
    for (Item* it : items)
        pool.Free(it);
    EXPECT_EQ(pool.GetNumUnused(), 64);

    ScopedCollect collect;
    Item extra;
    // The expected report concerns the count, not the address: two blocks of 32 are already wholly
    // unused, so there is no room for a 65th entry.
    pool.Free(&extra);   // the stack is full: refused
    EXPECT_EQ(pool.GetNumUnused(), 64);
    EXPECT_TRUE(collect.Saw("m_NumUnused <= (m_Arrays.size() * m_ArraySize)"));

    ItemArray<Item> empty(0);
    EXPECT_EQ(empty.Alloc(), nullptr);
    EXPECT_TRUE(collect.Saw("m_ArraySize > 0"));
}

TEST(DynamicArray, RawBlocks)
{
    DynamicArray<Item, 4> pool;
    Item* items[6];
    for (Item*& it : items)
        it = pool.Alloc();
    // Six items from blocks of 4 need two blocks, hence 2 unused now and 8 after the frees.
    // Addresses fall within a block, as in ItemArray.
    EXPECT_EQ(items[1] + 1, items[0]);
    EXPECT_EQ(pool.GetNumUnused(), 2);
    for (Item* it : items)
        pool.Free(it);
    EXPECT_EQ(pool.GetNumUnused(), 8);
}

TEST(FixedItemPool, RunsOutAndRefusesForeignItems)
{
    ScopedCollect collect;
    FixedItemPool<Item> pool(3);
    Item* a = pool.Alloc();
    Item* b = pool.Alloc();
    Item* c = pool.Alloc();
    // Addresses rise here, the reverse of ItemArray, until the third slot is gone and Alloc gives
    // null.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_TRUE(pool.Owns(b));
    pool.Free(b);
    EXPECT_EQ(pool.Alloc(), b);

    Item foreign;
    pool.Free(&foreign);
    EXPECT_TRUE(collect.Saw("(DWORD)p >= m_dwStartAddress && (DWORD)p < m_dwEndAddress"));
    EXPECT_EQ(pool.GetNumAllocated(), 3);
    pool.Free(nullptr);
    // Three calls were refused so far, the fourth Alloc and two Frees, yet the total is two: a
    // refusal does not always count as an error.
    EXPECT_EQ(collect.Errors(), 2);

    FixedItemPool<Item> none(0);
    EXPECT_EQ(none.Alloc(), nullptr);
    none.Free(a);
    EXPECT_TRUE(collect.Saw("m_arFreeItems!=NULL"));
    ItemArrayBlock<Item>* alias = &pool;
    EXPECT_EQ(alias->GetSize(), 3);
}

TEST(ListStack, FindsWithoutRegardToCase)
{
    // Each letter is raised to upper case and weighted by its position from 1: 65 * 1 + 66 * 2 =
    // 197, which is below the 1000 passed in.
    EXPECT_EQ(ListStack<int>::HashKey("ab", 1000), uint32_t('A' * 1 + 'B' * 2));
    EXPECT_EQ(ListStack<int>::HashKey("Texture", 16), ListStack<int>::HashKey("TEXTURE", 16));

    int v1 = 1, v2 = 2, v3 = 3;
    ListStack<int> table(4);
    auto* n1 = table.Add("Models\\Rock.dds", &v1);
    table.Add("other", &v2);
    // Equal keys are kept side by side, not replaced. Find returns the older one, and removing n1
    // uncovers n3.
    auto* n3 = table.Add("MODELS\\ROCK.DDS", &v3);   // same bucket, after the first
    EXPECT_EQ(table.Find("models\\rock.DDS"), n1);
    EXPECT_EQ(table.FindValue("OTHER"), &v2);
    EXPECT_EQ(table.Find("missing"), nullptr);
    table.Remove(n1);
    EXPECT_EQ(table.Find("models\\rock.dds"), n3);
    table.Remove(n3);
    EXPECT_EQ(table.Find("models\\rock.dds"), nullptr);
    EXPECT_EQ(table.GetCount(), 1);
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find("other"), nullptr);

    ScopedCollect collect;
    ListStack<int> zero(0);
    EXPECT_TRUE(collect.Saw("hashSize > 0"));
    // A size of zero is reported, but the table still has to store and find entries afterwards.
    zero.Add("x", &v1);
    EXPECT_EQ(zero.FindValue("X"), &v1);
}

struct Node : ListClass {
    explicit Node(int v) : value(v) {}
    int value;
};

std::vector<int> Walk(const ListClassHead& head)
{
    std::vector<int> out;
    // Stops only at a null m_next, so a node linked to itself would hang the test. The cast
    // requires that the list holds nothing but Node objects.
    for (ListClass* n = head.GetHead(); n; n = n->m_next)
        out.push_back(static_cast<Node*>(n)->value);
    return out;
}

TEST(ListClass, LinksAndUnlinks)
{
    Node a(1), b(2), c(3), d(4);
    ListClassHead head;
    head.AddTail(&b);
    head.AddHead(&a);
    head.AddTail(&d);
    head.InsertBefore(&d, &c);
    EXPECT_EQ(Walk(head), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(head.GetTail(), &d);

    using V = std::vector<int>;
    head.Remove(&c);   // middle
    EXPECT_EQ(Walk(head), (V{1, 2, 4}));
    head.Remove(&a);   // head
    EXPECT_EQ(Walk(head), (V{2, 4}));
    head.Remove(&d);   // tail
    EXPECT_EQ(Walk(head), (V{2}));
    head.Remove(&b);   // only
    EXPECT_TRUE(head.IsEmpty());
    EXPECT_EQ(head.GetTail(), nullptr);

    ScopedCollect collect;
    head.AddTail(&a);
    head.AddTail(&a);   // already linked as the only node: refused, no self loop
    EXPECT_EQ(Walk(head), (V{1}));
    head.Remove(&c);    // not in the list
    EXPECT_EQ(Walk(head), (V{1}));
    EXPECT_GE(collect.Errors(), 1);
    head.Remove(&a);

    {
        ScopedCollect inner;
        Node* linked = new Node(9);
        ListClassHead other;
        other.AddTail(linked);
        other.AddTail(&b);
        other.Remove(linked);
        // Deleting a node that has been unlinked must raise no report, which the separate inner
        // collector shows without the errors counted above.
        delete linked;
        EXPECT_EQ(inner.Errors(), 0);
        // b outlives this head, so it is taken out before other is destroyed.
        other.Remove(&b);
    }
}

TEST(ListStruct, AddRemoveClear)
{
    ListStruct a, b, c;
    ListStructHead head;
    head.AddTail(&a);
    head.AddTail(&b);
    head.AddTail(&c);
    head.Remove(&b);
    EXPECT_EQ(a.NextIt, &c);
    EXPECT_EQ(c.PrevIt, &a);
    // Remove clears the links of the node it takes out, and Clear does so for the nodes still in
    // the list.
    EXPECT_EQ(b.NextIt, nullptr);
    head.Clear();
    EXPECT_EQ(head.BeginIt, nullptr);
    EXPECT_EQ(a.NextIt, nullptr);
    EXPECT_EQ(c.PrevIt, nullptr);
}

struct Counted : RefClass {
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    // Counts into an int outside the object, so the deletion can still be seen once the object is
    // gone.
    ~Counted() override { ++*m_deaths; }
    int* m_deaths;
};

TEST(RefClass, CountZeroMeansOneOwner)
{
    int deaths = 0;
    ScopedCollect collect;
    Counted* fresh = new Counted(&deaths);
    // A new object starts at 0 with one owner. Release returns the lowered count and deletes the
    // object when that falls below 0, so the pointer is dead after a result of -1.
    EXPECT_EQ(fresh->Release(), -1);
    EXPECT_EQ(deaths, 1);

    Counted* shared = new Counted(&deaths);
    shared->AddRef();
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(shared->Release(), -1);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(collect.Errors(), 0);
}

} // namespace
