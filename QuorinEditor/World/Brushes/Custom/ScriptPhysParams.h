// A scripted moving body: fixed, rotating, sliding, swinging on a sine, floating on the ocean or
// following a path, with flags for simulation and collision. Its export carries the owner's joint.
#pragma once

#include "World/Brushes/BrushCustomParams.h"
#include "World/ObjectRef.h"

#include <cstdint>

namespace Zint {

enum ScriptPhysMode : uint32_t {
    SCPH_FIXED = 0, SCPH_ANGULAR = 1, SCPH_LINEAR = 2, SCPH_ANGULAR_SIN = 3,
    SCPH_LINEAR_SIN = 4, SCPH_OCEAN = 5, SCPH_PATH = 6, SCPH_FIXED_PATH = 7,
};

// The export index of a path (an AI area) that the mission exports, -1 for one it does not; installed
// by the AI areas.
using PathExportQuery = int (*)(const ObjectClass* path);
void SetPathExportQuery(PathExportQuery query);

class ScriptPhysicsCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x53435048;   // 'SCPH'
    static constexpr uint32_t kStoreVersion = 0x1002;
    static constexpr const char* kModes = "Fixed|Angular|Linear|AngularSin|LinearSin|Ocean|Path|FixedPath";
    static constexpr const char* kAngularModes = "PathCurve|Constant|Euler|UpVector";

    const char* GetTypeName() const override { return "ScriptPhys"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    // The editor drawing beside the brush (CustomDrawing.cpp).
    void Render(WorldBrush* brush) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;

    uint32_t m_PhysFlags = 7;   // Working, SimulateDrawOnly, ProcessCollision
    uint32_t m_MoveMode = SCPH_FIXED;
    Vector3 m_AngAxis{0.0f, 1.0f, 0.0f};
    Vector3 m_LinAxis{0.0f, 1.0f, 0.0f};
    float m_AngVelocity = 0.0f;
    float m_LinVelocity = 0.0f;
    float m_AngPeriod = 0.0f;
    float m_LinPeriod = 0.0f;
    ObjectRef m_Path;
    uint8_t m_AngularMode = 0;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

} // namespace Zint
