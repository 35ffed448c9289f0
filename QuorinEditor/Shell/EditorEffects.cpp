// The editor's effect system: the effects library behind the World's effect interfaces. Instances are
// tracked, so that none outlives the definitions it runs: a reload swaps every instance still on a
// replaced definition (also those of deleted objects kept for undo) before the old definitions go,
// and the system's end gives back every instance it made.
#include "Shell/EditorEffects.h"

#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectsManager.h"
#include "EffectSystem/ParticleEmitter.h"
#include "EffectSystem/ParticleMaterial.h"
#include "EffectSystem/ParticleRender.h"
#include "Kernel/Report.h"
#include "Visibility/Camera.h"
#include "World/Objects/Effects/EffectSystem.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace Zint {

namespace {

// A source's particles handed to the renderer, drawn with the material of its texture.
class SourceEmitter final : public IParticleEmitter {
public:
    // Copies the particles, so drawing does not read the source's array again. The vector gets its
    // final size before the links are made, because `next` points into it and a later resize could
    // move the elements. With three particles, 0 links to 1, 1 to 2 and 2 to null; a count of zero
    // or less leaves m_FirstParticle null.
    void Set(const IParticleSource& source, ParticleMaterial* material)
    {
        const int n = std::max(source.GetParticleCount(), 0);
        m_Particles.resize(size_t(n));
        const EffectParticle* from = source.GetParticles();
        for (int i = 0; i < n; ++i) {
            Particle& p = m_Particles[size_t(i)];
            p.worldPosition = from[i].position;
            p.color[0] = from[i].red;
            p.color[1] = from[i].green;
            p.color[2] = from[i].blue;
            p.color[3] = from[i].alpha;
            p.size = from[i].size;
            p.frameIndex = 0;
            p.next = i + 1 < n ? &m_Particles[size_t(i) + 1] : nullptr;
        }
        m_FirstParticle = n > 0 ? m_Particles.data() : nullptr;
        m_Power = 1.0f;
        m_Material = material;
    }
    void Update(const Matrix*, float, float) override {}
    void Allocate(int) override {}
    void Reset() override {}

private:
    std::vector<Particle> m_Particles;
};

// The materials of textures asked for by name (flares), one per texture and blend mode.
class SourceMaterials {
public:
    // The key is the lower-cased name, a bar and the blend number: "Flare" and "FLARE" with blend
    // 1 share "flare|1", while blend 2 gets a material of its own. The texture is set once, when
    // the entry is made. The map owns the material, so the returned pointer holds until Clear.
    ParticleMaterial* Get(const char* name, int blend)
    {
        std::string key = name ? name : "";
        // The cast to an unsigned byte matters for characters above 127: tolower does not accept
        // the negative values a signed char would give.
        for (char& c : key)
            c = char(std::tolower(uint8_t(c)));
        key += '|' + std::to_string(blend);
        std::unique_ptr<ParticleMaterial>& m = m_Materials[key];
        if (!m) {
            m = std::make_unique<ParticleMaterial>();
            m->ResetFrames();
            m->SetBlendMode(blend);
            m->SetTexture(name, true);
        }
        return m.get();
    }
    void Clear() { m_Materials.clear(); }

private:
    std::map<std::string, std::unique_ptr<ParticleMaterial>> m_Materials;
};

class EditorParticles final : public IParticleRenderer {
public:
    explicit EditorParticles(SourceMaterials& materials) : m_Materials(materials) {}

    // Without keepRefracted the slots are handed out again from the first, and the emitters keep
    // their vectors for reuse. With it the count stays as it is, so that emitters queued earlier
    // are not overwritten by new sources.
    void BeginFrame(bool keepRefracted) override
    {
        render.BeginFrame(keepRefracted);
        if (!keepRefracted)
            m_Used = 0;
    }
    // Takes the next free slot and grows the deque only when all are in use: after a frame with
    // three sources, the next full frame starts again at slot 0 and adds a fourth slot only for a
    // fourth source. Growing a deque at its end leaves the existing elements in place, so the
    // addresses already queued in `render` stay valid. Null and empty sources take no slot.
    void AddEmitter(IParticleSource* source) override
    {
        if (!source || source->GetParticleCount() <= 0)
            return;
        if (m_Used == m_Sources.size())
            m_Sources.emplace_back();
        SourceEmitter& e = m_Sources[m_Used++];
        e.Set(*source, m_Materials.Get(source->GetTextureName(), source->GetBlendMode()));
        render.AddEmitter(&e);
    }
    void Render(Camera& camera, int pass) override
    {
        render.Render(camera.GetViewMatrix(), camera.GetProjectionMatrix(), pass);
    }

