// The sample game's camp fire, written with the effect file writer of the effect tests.
#include "SampleEffects.h"

#include "EffectSystem/ParticleMaterial.h"
#include "EffectSystem/ParticleSystem.h"
#include "EffectSystem/tests/ZefWriter.h"
#include "Platform/win32/SafeSave.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Zint {

namespace {

// The particles of the refracted pass: view-space quads through the projection the renderer loads into
// c0 to c3; the texture by the particle's colour.
const char* const kParticlesVsh = R"(// Vertex shader of the particle renderer's refracted pass: the quads come in view space; the
// projection is in c0 to c3. <version: vs_1_1>

float4x4 Projection : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, Projection);
    o.color = color;
    o.uv = uv;
    return o;
}
)";

const char* const kParticlesPsh = R"(// Pixel shader of the particle renderer's refracted pass: the particle texture by the particle's
// colour. <version: ps_2_0>

sampler2D ParticleMap : register(s0);

float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(ParticleMap, uv) * color;
}
)";

Zef::Key ColorKey(float time, std::array<uint8_t, 4> color, std::array<uint8_t, 4> range = {0, 0, 0, 0})
{
    Zef::Key k = Zef::MakeKey(time, 0.0f, range == std::array<uint8_t, 4>{0, 0, 0, 0} ? 0u : uint32_t(EFFECT_KEY_RANDOM));
    k.color = color;
    k.colorRange = range;
    return k;
}

// A camp fire: flames rising from a low cylinder of embers, fading from orange to a dark red, sparks
// thrown up out of them that fall back under their weight, and a soft glow at the foot. The flames and
// the glow keep their emitters full, so the fire shows at its first frame. Sizes in level units, times
// in effect frames.
Zef::Effect CampFire()
{
    Zef::Effect e;
    e.nameId = 0x46495245;   // "FIRE"
    e.box = Box3({-10.0f, 0.0f, -10.0f}, {10.0f, 30.0f, 10.0f});
    e.duration = 120;
    e.looped = 1;

    Zef::System flames;
    flames.name = "Flames";
    flames.particles = 70;
    flames.flags = PS_KEEP_FULL;
    flames.lifetime = 14.0f;
    flames.lifetimeRange = 16.0f;
    flames.shape = SPAWN_DISC_HEIGHT;
    flames.s1 = 5.0f;
    flames.s3 = 12.0f;
    flames.offset = {0.0f, 6.0f, 0.0f};
    flames.material.blend = PARTICLE_BLEND_ALPHA;
    flames.material.file = "spark.tga";
    flames.material.folder = "textures:Effects\\";
    flames.velocity = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0.0f, 0.3f, 0.0f}, EFFECT_KEY_SYMMETRIC, {0.1f, 0.12f, 0.1f}),
                                      Zef::MakeKey(1.0f, Vector3{0.0f, 0.55f, 0.0f})});
    flames.colorTrack = Zef::MakeTrack({ColorKey(0.0f, {255, 150, 40, 70}, {0, 70, 40, 40}),
                                        ColorKey(0.5f, {230, 70, 15, 50}), ColorKey(1.0f, {110, 20, 10, 0})});
    flames.sizeTrack = Zef::MakeTrack({Zef::MakeKey(0.0f, 3.6f, EFFECT_KEY_RANDOM, 1.6f), Zef::MakeKey(1.0f, 1.2f)});

    Zef::System sparks;
    sparks.name = "Sparks";
    sparks.particles = 60;
    sparks.emitRate = 1.2f;
    sparks.flags = PS_WORLD_SPACE;
    sparks.lifetime = 40.0f;
    sparks.lifetimeRange = 15.0f;
    sparks.shape = SPAWN_SPHERE;
    sparks.s1 = 2.0f;
    sparks.offset = {0.0f, 4.0f, 0.0f};
    sparks.material.blend = PARTICLE_BLEND_ADDITIVE;
    sparks.material.file = "spark.tga";
    sparks.material.folder = "textures:Effects\\";
    sparks.velocity = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0.0f, 0.9f, 0.0f}, EFFECT_KEY_SYMMETRIC, {0.35f, 0.3f, 0.35f})});
    sparks.force = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0.0f, -0.015f, 0.0f})});
    sparks.colorTrack = Zef::MakeTrack({ColorKey(0.0f, {255, 250, 200, 255}), ColorKey(1.0f, {255, 80, 20, 0})});
    sparks.sizeTrack = Zef::MakeTrack({Zef::MakeKey(0.0f, 0.9f), Zef::MakeKey(1.0f, 0.4f)});

    Zef::System glow;
    glow.name = "Glow";
    glow.particles = 3;
    glow.flags = PS_KEEP_FULL;
    glow.lifetime = 40.0f;
    glow.lifetimeRange = 20.0f;
    glow.shape = SPAWN_DISC;
    glow.s1 = 1.0f;
    glow.offset = {0.0f, 2.0f, 0.0f};
    glow.material.blend = PARTICLE_BLEND_ADDITIVE;
    glow.material.file = "spark.tga";
    glow.material.folder = "textures:Effects\\";
    glow.colorTrack = Zef::MakeTrack({ColorKey(0.0f, {255, 110, 30, 30}), ColorKey(1.0f, {255, 90, 20, 20})});
    glow.sizeTrack = Zef::MakeTrack({Zef::MakeKey(0.0f, 11.0f, EFFECT_KEY_RANDOM, 3.0f)});

    e.systems = {flames, sparks, glow};
    return e;
}

bool WriteBytes(const std::filesystem::path& path, const void* data, size_t size, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec || !SafeSaveBytes(path.string(), data, size)) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

bool WriteSampleEffects(const std::string& dir, std::string& error)
{
    const std::filesystem::path game(dir);
    const std::vector<uint8_t> effect = Zef::Write(CampFire());
    const std::vector<uint8_t> spark = Zef::SpotTexture(64, 0xFFFFFF);
    const std::string vsh = kParticlesVsh, psh = kParticlesPsh;
    return WriteBytes(game / "Scripts" / "Effects" / "CampFire.zef", effect.data(), effect.size(), error) &&
           WriteBytes(game / "Textures" / "Effects" / "spark.tga", spark.data(), spark.size(), error) &&
           WriteBytes(game / "Shaders" / "Particles.vsh", vsh.data(), vsh.size(), error) &&
           WriteBytes(game / "Shaders" / "Particles.psh", psh.data(), psh.size(), error);
}

} // namespace Zint
