// The base of the level objects that are shapes made of a list of points (AI areas, visibility areas,
// occluders, portals). The kinds own the points; the base keeps the transform, the world box, a
// quadtree entry the kinds fill, the selected point indices of the vertex tools, and a script view of
// the points in local and in world space whose writes are undo steps.
#pragma once

#include "World/ObjectClass.h"

#include "Undo/UndoInterface.h"
#include "Visibility/QuadTree.h"
#include "math/Matrix.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace Zint {

class PolyShape;
class RenderServer;

// One triangle of an area's surface: three vertices and its normal.
struct AreaTriangle {
    Vector3 vertices[3];
    Vector3 normal;
};

class AreaObject : public ObjectClass {
public:
    AreaObject();
    ~AreaObject() override = default;

    // ---- script view: "numpoints", "points", "world_points", "world_triangles" beside the object's keys ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    const char* GetScriptClassName() override { return "area"; }

    // ---- ObjectClass ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_AREA; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<AreaObject>(); }
    void GetPosition(Vector3* out) const override { *out = m_Position; }
    void GetScale(Vector3* out) const override { *out = m_Scale; }
    void GetRotation(Quaternion* out) const override { *out = m_Rotation; }
    void GetAABB(Box3* out) const override { *out = m_WorldBox; }
    const Matrix* GetWorldMatrix() const override { return &m_WorldMatrix; }
    // The common record, then position, scale, rotation, world matrix and world box.
    bool Serialize(FILE* file, bool save) override;

    // ---- point-list operations (the kinds implement them) ----
    virtual void Render(RenderServer* server, int mode, int option) { (void)server; (void)mode; (void)option; }
    virtual void BeginPointsEdit(int argument) { (void)argument; }
    virtual void EndPointsEdit() {}
    virtual bool CanEditPoints(int argument) { (void)argument; return false; }
    virtual void OnPointsChanged(bool fullRebuild) { (void)fullRebuild; }
    virtual void AfterPointsEdit(int argument) { (void)argument; }
    virtual int GetNumPoints() const { return 0; }
    virtual const Vector3* GetPoints() const { return nullptr; }
    virtual void SetPoint(int index, const Vector3& point) { (void)index; (void)point; }
    virtual void GetPoint(Vector3* out, int index) const { (void)index; *out = Vector3(); }
    virtual bool RemovePoint(int index) { (void)index; return false; }
    virtual void InsertPoint(int index, const Vector3& point) { (void)index; (void)point; }
    virtual void GetTriangles(std::vector<AreaTriangle>& out) { (void)out; }
    virtual bool IsPointSelected(int index) const;
    virtual void PointCommand(int command, const int* list, int count) { (void)command; (void)list; (void)count; }
    // The list becomes the count given indices, in order.
    virtual void SetSelectedPoints(const uint32_t* indices, int count);
    virtual bool ApplyPolyShape(PolyShape* shape, const char* name) { (void)shape; (void)name; return false; }
    virtual int Reserved61() { return 0; }
    virtual bool CanUsePolyShape(int argument) { (void)argument; return false; }
    // The entry, or null while the kind has not set one up (its key is -1).
    virtual QuadTreeData* GetQuadTreeEntry() { return m_QTreeData.m_Key == -1 ? nullptr : &m_QTreeData; }
    virtual const Matrix* GetInverseWorldMatrix() const { return nullptr; }

    // The point times the world matrix; the world point taken back by the inverse before SetPoint.
    void GetWorldPoint(Vector3* out, int index) const;
    void SetWorldPoint(int index, const Vector3& point);

    const std::vector<uint32_t>& GetSelectedPoints() const { return m_SelectedPoints; }
    void* GetPointClient() const { return m_PointClient; }
    void SetPointClient(void* client) { m_PointClient = client; }

protected:
    // A clone's placement: world matrix and box, position, scale and rotation.
    void CopyPlacementTo(AreaObject& to) const
    {
        to.m_WorldMatrix = m_WorldMatrix;
        to.m_WorldBox = m_WorldBox;
        to.m_Position = m_Position;
        to.m_Scale = m_Scale;
        to.m_Rotation = m_Rotation;
    }

    QuadTreeData m_QTreeData;
    Matrix m_WorldMatrix;
    Box3 m_WorldBox;
    Vector3 m_Position;
    Vector3 m_Scale = {1.0f, 1.0f, 1.0f};
    Quaternion m_Rotation;
    void* m_PointClient = nullptr;   // told by the kinds when the points change; not owned
    std::vector<uint32_t> m_SelectedPoints;
};

// The points of an area as scripts see them; also the undo record of one point write. Index k of a
// view names point k - 1; "x", "y", "z" read or write a component, "selected" the selection.
class AreaPointsMetaTable : public ILuaMetaTable, public IUndoInterface {
public:
    using Reader = void (AreaObject::*)(Vector3* out, int index) const;
    using Writer = void (AreaObject::*)(int index, const Vector3& point);

    AreaPointsMetaTable(AreaObject* area, int index, Writer writer, Reader reader);
    AreaPointsMetaTable(const AreaPointsMetaTable& other, int index, const Vector3& newValue);

    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* ToString() override;
    void Release() override { delete this; }
    const char* GetScriptClassName() override { return "points"; }

    void Undo() override;
    void Redo() override;

    int GetIndex() const { return m_Index; }

private:
    Vector3 Read(int index) const;

    AreaObject* m_Area;
    int m_Index;
    Writer m_Writer;
    Reader m_Reader;
    Vector3 m_OldValue;
    Vector3 m_NewValue;
};

} // namespace Zint
