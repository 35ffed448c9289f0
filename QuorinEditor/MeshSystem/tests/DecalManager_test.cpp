#include "MeshSystem/DecalManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kernel/tests/ReportRecorder.h"

using namespace Zint;

namespace {

// What the callbacks saw, as "d<user>" per decal and "m<user>" per manager.
std::vector<std::string> g_events;

void RecordDecal(Decal* decal, uint32_t user)
{
    g_events.push_back("d" + std::to_string(user) + (decal->m_Next || decal->m_Words[0] || decal->m_Words[1] ? "!" : ""));
}

// Managers given this callback are owned by the test: it records them and deletes them.
int RecordAndDeleteManager(DecalManager* mgr, uint32_t user)
{
    g_events.push_back("m" + std::to_string(user) + (mgr->IsLinked() ? "!" : ""));
    delete mgr;
    return int(user);
}

struct Events {
    Events() { g_events.clear(); }
    ~Events() { g_events.clear(); }
};

} // namespace

TEST(DecalManager, ClearHandsBackEveryDecalInOrderZeroed)
{
    Events events;
    DecalManager mgr(RecordDecal, nullptr, 5);
    Decal decals[3];
    for (Decal& d : decals) {
        d.m_Words[0] = 11;
        d.m_Words[1] = 12;
        mgr.AddDecal(&d);
    }
    mgr.m_Counters[0] = 3;
    mgr.m_Counters[1] = 4;
    EXPECT_EQ(mgr.m_NumDecals, 3u);
    mgr.ClearDecals();
    EXPECT_EQ(g_events, (std::vector<std::string>{"d5", "d5", "d5"}));   // none kept a link or a word
    EXPECT_EQ(mgr.m_FirstDecal, nullptr);
    EXPECT_EQ(mgr.m_NumDecals, 0u);
    EXPECT_EQ(mgr.m_Counters[0] + mgr.m_Counters[1], 0u);
    for (const Decal& d : decals)
        EXPECT_EQ(d.m_Words[0] + d.m_Words[1], 0u);

    // Without a release callback the decals are only unlinked.
    DecalManager plain;
    plain.AddDecal(&decals[0]);
    plain.AddDecal(&decals[1]);
    plain.ClearDecals();
    EXPECT_EQ(decals[1].m_Next, nullptr);
    EXPECT_EQ(plain.m_NumDecals, 0u);
}

TEST(DecalManager, ClearingAnInstanceListFreesEachManagerOnceInListOrder)
{
    Events events;
    Decal d1, d2;
    {
        InstanceDecalList list;
        // Added at the head: the list order is 3, 2 (no callback: deletes itself), 1.
        auto* m1 = new DecalManager(RecordDecal, RecordAndDeleteManager, 1);
        auto* m2 = new DecalManager(RecordDecal, nullptr, 2);
        auto* m3 = new DecalManager(RecordDecal, RecordAndDeleteManager, 3);
        m1->AddDecal(&d1);
        m2->AddDecal(&d2);
        ASSERT_TRUE(list.Add(m1));
        ASSERT_TRUE(list.Add(m2));
        ASSERT_TRUE(list.Add(m3));
        EXPECT_EQ(list.m_Count, 3u);
        list.Clear();
        EXPECT_EQ(g_events, (std::vector<std::string>{"m3", "d2", "d1", "m1"}));
        EXPECT_EQ(list.m_First, nullptr);
        EXPECT_EQ(list.m_Count, 0u);
        list.Add(new DecalManager(nullptr, RecordAndDeleteManager, 4));
    }   // the instance's destructor clears what is left
    EXPECT_EQ(g_events.back(), "m4");
}

TEST(DecalManagerList, RemoveKeepsTheOtherLinksIntact)
{
    struct Case {
        const char* what;
        int count, removed;
        std::vector<int> left;
    } cases[] = {
        {"the only one", 1, 0, {}},
        {"the first", 3, 0, {1, 2}},
        {"a middle one", 3, 1, {0, 2}},
        {"the last", 3, 2, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecalManager mgrs[3];
        DecalManagerList list;
        for (int i = 0; i < c.count; ++i)
            ASSERT_TRUE(list.AddTail(&mgrs[i]));
        list.Remove(&mgrs[c.removed]);
        const DecalManager& gone = mgrs[c.removed];
        EXPECT_FALSE(gone.IsLinked());
        // Forwards and backwards the list holds exactly the rest.
        std::vector<int> forward, backward;
        for (DecalManager* m = list.m_StartMgr; m; m = m->m_Next)
            forward.push_back(int(m - mgrs));
        for (DecalManager* m = list.m_EndMgr; m; m = m->m_Prev)
            backward.insert(backward.begin(), int(m - mgrs));
        EXPECT_EQ(forward, c.left);
        EXPECT_EQ(backward, c.left);
    }
}

TEST(DecalManagerList, FreeLeavesTheListAndForeignManagersAreRefused)
{
    Events events;
    DecalManagerList list, other;
    auto* a = new DecalManager(nullptr, RecordAndDeleteManager, 1);
    DecalManager b, c;
    list.AddTail(a);
    list.AddTail(&b);
    other.AddTail(&c);
    EXPECT_EQ(a->Free(), 1);   // the callback's result
    EXPECT_EQ(g_events, (std::vector<std::string>{"m1"}));   // unlinked before it was handed over
    EXPECT_EQ(list.m_StartMgr, &b);
    EXPECT_EQ(b.m_Prev, nullptr);

    Zint::Test::ScopedCollect log;
    list.Remove(&c);                     // in another list: refused
    EXPECT_FALSE(list.AddTail(&c));      // already in a list
    InstanceDecalList instance;
    EXPECT_FALSE(instance.Add(&b));
    EXPECT_EQ(log.Errors(), 3);
    EXPECT_EQ(other.m_StartMgr, &c);
    EXPECT_EQ(c.m_ManagerList, &other);
    EXPECT_EQ(list.m_StartMgr, &b);
    EXPECT_EQ(list.m_EndMgr, &b);
    list.Remove(&b);
    other.Remove(&c);
    EXPECT_EQ(list.m_StartMgr, nullptr);
    EXPECT_EQ(other.m_EndMgr, nullptr);
}
