// The projector light (light kind 3): projects a texture along a perspective frustum, a camera at the
// light's position looking down its local Z axis. Exported in PRJL.
#pragma once

#include "World/Objects/Lights/LightObject.h"

#include "Visibility/Camera.h"

#include <string>

namespace Zint {

class Texture;

// Bits of a projector's own flag word.
enum ProjectorFlags : uint32_t {
    PROJ_EXPORT_DISABLED = 0x1,   // only in the exported word
    PROJ_CAST_DYNAMIC = 0x2,
    PROJ_CAST_TERRAIN = 0x4,
    PROJ_AREA_ONLY = 0x8,
    PROJ_CAST_SHADOWS = 0x40,
    PROJ_NO_REFLECTION = 0x80,
    PROJ_EXPORT_INDOOR = 0x100,   // only in the exported word
    PROJ_SHADOW_INDOOR_ONLY = 0x200,
    PROJ_SHADOW_LOW_LOD = 0x400,
    PROJ_BLUR_SHADOW = 0x800,
};

// What the World's projector pass gives the render system for one projector.
struct ProjectorRenderParams {
    const RenderLightRecord* light = nullptr;
    const float* skinColor = nullptr;   // four floats
    Texture* texture = nullptr;
    Texture* cubeMap = nullptr;
};

class ProjectorLightObject : public LightObject {
public:
    static constexpr uint8_t kProjectorVersion = 2;
    static constexpr uint32_t kProjectorExportVersion = 0x105;

    ProjectorLightObject();
    ~ProjectorLightObject() override;

    // A non-empty name loads the texture through the render server (no texture when that fails).
    void SetTexture(const char* name);
    const char* GetTextureName() const { return m_TextureName.c_str(); }
    // The name relative to the game folder or with the "textures:" alias; empty without a texture.
    std::string GetTexturePath() const;
    Texture* GetTexture() const { return m_Texture; }
    // The colour / 255 times the multiplier, alpha 1.
    void GetEmissiveColor(float out[4]) const;
    // view x projection x the texture bias matrix.
    const Matrix& GetTextureMatrix();
    const ProjectorRenderParams& PrepareRenderParams();
    Camera& GetCamera() { return m_Camera; }
    const Vector3* GetFrustumCorners() const { return m_FrustumCorners; }
    uint32_t GetProjectorFlags() const override { return m_ProjectorFlags; }
    void SetProjectorFlags(uint32_t flags) { m_ProjectorFlags = flags; }
    void SetProjectorFlag(uint32_t mask, bool on) { m_ProjectorFlags = on ? (m_ProjectorFlags | mask) : (m_ProjectorFlags & ~mask); }
    float GetFovDegrees() const;
    // Sets the field of view in degrees (clamped to the row's 5 to 180) and moves the frustum with it.
    void SetFovDegrees(float degrees);

    // ---- LightObject ----
    uint32_t GetKind() const override { return LIGHT_PROJECTOR; }
    std::unique_ptr<ObjectClass> Clone() const override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kProjectorExportVersion; }
    bool UpdateWorldBounds() override;
    void Render(RenderServer* server) override;
    float GetLightRadius() const override { return m_Camera.GetFarPlane(); }
    float GetProjectorFov() const override { return GetFovDegrees(); }
    Camera* GetProjectorCamera() override { return &m_Camera; }
    Texture* GetProjectorTexture() const override { return m_Texture; }
    const Matrix* GetProjectorTextureMatrix() override { return &GetTextureMatrix(); }
    // The distances are kept in shown units, ten world units each.
    ShadowSettings GetShadowSettings() const override
    {
        return {0x3F, m_ViewDist * 10.0f, m_ShadowDist * 10.0f, m_ProjSlopeBias, m_ProjDepthBias, m_ProjDepthBias};
    }
    int FindProperty(const char* name) override;
    LuaValue& GetProperty(LuaValue& out, int row) override;
    bool SetProperty(int row, const LuaValue& value) override;
    // "RollAngle" cannot be written (raises "Can't set roll angle"); "Fov" is one undo record.
    void SetValue(const LuaValue& key, const LuaValue& value) override;

    float m_ProjSlopeBias = 1.0f;
    float m_ProjDepthBias = 0.000015f;
    float m_Multiplier = 1.0f;
    float m_ViewDist = 0.0f;     // shown units
    float m_ShadowDist = 0.0f;   // shown units
    float m_SkinColor[4] = {};
    float m_EmissivePower = 1.0f;

protected:
    bool SerializeKind(FILE* file, bool save) override;

private:
    uint32_t m_ProjectorFlags = PROJ_AREA_ONLY;
    Camera m_Camera;
    Vector3 m_FrustumCorners[8];
    Texture* m_Texture = nullptr;   // one reference held
    std::string m_TextureName;
    Matrix m_TextureMatrix;
    ProjectorRenderParams m_Params;
};

} // namespace Zint
