/*
 * Exercises the growable array with plain numbers and with strings, checking contents, size,
 * capacity and grow step after each kind of operation. The string tests start from a small
 * three-element array and compare it as a list of standard strings. A scoped collector catches the
 * reports the array raises, so a test can require either silence for valid calls or a given count
 * and text for bad ones.
 */
#include "Kernel/Array.h"
#include "Kernel/String.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Zint::Array;
using Zint::String;
using Zint::Test::ScopedCollect;

namespace {

// Copies the elements into standard strings, which gtest can compare with a braced list and print
// when they differ.
template <typename A>
std::vector<std::string> Texts(const A& a)
{
    std::vector<std::string> out;
    for (const auto& s : a)
        out.emplace_back(s.GetText());
    return out;
}

Array<String> Abc()
{
    Array<String> a(0, 4);
    a.Add(String("a"));
    a.Add(String("b"));
    a.Add(String("c"));
    return a;
}

TEST(Array, GrowsByItsStep)
{
    Array<int> a(0, 16);
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    a.Add(1);
    EXPECT_EQ(a.GetCapacity(), 16);
    // Sixteen more adds bring the size to 17, one past the first capacity of 16, so a second step
    // of 16 gives 32.
    for (int i = 1; i < 17; ++i)
        a.Add(i + 1);
    EXPECT_EQ(a.GetCapacity(), 32);
    EXPECT_EQ(a.Size(), 17);
    EXPECT_EQ(a[16], 17);
}

TEST(Array, Removals)
{
    using V = std::vector<std::string>;
    struct Case { const char* name; void (*op)(Array<String>&); V expected; };
    // RemoveAt keeps the order, while RemoveSwap fills the gap with the last element: a, b, c
    // without index 0 becomes c, b. In "Insert own element" the argument refers into the array
    // being shifted, yet the old a[2] must arrive at the front.
    const Case cases[] = {
        {"RemoveAt 0", [](Array<String>& a) { a.RemoveAt(0); }, {"b", "c"}},
        {"RemoveAt 1", [](Array<String>& a) { a.RemoveAt(1); }, {"a", "c"}},
        {"RemoveAt last", [](Array<String>& a) { a.RemoveAt(2); }, {"a", "b"}},
        {"RemoveSwap 0", [](Array<String>& a) { a.RemoveSwap(0); }, {"c", "b"}},
        {"RemoveSwap last", [](Array<String>& a) { a.RemoveSwap(2); }, {"a", "b"}},
        {"Erase middle", [](Array<String>& a) { a.Erase(a.begin() + 1); }, {"a", "c"}},
        {"Insert 0", [](Array<String>& a) { a.Insert(0, String("z")); }, {"z", "a", "b", "c"}},
        {"Insert end", [](Array<String>& a) { a.Insert(3, String("z")); }, {"a", "b", "c", "z"}},
        {"Insert own element", [](Array<String>& a) { a.Insert(0, a[2]); }, {"c", "a", "b", "c"}},
        {"RemoveAll", [](Array<String>& a) { a.RemoveAll(); }, {}},
    };
    for (const Case& c : cases) {
        // A new collector and array per case keep one case's reports and changes out of the next.
        ScopedCollect collect;
        Array<String> a = Abc();
        c.op(a);
        EXPECT_EQ(Texts(a), c.expected) << c.name;
        EXPECT_EQ(collect.Errors(), 0) << c.name;
    }

    // Slots left behind are emptied, so a later AddNew sees no stale text.
    Array<String> a = Abc();
    a.RemoveAt(0);
    EXPECT_TRUE(a.AddNew().IsEmpty());

    // With a single element, the one removed is also the last one that would fill the gap.
    Array<int> one(0, 4);
    one.Add(7);
    one.RemoveSwap(0);
    EXPECT_EQ(one.Size(), 0);
}

TEST(Array, InsertIntoFullArrayGrowsFirst)
{
    Array<int> a(2, 2);
    a.Add(1);
    a.Add(2);
    a.Insert(0, 0);
    EXPECT_EQ(a.Size(), 3);
    EXPECT_GT(a.GetCapacity(), 3);   // one free slot is kept after an insert
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 2);

    Array<int> empty(0, 8);   // no storage yet: an insert at 0 is an Add
    ScopedCollect collect;
    empty.Insert(0, 5);
    EXPECT_EQ(empty.Size(), 1);
    EXPECT_EQ(collect.Errors(), 0);
}

TEST(Array, BadIndexesReportAndTouchNothing)
{
    ScopedCollect collect;
    Array<int> a(0, 4);
    a.Add(1);
    a.Add(2);
    a.RemoveAt(2);
    a.RemoveAt(-1);
    a.RemoveSwap(5);
    // Inserting at Size(), here 2, would be valid; 4 lies beyond it.
    a.Insert(4, 9);
    a.Erase(a.begin() + 2);
    int outside = 0;
    a.Erase(&outside);
    (void)a[7];
    EXPECT_EQ(a.Size(), 2);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    // One report for each of the seven bad calls above, the read of a[7] included.
    EXPECT_EQ(collect.Errors(), 7);
    EXPECT_TRUE(collect.Saw("index >= 0 && index < m_numElements"));
}

TEST(Array, SetSizeHasNoGrowStep)
{
    ScopedCollect collect;
    Array<int> a;
    a.SetSize(3);
    EXPECT_EQ(a.Size(), 3);
    EXPECT_EQ(a.GetGrowSize(), 0);
    EXPECT_EQ(collect.Errors(), 0);
    a.Add(4);   // reports the step, then grows anyway without writing outside
    EXPECT_TRUE(collect.Saw("this->m_growSize > 0"));
    EXPECT_EQ(a.Size(), 4);
    EXPECT_EQ(a[3], 4);

    // Free also resets the step to 0, and EnsureIndex must still make room for index 5.
    Array<int> freed(4, 4);
    freed.Free();
    EXPECT_EQ(freed.GetGrowSize(), 0);
    freed.EnsureIndex(5);
    EXPECT_EQ(freed.Size(), 6);
}

TEST(Array, CopyAndEnsureIndex)
{
    Array<String> a = Abc();
    Array<String> b(a);
    // Changing the source after the copy shows that the two arrays share no elements.
    a[0] = "changed";
    EXPECT_EQ(Texts(b), (std::vector<std::string>{"a", "b", "c"}));
    b = a;
    EXPECT_EQ(Texts(b), (std::vector<std::string>{"changed", "b", "c"}));
    EXPECT_EQ(b.GetGrowSize(), 4);

    Array<int> c(0, 8);
    c.EnsureIndex(9);
    EXPECT_EQ(c.Size(), 10);
    // 17 is the requested index 9 plus the step of 8.
    EXPECT_EQ(c.GetCapacity(), 17);
    // An index already inside the array changes nothing; the size does not shrink to 4.
    c.EnsureIndex(3);
    EXPECT_EQ(c.Size(), 10);
}

} // namespace
