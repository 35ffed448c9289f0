// The particle effects: 512 emitters of 200 particles each (one effect instance each, with velocity,
// force, colour and size tracks), run and queued frame after frame, against a loop that only moves the
// same number of particles by their velocity; and their quads drawn by the particle renderer through
// the software device, against the same quads drawn from one prepared vertex buffer. Google Benchmark's
// table; run.sh prints the ratios.
#include "QuietOutput.h"
#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/EffectsManager.h"
#include "EffectSystem/EmitterStd.h"
#include "EffectSystem/ParticleMaterial.h"
#include "EffectSystem/ParticleRender.h"
#include "EffectSystem/ParticleSystem.h"
#include "EffectSystem/tests/ZefWriter.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/VertexDeclaration.h"
#include "RenderSystem/VideoInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Zint;

namespace {

constexpr int kEmitters = 512;
constexpr int kParticles = 200;
constexpr float kDt = 1.0f;   // one effect frame per update

using Quiet = Zint::Bench::QuietOutput;

uint32_t FixedClock() { return 77u; }

Zef::Effect BenchEffect()
{
    Zef::Effect e;
    e.duration = 300;
    Zef::System s;
    s.particles = kParticles;
    s.flags = PS_KEEP_FULL;
    s.lifetime = 60.0f;
    s.lifetimeRange = 30.0f;
    s.shape = SPAWN_SPHERE;
    s.s1 = 0.4f;
    s.material.blend = PARTICLE_BLEND_ADDITIVE;
    s.velocity = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0, 0.01f, 0}, EFFECT_KEY_SYMMETRIC, {0.01f, 0.005f, 0.01f}),
                                 Zef::MakeKey(1.0f, Vector3{0, 0.004f, 0})});
    s.force = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0, -0.0002f, 0})});
    Zef::Key hot = Zef::MakeKey(0.0f, 0.0f, EFFECT_KEY_RANDOM);
    hot.color = {255, 200, 90, 255};
    hot.colorRange = {0, 50, 50, 0};
    Zef::Key cold = Zef::MakeKey(1.0f, 0.0f);
    cold.color = {200, 50, 20, 0};
    s.colorTrack = Zef::MakeTrack({hot, cold});
    s.sizeTrack = Zef::MakeTrack({Zef::MakeKey(0.0f, 0.04f, EFFECT_KEY_RANDOM, 0.02f), Zef::MakeKey(1.0f, 0.015f)});
    e.systems.push_back(s);
    return e;
}

// The render server on the software device, the effects and the instances on a grid, shared by the cases.
struct Scene {
    Quiet quiet;
    Win32::WindowRecordPtr window;
    RenderServer* rs = nullptr;
    std::unique_ptr<D3D9::Rasterizer> raster;
    std::vector<uint8_t> file;
    std::unique_ptr<EffectsManager> manager;
    ParticleRender render;
    std::vector<IEffect*> effects;
    Matrix view, projection;
    float time = 0.0f;

    Scene()
    {
        SetOutputDevice(&quiet);
        VFS_Init();
        SetEffectClock(&FixedClock);
        r_shadercache.SetBool(false);
        r_shaderusecache.SetBool(false);
        SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
        InstallEditorVertexShaderHook();
        D3D9::SetScenario(D3D9::DefaultScenario());
        window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 640, 400});
        rs = new RenderServer();
        RenderFilter filter;
        VideoMode mode{};
        if (!rs->Initialize(&filter) || !rs->SetDisplayMode(&mode, window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, 0x492))
            std::abort();
        raster = std::make_unique<D3D9::Rasterizer>();
        raster->SetThreads(1);
        D3D9::SoftDevice(rs->GetDevice())->SetDrawBackend(raster.get());
        file = Zef::Write(BenchEffect());
        VFS_AddMemoryFile("bench.zef", file.data(), int(file.size()));
        manager = std::make_unique<EffectsManager>();
        render.SetMaxEmitters(kEmitters);
        render.Init();
        for (int i = 0; i < kEmitters; ++i) {
            Matrix at;
            at.SetIdentity();
            at.SetTranslation({float(i % 32) - 15.5f, float(i / 32) * 0.7f - 5.0f, 0.0f});
            effects.push_back(manager->GetEffect("bench.zef", &at));
        }
        view.SetIdentity();
        view.SetTranslation({0.0f, 0.0f, 24.0f});
        projection.SetIdentity();
        const float h = 1.0f / std::tan(0.5f), zn = 0.1f, zf = 100.0f;
        projection.m[0][0] = h / 1.6f;
        projection.m[1][1] = h;
        projection.m[2][2] = zf / (zf - zn);
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -zn * zf / (zf - zn);
        projection.m[3][3] = 0.0f;
        // Past the births of the first frames: every emitter full.
        for (int f = 0; f < 30; ++f)
            Step();
    }
    void Step()
    {
        time += kDt / 30.0f;
        render.BeginFrame(false);
        for (IEffect* e : effects) {
            e->Update(time);
            e->UpdateEmitters();
            e->AddToRender(&render);
        }
    }
    long LiveParticles() const
    {
        long n = 0;
        for (IEffect* e : effects)
            for (const Particle* p = static_cast<EffectStandart*>(e)->GetEmitter(0)->GetFirstParticle(); p; p = p->next)
                ++n;
        return n;
    }
};

