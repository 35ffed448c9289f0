// What a real brush answers the render path: its reflection-sample parameters from the 'REFL' block,
// and its lightmaps with the shadow masks that stand for their lights.
#include "World/Brushes/tests/BrushFixture.h"

#include "World/Brushes/Custom/SurfaceParams.h"
#include "World/LightmapDesc.h"
#include "World/Render/LightAssignment.h"
#include "World/Render/Reflection.h"

#include "RenderSystem/Texture.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// A light as the render path sees it.
class MaskLight : public TestObject, public IRenderLight {
public:
    MaskLight() : TestObject(OBJ_CLASSID_LIGHT) {}
    ObjectClass* GetLightObject() override { return this; }
    QuadTreeData* GetRenderEntry() override { return nullptr; }
    int GetLightKind() const override { return kPointLightKind; }
    bool IsLightEnabled() const override { return true; }
    Vector3 GetLightPosition() const override { return {}; }
    Vector3 GetLightColour() const override { return {1, 1, 1}; }
    float GetLightRadius() const override { return 10.0f; }
    uint32_t GetLightShadowFlags() const override { return 0; }
    const Matrix& GetLightWorld() const override { return m_world; }

private:
    Matrix m_world;
};

class BrushRenderTest : public BrushLevelTest {};

TEST_F(BrushRenderTest, ReflectionParametersComeFromTheReflBlock)
{
    WorldBrush* brush = Place({10, 0, 10});
    IRenderBrush& render = *brush;
    ReflectionParams params;
    params.priority = 99;
    EXPECT_FALSE(render.HasReflectionParam());
    EXPECT_FALSE(render.GetReflectionParams(params));
    EXPECT_EQ(params.priority, 99) << "left alone without a block";

    // Another kind of block makes no reflector.
    brush->AddCustomParam(std::make_unique<WordParams>());
    EXPECT_FALSE(render.HasReflectionParam());

    auto refl = std::make_unique<ReflectionSampleParams>();
    refl->m_ReflectBits = 0x1 | 0x8 | 0x400;
    refl->m_Options = ReflectionSampleParams::INDOOR_ONLY | ReflectionSampleParams::VIS_AREA_ONLY;
    refl->m_Priority = 7;
    refl->m_RenderSize = 512;
    refl->m_PlaneOffset = -0.25f;
    refl->m_CameraOffset = 1.5f;
    refl->m_ViewDist = 30.0f;
    refl->m_CameraFarClip = 40.0f;
    brush->AddCustomParam(std::move(refl));
    ASSERT_TRUE(render.HasReflectionParam());
    ASSERT_TRUE(render.GetReflectionParams(params));
    EXPECT_EQ(params.mask, 0x409);
    EXPECT_EQ(params.flags, REFLECT_INDOOR_ONLY | REFLECT_VISAREA_ONLY);
    EXPECT_EQ(params.priority, 7);
    EXPECT_EQ(params.size, 512);
    EXPECT_FLOAT_EQ(params.planeOffset, -0.25f);
    EXPECT_FLOAT_EQ(params.cameraOffset, 1.5f);
    // The render path scales the distances itself.
    EXPECT_FLOAT_EQ(params.viewDist, 30.0f);
    EXPECT_FLOAT_EQ(params.cameraFarClip, 40.0f);

    // A fresh block gives the defaults of a new set.
    brush->ClearCustomParams();
    brush->AddCustomParam(std::make_unique<ReflectionSampleParams>());
    ASSERT_TRUE(render.GetReflectionParams(params));
    const ReflectionParams fresh;
    EXPECT_EQ(params.mask, fresh.mask);
    EXPECT_EQ(params.flags, fresh.flags);
    EXPECT_EQ(params.size, fresh.size);
    EXPECT_FLOAT_EQ(params.planeOffset, fresh.planeOffset);
}

TEST_F(BrushRenderTest, LightmapsAnswerCountsAndShadowMasks)
{
    WorldBrush* brush = Place({10, 0, 10});
    IRenderBrush& render = *brush;
    EXPECT_EQ(render.GetNumLightmaps(), 0);

    MaskLight light, other;
    TestObject notALight(OBJ_CLASSID_SOUND);
    auto add = [&](const char* name, int32_t type, ObjectClass* maskLight, float area, bool loaded) {
        LightmapDesc* desc = world->GetOrCreateLightmap(name);
        desc->SetType(type);
        desc->m_ShadowMaskLight.SetTarget(maskLight);
        desc->m_MaskArea = area;
        if (loaded)
            desc->m_Lightmap = new Texture2D;   // the description holds the reference
        brush->AddLightmapDesc(desc);
        return desc;
    };
    add("occlusion", LIGHTMAP_OCCLUSION_MAP, nullptr, 0.0f, true);
    LightmapDesc* loaded = add("light_SM", LIGHTMAP_SHADOW_MASK, &light, 0.25f, true);
    add("other_SM", LIGHTMAP_SHADOW_MASK, &other, 0.99f, false);
    add("nolight_SM", LIGHTMAP_SHADOW_MASK, nullptr, 0.1f, true);
    add("sound_SM", LIGHTMAP_SHADOW_MASK, &notALight, 0.1f, true);
    ASSERT_EQ(render.GetNumLightmaps(), 5);

    struct Case {
        int index;
        bool mask;
        const IRenderLight* light;
        bool loaded;
        float area;
    };
    const Case cases[] = {
        {0, false, nullptr, false, 0.0f},   // an occlusion map is no mask
        {1, true, &light, true, 0.25f},
        {2, true, &other, false, 0.99f},    // named but not loaded
        {3, false, nullptr, false, 0.0f},   // a mask without a light
        {4, false, nullptr, false, 0.0f},   // a mask of an object that is no light
        {5, false, nullptr, false, 0.0f},   // past the list
        {-1, false, nullptr, false, 0.0f},
    };
    for (const Case& c : cases) {
        ShadowMaskLightmap mask;
        Texture* texture = nullptr;
        int channel = -1;
        EXPECT_EQ(render.GetShadowMaskLightmap(c.index, mask, texture, channel), c.mask) << c.index;
        if (!c.mask)
            continue;
        EXPECT_EQ(mask.light, c.light) << c.index;
        EXPECT_EQ(mask.loaded, c.loaded) << c.index;
        EXPECT_FLOAT_EQ(mask.maskArea, c.area) << c.index;
        EXPECT_EQ(texture != nullptr, c.loaded) << c.index;
        EXPECT_EQ(channel, 0) << c.index;
    }
    ShadowMaskLightmap mask;
    Texture* texture = nullptr;
    int channel = 0;
    ASSERT_TRUE(render.GetShadowMaskLightmap(1, mask, texture, channel));
    EXPECT_EQ(texture, loaded->m_Lightmap);

    // Back to an occlusion map the light is cleared and the mask is gone.
    loaded->SetType(LIGHTMAP_OCCLUSION_MAP);
    EXPECT_FALSE(render.GetShadowMaskLightmap(1, mask, texture, channel));
}

} // namespace
} // namespace Zint::Test
