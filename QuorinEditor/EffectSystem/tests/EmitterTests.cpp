// Particle systems and emitters with a fixed seed: births per update with the carry of fractional
// emission, ageing and death, spawn shapes, texture frames, motion, power and the spare emitters.
#include "EffectSystem/EmitterStd.h"
#include "EffectSystem/ParticleSystem.h"
#include "EffectSystem/tests/EffectTestFixture.h"

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace Zint::Test {
namespace {

// Emitters are stepped by hand with a chosen matrix, frame and step, and what their particles do
// is compared with values worked out on paper or recorded beforehand. Load writes a description to
// bytes and reads it back as a system, Emitter makes an emitter from that system, and Births
// advances the shared clock and reports the change in particle count. Tests move the shared matrix
// between updates to see which particles follow it. On tear-down the emitters are reset while
// their systems still exist, and the random table goes last. The recorded tests fold particle
// states into one number and run once for each step width.
class EmitterTest : public EffectTest {
protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        // The random table is set up after the base fixture and freed before it, so the two nest.
        InitEffectRandomTable();
        world.SetIdentity();
    }
    void TearDown() override
    {
        // Reset hands an emitter back to its system's spares or deletes it, so it has to run
        // before systems.clear() destroys those systems.
        for (IParticleEmitter* e : emitters)
            e->Reset();
        emitters.clear();
        systems.clear();
        FreeEffectRandomTable();
        EffectTest::TearDown();
    }
    ParticleSystemStd& Load(const Zef::System& description)
    {
        ByteStream stream(Zef::SystemData(description));
        auto system = std::make_unique<ParticleSystemStd>();
        EXPECT_TRUE(system->Load(stream.Get()));
        // The vector owns each system through a pointer, so the returned reference stays valid
        // when later loads make the vector grow.
        systems.push_back(std::move(system));
        return *systems.back();
    }
    EmitterStd& Emitter(ParticleSystemStd& system, int count = 0)
    {
        auto* e = dynamic_cast<EmitterStd*>(system.CreateEmitter(count));
        EXPECT_NE(e, nullptr);
        // Emitters made here are recorded for TearDown to reset, so a test has nothing to give
        // back itself.
        emitters.push_back(e);
        return *e;
    }
    // A system of long-lived particles born at the rate, from one point.
    static Zef::System Steady(float rate, int capacity = 100)
    {
        Zef::System s;
        s.particles = capacity;
        s.emitRate = rate;
        // A life of 1000 outlasts the updates the tests run, so with this default the count
        // changes by births alone. Tests that need deaths shorten it.
        s.lifetime = 1000.0f;
        return s;
    }
    // The births of each of n updates of step dt.
    std::vector<int> Births(EmitterStd& e, int n, float dt = 1.0f)
    {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            // This is a net count: a death and a birth within one update cancel out and show as 0.
            const int before = e.GetNumParticles();
            // The clock moves before the update, so from a clock of 0 the first update sees frame
            // dt. The clock belongs to the fixture, so a second emitter in the same test carries
            // on from where the first one stopped.
            frame += dt;
            e.Update(&world, frame, dt);
            out.push_back(e.GetNumParticles() - before);
        }
        return out;
    }
    static std::vector<const Particle*> Live(const EmitterStd& e)
    {
        std::vector<const Particle*> out;
        // The list runs from the oldest particle to the newest in the tests that rely on order:
        // they read front() as the first born and back() as the latest.
        for (const Particle* p = e.GetFirstParticle(); p; p = p->next)
            out.push_back(p);
        return out;
    }

    // Update gets this by address, so a change made between two updates is what the next one sees.
    Matrix world;
    float frame = 0.0f;
    std::vector<std::unique_ptr<ParticleSystemStd>> systems;
    // Plain pointers for the reset in TearDown; they own nothing.
    std::vector<IParticleEmitter*> emitters;
};

