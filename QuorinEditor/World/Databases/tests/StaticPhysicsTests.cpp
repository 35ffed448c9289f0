/*
 * Checks the loading of the static physics script, the index maps between the full lists and their
 * rigid body and cloth subsets, and the mass worked out for each shape. The loaded lists live in
 * one shared object reached through StaticPhysicsTemplates::Get(), so the fixture copies it,
 * starts each test from a default one and puts the copy back. The loading tests write a real
 * script into the temporary folder and read it back through LoadFile, or through Load with the
 * path in g_staticphysics.
 */
#include "World/Databases/StaticPhysicsLoader.h"
#include "World/Databases/tests/DatabaseFolder.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "math/Box3.h"

namespace Zint::Test {

namespace {

class StaticPhysicsTest : public DatabaseFolderTest {
protected:
    void SetUp() override
    {
        DatabaseFolderTest::SetUp();
        m_Saved = StaticPhysicsTemplates::Get();
        StaticPhysicsTemplates::Get() = StaticPhysicsTemplates{};
        m_OldVar = g_staticphysics.GetString();
    }
    void TearDown() override
    {
        StaticPhysicsTemplates::Get() = m_Saved;
        g_staticphysics.SetString(m_OldVar.c_str());
        DatabaseFolderTest::TearDown();
    }
    static void Text(Script* block, const char* key, const char* value)
    {
        // The text is stored as a typed value under the key, the form in which the loader finds
        // the editor lists.
        block->AddKey(key)->AddValue(T_STRING)->text = value;
    }
    // The physics script of the tests; Shapes only when asked.
    std::string WriteScript(bool shapes)
    {
        Script doc;
        doc.InitRoot();
        Script* templates = doc.AddBlock("Templates");
        Script* crate = templates->AddBlock("Template", "crate");
        Text(crate, "editor", "RigidBody");
        Script* cloth = templates->AddBlock("Template", "flag");
        Text(cloth, "editor", "Cloth RigidBody");
        // Only an explicit 0 excludes a template from the freebox generator; crate and static lack
        // the key and stay included.
        cloth->AddKey("EditorFreeboxGenerator")->AddValue(T_BOOL)->intValue = 0;
        templates->AddBlock("Template", "static");
        templates->AddBlock("Other", "skipped");
        Script* materials = doc.AddBlock("Materials");
        // A material name is cut at its first colon, so this one loads as "wood", while "grey
        // stone" keeps its space.
        Script* wood = materials->AddBlock("Material", "wood: light oak");
        wood->AddFloatKey("density", 0.5f);
        Text(wood, "editor", "RigidBody");
        Script* stone = materials->AddBlock("Material", "grey stone");
        stone->AddFloatKey("density", 2.5f);
        Text(stone, "editor", "Cloth");
        Script* odd = materials->AddBlock("Material", "cloth:x");
        // A density that is not a number still keeps its material in the list, with 0 as its
        // value, so the two lists stay parallel.
        odd->AddKey("density")->AddValue(T_STRING)->text = "heavy";
        if (shapes) {
            Script* s = doc.AddBlock("Shapes");
            s->AddBlock("Shape", "Chair");
            s->AddBlock("Shape", "Box");
        }
        const std::string path = (dir / "Physics.zintvs").string();
        EXPECT_TRUE(doc.Save(path.c_str()));
        return path;
    }
    StaticPhysicsTemplates m_Saved;
    std::string m_OldVar;
};

} // namespace

TEST_F(StaticPhysicsTest, LoadFillsListsSubsetsAndDensities)
{
    g_staticphysics.SetString(WriteScript(false).c_str());
    StaticPhysics::Load(StaticPhysicsTemplates::Get());
    const StaticPhysicsTemplates& l = StaticPhysicsTemplates::Get();
    // The block named Other inside Templates is passed over, so it takes no index.
    EXPECT_EQ(l.templates, (std::vector<std::string>{"crate", "flag", "static"}));
    EXPECT_EQ(l.freeboxExcluded, (std::vector<bool>{false, true, false}));
    // The editor text may name both kinds: flag says "Cloth RigidBody" and lands in both subsets,
    // while static says nothing and lands in neither.
    EXPECT_EQ(l.rigidBodyTemplates, (std::vector<std::string>{"crate", "flag"}));
    EXPECT_EQ(l.clothTemplates, (std::vector<std::string>{"flag"}));
    EXPECT_EQ(l.materials, (std::vector<std::string>{"wood", "grey stone", "cloth"}));
    EXPECT_EQ(l.densities, (std::vector<float>{0.5f, 2.5f, 0.0f}));
    EXPECT_EQ(l.rigidBodyMaterials, (std::vector<std::string>{"wood"}));
    EXPECT_EQ(l.clothMaterials, (std::vector<std::string>{"grey stone"}));
    EXPECT_EQ(l.shapes.size(), 5u);   // no Shapes block: the defaults stay

    // Template 1 is flag, second among the rigid bodies (1) and first among the cloths (0). An
    // entry that is missing from the subset, or an index outside the list, gives -1.
    EXPECT_EQ(StaticPhysics::TemplateToRigidBodyIndex(1), 1);
    EXPECT_EQ(StaticPhysics::TemplateToClothIndex(1), 0);
    EXPECT_EQ(StaticPhysics::TemplateToClothIndex(0), -1);
    EXPECT_EQ(StaticPhysics::TemplateToRigidBodyIndex(2), -1);   // in neither subset
    EXPECT_EQ(StaticPhysics::TemplateToRigidBodyIndex(3), -1);
    EXPECT_EQ(StaticPhysics::ClothToTemplateIndex(0), 1);
    EXPECT_EQ(StaticPhysics::RigidBodyToTemplateIndex(-1), -1);
    EXPECT_EQ(StaticPhysics::MaterialToClothIndex(1), 0);
    EXPECT_EQ(StaticPhysics::ClothToMaterialIndex(0), 1);
    EXPECT_EQ(StaticPhysics::RigidBodyToMaterialIndex(0), 0);
    EXPECT_EQ(StaticPhysics::MaterialToRigidBodyIndex(2), -1);
}

TEST_F(StaticPhysicsTest, ShapesBlockReplacesDefaultsAndMissingScriptWarns)
{
    ASSERT_TRUE(StaticPhysics::LoadFile(StaticPhysicsTemplates::Get(), WriteScript(true).c_str()));
    // A Shapes block replaces the default list as a whole instead of adding to it.
    EXPECT_EQ(StaticPhysicsTemplates::Get().shapes, (std::vector<std::string>{"Chair", "Box"}));

    // The lists go back to their defaults first, so that what is checked below cannot be left over
    // from the file just loaded.
    StaticPhysicsTemplates::Get() = StaticPhysicsTemplates{};
    g_staticphysics.SetString("game:Nowhere\\Physics.zintvs");
    StaticPhysics::Load(StaticPhysicsTemplates::Get());
    EXPECT_TRUE(log.Saw("WARNING: Failed to locate static physics script <game:Nowhere\\Physics.zintvs>"));
    EXPECT_EQ(StaticPhysicsTemplates::Get().shapes.size(), 5u);
    EXPECT_TRUE(StaticPhysicsTemplates::Get().templates.empty());
}

TEST_F(StaticPhysicsTest, MassTable)
{
    StaticPhysicsTemplates& l = StaticPhysicsTemplates::Get();
    // The shape column of the cases is an index into this list, and the material column one into
    // materials and densities.
    l.shapes = {"Box", "Sphere", "CylinderX", "Chair", "CylinderY", "CapsuleX", "Cone"};
    l.materials = {"wood"};
    l.densities = {2.0f};
    // Material -1 counts as density 1, so the 2 x 3 x 4 box gives 24; with material 0 the density
    // 2 times the weight 0.5 gives the same 24. The sphere has radius 1, half of the side 2. Cone
    // is an unknown shape and falls back to the length of the box diagonal, sqrt(4 + 9 + 16) =
    // 5.385165, as does CylinderX in a box whose y and z sides differ. The capsule is a cylinder
    // between two caps that together make one sphere of radius 1.01.
    const struct {
        int shape;
        Vector3 size;
        int material;
        float weight;
        float mass;
    } cases[] = {
        {0, {2, 3, 4}, -1, 1, 24.0f},
        {0, {2, 3, 4}, 0, 0.5f, 24.0f},
        {1, {2, 3, 4}, -1, 1, 4.18879f},
        {2, {2, 3, 4}, -1, 1, 5.385165f},
        {3, {2, 3, 4}, -1, 1, 4.896f},
        {3, {4, 2, 3}, -1, 1, 5.4f},
        {3, {3, 3, 1}, -1, 1, 0.7f * 2.7f + 0.3f * 3.6f},
        {3, {0.1f, 0.2f, 0.3f}, -1, 1, 0.1025f},
        {4, {2, 3, 2}, -1, 1, 3.1415927f * 0.99f * 3.0f},
        {5, {4, 2, 2}, -1, 1, 3.1415927f * 1.01f * 1.01f * (4.04f - 2.02f) + 1.3333334f * 3.1415927f * 1.030301f},
        {6, {2, 3, 4}, -1, 1, 5.385165f},
        {99, {2, 3, 4}, -1, 1, 5.385165f},   // a stored index past the list counts as an unknown shape
    };
    // The box starts at the origin, so its far corner is also its size.
    for (const auto& c : cases)
        EXPECT_NEAR(l.ComputeMass(c.material, c.shape, Box3({0, 0, 0}, c.size), c.weight), c.mass, 1e-4f)
            << c.shape << " " << c.size.x;
}

} // namespace Zint::Test
