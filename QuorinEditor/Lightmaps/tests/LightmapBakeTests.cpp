// The bake list and the casters of a brush's passes on a small level of real brushes: which brushes
// can be baked (and their two warnings), and which casters stay in the world quadtree with and without
// visibility areas.
#include "Lightmaps/LightmapBake.h"
#include "Lightmaps/LightmapSettings.h"

#include "World/Brushes/tests/BrushFixture.h"
#include "World/LightmapDesc.h"
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisAreaObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {

namespace {

// Keeps the other settings of CubeModel and replaces its nodes with the given number of top faces,
// "Mesh0", "Mesh1" and so on, each with the given number of texture coordinate channels.
ZmfModelLayout MeshModel(int meshes, int channels)
{
    ZmfModelLayout model = CubeModel();
    model.nodes.clear();
    for (int i = 0; i < meshes; ++i) {
        ZmfNodeLayout node = TopFace(("Mesh" + std::to_string(i)).c_str());
        node.texChannels = channels;
        model.nodes.push_back(node);
    }
    return model;
}

class LightmapBakeTest : public BrushLevelTest {
protected:
    void SetUp() override
    {
        BrushLevelTest::SetUp();
        // One model that can be baked and one for each refusal: "nolm" has a single channel and so
        // no lightmap coordinates, "two" has them but in two meshes.
        WriteModel("lm.zmf", MeshModel(1, 2));
        WriteModel("nolm.zmf", MeshModel(1, 1));
        WriteModel("two.zmf", MeshModel(2, 2));
        // The settings outlive a test, so the value is kept here and put back in TearDown.
        m_OldOptVisArea = GetLightmapSettings().OptVisArea;
    }
    void TearDown() override
    {
        GetLightmapSettings().OptVisArea = m_OldOptVisArea;
        BrushLevelTest::TearDown();
    }
    // A brush of the model with "Render Lightmaps" and "Cast Lightmap", and a current description.
    WorldBrush* Bakeable(const char* model, const char* name, bool description = true)
    {
        // Each new brush stands 10 further along x than the one before, so no two overlap.
        WorldBrush* brush = Place({float(m_Next++) * 10.0f, 0, 0}, {1, 1, 1}, model);
        brush->SetName(name);
        brush->SetFlag1(WBF_RECV_LIGHTMAP | WBF_CAST_LIGHTMAP, true);
        if (description) {
            brush->AddLightmapDesc(world->GetOrCreateLightmap(name));
            brush->SetCurrentLightmap(0);
        }
        return brush;
    }
    int Warnings(const std::string& part) const
    {
        int n = 0;
        // Searching on from at + 1 finds each place where the text starts; a warning printed twice
        // counts as 2, which the checks for "once" depend on.
        for (size_t at = log.m_text.find(part); at != std::string::npos; at = log.m_text.find(part, at + 1))
            ++n;
        return n;
    }
    static std::vector<std::string> Names(const std::vector<WorldBrush*>& brushes)
    {
        std::vector<std::string> names;
        for (const WorldBrush* b : brushes)
            names.emplace_back(b->GetName());
        // Sorted, so that the comparison does not depend on the order in which brushes are taken
        // out of the tree.
        std::sort(names.begin(), names.end());
        return names;
    }

    int m_Next = 0;
    bool m_OldOptVisArea = true;
};

} // namespace

TEST_F(LightmapBakeTest, BakeListTakesBakeableBrushesInOrderAndWarnsOnce)
{
    WorldBrush* a = Bakeable("game:lm.zmf", "A");
    Bakeable("game:nolm.zmf", "NoCoords");
    Bakeable("game:two.zmf", "TwoMeshes");
    WorldBrush* unflagged = Bakeable("game:lm.zmf", "Unflagged");
    // A brush that does not receive lightmaps is left out silently, unlike the two whose models
    // are unfit; the check for zero warnings below relies on this.
    unflagged->SetFlag1(WBF_RECV_LIGHTMAP, false);
    Bakeable("game:lm.zmf", "NoDescription", false);
    WorldBrush* b = Bakeable("game:lm.zmf", "B");

    const LightmapBakeList all = CollectBakeList(*world, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].brush, a);
    EXPECT_EQ(all[0].description, a->GetCurrentLightmap());
    EXPECT_EQ(all[1].brush, b);
    EXPECT_TRUE(all[0].lightmapPath.empty() && all[0].directionPath.empty());
    EXPECT_EQ(Warnings("WARNING: Brush NoCoords doesn't have lightmap coordinates"), 1);
    EXPECT_EQ(Warnings("WARNING: Brush TwoMeshes has multiple meshes for lightmap, unsupported in this version"), 1);
    EXPECT_EQ(Warnings("Unflagged"), 0);

    b->SetFlag(OBJ_FLAG_SELECTED, true);
    // The same level collected for the selection only: A could be baked too, but is not selected.
    const LightmapBakeList selected = CollectBakeList(*world, true);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].brush, b);
    b->SetFlag(OBJ_FLAG_SELECTED, false);
}