    ParticleRender render;

private:
    SourceMaterials& m_Materials;
    std::deque<SourceEmitter> m_Sources;   // stable addresses while queued
    size_t m_Used = 0;
};

class EditorEffect;

// The instances alive and the manager they come from (null once the system is gone).
struct EffectRegistry {
    std::vector<EditorEffect*> live;
    EffectsManager* manager = nullptr;
};

// One effect as its caller holds it: a wrapper around the manager's IEffect that remembers the
// transform, so that Renew can rebuild the effect in place. It may be destroyed after the effect
// system, because the shared registry keeps the live list in existence for its destructor. After
// Drop, m_Effect is null, which each forwarding method checks before it calls through.
class EditorEffect final : public IEffectInstance {
public:
    EditorEffect(std::shared_ptr<EffectRegistry> registry, IEffect* effect, const Matrix& world)
        : m_Registry(std::move(registry)), m_Effect(effect), m_World(world)
    {
        m_Registry->live.push_back(this);
    }
    ~EditorEffect() override
    {
        Drop();
        auto& live = m_Registry->live;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    EditorEffect(const EditorEffect&) = delete;
    EditorEffect& operator=(const EditorEffect&) = delete;

    void SetTransform(const Matrix& world) override
    {
        m_World = world;
        if (m_Effect)
            m_Effect->SetTransform(&world);
    }
    Box3 GetBoundingBox() const override
    {
        // Filled in before the call, so that an instance without an effect still reports a box: 5
        // units along each axis, centred on the origin.
        Box3 box({-2.5f, -2.5f, -2.5f}, {2.5f, 2.5f, 2.5f});
        if (m_Effect)
            m_Effect->GetBoundingBox(&box);
        return box;
    }
    uint32_t GetNameId() const override { return Definition() ? Definition()->GetNameId() : 0; }
    bool IsReloaded() const override { return Definition() && Definition()->IsReloading(); }
    void Update(float time) override
    {
        if (m_Effect)
            m_Effect->Update(time);
    }
    void UpdateEmitters() override
    {
        if (m_Effect)
            m_Effect->UpdateEmitters();
    }
    void AddToRender(IParticleRenderer* renderer) override
    {
        // The effect needs the ParticleRender inside EditorParticles, so a renderer of another
        // type is ignored. Its emitters go there directly and use no SourceEmitter slot.
        if (auto* own = dynamic_cast<EditorParticles*>(renderer); own && m_Effect)
            m_Effect->AddToRender(&own->render);
    }

    // Gives the instance back to its manager; it runs nothing afterwards.
    void Drop()
    {
        if (m_Effect)
            m_Effect->Release();
        m_Effect = nullptr;
    }
    // A new instance of the definition that replaced this one's, at the same place.
    void Renew(EffectsManager& manager)
    {
        if (!IsReloaded())
            return;
        // The path is read while the old effect is still held, since Drop also cuts the way to its
        // definition. When the manager returns null for the path, the instance stays in the live
        // list but runs nothing.
        const std::string path = Definition()->GetFilePath();
        IEffect* fresh = manager.GetEffect(path.c_str(), &m_World);
        Drop();
        m_Effect = fresh;
    }

private:
    EffectStd* Definition() const { return m_Effect ? m_Effect->GetEffectStd() : nullptr; }

    std::shared_ptr<EffectRegistry> m_Registry;
    IEffect* m_Effect;
    Matrix m_World;
};

class EditorEffects final : public IEffectSystem, public IEffectsManager {
public:
    EditorEffects() : m_Particles(m_Materials)
    {
        // The emitter limit is set before Init. A failed Init is only logged and construction goes
        // on. The object is published as the effects manager last, when m_Manager exists to serve
        // GetEffect.
        m_Particles.render.SetMaxEmitters(kEditorMaxParticleEmitters);
        if (!m_Particles.render.Init())
            LogPrint("WARNING: Failed to initialize particle render");
        m_Manager = std::make_unique<EffectsManager>();
        m_Registry->manager = m_Manager.get();
        SetEffectsManager(this);
    }
    ~EditorEffects() override
    {
        // The global pointer is cleared only if it still names this object, so another manager
        // installed meanwhile stays. Each instance then releases its effect while the manager it
        // came from still exists. Drop does not change the live list, so the loop can walk it
        // directly; the emptied instances remain with their owners.
        if (GetEffectsManager() == this)
            SetEffectsManager(nullptr);
        for (EditorEffect* e : m_Registry->live)
            e->Drop();
        m_Registry->manager = nullptr;
        m_Manager.reset();
        m_Materials.Clear();
        m_Particles.render.Release();
    }

    // ---- IEffectSystem ----
    IParticleRenderer* GetParticleRenderer() override { return &m_Particles; }

    // ---- IEffectsManager ----
    std::unique_ptr<IEffectInstance> GetEffect(const char* path, const Matrix& world) override
    {
        IEffect* effect = m_Manager->GetEffect(path, &world);
        return effect ? std::make_unique<EditorEffect>(m_Registry, effect, world) : nullptr;
    }
    bool ConvertEffectFile(const char* path, IExporter& exporter) override
    {
        return m_Manager->ConvertEffectFile(path, &exporter);
    }
    bool LoadTexture(const char* name) override
    {
        // The material made for this test stays in the map, so a later additive source with the
        // same texture reuses it.
        return m_Materials.Get(name, PARTICLE_BLEND_ADDITIVE)->GetTexture() != nullptr;
    }
    int ReloadEffects() override { return m_Manager->ReloadEffects(); }
    void ClearReloadedEffects() override
    {
        // Renewing comes before the manager clears its replaced definitions, because Renew asks
        // the old definition for its reload state and file path. The loop walks a copy, so that a
        // change to the live list meanwhile cannot invalidate the iteration.
        for (EditorEffect* e : std::vector<EditorEffect*>(m_Registry->live))
            e->Renew(*m_Manager);
        m_Manager->ClearReloadedEffects();
    }

private:
    SourceMaterials m_Materials;
    EditorParticles m_Particles;
    std::unique_ptr<EffectsManager> m_Manager;
    std::shared_ptr<EffectRegistry> m_Registry = std::make_shared<EffectRegistry>();
};

} // namespace

std::unique_ptr<IEffectSystem> CreateEditorEffects(RenderServer& server)
{
    (void)server;
    if (g_sgEffectMgr)
        return nullptr;
    return std::make_unique<EditorEffects>();
}

void RegisterEditorEffects() { SetEffectSystemFactory(&CreateEditorEffects); }

} // namespace Zint