TEST_F(EmitterTest, FractionalEmissionCarriesOverToTheNextUpdates)
{
    // At 0.5 an update, the first leaves 0.5 in hand and bears none, and the second reaches 1.0
    // and bears one. At 2.5 the first bears 2 and keeps 0.5, and the second has 3.0 and bears 3.
    EXPECT_EQ(Births(Emitter(Load(Steady(0.5f))), 6), (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Births(Emitter(Load(Steady(2.5f))), 4), (std::vector<int>{2, 3, 2, 3}));
    // Births stop at the capacity; a keep-full emitter is filled at once and refilled.
    EXPECT_EQ(Births(Emitter(Load(Steady(4.0f, 10))), 4), (std::vector<int>{4, 4, 2, 0}));
    // With a rate of 0, the births below can come only from the keep-full flag.
    Zef::System full = Steady(0.0f, 20);
    full.flags = PS_KEEP_FULL;
    full.lifetime = 2.0f;
    EmitterStd& kept = Emitter(Load(full));
    EXPECT_EQ(Births(kept, 1), std::vector<int>{20});
    // Born with a life of 2, the particles stand at 1, 0 and -1 after these three updates. The
    // third is therefore the first one in which they die, and the count is back at 20 only if the
    // refill happens in that same update.
    Births(kept, 3);
    EXPECT_EQ(kept.GetNumParticles(), 20) << "refilled as they die";
    // An emitter of no particles never emits and holds nothing.
    EmitterStd& none = Emitter(Load(Steady(5.0f, 0)));
    EXPECT_EQ(Births(none, 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(none.GetFirstParticle(), nullptr);
    EXPECT_EQ(Asserts(), 0);
}

TEST_F(EmitterTest, ParticlesLiveThroughALifeOfExactlyZeroAndDieBelowIt)
{
    Zef::System s = Steady(0.0f, 4);
    s.flags = PS_KEEP_FULL;
    s.lifetime = 3.0f;
    EmitterStd& e = Emitter(Load(s));
    // A newborn is not aged in the update that bears it, which is why its life still reads the
    // full 3 below.
    e.Update(&world, 0.0f, 1.0f);   // born with 3 frames to live
    const Particle* first = e.GetFirstParticle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(e.GetParticleState(*first).life, 3.0f);
    // Three steps of 1 take the life from 3 to 0. The frame argument stays at 0 throughout, so the
    // ageing comes from the step alone.
    for (int i = 0; i < 3; ++i)
        e.Update(&world, 0.0f, 1.0f);
    EXPECT_EQ(e.GetParticleState(*first).life, 0.0f);
    EXPECT_EQ(e.GetFirstParticle(), first) << "still alive at 0";
    Zef::System once = Steady(0.0f, 4);
    once.lifetime = 3.0f;
    // Room for one particle at a rate of one per update: the emitter is full after its first
    // update, and a further birth has to wait for a death.
    once.particles = 1;
    once.flags = 0;
    once.emitRate = 1.0f;
    EmitterStd& single = Emitter(Load(once));
    EXPECT_EQ(Births(single, 1), std::vector<int>{1});
    single.Update(&world, 0, 0.0f);   // no step: no births, no ageing
    EXPECT_EQ(single.GetNumParticles(), 1);
    EXPECT_EQ(Births(single, 3), (std::vector<int>{0, 0, 0})) << "none born while full";
    // Kept for its address only, to be compared after the particle it points at has died and been
    // reused.
    const Particle* old = single.GetFirstParticle();
    // The result is ignored because one death and one birth add up to 0. The rebirth shows in the
    // life instead, which is back at 3 rather than at -1.
    Births(single, 1);   // life -1: gone, and a new one born in its place
    ASSERT_EQ(single.GetNumParticles(), 1);
    EXPECT_EQ(single.GetFirstParticle(), old) << "the freed particle is the one reused";
    EXPECT_EQ(single.GetParticleState(*single.GetFirstParticle()).life, 3.0f);
}

TEST_F(EmitterTest, EveryShapeBearsItsParticlesInsideIt)
{
    // Three different sizes, so that a shape which mixed them up would put particles outside its
    // bounds.
    const float s1 = 2.0f, s2 = 3.0f, s3 = 4.0f;
    struct Shape {
        int shape;
        std::function<bool(const Vector3&)> inside;
    };
    const Vector3 line{1.0f, 2.0f, 0.5f};
    // For surfaces and lines, where rounding keeps a coordinate from matching exactly. Coordinates
    // that a shape leaves at zero are compared without a tolerance.
    auto near = [](float a, float b) { return std::fabs(a - b) < 1e-4f; };
    const Shape shapes[] = {
        {SPAWN_POINT, [](const Vector3& p) { return p == Vector3{}; }},
        {SPAWN_LINE,
         [&](const Vector3& p) {
             // The x coordinate gives the fraction along the line, and y and z must agree with
             // that same fraction: halfway is (0.5, 1, 0.25).
             const float u = p.x / line.x;
             return u >= 0.0f && u <= 1.0f && near(p.y, line.y * u) && near(p.z, line.z * u);
         }},
        {SPAWN_DISC, [&](const Vector3& p) { return p.y == 0.0f && std::hypot(p.x, p.z) <= s1 + 1e-4f; }},
        {SPAWN_SPHERE, [&](const Vector3& p) { return p.GetLength() <= s1 + 1e-4f; }},
        {SPAWN_BOX,
         [&](const Vector3& p) {
             // The box is centred on the origin and takes its width from s2, its height from s1
             // and its depth from s3, so x stays within 1.5, y within 1 and z within 2.
             return std::fabs(p.x) <= s2 / 2 && std::fabs(p.y) <= s1 / 2 && std::fabs(p.z) <= s3 / 2;
         }},
        {SPAWN_DISC_HEIGHT,
         [&](const Vector3& p) { return std::fabs(p.y) <= s3 / 2 && std::hypot(p.x, p.z) <= s1 + 1e-4f; }},
        {SPAWN_CYLINDER,
         [&](const Vector3& p) { return near(std::hypot(p.x, p.z), s1) && p.y >= 0.0f && p.y <= s3; }},
        {SPAWN_RING,
         [&](const Vector3& p) {
             // s2 is the inner radius and s1 the thickness added to it, so here the distance from
             // the axis lies between 3 and 5.
             const float r = std::hypot(p.x, p.z);
             return p.y == 0.0f && r >= s2 - 1e-4f && r <= s1 + s2 + 1e-4f;
         }},
    };
    for (const Shape& shape : shapes)
        for (int seed : {0, 7}) {
            SCOPED_TRACE("shape " + std::to_string(shape.shape) + " seed " + std::to_string(seed));
            // The rate equals the capacity, so all 200 are born in the single update below and are
            // examined where they were born, before any step moves them.
            Zef::System s = Steady(200.0f, 200);
            s.shape = shape.shape;
            s.seed = seed;
            s.seedStep = 3;
            s.s1 = s1;
            s.s2 = s2;
            s.s3 = s3;
            s.line = line;
            EmitterStd& e = Emitter(Load(s));
            Births(e, 1);
            ASSERT_EQ(e.GetNumParticles(), 200);
            // Counting the strays gives one failure per shape and seed instead of up to 200.
            int outside = 0;
            for (const Particle* p : Live(e))
                outside += !shape.inside(e.GetParticleState(*p).position);
            EXPECT_EQ(outside, 0);
        }
}

TEST_F(EmitterTest, PointShapesTakeThePointsInTurnWithTheSpawnCounter)
{
    Zef::System s = Steady(1.0f, 5);
    s.shape = SPAWN_POINTS;
    s.points = std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    // The life goes 4.5, 3.5, 2.5, 1.5, 0.5 over the five updates and falls to -0.5 in the sixth.
    s.lifetime = 4.5f;   // each lives 5 updates, so the sixth is born as the first dies
    EmitterStd& e = Emitter(Load(s));
    std::vector<float> taken;
    for (int i = 0; i < 7; ++i) {
        Births(e, 1);
        // back() on an empty list is undefined, so an update that left no particles is skipped and
        // shows up as a short list.
        if (e.GetNumParticles() > 0)
            taken.push_back(e.GetParticleState(*Live(e).back()).position.x);
    }
    // Birth n takes point n modulo 3. The sixth birth (n = 5) gets point 2 although it fills the
    // place of the first particle; counting afresh at the capacity of 5 would give point 0.
    EXPECT_EQ(taken, (std::vector<float>{0, 1, 2, 0, 1, 2, 0})) << "the counter wraps past the capacity";
}

TEST_F(EmitterTest, TextureFramesStepByTheRateAndStopOrLoop)
{
    for (int loop : {0, 1}) {
        Zef::System s = Steady(1.0f, 1);
        s.material.frames.assign(4, {0, 0, 1, 0, 1, 1, 0, 1});
        // Half a frame per update: after n steps the index is n / 2 rounded down, so it changes on
        // every second update. At n = 8 it would be 4, one past the last frame, and there the
        // looping texture returns to 0 while the other holds 3.
        s.material.frameRate = 0.5f;
        s.material.loop = loop;
        EmitterStd& e = Emitter(Load(s));
        Births(e, 1);
        // The pointer can be kept across the updates below because the particle's life of 1000 far
        // outlasts them.
        const Particle* p = e.GetFirstParticle();
        ASSERT_NE(p, nullptr);
        std::vector<int> seen{p->frameIndex};
        for (int i = 0; i < 10; ++i) {
            Births(e, 1);
            seen.push_back(p->frameIndex);
        }
        const std::vector<int> expected = loop ? std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1}
                                               : std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3};
        EXPECT_EQ(seen, expected) << "loop " << loop;
    }
}

TEST_F(EmitterTest, ParticlesMoveByTheirTracksUnlessPowerIsGone)
{
    Zef::System s = Steady(1.0f, 10);
    s.velocity = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{1.0f, 0, 0})});
    s.force = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0, 0.5f, 0})});
    // Power 1 for 3 frames, then 0.
    s.powerTrack = Zef::MakeTrack({Zef::MakeKey(0.0f, 1.0f), Zef::MakeKey(3.0f, 1.0f), Zef::MakeKey(3.01f, 0.0f)});
    EmitterStd& e = Emitter(Load(s));
    world.SetTranslation({10, 0, 0});
    // Frames 1 to 3. The first particle is born in frame 1 and does not move in it, so it has
    // taken two steps by the end.
    Births(e, 3);
    ASSERT_EQ(e.GetNumParticles(), 3);
    const Particle* first = e.GetFirstParticle();
    // The force counts as a displacement per step just like the velocity: 0.5 twice gives y = 1.
    // If it built up speed, y would be 1.5.
    EXPECT_EQ(e.GetParticleState(*first).position, (Vector3{2.0f, 1.0f, 0.0f})) << "two steps of the velocity and the force";
    EXPECT_EQ(first->worldPosition, (Vector3{12.0f, 1.0f, 0.0f})) << "local particles follow the emitter";
    // A copy, so the updates that follow cannot change what they are compared with.
    const EmitterStd::ParticleState before = e.GetParticleState(*first);
    Births(e, 3);
    EXPECT_EQ(e.GetPower(), 0.0f);
    EXPECT_EQ(e.GetNumParticles(), 3) << "none born";
    EXPECT_EQ(e.GetParticleState(*first).position, before.position) << "none moved";
    EXPECT_EQ(e.GetParticleState(*first).life, before.life) << "none aged";
}

