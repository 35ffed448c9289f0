// Models queued into the render manager through their render links: meshes of the LOD drawn, groups with
// their buffers and materials, blend modes and colours from the materials, scaled meshes, recreated buffers.
#include "MeshSystem/ModelQueue.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/tests/MaterialTestDoc.h"

#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/tests/RenderManagerTestScene.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

using Zint::Test::MaterialDoc;

// Shared scene for both tests: four meshes stored LOD by LOD, so LOD 1 starts at meshes[2]. Each
// mesh has group 0 with the opaque material and group 1 with the blended one, and both meshes of a
// LOD point at the same buffer, so a group's buffer tells which LOD was queued.
class ModelQueueTest : public RenderTest::ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this check keeps
        // the code below from using a scene that was not built.
        if (HasFatalFailure())
            return;
        manager = mgr.get();
        // White with a full top byte, so a top byte other than 0xFF in a group's colour must come
        // from its material.
        manager->SetColor(0xFFFFFFFFu);
        buffers[0] = buffer;
        buffers[1] = rs->NewRenderBuffer(0x3, 2, 3, 3);
        ASSERT_TRUE(buffers[1]);
        m_Buffers.push_back(buffers[1]);
        // Two materials: opaque with bloom 64 (the top byte of its colour), and alpha blended.
        VScriptSave& block = doc.Block("skin", "0");
        block.AddBlock("material", "stone")->AddKey("Bloom")->AddFloat(64.0f / 255.0f);
        block.AddBlock("material", "glass")->AddKey("Blendmode")->AddString("AlphaBlend");
        skin.Load(doc.Read("skin"));
        skin.SelectShaders(nullptr);
        ASSERT_EQ(skin.GetNumMaterials(), 2);
        // Two LODs of two meshes; LOD 1 draws with the second buffer.
        for (int lod = 0; lod < 2; ++lod)
            for (int i = 0; i < 2; ++i) {
                Mesh& mesh = meshes[lod * 2 + i];
                mesh.m_MeshGroups.resize(2);
                for (int g = 0; g < 2; ++g) {
                    mesh.m_MeshGroups[size_t(g)].MaterialID = uint32_t(g);
                    mesh.m_MeshGroups[size_t(g)].Center = {0, 0, float(g)};
                    mesh.m_MeshGroups[size_t(g)].RenderBuffer = buffers[lod];
                }
            }
    }
    void TearDown() override
    {
        // The meshes are fixture members and outlive TearDown, so they give up their buffers
        // before the base fixture is torn down.
        for (Mesh& m : meshes)
            m.FreeRenderBuffers();
        ManagerFixture::TearDown();
    }

    MaterialDoc doc;
    Skin skin;
    Mesh meshes[4];
    RenderableBuffer* buffers[2] = {};
    RenderManager* manager = nullptr;
    uint8_t batch = 0;
    uint32_t condition = 0;
};

TEST_F(ModelQueueTest, GroupsTakeTheMeshesAndMaterialsOfTheModel)
{
    // The counts are meshes per LOD, then LODs: 2 x 2 covers the whole array.
    RenderModelLink link("rock.zmf", meshes, 2, 2, {&skin});
    ASSERT_EQ(link.GetNumSkins(), 1);
    ASSERT_EQ(link.GetNumMaterials(0), 2);
    Matrix worlds[2];
    RenderInstanceDesc d;
    d.model = &link;
    // One matrix per mesh of a LOD. The groups hold pointers into this array, so it must outlive
    // the queued lists.
    d.worlds = worlds;
    d.batchId = &batch;
    d.condition = &condition;
    RenderParams p;
    manager->Clear();
    // The last argument picks LOD 1: two meshes of two groups give four groups, split by blend
    // mode into two opaque and two blended.
    manager->AddModelContext(&d, &p, nullptr, 1);
    const RenderGroupList& opaque = *manager->GetGroupList(RGL_OPAQUE);
    const RenderGroupList& blended = *manager->GetGroupList(RGL_BLENDED);
    ASSERT_EQ(opaque.GetCount(), 2);
    ASSERT_EQ(blended.GetCount(), 2);
    const RenderGroup& g = opaque.GetGroups()[0];
    EXPECT_EQ(g.buffer, buffers[1]) << "LOD 1";
    // Bloom 64/255 becomes the byte 64 = 0x40 on top; the lower three bytes stay the manager's
    // 0xFFFFFF.
    EXPECT_EQ(g.color, 0x40FFFFFFu) << "the material's bloom byte over the manager colour";
    EXPECT_EQ(g.Shader, m_Default);
    EXPECT_EQ(static_cast<RenderMaterialLink*>(g.Material)->GetMaterial(), skin.GetMaterial(0));
    EXPECT_EQ(static_cast<RenderMaterialLink*>(blended.GetGroups()[0].Material)->GetMaterial(), skin.GetMaterial(1));
    EXPECT_EQ(blended.GetGroups()[1].world, &worlds[1]);

    // Recreated buffers are seen at the next queue call; a group without one is skipped.
    meshes[0].m_MeshGroups[0].RenderBuffer = buffers[1];
    // The link is not rebuilt after this change. In LOD 0 only mesh 1 still has a buffer for its
    // blended group, hence one blended entry below.
    meshes[0].m_MeshGroups[1].RenderBuffer = nullptr;
    manager->Clear();
    manager->AddModelContext(&d, &p, nullptr, 0);
    EXPECT_EQ(opaque.GetGroups()[0].buffer, buffers[1]);
    EXPECT_EQ(blended.GetCount(), 1);
    EXPECT_EQ(log.Asserts(), 0) << Joined();
}

TEST_F(ModelQueueTest, ScaledMeshesAndMissingMaterials)
{
    // The flag and the scale are set before the link is constructed, and mesh 0 stays unflagged
    // for comparison.
    meshes[1].SetFlags(meshes[1].GetFlags() | MESH_FLAG_SCALED);
    meshes[1].m_Scale = {2, 2, 2};
    // The skin has materials 0 and 1 only, so this group finds none: three of the four groups are
    // queued and the warning is logged.
    meshes[1].m_MeshGroups[1].MaterialID = 5;
    RenderModelLink link("rock.zmf", meshes, 2, 1, {&skin});
    EXPECT_EQ(link.GetNumLods(), 1);
    EXPECT_TRUE(link.GetMesh(0, 1).scaledPositions);
    EXPECT_EQ(link.GetMesh(0, 1).positionScale.y, 2.0f);
    EXPECT_FALSE(link.GetMesh(0, 0).scaledPositions);
    EXPECT_EQ(link.GetMesh(0, 0).skin, nullptr);
    EXPECT_EQ(link.GetMesh(3, 0).numGroups, 0) << "outside the LODs: an empty mesh";
    Matrix worlds[2];
    uint32_t renderCondition = 0;
    RenderParams p;
    p.batchId = &batch;
    manager->Clear();
    manager->AddModel(&link, worlds, 0, &p, &renderCondition, nullptr, 0);
    EXPECT_EQ(manager->GetGroupList(RGL_OPAQUE)->GetCount() + manager->GetGroupList(RGL_BLENDED)->GetCount(), 3);
    EXPECT_TRUE(log.Saw("WARNING: Mesh rock.zmf has not assigned materials.."));

    // A model without meshes has no link.
    ModelQueue queue;
    EXPECT_EQ(queue.GetLink(nullptr), nullptr);
    EXPECT_EQ(queue.GetNumLinks(), 0);
}

} // namespace
} // namespace Zint
