// The base of the level objects that are placed by position, scale and rotation, drawn from a shared
// model and picked against the model's collision meshes (lights, sounds, tag points, waypoints,
// triggers and further kinds). It keeps the world matrix, its inverse and the world box derived from
// the transform, keeps its quadtree entry current and files itself into visibility areas after a move.
#pragma once

#include "World/ObjectClass.h"

#include "Visibility/QuadTree.h"
#include "math/Matrix.h"

#include <cstdint>
#include <cstdio>

namespace Zint {

class RenderServer;
class ZmfModelRef;

class DrawObject : public ObjectClass {
public:
    static constexpr unsigned kQuadTreeChannel = 2;
    static constexpr uint32_t kModelOptions = 16;   // the acquire options of the kinds' models
    static constexpr float kPickRayLength = 1000000.0f;

    DrawObject();
    ~DrawObject() override;

    // ---- script view: "color" (also "diffuse", "col") and "aabb_model" beside the object's keys ----
    void Index(const LuaValue& key, lua_State* L) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "draw_object"; }

    // ---- ObjectClass ----
    bool AddToQuadTree(QuadTree* tree) override;
    void RemoveFromQuadTree() override;
    // -(minimum y of the model's box) times the x scale; 0 without a model.
    float GetGroundOffset() override;
    void GetPosition(Vector3* out) const override { *out = m_Position; }
    void SetPosition(const Vector3* position) override { SetTransform(position, nullptr, nullptr); }
    void GetScale(Vector3* out) const override { *out = m_Scale; }
    void SetScale(const Vector3* scale) override { SetTransform(nullptr, scale, nullptr); }
    void GetRotation(Quaternion* out) const override { *out = m_Rotation; }
    void SetRotation(const Quaternion* rotation) override { SetTransform(nullptr, nullptr, rotation); }
    void GetAABB(Box3* out) const override { *out = m_WorldBox; }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    const Matrix* GetWorldMatrix() const override { return &m_WorldMatrix; }
    // The common record, then position, scale, rotation, world matrix, world box and colour.
    bool Serialize(FILE* file, bool save) override;
    bool HitTestRay(const Vector3& origin, const Vector3& direction) override;
    bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance) override;
    bool HitTestBox(const Box3& box) override;
    bool HitTestFrustum(const Vector3* points) override;

    // ---- model-drawn operations ----
    virtual bool IsInQuadTree() const { return m_QTreeData.m_Tree != nullptr; }
    // Draws LOD 0's first mesh at the world matrix; nothing without a model or a server.
    virtual void Render(RenderServer* server);
    // True when the kind computes its own world box (the transform then leaves it alone).
    virtual bool UpdateWorldBounds() { return false; }
    // The model's box, or (-1, -1, -1) to (1, 1, 1) without a model.
    virtual void GetLocalAABB(Box3* out) const;
    virtual void OnTransformChanged() {}

    // Takes the model from the shared table; false (the previous model kept) when it does not load or
    // has no meshes. Builds collision set 0 when the model has none.
    bool LoadModel(const char* name);
    // Rebuilds the world box and re-files the quadtree entry (whatever OBJ_FLAG_NO_QUADTREE_UPDATE says).
    void UpdateBounds();
    // Copies the drawable state (flags, matrices, box, transform, colour, model) into another object.
    void CopyFrom(DrawObject* other) const;

    ZmfModelRef* GetModel() const { return m_Model; }
    uint32_t GetColor() const { return m_Color; }
    void SetColor(uint32_t argb) { m_Color = argb; }
    const Matrix& GetInverseWorldMatrix() const { return m_InvWorldMatrix; }
    QuadTreeData& GetQuadTreeEntry() { return m_QTreeData; }
    unsigned GetQuadTreeChannel() const { return m_QTreeChannel; }

protected:
    void RebuildMatrices();
    void RebuildWorldBox();
    // Re-files the entry, or inserts it when the World's quadtree is built.
    void RefileQuadTree();

    Matrix m_WorldMatrix;
    Matrix m_InvWorldMatrix;
    Box3 m_WorldBox;
    Vector3 m_Position;
    Vector3 m_Scale = {1.0f, 1.0f, 1.0f};
    Quaternion m_Rotation;
    ZmfModelRef* m_Model = nullptr;    // one reference held
    uint32_t m_Color = 0xFFFFFFFFu;    // ARGB
    QuadTreeData m_QTreeData;
    uint32_t m_QTreeExtra[2] = {0, 0};
    unsigned m_QTreeChannel = kQuadTreeChannel;
};

} // namespace Zint