TEST_F(EmitterTest, WorldSpaceParticlesStayWhereTheyWereBorn)
{
    Zef::System s = Steady(1.0f, 10);
    s.flags = PS_WORLD_SPACE;
    s.offset = {0, 1, 0};
    ParticleSystemStd& system = Load(s);
    // The description sets only the world-space flag; the static flag is added by the system
    // itself when it has no tracks to move its particles.
    EXPECT_TRUE(system.GetFlags() & PS_STATIC) << "nothing moves them";
    EmitterStd& e = Emitter(system);
    world.SetTranslation({5, 0, 0});
    Births(e, 1);
    // The matrix counts only at birth here: the first particle keeps x = 5 after this move, and
    // only the second gets 50. Both carry the offset of 1 in y.
    world.SetTranslation({50, 0, 0});
    Births(e, 1);
    const std::vector<const Particle*> live = Live(e);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->worldPosition, (Vector3{5, 1, 0}));
    EXPECT_EQ(live[1]->worldPosition, (Vector3{50, 1, 0}));
}

TEST_F(EmitterTest, TheSameClockGivesTheSameParticles)
{
    auto run = [&] {
        Zef::Effect effect = Zef::SampleEffect();
        // The generator is seeded before the system is loaded and the emitter made, and the clock
        // is set back as well, so both runs start from the same state.
        EffectSrand(FixedEffectClock());
        ParticleSystemStd& system = Load(effect.systems[0]);
        EmitterStd& e = Emitter(system);
        frame = 0;
        Births(e, 20);
        std::vector<float> out;
        for (const Particle* p : Live(e)) {
            const EmitterStd::ParticleState state = e.GetParticleState(*p);
            for (float v : {state.position.x, state.position.y, state.position.z, p->size, float(p->color[1]), float(state.randomId)})
                out.push_back(v);
        }
        return out;
    };
    const std::vector<float> a = run(), b = run();
    // Two empty runs would be equal too, so the comparison means something only if there are
    // particles.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // Emitter() appends to the list, so the last entry is the emitter of the second run.
    const EmitterStd& last = *dynamic_cast<EmitterStd*>(emitters.back());
    for (const Particle* p : Live(last))
        EXPECT_LT(last.GetParticleState(*p).randomId, 254);
}

