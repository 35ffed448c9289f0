// Effect instances: creation from a definition, the effect clock, emitters handed to the renderer,
// release, and the pool's blocks of 256.
#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectsManager.h"
#include "EffectSystem/EmitterStd.h"
#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystem.h"
#include "EffectSystem/tests/EffectTestFixture.h"

namespace Zint::Test {
namespace {

// Effects are written to files, created through a manager and driven by times in seconds, to check
// what an instance takes from its definition and how it runs. Make records each instance in a list
// that TearDown releases before the manager is destroyed; a test that releases one itself has to
// clear that list. For drawing, the clock is updated first, then the emitters, and then the
// instance adds itself to a renderer whose frame has begun. The instance pool is shared by the
// whole process, so its block counts are compared with a starting value.
class InstanceTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        manager = std::make_unique<EffectsManager>();
        at.SetIdentity();
    }
    void TearDown() override
    {
        for (IEffect* e : live)
            e->Release();
        live.clear();
        manager.reset();
        EffectTest::TearDown();
    }
    IEffect* Make(const Zef::Effect& e, const std::string& name = "fx.zef")
    {
        const std::string path = WriteFile(name, Zef::Write(e));
        IEffect* instance = manager->GetEffect(path.c_str(), &at);
        EXPECT_NE(instance, nullptr);
        // A null is reported above but kept out of the list, because TearDown calls Release on
        // each entry.
        if (instance)
            live.push_back(instance);
        return instance;
    }
    static EffectStandart& Std(IEffect* e) { return *dynamic_cast<EffectStandart*>(e); }

    std::unique_ptr<EffectsManager> manager;
    std::vector<IEffect*> live;
    Matrix at;
};

TEST_F(InstanceTest, AnInstanceTakesItsDefinitionsFlagsBoxAndEmitters)
{
    Zef::Effect e = Zef::SampleEffect();
    // The same system twice gives the instance two emitters, one for each system.
    e.systems.push_back(e.systems[0]);
    e.box = Box3({-1, -2, -3}, {1, 2, 3});
    at.SetTranslation({10, 0, 0});
    IEffect* fx = Make(e);
    EXPECT_EQ(fx->GetFlags(), uint32_t(EFFECT_INSTANCE_RESTART | EFFECT_INSTANCE_LOOPED | EFFECT_INSTANCE_OWN_BOX |
                                       EFFECT_INSTANCE_FLAG_20 | EFFECT_INSTANCE_FLAG_1));
    // The world box is the local one moved by the matrix: -1 + 10 = 9 in x. The local box read
    // below stays as it was defined.
    EXPECT_EQ(fx->GetWorldBox().min, (Vector3{9, -2, -3}));
    Box3 local;
    EXPECT_EQ(fx->GetBoundingBox(&local)->max, (Vector3{1, 2, 3}));
    EXPECT_EQ(fx->GetDistanceSquared(), 160000.0f);
    EXPECT_EQ(Std(fx).GetNumEmitters(), 2);
    EXPECT_TRUE(fx->GetEffectStd()->AreTexturesLoaded()) << "the first instance loads them";

    // Static, so that the lambdas can use it without a capture and still convert to plain function
    // pointers.
    static int told = 0;
    EXPECT_TRUE(fx->AddTransformListener([](IEffect*, void* user) { told += *static_cast<int*>(user); }, &told));
    int one = 1;
    fx->AddTransformListener([](IEffect*, void* user) { told += *static_cast<int*>(user); }, &one);
    Matrix moved;
    moved.SetIdentity();
    moved.SetTranslation({0, 5, 0});
    fx->SetTransform(&moved);
    EXPECT_EQ(fx->GetTransformCount(), 1);
    EXPECT_EQ(fx->GetWorldMatrix().GetTranslation(), (Vector3{0, 5, 0}));
    // This also fixes the order of the calls: the first adds 0 to 0 and the second adds 1. The
    // other way round, the sum would be 1 and then double to 2.
    EXPECT_EQ(told, 1) << "the listeners are told (the first one adds its own count, 0)";

    // Release gives the emitters back to their systems.
    auto* system = static_cast<ParticleSystemStd*>(fx->GetEffectStd()->GetParticleSystem(0));
    const int spare = system->GetNumSpareEmitters();
    fx->Release();
    // The instance is already released, so TearDown must not find it in the list.
    live.clear();
    EXPECT_EQ(system->GetNumSpareEmitters(), spare + 1);
}

