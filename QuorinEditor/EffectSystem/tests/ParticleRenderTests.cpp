// The particle renderer on the software device: a fixture effect after 30 frames with a fixed seed in
// every blend mode against golden images, the split of a long emitter into draws, state changes only
// between batches that need them, and the refracted list.
#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectsManager.h"
#include "EffectSystem/ParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystem.h"
#include "EffectSystem/tests/EffectTestFixture.h"

#include "Kernel/ConVarTable.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "Kernel/PathAlias.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace Zint::Test {
namespace {

// Reads the whole file as raw bytes; binary mode keeps line ends as they are on disk. A file that
// does not open gives an empty string and no failure here, so a wrong path shows only later, when
// the shader built from the text is needed.
std::string SourceFile(const std::string& relative)
{
    std::ifstream in(std::string(ZINT_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An emitter whose particles the test sets itself.
class HandEmitter : public IParticleEmitter {
public:
    // The material is kept by address and has to outlive the emitter. The store gets its full size
    // before any pointer into it is taken and must not be resized later, because m_FirstParticle
    // and the next links point at its elements. A count of 0 leaves m_FirstParticle null, which is
    // how a test makes an emitter without particles.
    explicit HandEmitter(ParticleMaterial& material, int count = 1) : m_Store(size_t(count))
    {
        m_Material = &material;
        m_Power = 1.0f;
        for (size_t i = 0; i < m_Store.size(); ++i) {
            m_Store[i].next = i + 1 < m_Store.size() ? &m_Store[i + 1] : nullptr;
            // Ten positions from x = -1.0 to 0.8 in steps of 0.2, then again from the start:
            // particle 10 lies on particle 0. Long lists thus stay within a narrow strip.
            m_Store[i].worldPosition = {float(i % 10) * 0.2f - 1.0f, 0.0f, 0.0f};
            m_Store[i].size = 0.1f;
        }
        m_FirstParticle = m_Store.empty() ? nullptr : &m_Store[0];
    }
    // Update, Allocate and Reset do nothing, so the list keeps exactly what the constructor and
    // the test put into it.
    void Update(const Matrix*, float, float) override {}
    void Allocate(int) override {}
    void Reset() override {}
    std::vector<Particle> m_Store;
};

class ParticleRenderTest : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        m_Cache.Off();
        // The shader sources are copied into temporary folders and the aliases pointed there
        // before the base SetUp runs, so the files are already in place when it starts.
        m_Editor.Write("EditorModels/DefaultEditor.vsh", SourceFile("editor/EditorModels/DefaultEditor.vsh"));
        m_Shaders.Write("Particles.vsh", SourceFile("samples/game/Shaders/Particles.vsh"));
        m_Shaders.Write("Particles.psh", SourceFile("samples/game/Shaders/Particles.psh"));
        SetPathID("vs", m_Shaders.Dir().c_str());
        SetPathID("ps", m_Shaders.Dir().c_str());
        const std::vector<uint8_t> spot = Zef::SpotTexture(32, 0xFFFFFF);
        m_Textures.WriteBytes("Effects/spot.tga", spot.data(), spot.size());
        // Read before the editor hook is installed; TearDown puts these hooks back, and reading
        // them afterwards would save the editor's own.
        m_Hooks = GetRenderShaderHooks();
        InstallEditorVertexShaderHook();
        RenderFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // setup would go on with a half-built fixture. TearDown still runs after this return and
        // has to cope with members that were not filled, hence its test of rs.
        if (HasFatalFailure())
            return;
        SetEffectClock(&FixedEffectClock);
        if (!VFS_IsInit())
            VFS_Init();
        manager = std::make_unique<EffectsManager>();
        render.SetMaxEmitters(512);
        ASSERT_TRUE(render.Init());
        view.SetIdentity();
        view.SetTranslation({0.0f, -0.8f, 2.6f});   // the eye 2.6 in front of the effect, 0.8 above its foot
        // The aspect of 320 to 200 goes with the back buffer, whose width of 320 the golden test
        // asserts.
        projection = Perspective(1.0f, 320.0f / 200.0f, 0.1f, 100.0f);
    }
    void TearDown() override
    {
        // The instances are released while the manager that made them still exists; only then are
        // the manager, the renderer and at last the base fixture's device taken down.
        for (IEffect* e : live)
            e->Release();
        live.clear();
        manager.reset();
        render.Release();
        if (rs && rs->GetEditorVertexShader())
            rs->Release();
        RenderFixture::TearDown();
        SetRenderShaderHooks(m_Hooks);
        SetPathID("vs", nullptr);
        SetPathID("ps", nullptr);
        SetEffectClock(nullptr);
        m_Cache.Restore();
    }
    // Left-handed projection for row vectors with depth from 0 to 1. m[2][3] = 1 copies the view
    // depth into w, and m[3][3] must be cleared because SetIdentity left a 1 there. At z = zn the
    // two depth terms cancel to 0; at z = zf the result divided by w is 1. With fovY 1.0 and
    // aspect 1.6, h is about 1.83 and w about 1.14.
    static Matrix Perspective(float fovY, float aspect, float zn, float zf)
    {
        Matrix m;
        m.SetIdentity();
        m.m[3][3] = 0.0f;
        const float h = 1.0f / std::tan(fovY / 2), w = h / aspect;
        m.m[0][0] = w;
        m.m[1][1] = h;
        m.m[2][2] = zf / (zf - zn);
        m.m[2][3] = 1;
        m.m[3][2] = -zn * zf / (zf - zn);
        return m;
    }
    // The fixture effect: a fountain of soft spots rising from a small sphere and fading to red.
    static Zef::Effect Fountain(int blend)
    {
        Zef::Effect e;
        // Each blend mode gets its own id, and Instance builds the file name from it, so the modes
        // do not overwrite or share one effect file.
        e.nameId = 0x464F4E30u + uint32_t(blend);
        e.duration = 60;
        Zef::System s;
        s.particles = 160;
        s.emitRate = 4.0f;
        s.lifetime = 22.0f;
        s.lifetimeRange = 8.0f;
        s.shape = SPAWN_SPHERE;
        s.s1 = 0.25f;
        s.material.blend = blend;
        s.material.file = "spot.tga";
        s.material.folder = "textures:Effects\\";
        s.velocity = Zef::MakeTrack(
            {Zef::MakeKey(0.0f, Vector3{0, 0.07f, 0}, EFFECT_KEY_SYMMETRIC, {0.03f, 0.02f, 0.03f}), Zef::MakeKey(1.0f, Vector3{0, 0.02f, 0})});
        s.force = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0, -0.01f, 0})});
        Zef::Key hot = Zef::MakeKey(0.0f, 0.0f, EFFECT_KEY_RANDOM);
        hot.color = {255, 210, 90, 255};
        // The ranges stop where a channel would wrap, since colour variation is kept modulo 256:
        // at the largest factor of 1, green reaches 210 + 45 = 255 and blue 90 + 60 = 150. Red and
        // alpha already stand at 255 and get no range.
        hot.colorRange = {0, 45, 60, 0};
        Zef::Key cold = Zef::MakeKey(1.0f, 0.0f);
        cold.color = {230, 50, 20, 0};
        s.colorTrack = Zef::MakeTrack({hot, cold});
        s.sizeTrack = Zef::MakeTrack({Zef::MakeKey(0.0f, 0.16f, EFFECT_KEY_RANDOM, 0.06f), Zef::MakeKey(1.0f, 0.05f)});
        e.systems.push_back(s);
        return e;
    }
    // Writes the effect to a file and loads it back through the manager, so the reader is
    // exercised too. The instance is noted in live for TearDown to release; a test that releases
    // it itself has to clear live. The check is an EXPECT because a fatal assertion cannot be used
    // in a function that returns a value, so callers test for null themselves.
    IEffect* Instance(const Zef::Effect& e)
    {
        const std::string path = m_Effects.Path("fx" + std::to_string(e.nameId) + ".zef");
        const std::vector<uint8_t> bytes = Zef::Write(e);
        m_Effects.WriteBytes("fx" + std::to_string(e.nameId) + ".zef", bytes.data(), bytes.size());
        Matrix at;
        at.SetIdentity();
        IEffect* fx = manager->GetEffect(path.c_str(), &at);
        EXPECT_NE(fx, nullptr);
        if (fx)
            live.push_back(fx);
        return fx;
    }
    // One frame of the queued emitters through the rasteriser, over a grey-blue background.
    std::vector<uint32_t> Draw(int pass, UINT& width, UINT& height)
    {
        // The rasteriser lives on this stack frame, so the backend is set back to null below
        // before the function returns; otherwise the device would keep a dangling pointer. One
        // thread keeps the result independent of how work is divided.
        D3D9::Rasterizer raster;
        raster.SetThreads(1);
        soft->SetDrawBackend(&raster);
        rs->BeginFrame();
        // Colour and depth are both cleared, so nothing of an earlier frame shows through or hides
        // particles when a test draws several times.
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0);
        render.Render(view, projection, pass);
        rs->EndFrame();
        soft->SetDrawBackend(nullptr);
        const D3D9::SurfaceView bb = D3D9::SurfaceContents(rs->GetBackBufferSurface());
        width = bb.width;
        height = bb.height;
        return D3D9::Testing::OpaquePixels(bb);
    }
    // Counts the log entries in [from, to) that contain the text, each at most once. An end beyond
    // the log is cut to its size. With from set to the index of a draw, the entry of that draw is
    // searched as well.
    int CountLog(size_t from, size_t to, const std::string& part) const
    {
        int n = 0;
        const auto& calls = soft->CallLog();
        for (size_t i = from; i < to && i < calls.size(); ++i)
            n += calls[i].find(part) != std::string::npos;
        return n;
    }
    // Gives the log positions of the indexed draws in ascending order, for use as bounds in
    // CountLog. Searching backwards from position 0 can match only at the start, so this is a
    // prefix test. The call log has to be switched on before the frame is drawn, or the list stays
    // empty.
    std::vector<size_t> Draws() const
    {
        std::vector<size_t> at;
        const auto& calls = soft->CallLog();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind("DrawIndexedPrimitive", 0) == 0)
                at.push_back(i);
        return at;
    }

    RenderTest::ShaderCacheSwitches m_Cache;
    RenderTest::ShaderFolder m_Editor{"editor"};
    RenderTest::ShaderFolder m_Shaders{"fxshaders"};
    RenderTest::ShaderFolder m_Textures{"textures"};
    RenderTest::ShaderFolder m_Effects{"fxfiles"};
    RenderShaderHooks m_Hooks;
    std::unique_ptr<EffectsManager> manager;
    ParticleRender render;
    // Instances this fixture still owes a Release.
    std::vector<IEffect*> live;
    Matrix view, projection;
};