Scene& GetScene()
{
    static Scene* scene = new Scene();   // lives for the run
    return *scene;
}

void BM_UpdateAndQueue(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        s.Step();
    state.SetItemsProcessed(state.iterations() * s.LiveParticles());
}
BENCHMARK(BM_UpdateAndQueue)->Iterations(300)->Unit(benchmark::kMillisecond);

// A particle record as the update used to step it, 88 bytes with the position first: the floor moves
// as many bytes of particle state as it always has.
struct FloorParticle {
    Vector3 position;
    uint8_t rest[76] = {};
};
static_assert(sizeof(FloorParticle) == 88);

// The floor: the same number of particle records, moved by a velocity of their own.
void BM_MoveFloor(benchmark::State& state)
{
    const long n = GetScene().LiveParticles();
    std::vector<FloorParticle> particles{size_t(n)};
    std::vector<Vector3> velocity(size_t(n), Vector3{0.001f, 0.002f, 0.003f});
    for (auto _ : state) {
        for (size_t i = 0; i < particles.size(); ++i)
            particles[i].position += velocity[i] * kDt;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MoveFloor)->Iterations(300)->Unit(benchmark::kMillisecond);

void Clear(RenderServer& rs)
{
    rs.GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
}

void BM_DrawParticles(benchmark::State& state)
{
    Scene& s = GetScene();
    D3D9::ISoftDevice* soft = D3D9::SoftDevice(s.rs->GetDevice());
    for (auto _ : state) {
        s.rs->BeginFrame();
        Clear(*s.rs);
        soft->ClearDraws();
        s.render.Render(s.view, s.projection, 0);
        s.rs->EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * s.LiveParticles());
}
BENCHMARK(BM_DrawParticles)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same quads, taken from what the renderer wrote, drawn from one static vertex buffer with the same
// indices and states.
void BM_DrawPrepared(benchmark::State& state)
{
    Scene& s = GetScene();
    RenderServer& rs = *s.rs;
    IDirect3DDevice9* device = rs.GetDevice();
    D3D9::ISoftDevice* soft = D3D9::SoftDevice(device);
    rs.BeginFrame();
    soft->ClearDraws();
    s.render.Render(s.view, s.projection, 0);
    rs.EndFrame();
    std::vector<uint8_t> vertices;
    for (const D3D9::RecordedDraw& d : soft->Draws()) {
        const D3D9::Bytes b = D3D9::BufferContents(d.stream0);
        vertices.insert(vertices.end(), b.data + size_t(d.baseVertex) * 32, b.data + (size_t(d.baseVertex) + d.numVertices) * 32);
    }
    const UINT quads = UINT(vertices.size() / 128);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // A repeated run finds the renderer's buffers bound elsewhere and records no quads: reported, not read.
    if (vertices.empty() || FAILED(device->CreateVertexBuffer(UINT(vertices.size()), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr)) ||
        FAILED(device->CreateIndexBuffer(ParticleRender::kNumIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr))) {
        if (vb)
            vb->Release();
        state.SkipWithError(vertices.empty() ? "no quads drawn" : "no buffers");
        return;
    }
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, vertices.data(), vertices.size());
    vb->Unlock();
    uint16_t* q = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&q), 0);
    for (int k = 0; k < ParticleRender::kQuadsPerBuffer; ++k) {
        const uint16_t v = uint16_t(4 * k);
        const uint16_t quad[6] = {uint16_t(v + 2), uint16_t(v + 1), v, uint16_t(v + 3), uint16_t(v + 2), v};
        std::memcpy(q + 6 * k, quad, sizeof quad);
    }
    ib->Unlock();
    IDirect3DVertexDeclaration9* decl = rs.FindVertexDeclaration(ParticleRender::kVertexFormat)->GetD3DDecl();
    for (auto _ : state) {
        rs.BeginFrame();
        Clear(rs);
        soft->ClearDraws();
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, vb, 0, 32);
        device->SetIndices(ib);
        for (UINT first = 0; first < quads; first += ParticleRender::kQuadsPerBuffer) {
            const UINT n = std::min<UINT>(quads - first, ParticleRender::kQuadsPerBuffer);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(first * 4), 0, n * 4, 0, n * 2);
        }
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        rs.EndFrame();
    }
    vb->Release();
    ib->Release();
    state.SetItemsProcessed(state.iterations() * quads);
}
BENCHMARK(BM_DrawPrepared)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