TEST_F(InstanceTest, TheClockCountsFramesAndEndsOrLoopsAtTheDuration)
{
    Zef::Effect once = Zef::SampleEffect();
    // The clock runs at 30 frames a second, so this effect lasts one second.
    once.duration = 30;
    once.looped = 0;
    EffectStandart& a = Std(Make(once, "once.zef"));
    a.Update(5.0f);
    EXPECT_EQ(a.GetFrame(), 0.0f) << "the first update starts the clock";
    EXPECT_EQ(a.GetFrameStep(), 1.0f);
    a.Update(6.0f);
    EXPECT_EQ(a.GetFrame(), 30.0f);
    EXPECT_FALSE(a.GetFlags() & EFFECT_INSTANCE_FINISHED) << "exactly the duration is not past it";
    // 1.1 seconds after the start is frame 33, past the duration, so the effect finishes and the
    // frame is cut back to 30.
    a.Update(6.1f);
    EXPECT_TRUE(a.GetFlags() & EFFECT_INSTANCE_FINISHED);
    EXPECT_EQ(a.GetFrame(), 30.0f);
    a.Update(7.0f);
    EXPECT_EQ(a.GetFrame(), 30.0f) << "held at the duration";
    a.Update(2.0f);
    EXPECT_EQ(a.GetFrame(), 0.0f) << "a time going backwards starts the clock again";
    EXPECT_EQ(a.GetFrameStep(), 1.0f);

    Zef::Effect looped = once;
    // Differs from the first effect in its id and file name as well as in looping.
    looped.looped = 1;
    looped.nameId = 0x4C4F4F50;
    EffectStandart& b = Std(Make(looped, "looped.zef"));
    b.Update(0.0f);
    b.Update(1.0f);
    b.Update(1.05f);
    // Compared with a tolerance because 1.05 seconds times 30 is not exact in floating point.
    EXPECT_NEAR(b.GetFrame(), 1.5f, 1e-4f) << "frame 31.5 of 30 continues at 1.5";
    EXPECT_FALSE(b.GetFlags() & EFFECT_INSTANCE_FINISHED);
}

TEST_F(InstanceTest, OnlyEmittersWithPowerAreHandedToTheRenderer)
{
    Zef::Effect e = Zef::SampleEffect();
    e.systems.push_back(e.systems[0]);
    // The second system's power goes out at frame 3.
    e.systems[1].powerTrack = Zef::MakeTrack({Zef::MakeKey(0.0f, 1.0f), Zef::MakeKey(3.0f, 1.0f), Zef::MakeKey(3.5f, 0.0f)});
    IEffect* fx = Make(e);
    ParticleRender render;
    render.SetMaxEmitters(8);
    // Four updates at frames 0 to 3; the second system still has power 1 at the last of them.
    for (int i = 0; i <= 3; ++i) {
        fx->Update(float(i) / 30.0f);
        fx->UpdateEmitters();
    }
    render.BeginFrame(false);
    fx->AddToRender(&render);
    EXPECT_EQ(render.GetNumEmitters(), 2);
    // Jumps to frame 5, beyond the key at 3.5 where the power reaches 0.
    fx->Update(5.0f / 30.0f);
    fx->UpdateEmitters();
    // Rules out the other explanation: the emitter is left out for its lack of power, not for a
    // lack of particles.
    EXPECT_NE(Std(fx).GetEmitter(1)->GetFirstParticle(), nullptr) << "its particles are still there";
    // Starting a new frame empties the renderer's list, so the count below is 1 and not 3.
    render.BeginFrame(false);
    fx->AddToRender(&render);
    ASSERT_EQ(render.GetNumEmitters(), 1);
    EXPECT_EQ(render.GetEmitter(0), Std(fx).GetEmitter(0));
}

TEST_F(InstanceTest, InstancesComeFromBlocksOf256)
{
    EffectInstancePool& pool = GetEffectInstancePool();
    const std::string path = WriteFile("pool.zef", Zef::Write(Zef::SampleEffect()));
    const int blocks = pool.GetNumBlocks();
    std::vector<IEffect*> made;
    // Two blocks' worth at most. Starting with an empty pool, the 257th instance opens the second
    // block and the loop ends there.
    for (int i = 0; i < 256 * 2; ++i) {
        IEffect* fx = manager->GetEffect(path.c_str(), &at);
        ASSERT_NE(fx, nullptr);
        made.push_back(fx);
        if (pool.GetNumBlocks() > blocks + 1)
            break;
    }
    // Whatever blocks earlier tests left, a full block makes a new one.
    const int last = pool.BlockOf(static_cast<EffectStandart*>(made.back()));
    EXPECT_GT(pool.GetNumBlocks(), blocks);
    EXPECT_EQ(last, pool.GetNumBlocks() - 1);
    // The pointers in the list are stale after this, until the loop below replaces each one
    // through its reference.
    for (IEffect* fx : made)
        fx->Release();
    // As many again: served from the blocks with free items, the current one first, without a new one.
    const int total = pool.GetNumBlocks();
    for (IEffect*& fx : made) {
        fx = manager->GetEffect(path.c_str(), &at);
        ASSERT_NE(fx, nullptr);
    }
    EXPECT_EQ(pool.GetNumBlocks(), total);
    EXPECT_EQ(pool.BlockOf(static_cast<EffectStandart*>(made.front())), last) << "the current block first";
    // One block cannot serve them all, so the last of them come from an earlier block with a lower
    // index.
    EXPECT_LT(pool.BlockOf(static_cast<EffectStandart*>(made.back())), last) << "then the first block with a free item";
    // Handed to TearDown for release.
    live.insert(live.end(), made.begin(), made.end());
    EXPECT_EQ(Asserts(), 0);
}

} // namespace
} // namespace Zint::Test