TEST_F(ParticleRenderTest, TheFountainAfterThirtyFramesInEachBlendMode)
{
    // Holds the multiplicative picture for the unsupported mode to be compared with, so
    // PARTICLE_BLEND_MULTIPLY has to come before PARTICLE_BLEND_UNSUPPORTED in the loop.
    std::vector<uint32_t> multiply;
    for (int blend : {PARTICLE_BLEND_OPAQUE, PARTICLE_BLEND_ALPHA, PARTICLE_BLEND_ADDITIVE, PARTICLE_BLEND_MULTIPLY,
                      PARTICLE_BLEND_UNSUPPORTED, PARTICLE_BLEND_REFRACTED}) {
        SCOPED_TRACE("blend " + std::to_string(blend));
        // Seeded again for each mode, so every picture starts from the same random sequence and
        // differs only by its blending.
        EffectSrand(FixedEffectClock());
        IEffect* fx = Instance(Fountain(blend));
        ASSERT_NE(fx, nullptr);
        for (int frame = 0; frame < 30; ++frame) {
            fx->Update(float(frame) / 30.0f);
            fx->UpdateEmitters();
        }
        // Empties both lists, so the counts below see only this mode's emitter.
        render.BeginFrame(false);
        fx->AddToRender(&render);
        const bool refracted = blend == PARTICLE_BLEND_REFRACTED;
        EXPECT_EQ(render.GetNumEmitters(), refracted ? 0 : 1);
        EXPECT_EQ(render.GetNumRefracted(), refracted ? 1 : 0);
        UINT w = 0, h = 0;
        const int asserts = log.Asserts();
        // Pass 1 draws the refracted list and pass 0 the ordinary one; with the wrong pass the
        // picture would show only the background.
        const std::vector<uint32_t> pixels = Draw(refracted ? 1 : 0, w, h);
        ASSERT_EQ(w, 320u);
        if (blend == PARTICLE_BLEND_UNSUPPORTED) {
            EXPECT_EQ(log.Asserts() - asserts, 1) << "reported, then drawn as multiplicative";
            EXPECT_EQ(pixels, multiply);
            expectedAsserts = 1;
        } else {
            if (blend == PARTICLE_BLEND_MULTIPLY)
                multiply = pixels;
            D3D9::Testing::ExpectGolden("QuorinEditor/EffectSystem/tests/golden/fountain_blend" + std::to_string(blend) + ".png",
                                        pixels, w, h);
        }
        fx->Release();
        // The instance was released on the line above, so it has to leave live or TearDown would
        // release it again. If an assertion ends the test earlier, it is still listed and gets
        // released there.
        live.clear();
    }
}

