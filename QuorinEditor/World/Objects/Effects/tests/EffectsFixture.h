// The effect tests' fixture: the tag point fixture with the effect kinds registered, a recording
// effects system (effects made from a table of known files, textures known by name, conversions
// written as a marker), a particle renderer that keeps the emitters it was given, and a brush double
// with a model for explosion parts.
#pragma once

#include "World/Objects/Effects/EffectKinds.h"
#include "World/Objects/TagPoints/tests/PlacedKindFixture.h"

#include "Kernel/IExporter.h"
#include "Undo/UndoInterface.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Zint::Test {

class RecordingEffect : public IEffectInstance {
public:
    struct Log {
        int made = 0, alive = 0, updates = 0, queued = 0;
        float lastTime = 0.0f;
        Vector3 lastPosition;
        bool reloaded = false;
    };
    RecordingEffect(Log& log, uint32_t nameId, Box3 box) : m_log(log), m_nameId(nameId), m_box(box)
    {
        ++m_log.made;
        ++m_log.alive;
    }
    ~RecordingEffect() override { --m_log.alive; }
    void SetTransform(const Matrix& world) override { m_log.lastPosition = world.GetTranslation(); }
    Box3 GetBoundingBox() const override { return m_box; }
    uint32_t GetNameId() const override { return m_nameId; }
    bool IsReloaded() const override { return m_log.reloaded; }
    void Update(float time) override
    {
        ++m_log.updates;
        m_log.lastTime = time;
    }
    void UpdateEmitters() override {}
    void AddToRender(IParticleRenderer* renderer) override
    {
        (void)renderer;
        ++m_log.queued;
    }

private:
    Log& m_log;
    uint32_t m_nameId;
    Box3 m_box;
};

class RecordingEffects : public IEffectsManager {
public:
    // Files (resolved paths) that make an effect, with the name ID each declares; a file of the ID
    // kConvertsHalf loads but its conversion fails part way.
    static constexpr uint32_t kConvertsHalf = 0xBAD;
    std::map<std::string, uint32_t> files;
    std::set<std::string> textures;
    std::set<std::string> reporting;   // files whose load reports an assertion
    std::vector<std::string> asked, converted;
    RecordingEffect::Log log;
    Box3 box{{-1, -2, -3}, {1, 2, 3}};

    std::unique_ptr<IEffectInstance> GetEffect(const char* path, const Matrix& world) override
    {
        asked.push_back(path);
        const auto it = files.find(path);
        if (it == files.end())
            return nullptr;
        if (reporting.count(path))   // a file that loads with a report, as a full definition does
            ZINT_ASSERT_TEXT(false, "m_NumParticleSystems < MAX_PARTICLE_SYSTEMS");
        auto effect = std::make_unique<RecordingEffect>(log, it->second, box);
        effect->SetTransform(world);
        return effect;
    }
    bool ConvertEffectFile(const char* path, IExporter& exporter) override
    {
        converted.push_back(path);
        const auto found = files.find(path);
        if (found == files.end())
            return false;
        exporter.WriteUInt(0xC0DE);
        return found->second != kConvertsHalf;   // such a file fails after its first value, as a real one can
    }
    bool LoadTexture(const char* name) override { return textures.count(name) != 0; }
    int ReloadEffects() override { return reloads; }
    void ClearReloadedEffects() override { ++cleared; }
    int reloads = 0, cleared = 0;
};

class RecordingParticles : public IParticleRenderer {
public:
    void BeginFrame(bool keepRefracted) override
    {
        calls.push_back(keepRefracted ? "begin keeping" : "begin");
        emitters.clear();
    }
    void AddEmitter(IParticleSource* emitter) override { emitters.push_back(emitter); }
    void Render(Camera& camera, int pass) override
    {
        (void)camera;
        calls.push_back("render " + std::to_string(pass) + " of " + std::to_string(emitters.size()));
    }
    std::vector<IParticleSource*> emitters;
    std::vector<std::string> calls;
};

// A brush as explosion parts see it: class 1, placed, with a model.
class BrushDouble : public DrawObject, public ZmfModelNotifier {
public:
    uint32_t GetClassID() const override { return m_classId; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<BrushDouble>(); }
    bool OnModelReload(ZmfModelRef* model, bool reloaded) override
    {
        (void)model;
        (void)reloaded;
        return false;
    }
    ZmfModelRef* GetModel() const override { return m_Model; }
    uint32_t m_classId = OBJ_CLASSID_BRUSH;
};

class EffectsTest : public PlacedKindTest {
protected:
    void SetUp() override
    {
        PlacedKindTest::SetUp();
        RegisterEffectKinds();
        SetEffectsManager(&effects);
        ClearUndoHistory();
    }
    void TearDown() override
    {
        world.reset();
        ClearUndoHistory();
        SetEffectsManager(nullptr);
        FlareObject::SetSightQuery(nullptr);
        UnregisterObjectFactory(OBJ_CLASSID_EFFECT);
        TagPointObject::UnregisterKind(TAGPOINT_CLASSID_HELPER);
        TagPointObject::UnregisterKind(TAGPOINT_CLASSID_GEOMHELPER);
        PlacedKindTest::TearDown();
    }
    template <typename T>
    static std::unique_ptr<T> Make(uint32_t kind)
    {
        std::unique_ptr<EffectObject> e = EffectObject::Create(kind);
        EXPECT_NE(dynamic_cast<T*>(e.get()), nullptr);
        return std::unique_ptr<T>(dynamic_cast<T*>(e.release()));
    }
    static std::string Str(const LuaValue& v) { return v.kind == LVK_STRING && v.s ? v.s : "<not a text>"; }
    static LuaValue Get(ObjectClass& o, const char* key)
    {
        LuaValue out;
        return o.GetValue(out, LuaValue::Str(key));
    }

    RecordingEffects effects;
};

} // namespace Zint::Test