TEST_F(EmitterTest, SpareEmittersAreReusedAndCappedAtFive)
{
    ParticleSystemStd& system = Load(Steady(1.0f, 8));
    // These bypass Emitter(), so TearDown does not know them and the test resets each one itself.
    std::vector<IParticleEmitter*> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(system.CreateEmitter(0));
    for (int i = 0; i < 5; ++i)
        made[size_t(i)]->Reset();
    EXPECT_EQ(system.GetNumSpareEmitters(), 5);
    // This one must not be used again, since it does not go into the spares.
    made[5]->Reset();   // the sixth is deleted
    EXPECT_EQ(system.GetNumSpareEmitters(), 5);
    IParticleEmitter* reused = system.CreateEmitter(0);
    // The spares work as a stack: made[0] to made[4] went in in that order, so made[4] comes out
    // first.
    EXPECT_EQ(reused, made[4]) << "the most recently returned first";
    EXPECT_EQ(system.GetNumSpareEmitters(), 4);
    // It is in use again, so it is handed to TearDown for its reset.
    emitters.push_back(reused);
    // Counts out of range are reported; 10000 makes nothing.
    EXPECT_EQ(system.CreateEmitter(10000), nullptr);
    // Matches the text of the failed condition, so rewording that assertion breaks this line.
    EXPECT_TRUE(Saw("NumParticles>=0 && NumParticles<10000"));
}

// The recorded particle states below, stepped eight at once where the processor can and at most four
// at once.
class EmitterStepWidthTest : public EmitterTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        EmitterTest::SetUp();
        // A global switch, set before the test makes or updates an emitter so that the whole run
        // uses one width.
        g_EmitterStepsInEights = GetParam();
    }
    void TearDown() override
    {
        // Restored to true whichever width was tested, because the global outlives this test and
        // would otherwise change the ones that follow.
        g_EmitterStepsInEights = true;
        EmitterTest::TearDown();
    }
};

