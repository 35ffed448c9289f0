// The frame's effects pass: the effect system made by the render set-up, the visible effect objects
// run and queued, their particles drawn, and the flares that test their own sight drawn in a second
// round without depth test.
#include "RenderLevelFixture.h"

#include "World/Objects/Effects/tests/EffectsFixture.h"

#include "Kernel/ConVarTable.h"

namespace Zint::RenderLevel {
namespace {

using Test::RecordingEffects;
using Test::RecordingParticles;

// Stands in for the effect system and hands out the fixture's particle recorder. It holds only a
// reference, so what is drawn can be read from the fixture's own member, which has to outlive the
// system.
class RecordingSystem : public IEffectSystem {
public:
    explicit RecordingSystem(RecordingParticles& particles) : m_Particles(particles) {}
    IParticleRenderer* GetParticleRenderer() override { return &m_Particles; }

private:
    RecordingParticles& m_Particles;
};

class EffectsPassTest : public RenderLevelTest {
protected:
    void SetUp() override
    {
        // The factory has to be set before the base SetUp, since the render set-up in there calls
        // it; made counts those calls.
        SetEffectSystemFactory([this](RenderServer&) {
            ++made;
            return std::make_unique<RecordingSystem>(particles);
        });
        RenderLevelTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is asked for
        // here before the rest builds on a broken level.
        if (HasFatalFailure())
            return;
        SetEffectsManager(&effects);
        FlareObject::SetSightQuery([](const Vector3&, const Vector3&) { return false; });
        // The file and texture the recorder knows; the tests name the same paths in SetEffect and
        // SetTexture.
        effects.files["/effects/fire.zef"] = 0x46495245;
        effects.textures.insert("flare.tga");
    }
    void TearDown() override
    {
        // The world goes first, so that its effect objects are destroyed while the manager they
        // were made with is still set.
        world.reset();
        SetEffectsManager(nullptr);
        FlareObject::SetSightQuery(nullptr);
        RenderLevelTest::TearDown();
        // The factory captures this fixture, so it must not stay behind for the next test.
        SetEffectSystemFactory(nullptr);
        r_effects.SetBool(true);
    }
    template <class T>
    T* Place(const Vector3& at)
    {
        auto object = std::make_unique<T>();
        object->SetPosition(&at);
        T* raw = object.get();
        // Ownership passes to the world only when it accepts the object; otherwise the unique_ptr
        // keeps it.
        if (world->AttachObject(raw))
            object.release();
        return raw;
    }

    RecordingParticles particles;
    RecordingEffects effects;
    int made = 0;
    ::Zint::Test::ScopedCollect quiet;
};

TEST_F(EffectsPassTest, VisibleEffectsQueueTheirParticlesAndSightTestedFlaresComeAfterTheScene)
{
    EXPECT_EQ(made, 1) << "the render set-up made the effect system";
    EXPECT_EQ(renderer->GetParticleRenderer(), &particles);
    auto* fire = Place<ParticleObject>({0, 0, 0});
    fire->SetEffect("/effects/fire.zef");
    ASSERT_NE(fire->GetInstance(), nullptr);
    auto* hidden = Place<ParticleObject>({2, 0, 0});
    hidden->SetEffect("/effects/fire.zef");
    hidden->SetFlags(hidden->GetFlags() | OBJ_FLAG_HIDDEN);
    auto* flare = Place<FlareObject>({-2, 1, 0});
    ASSERT_TRUE(flare->SetTexture("flare.tga"));
    auto* indoor = Place<FlareObject>({-3, 1, 0});
    indoor->SetTexture("flare.tga");
    indoor->SetFlareFlags(FLARE_VIEW_INDOOR_ONLY);
    auto* inPlace = Place<FlareObject>({3, 1, 0});
    inPlace->SetTexture("flare.tga");
    inPlace->SetFlareFlags(FLARE_DRAW_AS_PARTICLE);

    PerspectiveCamera({0, 4, 10}, {0, 0, 0});
    DrawFrame();
    EXPECT_EQ(effects.log.updates, 1) << "the visible effect ran once, the hidden one not";
    EXPECT_EQ(effects.log.queued, 1);
    EXPECT_NEAR(effects.log.lastTime, WorldRenderer::kFixedTimeStep, 1e-6f);
    ASSERT_EQ(renderer->GetDeferredEffects().size(), 1u);
    EXPECT_EQ(renderer->GetDeferredEffects()[0], flare) << "outdoors the indoor flare is left out";
    EXPECT_EQ(particles.calls, (std::vector<std::string>{"begin", "render 0 of 1", "begin keeping", "render 0 of 1"}))
        << "the in-place flare with the effects, the other after the scene";
    // The recorder stores particle sources, so the flare is converted to that base before the
    // pointers are compared.
    ASSERT_EQ(particles.emitters.size(), 1u);
    EXPECT_EQ(particles.emitters[0], static_cast<IParticleSource*>(flare));

    // Without effects in the draw mask nothing runs or draws.
    particles.calls.clear();
    r_effects.SetBool(false);
    DrawFrame();
    EXPECT_EQ(effects.log.updates, 1);
    // The particle renderer is still begun once, but nothing is rendered and no second round
    // follows.
    EXPECT_EQ(particles.calls, std::vector<std::string>{"begin"});
}

TEST_F(EffectsPassTest, AnEffectWithoutParticlesShowsItsEditorModelInItsColour)
{
    // Without a file the object shows its editor model; it still is the pass's to draw.
    auto* plain = Place<ParticleObject>({0, 0, 0});
    plain->SetColor(0xFF112233u);
    PerspectiveCamera({0, 4, 10}, {0, 0, 0});
    // Logging starts after the set-up, so the search below sees the calls of this one frame.
    soft->EnableCallLog(true);
    DrawFrame();
    bool coloured = false;
    // The log holds calls as text. 60 is the number of D3DRS_TEXTUREFACTOR, and the colour must
    // match in its printed form.
    for (const std::string& call : soft->CallLog())
        coloured |= call == "SetRenderState(60, 0xFF112233)";
    EXPECT_TRUE(coloured) << "the texture factor takes the effect's colour";
    soft->EnableCallLog(false);
    // SetEffect was not called, so no effect instance may have been made.
    EXPECT_EQ(effects.log.made, 0);
}

} // namespace
} // namespace Zint::RenderLevel
