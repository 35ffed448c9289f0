// A small level lit by placed lights on the software device: a ground, a box brush and an entity under
// a dim sun, a shadow-casting point light that adds its light in a pass of its own, and a projector
// looking down. The editor overlay draws the point light's range circles and the projector's frustum.
// Compared with a golden image (ZINT_UPDATE_GOLDEN=1 writes it anew).
#include "World/Objects/Lights/LightKinds.h"
#include "World/Render/tests/RenderLevelFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Zint::RenderLevel {
namespace {

class LitLightsTest : public RenderLevelTest {
protected:
    void SetUp() override
    {
        m_Cache = r_shadercache.GetBool();
        m_UseCache = r_shaderusecache.GetBool();
        r_shadercache.SetBool(false);
        r_shaderusecache.SetBool(false);
        // The lines the lights draw go through the editor's own default vertex shader.
        m_Editor = std::make_unique<RenderTest::ShaderFolder>("editor");
        {
            std::ifstream in(std::string(ZINT_SOURCE_DIR) + "/editor/EditorModels/DefaultEditor.vsh");
            m_Editor->Write("EditorModels/DefaultEditor.vsh",
                            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        m_Hooks = GetRenderShaderHooks();
        InstallEditorVertexShaderHook();
        RenderLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        UseLitEffect("lightsh", "lights");
        if (HasFatalFailure())
            return;
        // The immediate-mode lines the lights draw with come from the server's pools.
        if (!rs->GetQuadBuffer())
            ASSERT_TRUE(rs->CreateBufferPools());
        const float sun[3] = {0.3f, 0.3f, 0.32f}, ambient[3] = {0.08f, 0.08f, 0.08f};
        world->SetSunColors(sun, ambient, nullptr);
        Brush({0, -0.2f, 0}, {30, 0.4f, 30}, 0xFF8C8C80u);
        box = Brush({-2.5f, 1, 1.5f}, {2, 2, 2}, 0xFFD0D0D0u);
        entity = Entity({2.5f, 0.75f, -0.5f}, {1.5f, 1.5f, 1.5f}, 0xFFC0C0E0u);

        point = Attach<PointLightObject>({-1, 2.5f, -0.5f});
        point->SetName("Lamp");
        point->SetRadius(6.5f);
        const uint32_t warm = 0xFFFFA050u;
        point->PasteColor(&warm, nullptr);
        point->SetLightFlag(LIGHT_CAST_SHADOWS, true);

        projector = Attach<ProjectorLightObject>({3, 5, 2});
        projector->SetName("Spot");
        const Quaternion down = Quaternion::FromAxisAngle(1.5707964f, {1, 0, 0});
        projector->SetRotation(&down);
        ASSERT_TRUE(projector->SetProperty(projector->FindProperty("FarDist"), LuaValue::Float(0.6f)));
        const uint32_t cyan = 0xFF40E0FFu;
        projector->PasteColor(&cyan, nullptr);
        projector->SetColor(cyan);
    }
    void TearDown() override
    {
        // What the fixtures release, here first: then the editor vertex shader's reference on the
        // server is the last one before the server's own.
        renderer.reset();
        world.reset();
        mgr.reset();
        for (Shader::Effect* e : m_Effects)
            e->Release();
        m_Effects.clear();
        if (m_Default)
            m_Default->Release();
        m_Default = nullptr;
        for (RenderableBuffer* b : m_Buffers)
            b->Release();
        m_Buffers.clear();
        if (buffer)
            buffer->Release();
        buffer = nullptr;
        if (rs && rs->GetEditorVertexShader())
            EXPECT_EQ(rs->Release(), 0);
        RenderLevelTest::TearDown();
        SetRenderShaderHooks(m_Hooks);
        m_Editor.reset();
        r_shadercache.SetBool(m_Cache);
        r_shaderusecache.SetBool(m_UseCache);
    }
    template <class T>
    T* Attach(const Vector3& at)
    {
        auto light = std::make_unique<T>();
        light->SetPosition(&at);
        T* raw = light.get();
        if (world->AttachObject(raw))
            light.release();
        return raw;
    }
    // The frame drawn by the rasterizer, as opaque pixels.
    std::vector<uint32_t> Frame(UINT& width, UINT& height)
    {
        PerspectiveCamera({0, 8.5f, -13}, {0.5f, 1, 1.5f});
        return RasterizedFrame(width, height);
    }

    RenderBrush* box = nullptr;
    RenderEntity* entity = nullptr;
    PointLightObject* point = nullptr;
    ProjectorLightObject* projector = nullptr;
    bool m_Cache = false, m_UseCache = true;
    RenderShaderHooks m_Hooks;
    std::unique_ptr<RenderTest::ShaderFolder> m_Editor;
};

TEST_F(LitLightsTest, LevelLitByAPointLightWithBothLightsDrawn)
{
    ASSERT_LT(projector->GetCamera().GetForward().y, -0.99f) << "the projector looks down";
    UINT width = 0, height = 0;
    const std::vector<uint32_t> lit = Frame(width, height);
    ASSERT_FALSE(lit.empty());
    EXPECT_EQ(renderer->GetStats().lightPasses, 1) << "the point light adds its own pass";
    std::vector<OverlayItem> items;
    renderer->CollectOverlays(items);
    int lights = 0;
    for (const OverlayItem& item : items)
        lights += item.step == OVERLAY_LIGHTS && (item.object == point || item.object == projector);
    EXPECT_EQ(lights, 2);
    D3D9::Testing::ExpectGolden("QuorinEditor/World/Objects/Lights/tests/golden/lit_point_and_projector.png", lit,
                                width, height);

    // Without the lights' overlay the circles and the frustum are gone; the light stays.
    const bool shown = r_showlights.GetBool();
    r_showlights.SetBool(false);
    const std::vector<uint32_t> bare = Frame(width, height);
    r_showlights.SetBool(shown);
    ASSERT_EQ(bare.size(), lit.size());
    size_t differing = 0;
    for (size_t i = 0; i < lit.size(); ++i)
        differing += lit[i] != bare[i];
    EXPECT_GT(differing, 200u) << "the lights are drawn in the view";
    EXPECT_EQ(renderer->GetStats().lightPasses, 1);
}

TEST_F(LitLightsTest, DisabledPointLightAddsNoPassAndItsProjectorFrustumGoes)
{
    point->SetLightFlag(LIGHT_ENABLED, false);
    UINT width = 0, height = 0;
    const std::vector<uint32_t> withFrustum = Frame(width, height);
    EXPECT_EQ(renderer->GetStats().lightPasses, 0);
    projector->SetLightFlag(LIGHT_ENABLED, false);
    const std::vector<uint32_t> without = Frame(width, height);
    ASSERT_EQ(without.size(), withFrustum.size());
    size_t differing = 0;
    for (size_t i = 0; i < without.size(); ++i)
        differing += without[i] != withFrustum[i];
    EXPECT_GT(differing, 50u) << "a disabled projector draws no frustum";
}

} // namespace
} // namespace Zint::RenderLevel
