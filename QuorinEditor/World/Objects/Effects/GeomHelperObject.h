// The geometry helper: a tag point of kind 3 (script class "geomhelper") marking level geometry that
// AI characters use in a special way (climb, jump over, ladder, parapet, wall, crouch wall). An
// oriented box with a type, behaviour switches and open sides; exported in the mission's GHLP list
// (climbers, jump-overs, ladders, parapets) or SWAL list (walls and crouch walls).
#pragma once

#include "World/Objects/TagPoints/TagPointObject.h"

#include <memory>
#include <vector>

namespace Zint {

enum GeomHelperType : uint32_t {
    GEOMHELPER_CLIMBER = 0,
    GEOMHELPER_JUMPOVER = 1,
    GEOMHELPER_LADDER = 2,
    GEOMHELPER_PARAPET = 3,
    GEOMHELPER_WALL = 4,
    GEOMHELPER_WALLCROUCH = 5,
};

// Behaviour bits; 0x2 and 0x4 mean different things for different types.
enum GeomHelperFlags : uint32_t {
    GEOMHELPER_CLICK_BUTTON = 0x0001,
    GEOMHELPER_ONE_WAY = 0x0002,        // JumpOver
    GEOMHELPER_CANNOT_MOVE = 0x0002,    // Parapet
    GEOMHELPER_OPEN_X_POS = 0x0002,     // Wall, WallCrouch
    GEOMHELPER_CANNOT_MOUNT = 0x0004,   // Parapet
    GEOMHELPER_OPEN_X_NEG = 0x0004,     // Wall, WallCrouch
    GEOMHELPER_HIGH_PRIORITY = 0x0040,
    GEOMHELPER_DISABLED = 0x0080,
    GEOMHELPER_SECONDARY_BUTTON = 0x4000,
};

enum GeomHelperOpenSides : uint32_t {
    OPEN_X_POS = 0x01, OPEN_Y_POS = 0x02, OPEN_Z_POS = 0x04,
    OPEN_X_NEG = 0x08, OPEN_Y_NEG = 0x10, OPEN_Z_NEG = 0x20,
    OPEN_SHOW = 0x40,
};

class GeomHelperObject : public TagPointObject {
public:
    static constexpr uint32_t NUM_TYPES = 6;
    static constexpr uint32_t kStoreVersion = 4;
    static constexpr uint32_t kDefaultColor = 0x6450E280;
    static constexpr float kCrouchExportShrink = 3.0f;
    static constexpr float kScaleTolerance = 0.001f;
    static constexpr float kPickRayLength = 1000000.0f;

    GeomHelperObject();

    // "Climber" ... "WallCrouch"; an out-of-range type is reported and named "".
    static const char* GetTypeName(uint32_t type);
    // The type of a name (case ignored), -1 for none.
    static int GetTypeByName(const char* name);

    void SetOpenX(bool positive, bool on);
    void SetShowOpen(bool on) { m_OpenSides = on ? (m_OpenSides | OPEN_SHOW) : (m_OpenSides & ~OPEN_SHOW); }
    // +1 when only the positive side of the axis is open, -1 when only the negative one, else 0.
    int GetOpenDirection(int axis) const;
    bool IsWall() const { return m_Type == GEOMHELPER_WALL || m_Type == GEOMHELPER_WALLCROUCH; }

    const Vector3& GetSize() const { return m_Size; }
    void SetSize(const Vector3& size) { m_Size = size; }
    uint32_t GetType() const { return m_Type; }
    void SetType(uint32_t type) { m_Type = type; }
    uint32_t GetBehaviourFlags() const { return m_Flags2; }
    void SetBehaviourFlags(uint32_t flags) { m_Flags2 = flags; }
    uint32_t GetOpenSides() const { return m_OpenSides; }
    void SetOpenSides(uint32_t sides) { m_OpenSides = sides; }
    uint32_t GetGameUniqueId() const { return m_GameUniqueId; }
    void SetGameUniqueId(uint32_t id) { m_GameUniqueId = id; }

    // ---- TagPointObject ----
    using TagPointObject::Render;
    uint32_t GetTagPointClassID() const override { return TAGPOINT_CLASSID_GEOMHELPER; }
    void Render(RenderServer* server, bool selected) override;

    // ---- ObjectClass ----
    const char* GetScriptClassName() override { return "geomhelper"; }
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return IsWall() ? 0x101 : 0x102; }
    void GetLocalAABB(Box3* out) const override;
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    bool HitTestFrustum(const Vector3* points) override;
    bool HitTestBox(const Box3& box) override;
    void FillPropertyRows(PropertyRowList& rows) override;
    // The object page, then "Edit".
    void CreateRollouts(IRolloutHost* host) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;

private:
    // The entry of the ray into the box, as a distance along the unit direction.
    bool RayEntry(const Vector3& origin, const Vector3& direction, float maxLength, float* t) const;
    void ApplyRow(int row, const LuaValue& value);

    Vector3 m_Size{5.0f, 5.0f, 5.0f};
    uint32_t m_Type = GEOMHELPER_CLIMBER;
    uint32_t m_OpenSides = 0;
    uint32_t m_Flags2 = 0;
    uint32_t m_GameUniqueId = 0;
};

// The World's geometry helpers on no excluded layer for the mission's GHLP list (walls false:
// climbers, jump-overs, ladders, parapets) or its SWAL list (walls true: walls and crouch walls), in
// the order of the tag point list.
std::vector<GeomHelperObject*> CollectGeomHelpers(bool walls);

} // namespace Zint
