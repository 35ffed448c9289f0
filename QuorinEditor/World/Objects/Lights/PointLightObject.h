// The point light (light kind 1): an omnidirectional light with a range, a light mask, shadow faces, a
// blink effect and an optional brush link. It fills the render record and is exported in LITS.
#pragma once

#include "World/Objects/Lights/LightObject.h"

namespace Zint {

class PointLightObject : public LightObject {
public:
    PointLightObject();

    // The blink effect is on: a power change and a time are both set.
    bool IsEffective() const;
    void SetRadius(float radius) { m_Radius = radius; }
    float GetRadius() const { return m_Radius; }
    void SetExLightmapRad(float radius) { m_ExLightmapRad = radius; }
    float GetExLightmapRad() const { return m_ExLightmapRad; }

    // ---- LightObject ----
    uint32_t GetKind() const override { return LIGHT_POINT; }
    void RefreshBakeCache() override;
    uint32_t GetReadyExportFlags() const override;
    bool WriteLightRecord(FILE* file) const override;
    void ExportLightRecord(IExporter& exporter) const override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool ExportToGame(IExporter* exporter) override;
    bool IsLightmapped() const override;
    void GetLocalAABB(Box3* out) const override;
    void Render(RenderServer* server) override;
    float GetLightRadius() const override { return m_Radius; }
    // The distances are kept in shown units, ten world units each.
    ShadowSettings GetShadowSettings() const override
    {
        return {m_ShadowFaces, m_ViewDist * 10.0f, m_ShadowDist * 10.0f, m_HWSlopeBias, m_DepthBias, m_HWDepthBias};
    }
    Vector3 GetLightColour() const override;
    int FindProperty(const char* name) override;
    LuaValue& GetProperty(LuaValue& out, int row) override;
    bool SetProperty(int row, const LuaValue& value) override;
    void Index(const LuaValue& key, lua_State* L) override;
    // "ShadowFace" raises "No faces" when read or written (the faces are reached by their rows).
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;

    float m_Radius = 30.0f;   // world units
    float m_Multiplier = 1.0f;
    float m_ExLightmapRad = 0.0f;
    float m_ShadowMask = 4.0f;
    float m_ViewDist = 0.0f;     // shown units
    float m_ShadowDist = 0.0f;   // shown units
    uint32_t m_LightMask = 1;
    uint32_t m_ShadowFaces = 0xFFFFFFFFu;
    float m_BlinkTime = 0.0f;
    float m_BlinkTimeConst = 0.0f;
    float m_BlinkPowerAdd = 0.0f;
    float m_BlinkPowerSub = 0.0f;

protected:
    bool SerializeKind(FILE* file, bool save) override;
};

} // namespace Zint