// Each TEST_P of this fixture runs twice, and both runs are held to the same recorded number, so
// the two widths must agree to the last bit.
INSTANTIATE_TEST_SUITE_P(Widths, EmitterStepWidthTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Eights" : "Fours"; });

// Every particle state over many frames of systems that use each kind of track key (random and
// symmetric variations, cosine segments, clamped and single keys, magnets), folded into one number
// recorded from the evaluation as it has always been: a faster update must give the same particles.
TEST_P(EmitterStepWidthTest, ParticleStatesStayTheSameFrameAfterFrame)
{
    using Zef::MakeKey;
    using Zef::MakeTrack;
    // A full system with varied keys, from which two emitters are made below.
    Zef::System fire;
    fire.particles = 200;
    fire.flags = PS_KEEP_FULL;
    fire.lifetime = 20.0f;
    fire.lifetimeRange = 10.0f;
    fire.shape = SPAWN_SPHERE;
    fire.s1 = 0.4f;
    fire.velocity = MakeTrack({MakeKey(0.0f, Vector3{0, 0.01f, 0}, EFFECT_KEY_SYMMETRIC, {0.01f, 0.005f, 0.01f}),
                               MakeKey(0.5f, Vector3{0.002f, 0.02f, 0}, EFFECT_KEY_RANDOM | EFFECT_KEY_SYMMETRIC, {0.01f, 0.02f, 0.03f}),
                               MakeKey(1.0f, Vector3{0, 0.004f, 0}, EFFECT_KEY_SYMMETRIC, {0.02f, 0.01f, 0.0f})},
                              true);
    fire.force = MakeTrack({MakeKey(0.0f, Vector3{0, -0.0002f, 0}, EFFECT_KEY_RANDOM, {0.001f, 0.0f, 0.002f})});
    Zef::Key hot = MakeKey(0.0f, 0.0f, EFFECT_KEY_RANDOM);
    hot.color = {255, 200, 90, 255};
    hot.colorRange = {0, 50, 50, 0};
    Zef::Key mid = MakeKey(0.3f, 0.0f, EFFECT_KEY_RANDOM);
    mid.color = {250, 120, 40, 200};
    mid.colorRange = {20, 90, 10, 60};
    Zef::Key cold = MakeKey(1.0f, 0.0f);
    cold.color = {200, 50, 20, 0};
    fire.colorTrack = MakeTrack({hot, mid, cold});
    // The keys cover 0.1 to 0.9, so the start and the end of a life fall outside them and take the
    // clamped path.
    fire.sizeTrack = MakeTrack({MakeKey(0.1f, 0.04f, EFFECT_KEY_RANDOM, 0.02f), MakeKey(0.9f, 0.015f, EFFECT_KEY_RANDOM, 0.01f)});

    // At 7.5 an update, the carry is in use and the capacity of 150 is reached after 20 updates.
    // That is before the first particles die, so the emitter also runs for a while without room
    // for births.
    Zef::System swirl = Steady(7.5f, 150);
    swirl.lifetime = 25.0f;
    swirl.shape = SPAWN_RING;
    swirl.s1 = 0.5f;
    swirl.s2 = 1.0f;
    swirl.flags = PS_MAGNET;
    swirl.magnetPosition = {0, 2, 0};
    swirl.magnetFactorTrack = MakeTrack({MakeKey(0.0f, Vector3{0.01f, 0.02f, 0.01f}, EFFECT_KEY_RANDOM, {0.01f, 0.01f, 0.01f})});
    swirl.velocity = MakeTrack({MakeKey(0.0f, Vector3{0.05f, 0, 0}, EFFECT_KEY_RANDOM, {0.01f, 0.01f, 0.01f})});
    swirl.sizeTrack = MakeTrack({MakeKey(0.0f, 0.1f, EFFECT_KEY_RANDOM, 0.05f)});
    Zef::Key once = MakeKey(0.0f, 0.0f, EFFECT_KEY_RANDOM);
    once.color = {10, 20, 30, 40};
    once.colorRange = {100, 200, 250, 30};
    swirl.colorTrack = MakeTrack({once});

    // Steady tracks (one key, no variation) through each way of placing particles.
    Zef::System dust = Steady(4.0f, 120);
    // At 4 births an update and 19 updates per particle, the count settles at 76, below the
    // capacity of 120. This one covers an emitter that stays partly filled.
    dust.lifetime = 18.0f;
    dust.shape = SPAWN_BOX;
    dust.flags = PS_FULL_WORLD_MATRIX | PS_LOCAL_TRANSFORM | PS_ROTATION | PS_ROTATE_Y | PS_VELOCITY_EFFECT_SPACE;
    // The loop below runs the clock from 1 to 90, which is the span of these keys.
    dust.rotation = MakeTrack({MakeKey(0.0f, Vector3{0, 0, 0}), MakeKey(90.0f, Vector3{0, 3.0f, 0})});
    dust.velocity = MakeTrack({MakeKey(0.0f, Vector3{0.03f, 0.01f, 0})});
    dust.force = MakeTrack({MakeKey(0.0f, Vector3{0, -0.001f, 0})});
    dust.sizeTrack = MakeTrack({MakeKey(0.0f, 0.2f)});
    Zef::Key grey = MakeKey(0.0f, 0.0f);
    grey.color = {120, 120, 110, 90};
    dust.colorTrack = MakeTrack({grey});
    // The variants copy one another, so a change to dust reaches trail, pinned and placed and
    // alters the recorded number.
    Zef::System trail = dust;
    trail.flags = PS_LOCAL_TRANSFORM | PS_SCALE | PS_POSITION;
    trail.rotation.reset();
    trail.scale = MakeTrack({MakeKey(0.0f, Vector3{1, 1, 1}), MakeKey(90.0f, Vector3{2.0f, 0.5f, 1.5f})}, true);
    trail.position = MakeTrack({MakeKey(0.0f, Vector3{0, 0, 0}), MakeKey(90.0f, Vector3{1.0f, 2.0f, -1.0f})});
    Zef::System pinned = trail;
    pinned.flags = PS_FULL_WORLD_MATRIX | PS_POSITION;
    Zef::System placed = trail;
    placed.flags = PS_WORLD_SPACE | PS_POSITION | PS_JITTER;
    placed.jitter = {0.01f, 0.02f, 0.0f};
    placed.force.reset();

    std::vector<EmitterStd*> run;
    ParticleSystemStd& a = Load(fire);
    run = {&Emitter(a), &Emitter(a)};
    for (const Zef::System* system : {&swirl, &dust, &trail, &pinned, &placed})
        run.push_back(&Emitter(Load(*system)));
    uint64_t hash = 1469598103934665603ull;
    auto fold = [&](const void* bytes, size_t n) {
        // Xor and multiplication by an odd number can both be undone, so a single differing byte
        // cannot cancel out. The result also depends on the order of the bytes, which fixes the
        // order of emitters, particles and fields. Unsigned overflow simply wraps.
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
    };
    for (int f = 0; f < 90; ++f) {
        frame += 1.0f;
        // The emitter turns and travels in each frame, so particles that follow it and particles
        // that stay behind give different world positions.
        world.SetRotationY(0.02f * float(f));
        world.SetTranslation({0.01f * float(f), 0.0f, 0.0f});
        for (EmitterStd* e : run) {
            e->Update(&world, frame, 1.0f);
            for (const Particle* p : Live(*e)) {
                const EmitterStd::ParticleState state = e->GetParticleState(*p);
                // Fields are folded one at a time because the whole struct could bring in padding,
                // and the particle itself holds a list pointer that differs between runs. Raw
                // bytes make even a last-bit difference count.
                fold(&state.position, sizeof state.position);
                fold(&p->worldPosition, sizeof p->worldPosition);
                fold(p->color, sizeof p->color);
                fold(&p->size, sizeof p->size);
                fold(&state.life, sizeof state.life);
            }
        }
    }
    // These show that the run had plenty of particles to fold, which the number alone does not
    // tell.
    EXPECT_EQ(run[0]->GetNumParticles(), 200);
    for (EmitterStd* e : run)
        EXPECT_GT(e->GetNumParticles(), 50);
    EXPECT_EQ(hash, 0xd4826a747778aed5ull) << std::hex << hash;
}

// A small full emitter of the particle shape the effects mostly use (two-key tracks over the particle's
// life with random and symmetric variations, a steady force), in effect space and in world space,
// after deaths and rebirths: each particle's position, colour and size as the update has always made them.
TEST_F(EmitterTest, SmallFullEmitterKeepsItsParticlesFrameAfterFrame)
{
    using Zef::MakeKey;
    using Zef::MakeTrack;
    Zef::System s;
    // Six particles do not fill a group of eight, and they leave two over after a group of four.
    s.particles = 6;
    s.flags = PS_KEEP_FULL;
    s.lifetime = 8.0f;
    s.lifetimeRange = 4.0f;
    s.shape = SPAWN_SPHERE;
    s.s1 = 0.4f;
    s.velocity = MakeTrack({MakeKey(0.0f, Vector3{0, 0.01f, 0}, EFFECT_KEY_SYMMETRIC, {0.01f, 0.005f, 0.01f}),
                            MakeKey(1.0f, Vector3{0, 0.004f, 0})});
    s.force = MakeTrack({MakeKey(0.0f, Vector3{0, -0.0002f, 0})});
    Zef::Key hot = MakeKey(0.0f, 0.0f, EFFECT_KEY_RANDOM);
    hot.color = {255, 200, 90, 255};
    hot.colorRange = {0, 50, 50, 0};
    Zef::Key cold = MakeKey(1.0f, 0.0f);
    cold.color = {200, 50, 20, 0};
    s.colorTrack = MakeTrack({hot, cold});
    s.sizeTrack = MakeTrack({MakeKey(0.0f, 0.04f, EFFECT_KEY_RANDOM, 0.02f), MakeKey(1.0f, 0.015f)});
    // Copied after s is complete, so only the flags and the velocity differ between the two
    // emitters.
    Zef::System w = s;
    w.flags = PS_KEEP_FULL | PS_WORLD_SPACE;
    w.velocity = MakeTrack({MakeKey(0.2f, Vector3{0.01f, 0, 0}, EFFECT_KEY_RANDOM, {0.01f, 0.02f, 0.0f}),
                            MakeKey(0.7f, Vector3{0, 0.02f, 0}, EFFECT_KEY_SYMMETRIC, {0.0f, 0.01f, 0.01f})},
                           true);
    EmitterStd& local = Emitter(Load(s));
    EmitterStd& placed = Emitter(Load(w));
    world.SetTranslation({1.0f, 2.0f, 3.0f});
    for (int f = 0; f < 21; ++f) {
        frame += 1.0f;
        local.Update(&world, frame, 1.0f);
        placed.Update(&world, frame, 1.0f);
    }
    // Recorded from the update as it has always been: world and local position, colour, size.
    struct Expected {
        float world[3], local[3];
        int color[4];
        float size;
    };
    // The first six rows belong to the local emitter, whose world position is the local one plus
    // (1, 2, 3): 0.4769 becomes 2.4769 in y. The last six belong to the world-space emitter, where
    // both positions are the same.
    const Expected expected[] = {
        {{1.08172035f, 2.47687244f, 3.0654242f}, {0.0817204118f, 0.476872414f, 0.0654243156f}, {209, 77, 37, 42}, 0.0213680677f},
        {{1.41642416f, 2.08510065f, 3.05943751f}, {0.416424185f, 0.0851006135f, 0.0594374351f}, {211, 86, 41, 51}, 0.0228610635f},
        {{1.02840269f, 1.66116166f, 3.01198626f}, {0.0284026582f, -0.338838339f, 0.0119863693f}, {212, 90, 42, 59}, 0.0248772316f},
        {{0.913595498f, 1.6848433f, 2.86888623f}, {-0.0864045098f, -0.315156668f, -0.131113827f}, {205, 66, 29, 23}, 0.0180040468f},
        {{0.884112597f, 2.14780331f, 2.64340138f}, {-0.115887389f, 0.147803247f, -0.356598705f}, {249, 221, 109, 231}, 0.0496197566f},
        {{0.765397668f, 2.08590221f, 3.31238198f}, {-0.234602332f, 0.0859022662f, 0.312382042f}, {255, 229, 134, 255}, 0.0542460382f},
        {{1.21645737f, 2.34113693f, 3.29469109f}, {1.21645737f, 2.34113693f, 3.29469109f}, {203, 60, 25, 15}, 0.0168918818f},
        {{0.661768794f, 2.18452978f, 2.9581213f}, {0.661768794f, 2.18452978f, 2.9581213f}, {209, 75, 35, 41}, 0.0194031168f},
        {{1.22399235f, 1.81372142f, 2.892308f}, {1.22399235f, 1.81372142f, 2.892308f}, {205, 67, 29, 24}, 0.017591143f},
        {{1.4361217f, 1.93656385f, 3.05906606f}, {1.4361217f, 1.93656385f, 3.05906606f}, {218, 107, 48, 85}, 0.0273061264f},
        {{1.32771015f, 1.74406326f, 3.04093647f}, {1.32771015f, 1.74406326f, 3.04093647f}, {245, 198, 88, 213}, 0.0464656688f},
        {{0.73494935f, 1.73947251f, 2.8976109f}, {0.73494935f, 1.73947251f, 2.8976109f}, {250, 206, 100, 234}, 0.0471636318f},
    };
    // The owner is kept beside each particle because the state has to be asked of the emitter that
    // holds it.
    std::vector<std::pair<const EmitterStd*, const Particle*>> live;
    for (const EmitterStd* e : {&local, &placed})
        for (const Particle* p : Live(*e))
            live.emplace_back(e, p);
    // The loop indexes the table by particle, so a different count has to stop the test here.
    ASSERT_EQ(live.size(), std::size(expected));
    for (size_t i = 0; i < live.size(); ++i) {
        const EmitterStd& owner = *live[i].first;
        const Particle& p = *live[i].second;
        const Expected& x = expected[i];
        SCOPED_TRACE(testing::Message() << "particle " << i);
        for (int axis = 0; axis < 3; ++axis) {
            // Positions and size may differ by rounding, while the colour channels are integers
            // and must match exactly.
            EXPECT_NEAR(p.worldPosition[axis], x.world[axis], 1e-6f);
            EXPECT_NEAR(owner.GetParticleState(p).position[axis], x.local[axis], 1e-6f);
        }
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(int(p.color[ch]), x.color[ch]) << "channel " << ch;
        EXPECT_FLOAT_EQ(p.size, x.size);
    }
}

// Emitters whose tracks are all fixed or read from the ends a particle fixes at its birth, in every such
// kind (one key with variation, two keys over the whole life or over part of it, steady), full and
// filling, placed by an offset or where they are: the particles' states folded into one number recorded
// from the update as it has always been.
TEST_P(EmitterStepWidthTest, ParticlesFromTrackEndsStayTheSameFrameAfterFrame)
{
    using Zef::MakeKey;
    using Zef::MakeTrack;
    Zef::System a;
    // 18 is two groups of eight with two over, and the 13 of the second system is one group with
    // five over, so the remainders are stepped as well.
    a.particles = 18;
    a.flags = PS_KEEP_FULL;
    a.lifetime = 9.0f;
    a.lifetimeRange = 6.0f;
    a.shape = SPAWN_BOX;
    a.s1 = a.s2 = a.s3 = 0.5f;
    a.sizeTrack = MakeTrack({MakeKey(0.0f, 0.05f, EFFECT_KEY_RANDOM, 0.03f)});
    Zef::Key grey = MakeKey(0.0f, 0.0f);
    grey.color = {90, 100, 110, 120};
    a.colorTrack = MakeTrack({grey});
    a.velocity = MakeTrack({MakeKey(0.2f, Vector3{0.01f, 0.02f, 0}, EFFECT_KEY_SYMMETRIC, {0.01f, 0.01f, 0.02f}),
                            MakeKey(0.8f, Vector3{0, -0.01f, 0.01f}, EFFECT_KEY_RANDOM, {0.02f, 0.0f, 0.01f})});
    a.force = MakeTrack({MakeKey(0.0f, Vector3{0, -0.001f, 0}, EFFECT_KEY_RANDOM | EFFECT_KEY_SYMMETRIC, {0.001f, 0.002f, 0.0f})});
    Zef::System b = Steady(2.0f, 13);
    b.flags = PS_WORLD_SPACE;
    b.lifetime = 5.0f;
    b.shape = SPAWN_SPHERE;
    b.s1 = 0.3f;
    b.sizeTrack = MakeTrack({MakeKey(0.0f, 0.02f, EFFECT_KEY_RANDOM, 0.02f), MakeKey(1.0f, 0.08f, EFFECT_KEY_RANDOM, 0.01f)});
    Zef::Key warm = MakeKey(0.0f, 0.0f, EFFECT_KEY_RANDOM);
    warm.color = {200, 30, 250, 0};
    warm.colorRange = {50, 200, 5, 255};
    b.colorTrack = MakeTrack({warm});
    b.velocity = MakeTrack({MakeKey(0.0f, Vector3{0.02f, 0.01f, -0.01f})});
    b.force = MakeTrack({MakeKey(0.0f, Vector3{0, 0.001f, 0}, EFFECT_KEY_SYMMETRIC, {0.001f, 0.001f, 0.001f}),
                         MakeKey(1.0f, Vector3{0.002f, 0, 0})});
    // Takes the box, life and velocity of a, then gets a colour track that ends at half the life
    // and loses its size and force tracks, which leaves those two to their defaults.
    Zef::System c = a;
    c.colorTrack = MakeTrack({warm, MakeKey(0.5f, 0.0f)});
    // The second key was built inline without a colour, so its colour is filled in through the
    // finished track.
    c.colorTrack->keys[1].color = {10, 250, 0, 200};
    c.sizeTrack.reset();
    c.force.reset();
    std::vector<EmitterStd*> run = {&Emitter(Load(a)), &Emitter(Load(b)), &Emitter(Load(c))};
    uint64_t hash = 1469598103934665603ull;
    auto fold = [&](const void* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
    };
    for (int f = 0; f < 40; ++f) {
        frame += 1.0f;
        world.SetTranslation({0.05f * float(f), 1.0f, -0.5f});
        for (EmitterStd* e : run) {
            // Each third step is a half while the clock still advances by 1, so lives pass through
            // fractions, and a mix-up of step and clock would change the number.
            e->Update(&world, frame, f % 3 == 0 ? 0.5f : 1.0f);
            for (const Particle* p : Live(*e)) {
                const EmitterStd::ParticleState state = e->GetParticleState(*p);
                fold(&state.position, sizeof state.position);
                fold(&p->worldPosition, sizeof p->worldPosition);
                fold(p->color, sizeof p->color);
                fold(&p->size, sizeof p->size);
                fold(&state.life, sizeof state.life);
            }
        }
    }
    EXPECT_EQ(run[0]->GetNumParticles(), 18);
    EXPECT_GT(run[1]->GetNumParticles(), 5);
    EXPECT_EQ(hash, 0x808cf7aa88e38e1eull) << std::hex << hash;
}

} // namespace
} // namespace Zint::Test