TEST_F(LightmapBakeTest, CastersKeptForTheTargetsPasses)
{
    // Areas: the target's area T, a neighbour S that T's PVS holds, a far area F it does not.
    VisAreaObject areaT, areaS, areaF;
    // The link goes from T to S only, as the bake asks what the target's area sees. F is linked to
    // nothing.
    areaT.AddPvsArea(&areaS);
    WorldBrush* target = Bakeable("game:lm.zmf", "Target");
    WorldBrush* noCast = Bakeable("game:lm.zmf", "NoCast");
    noCast->SetCastLightmap(false);
    WorldBrush* same = Bakeable("game:lm.zmf", "Same");
    WorldBrush* seen = Bakeable("game:lm.zmf", "Seen");
    WorldBrush* far = Bakeable("game:lm.zmf", "Far");
    Bakeable("game:lm.zmf", "Outdoor");
    for (auto [brush, area] : {std::pair{target, &areaT}, {noCast, &areaT}, {same, &areaT}, {seen, &areaS}, {far, &areaF}})
        brush->SetVisArea(area);

    struct Case {
        const char* what;
        bool optVisArea, outsidePortal, occlusion, targetCasts;
        std::vector<std::string> out;
    };
    // NoCast is out in every case. Looking at areas also drops Far, which T does not see, and
    // Outdoor, which is in no area; a portal to the outside brings Outdoor back. The last two
    // cases differ only in the kind of bake: a target that does not cast stays for a lightmap but
    // goes for occlusion.
    const Case cases[] = {
        {"areas not looked at", false, false, false, true, {"NoCast"}},
        {"areas looked at", true, false, false, true, {"Far", "NoCast", "Outdoor"}},
        {"a portal to the outside", true, true, false, true, {"Far", "NoCast"}},
        {"a target that does not cast stays in a lightmap bake", true, true, false, false, {"Far", "NoCast"}},
        {"but not in an occlusion bake", true, true, true, false, {"Far", "NoCast", "Target"}},
    };
    for (const Case& c : cases) {
        GetLightmapSettings().OptVisArea = c.optVisArea;
        target->SetCastLightmap(c.targetCasts);
        std::unique_ptr<PortalObject> portal;
        if (c.outsidePortal) {
            portal = std::make_unique<PortalObject>();
            // Only the front area is set. A portal with no area behind it is what counts as
            // leading outside.
            portal->SetFrontArea(&areaT);
        }
        std::vector<WorldBrush*> excluded;
        ExcludeNonCastingBrushes(*world, excluded, *target, c.occlusion, false);
        EXPECT_EQ(Names(excluded), c.out) << c.what;
        // A null tree pointer is the sign that the brush has really left the quadtree, not just
        // been listed.
        for (WorldBrush* brush : excluded)
            EXPECT_EQ(brush->GetMainEntry().m_Tree, nullptr) << c.what << ": " << brush->GetName();
        // Restoring also empties the list, and each brush must be back before the next case, which
        // counts its exclusions from a full tree.
        RestoreExcludedBrushes(*world, excluded);
        EXPECT_TRUE(excluded.empty());
        const ListClassHead* brushes = world->GetObjectList(OBJ_CLASSID_BRUSH);
        for (ListClass* node = brushes->GetHead(); node; node = node->m_next)
            EXPECT_EQ(AsBrush(World::ToObject(node))->GetMainEntry().m_Tree, &world->GetQuadTree()) << c.what;
        portal.reset();
    }
    // The areas are locals of this test while the brushes live on in the world until TearDown, so
    // the pointers must be cleared before the areas go.
    for (WorldBrush* brush : {target, noCast, same, seen, far})
        brush->SetVisArea(nullptr);
}

} // namespace Zint::Test