TEST_F(ParticleRenderTest, ALongEmitterIsDrawnInBatchesOfAFullBuffer)
{
    ParticleMaterial material;
    material.ResetFrames();
    material.SetBlendMode(PARTICLE_BLEND_ADDITIVE);
    // Two triangles and four vertices per particle: 3500 particles make 7000 triangles. A full
    // buffer takes 3000 particles or 6000 triangles, and the other 500 give the second draw its
    // 1000 triangles and 2000 vertices.
    HandEmitter emitter(material, 3500);
    render.BeginFrame(false);
    render.AddEmitter(&emitter);
    soft->ClearDraws();
    UINT w = 0, h = 0;
    Draw(0, w, h);
    const auto& draws = soft->Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 6000u);
    EXPECT_EQ(draws[1].primitiveCount, 1000u);
    EXPECT_EQ(draws[1].numVertices, 2000u);
}

TEST_F(ParticleRenderTest, StatesChangeOnlyBetweenBatchesThatNeedIt)
{
    ParticleMaterial additive, opaque;
    additive.ResetFrames();
    additive.SetBlendMode(PARTICLE_BLEND_ADDITIVE);
    opaque.ResetFrames();
    opaque.SetBlendMode(PARTICLE_BLEND_OPAQUE);
    // Queue order matters here: a and b share everything, c forces a change and d forces the
    // change back.
    HandEmitter a(additive), b(additive), c(opaque), d(additive);
    render.BeginFrame(false);
    for (HandEmitter* e : {&a, &b, &c, &d})
        render.AddEmitter(e);
    soft->EnableCallLog(true);
    UINT w = 0, h = 0;
    Draw(0, w, h);
    const std::vector<size_t> draws = Draws();
    // Emitters are not merged: a and b give two draws although they share a material.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(CountLog(draws[0], draws[1], "SetRenderState") + CountLog(draws[0], draws[1], "SetTexture"), 0)
        << "the same material and blend mode";
    // State 27 is D3DRS_ALPHABLENDENABLE. Each count runs from one draw to the next, so it also
    // proves that the state is set once and not repeated.
    EXPECT_EQ(CountLog(draws[1], draws[2], "SetRenderState(27, 0x0)"), 1) << "opaque turns blending off";
    EXPECT_EQ(CountLog(draws[2], draws[3], "SetRenderState(27, 0x1)"), 1) << "and additive on again";
    EXPECT_EQ(CountLog(draws[3], soft->CallLog().size(), "SetRenderState(27, 0x0)"), 1) << "off at the end";
    soft->EnableCallLog(false);
}

