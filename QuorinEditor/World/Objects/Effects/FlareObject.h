// The flare: a single camera-facing sprite (effect kind 2) with a colour, an alpha and a size, drawn by
// the particle renderer as an emitter of one particle and hidden when level geometry lies between it
// and the eye. Exported in the mission's flare list.
#pragma once

#include "World/Objects/Effects/EffectObject.h"
#include "World/Objects/Effects/EffectSystem.h"

#include <functional>
#include <string>

namespace Zint {

enum FlareFlags : uint32_t { FLARE_DRAW_AS_PARTICLE = 0x1, FLARE_NO_VIEW_DIST = 0x2, FLARE_VIEW_INDOOR_ONLY = 0x4 };

class FlareObject : public EffectObject, public IParticleSource {
public:
    static constexpr const char* kModelName = "editor:EditorModels\\Flare.zmf";
    static constexpr uint8_t kStoreVersion = 1;
    static constexpr uint32_t kExportVersion = 0x101;
    static constexpr float kMinExportValue = 0.0001f;
    static constexpr int kBlendMode = 2;

    // True when something blocks the sight from the flare to the eye.
    using SightQuery = std::function<bool(const Vector3& from, const Vector3& eye)>;
    // Replaces the sight test (null: the World's segment query, which skips FlareSkip brushes).
    static void SetSightQuery(SightQuery query);

    FlareObject();

    // Sets the texture by name and loads it; true when it loaded. The name is kept either way, so a
    // texture that cannot load now is still stored with the level.
    bool SetTexture(const char* name);
    bool HasTexture() const { return m_TextureLoaded; }
    // The texture name made relative to the textures alias, empty without one.
    std::string GetRelativeTextureName() const;
    float GetAlpha() const { return m_Alpha; }
    void SetAlpha(float alpha) { m_Alpha = alpha; }
    float GetSize() const { return m_Particle.size; }
    void SetSize(float size) { m_Particle.size = size; }
    uint32_t GetFlareFlags() const { return m_FlareFlags; }
    void SetFlareFlags(uint32_t flags) { m_FlareFlags = flags; }
    const EffectParticle& GetParticle() const { return m_Particle; }

    // Draws the flare: without a texture its editor model; otherwise, unless it is blocked from the
    // eye (not tested with DRAW_AS_PARTICLE), hands it to the particle renderer. True when handed.
    using EffectObject::Render;
    bool Render(RenderServer* server, IParticleRenderer* renderer, const Vector3& eye);

    // ---- EffectObject ----
    bool Initialize() override { return LoadEditorModel(kModelName); }
    void UpdateEffectTransform() override { m_Particle.position = m_Position; }
    void OnEffectsChanged(bool installed) override;
    void GetLocalAABB(Box3* out) const override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    void FillPropertyRows(PropertyRowList& rows) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;

    // ---- IRenderEffect ----
    // Flares with a texture that test their own sight are drawn after the scene without depth test.
    bool IsDeferredEffect() const override { return m_TextureLoaded && !(m_FlareFlags & FLARE_DRAW_AS_PARTICLE); }
    bool IsIndoorOnlyEffect() const override { return (m_FlareFlags & FLARE_VIEW_INDOOR_ONLY) != 0; }
    void RenderEffect(float step, RenderServer& server, uint32_t color, IParticleRenderer* particles,
                      const Vector3& eye) override;

    // ---- IParticleSource ----
    int GetParticleCount() const override { return 1; }
    const EffectParticle* GetParticles() const override { return &m_Particle; }
    const char* GetTextureName() const override { return m_TextureName.c_str(); }
    int GetBlendMode() const override { return m_BlendMode; }

private:
    std::string m_TextureName;
    bool m_TextureLoaded = false;
    int m_BlendMode = 0;
    int m_Frames = 0;
    EffectParticle m_Particle;
    float m_Alpha = 1.0f;
    uint32_t m_FlareFlags = 0;
};

} // namespace Zint
