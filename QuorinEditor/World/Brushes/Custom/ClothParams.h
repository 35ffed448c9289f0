// Simulated cloth on a brush: the mesh from a cloth file (.zcloth), wind, gravity, borders and the
// simulator, up to ten collider helpers and six anchor helpers. The editor reads the file's vertices and
// triangles to draw the mesh and to find the vertices the anchors hold.
#pragma once

#include "World/Brushes/BrushCustomParams.h"
#include "World/ObjectRef.h"

#include "math/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

enum ClothFlags : uint32_t {
    CLOTH_TRACE_STATIC = 0x1,
    CLOTH_WIND = 0x2,
    CLOTH_WIND_NOISE = 0x4,
    CLOTH_WIND_OBSTACLE = 0x8,
    CLOTH_SELF_COLLISION = 0x10,
    CLOTH_SIMULATE_DRAW_ONLY = 0x20,
    CLOTH_GRAVITY = 0x40,
    CLOTH_WIND_AUTO_ENABLE = 0x80,
    CLOTH_LOCAL_BORDERS = 0x100,
    CLOTH_WORLD_BOX_BORDERS = 0x200,
    CLOTH_ACTOR = 0x400,
    CLOTH_WIND_ROOM_ONLY = 0x800,
};

// The mesh of a cloth file.
struct ClothMesh {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;   // three per triangle, each below the vertex count
};

// Reads the block of a cloth file (what follows the magic word and the block size). False, with the
// mesh empty and the reason in `error`, when the counts do not fit the block or an index is not a
// vertex.
bool ParseClothBlock(const uint8_t* block, size_t size, ClothMesh& mesh, std::string* error = nullptr);
// A whole cloth file's bytes: the magic word 'CLTH', the block size, the block.
bool ParseClothFile(const uint8_t* data, size_t size, ClothMesh& mesh, std::string* error = nullptr);

// What the cloth reads from a helper object (a tag point of the helper kind).
struct ClothHelperShape {
    enum Shape : int { BOX = 0, SPHERE = 1, POINT = 2, LINE = 3, CYLINDER = 4, CAPSULE = 5 };
    int shape = BOX;
    Vector3 size;   // SizeX or Radius, SizeY or Length, SizeZ
    Matrix world;
    std::string custom1, custom2;
};

// The helper objects as the tag points' library knows them; installed by the application.
class IClothHelpers {
public:
    virtual ~IClothHelpers() = default;
    // False when the object is no helper.
    virtual bool Describe(const ObjectClass* object, ClothHelperShape& out) const = 0;
    virtual bool ContainsPoint(const ObjectClass* helper, const Vector3& worldPoint) const = 0;
};
void SetClothHelpers(const IClothHelpers* helpers);

class ClothCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x434C5448;   // 'CLTH'
    static constexpr uint16_t kStoreVersion = 0x1004;
    static constexpr uint32_t kMaxColliders = 10;   // MAX_COLLIDERS
    static constexpr uint32_t kMaxAnchors = 6;      // MAX_ANCHORS

    const char* GetTypeName() const override { return "Cloth"; }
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

    // Sets the file name and reads its mesh; a missing or malformed file leaves the mesh empty.
    void LoadClothFile(const char* clothFileName);
    const char* GetFileName() const { return m_FileName.c_str(); }
    void SetState(const char* text) { m_State = text ? text : ""; }
    const char* GetState() const { return m_State.c_str(); }
    // Whether an anchor helper holds the vertex (model space of the owner); the first anchor that does
    // gives the number in its Custom1 text.
    bool AnchorContains(const Vector3& vertex, int* number = nullptr) const;
    // By tag-point name; an empty or unknown name clears, an index past the range is ignored.
    void SetCollider(uint32_t index, const char* name);
    void SetAnchor(uint32_t index, const char* name);
    void SetColliderObject(uint32_t index, ObjectClass* object);
    ObjectClass* GetColliderObject(uint32_t index) const;
    void SetAnchorObject(uint32_t index, ObjectClass* object);
    ObjectClass* GetAnchorObject(uint32_t index) const;
    // Writes the cloth as a cloth description script; false when the owner has no model or skeleton, or
    // the save fails.
    bool WriteClothScript(const char* path) const;

    uint32_t m_ClothFlags = CLOTH_WIND | CLOTH_WIND_NOISE | CLOTH_SIMULATE_DRAW_ONLY | CLOTH_GRAVITY;
    std::string m_FileName;
    ClothMesh m_Mesh;
    float m_WindFactor = 1.0f;
    float m_WindFadeRadius = 400.0f;
    uint32_t m_WindPreset = 0;   // 0 random, 1 directed
    int32_t m_WindWave = 0;
    Vector3 m_WindDirection{0.0f, 0.0f, 1.0f};
    float m_VertexRadius = 0.3f;
    ObjectRef m_Colliders[kMaxColliders];
    ObjectRef m_Anchors[kMaxAnchors];
    uint32_t m_Simulator = 1;   // 0 euler, 1 midpoint, 2 rungecutta4
    float m_LocalBordersRadius = -1.0f;
    Box3 m_WorldBox{Vector3(0, 0, 0), Vector3(0, 0, 0)};
    float m_GravityFactor = 1.0f;
    float m_MoveWindFactor = 1.0f;
    std::string m_State;
    uint32_t m_ClassID = 0;   // 0 Common, 1 Tie
    uint32_t m_IdleWind = 1;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// The "convert_cloth" command over the selection: the message it prints.
const char* ConvertSelectedCloth(const char* path = "game:test_cloth.zintvs");

} // namespace Zint
