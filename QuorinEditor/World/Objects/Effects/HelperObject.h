// The helper: a tag point of kind 2 (script class "helper") marking a simple volume (box, sphere,
// point, line, cylinder or capsule) with a game unique ID and four free texts that tell the game what
// the volume means. Other parts find helpers by their first text and test points against the volume.
#pragma once

#include "World/Objects/TagPoints/TagPointObject.h"

#include "Kernel/String.h"

#include <array>
#include <memory>
#include <vector>

namespace Zint {

enum HelperShape : uint32_t {
    HELPER_BOX = 0,
    HELPER_SPHERE = 1,
    HELPER_POINT = 2,
    HELPER_LINE = 3,
    HELPER_CYLINDER = 4,
    HELPER_CAPSULE = 5,
    HELPER_NUM_SHAPES = 6,
};

// The shape names of scripts and the property grid; null outside the table.
const char* HelperShapeName(uint32_t shape);
// The shape of a name (case ignored), -1 for none.
int HelperShapeByName(const char* name);

// What a helper draws with (the render system's debug primitives by default).
class IHelperPainter {
public:
    virtual ~IHelperPainter() = default;
    virtual void Line(const Vector3& a, const Vector3& b, uint32_t color) = 0;
    // A wire box of the full extents, centred on the matrix's origin.
    virtual void WireBox(const Matrix& world, const Vector3& extents, uint32_t color) = 0;
    // A wire sphere around a point of the matrix's local space.
    virtual void WireSphere(const Matrix& world, const Vector3& localCentre, float radius, uint32_t color) = 0;
    // A wire cylinder along the local Z axis, centred on the origin.
    virtual void Cylinder(const Matrix& world, float height, float radius, uint32_t color) = 0;
};

class HelperObject : public TagPointObject {
public:
    static constexpr uint16_t kStoreVersion = 0x1001;
    static constexpr uint16_t kFirstVersionWithStrings = 0x1001;
    static constexpr int kCustomCount = 4;
    static constexpr const char* kModelName = "editor:EditorModels\\Helper.zmf";
    static constexpr const char* kShapeChoices = "box|sphere|point|line|cylinder|capsule";
    static constexpr uint32_t kLineColor = 0xFFFFFF00;
    static constexpr uint32_t kShapeTextureFactor = 0xFF00FFFF;

    HelperObject() = default;

    bool ContainsPoint(const Vector3& point) const;
    const Vector3& GetSize() const { return m_Size; }
    void SetSize(const Vector3& size) { m_Size = size; }
    uint32_t GetShape() const { return m_Type; }
    void SetShape(uint32_t shape) { m_Type = shape; }
    const char* GetCustom(int i) const { return m_Custom[size_t(i)].GetText(); }
    void SetCustom(int i, const char* text) { m_Custom[size_t(i)].Assign(text); }
    // Applies one edited row to this helper alone.
    void ApplyPropertyRow(int row, const LuaValue& value);
    // Draws the shape (and the editor model); a null painter uses the debug primitives.
    void Render(RenderServer* server, bool selected, IHelperPainter* painter);

    // ---- TagPointObject ----
    using TagPointObject::Render;
    uint32_t GetTagPointClassID() const override { return TAGPOINT_CLASSID_HELPER; }
    bool LoadEditorModel() override;
    void Render(RenderServer* server, bool selected) override { Render(server, selected, nullptr); }

    // ---- ObjectClass ----
    const char* GetScriptClassName() override { return "helper"; }
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override { (void)exporter; return true; }
    void FillPropertyRows(PropertyRowList& rows) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    uint32_t GetUniqueId() const override { return m_UniqueId; }
    void SetUniqueId(uint32_t id) override { m_UniqueId = id; }

private:
    // Undoable setters of the script writes.
    void SetShapeValue(uint32_t shape) { m_Type = shape; }
    uint32_t GetShapeValue() const { return m_Type; }

    Vector3 m_Size{10.0f, 10.0f, 10.0f};
    uint32_t m_UniqueId = 0;
    uint32_t m_Type = HELPER_BOX;
    std::array<String, kCustomCount> m_Custom;
};

// The World's helpers whose shape bit (1 << shape) is in the mask and whose first text equals the
// text without regard to case, in the order of the World's tag point list.
void FindHelpersByCustomString(std::vector<HelperObject*>& out, const char* text, uint32_t shapeMask);

} // namespace Zint
