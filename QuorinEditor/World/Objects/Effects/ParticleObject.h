// The particle object (effect kind 1): places an effect script file that the effects system runs at
// the object's transform. Without a running effect it shows its editor model. Exported in the
// mission's PTCL chunk; its effect files can be packed into the mission's effect library.
#pragma once

#include "World/Objects/Effects/EffectObject.h"
#include "World/Objects/Effects/EffectSystem.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

enum ParticleFlags : uint32_t { PARTICLE_SHOW_BOX = 0x1, PARTICLE_INDOOR_ONLY = 0x2, PARTICLE_EXPORT_LIB = 0x4 };

class ParticleObject : public EffectObject {
public:
    static constexpr const char* kModelName = "editor:EditorModels\\ParticleSystem.zmf";
    static constexpr uint32_t kExportVersion = 0x101;
    static constexpr size_t kMaxExportName = 255;
    // The longest name of an effect library entry: its padded length (NUL included) stays below 256.
    static constexpr size_t kMaxLibraryName = 251;

    ParticleObject();
    ~ParticleObject() override;

    // Replaces the running effect by one of the path (kept as given, also when it cannot run).
    void SetEffect(const char* path);
    const char* GetEffectPath() const { return m_EffectPath.c_str(); }
    IEffectInstance* GetInstance() const { return m_Effect.get(); }
    float GetEffectTime() const { return m_EffectTime; }
    uint32_t GetParticleFlags() const { return m_ParticleFlags; }
    void SetParticleFlags(uint32_t flags) { m_ParticleFlags = flags; }

    // Runs the effect by the time step and queues it on the renderer; without an effect the editor
    // model is drawn. ShowBox draws the world box in the colour.
    using EffectObject::Render;
    void Render(float step, RenderServer* server, uint32_t color, IParticleRenderer* renderer);

    // ---- EffectObject ----
    bool Initialize() override { return LoadEditorModel(kModelName); }
    void Restart() override;
    void OnEffectsChanged(bool installed) override;
    void UpdateEffectTransform() override;
    void GetLocalAABB(Box3* out) const override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetDisplayName() const override { return "Effect"; }
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    void FillPropertyRows(PropertyRowList& rows) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;

    // ---- IRenderEffect ----
    void RenderEffect(float step, RenderServer& server, uint32_t color, IParticleRenderer* particles,
                      const Vector3& eye) override
    {
        (void)eye;
        Render(step, &server, color, particles);
    }

private:
    std::unique_ptr<IEffectInstance> MakeInstance(const char* path) const;
    // The script's set: one undo step, or an error and nothing changed when the file cannot run.
    void SetEffectFromScript(const std::string& path);

    uint32_t m_ParticleFlags = 0;
    std::unique_ptr<IEffectInstance> m_Effect;
    std::string m_EffectPath;
    float m_EffectTime = 0.0f;
};

// The PTCL payload: the record count, the version and the records of the World's particle objects on
// no excluded layer whose export succeeds. False (nothing written) when the World has no particle
// object.
bool ExportParticleObjects(IExporter& exporter);
// The resolved effect files of the World's particle objects with ExportLib, on no excluded layer and
// with a path, each once; a path outside the "scripts" alias is taken with a warning.
std::vector<std::string> CollectEffectLibrary();
// The ZEFS chunk of the effect library with a ZEFX chunk per file that converts whole; a file that
// does not is left out with a warning, and a closing warning counts them.
void ExportEffectLibrary(IExporter& exporter, const std::vector<std::string>& paths);

} // namespace Zint