TEST_F(ParticleRenderTest, FramesOutOfRangeDrawTheLastAndRefractedEmittersAreCapped)
{
    ParticleMaterial material;
    material.SetNumFrames(2);
    material.GetFrames()[1].uv[0] = 0.75f;
    material.SetBlendMode(PARTICLE_BLEND_ALPHA);
    HandEmitter emitter(material);
    // Only frames 0 and 1 exist; index 7 has to fall back to frame 1, marked by its u of 0.75.
    emitter.m_Store[0].frameIndex = 7;
    render.BeginFrame(false);
    render.AddEmitter(&emitter);
    soft->ClearDraws();
    UINT w = 0, h = 0;
    Draw(0, w, h);
    ASSERT_EQ(soft->Draws().size(), 1u);
    const D3D9::RecordedDraw& draw = soft->Draws()[0];
    const D3D9::Bytes vertices = D3D9::BufferContents(draw.stream0);
    float u = 0;
    // Vertices are 32 bytes long with u at byte 16. The draw's base vertex is added because its
    // vertices need not start at the front of the buffer.
    std::memcpy(&u, vertices.data + size_t(draw.baseVertex) * 32 + 16, 4);
    EXPECT_EQ(u, 0.75f) << "the last frame's first corner";
    EXPECT_TRUE(log.Saw("n < m_NumFrames"));
    expectedAsserts = 1;

    // Emitters without particles are not queued; the 65th refracted one is dropped with a warning.
    ParticleMaterial refracted;
    refracted.ResetFrames();
    refracted.SetBlendMode(PARTICLE_BLEND_REFRACTED);
    HandEmitter none(material, 0);
    render.AddEmitter(&none);
    // The one counted is the emitter queued before; the empty one added nothing.
    EXPECT_EQ(render.GetNumEmitters(), 1);
    std::vector<std::unique_ptr<HandEmitter>> many;
    for (int i = 0; i < 65; ++i) {
        many.push_back(std::make_unique<HandEmitter>(refracted));
        render.AddEmitter(many.back().get());
    }
    EXPECT_EQ(render.GetNumRefracted(), 64);
    EXPECT_TRUE(log.Saw("WARNING: To many refracted particle emitters per frame.."));
    // Passing true empties only the ordinary list, passing false both.
    render.BeginFrame(true);
    EXPECT_EQ(render.GetNumEmitters(), 0);
    EXPECT_EQ(render.GetNumRefracted(), 64) << "kept for the refracted pass";
    render.BeginFrame(false);
    EXPECT_EQ(render.GetNumRefracted(), 0);
}

} // namespace
} // namespace Zint::Test
