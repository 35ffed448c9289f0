// Objects a node evaluates to: triangle and polygon meshes, the box, sphere and cylinder primitives
// (named parameters, converted to meshes on demand), helpers (dummy, point, bone), cameras, lights,
// and the modifier stack of derived objects (the Skin modifier among the modifiers).
//
// Conversion: ConvertToType gives either the object itself (a triangle mesh asked for a triangle
// mesh) or a new copy that the caller owns and gives back with DeleteThis; ConvertedObject does that.
#pragma once

#include "Platform/modelhost/Animatable.h"
#include "Platform/modelhost/Controller.h"
#include "Platform/modelhost/Mesh.h"
#include "Platform/modelhost/ParamBlock.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::Host {

class INode;
class Object;

struct ObjectState {
    Object* obj = nullptr;
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
};

class BaseObject : public Animatable {
public:
    // The name the host shows for the object's kind ("Box", "Bone", "Biped Object", ...): the class
    // name unless a scene gave it another.
    virtual std::string GetObjectName() const;
    void SetObjectName(std::string name) { m_objectName = std::move(name); }
    // The name a scene gave, empty when none.
    const std::string& ObjectNameOverride() const { return m_objectName; }

private:
    std::string m_objectName;
};

class Object : public BaseObject {
public:
    virtual bool CanConvertToType(const Class_ID& cid) const { return cid == ClassID(); }
    // This object, or a new object the caller owns; null when it cannot convert.
    virtual Object* ConvertToType(TimeValue t, const Class_ID& cid);
    // The object at t after its pipeline (derived objects evaluate their modifiers).
    virtual ObjectState Eval(TimeValue t) { return ObjectState(this); }
    // The box of the object at t deformed by tm (the local box without it).
    virtual Box3 GetDeformBBox(TimeValue t, const Matrix3* tm = nullptr) const { return Box3(); }
    virtual std::unique_ptr<Object> Clone() const { return nullptr; }
};

// The object itself or an owned conversion of it.
template <class T> class ConvertedObject {
public:
    ConvertedObject() = default;
    ConvertedObject(Object* source, TimeValue t, const Class_ID& cid)
    {
        if (!source || !source->CanConvertToType(cid))
            return;
        Object* r = source->ConvertToType(t, cid);
        m_obj = dynamic_cast<T*>(r);
        m_owned = r && r != source;
        if (r && !m_obj && m_owned)
            r->DeleteThis();
    }
    ~ConvertedObject()
    {
        if (m_owned && m_obj)
            m_obj->DeleteThis();
    }
    ConvertedObject(ConvertedObject&& o) noexcept : m_obj(o.m_obj), m_owned(o.m_owned) { o.m_obj = nullptr; }
    ConvertedObject& operator=(ConvertedObject&& o) noexcept
    {
        std::swap(m_obj, o.m_obj);
        std::swap(m_owned, o.m_owned);
        return *this;
    }
    T* get() const { return m_obj; }
    T* operator->() const { return m_obj; }
    explicit operator bool() const { return m_obj != nullptr; }
    // True when the object is a copy made for the caller.
    bool IsCopy() const { return m_owned; }

private:
    T* m_obj = nullptr;
    bool m_owned = false;
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
};

class TriObject : public GeomObject {
public:
    TriObject() = default;
    explicit TriObject(Mesh m) : mesh(std::move(m)) {}
    Class_ID ClassID() const override { return triObjectClassID; }
    void GetClassName(std::string& name) const override { name = "Editable Mesh"; }
    bool CanConvertToType(const Class_ID& cid) const override;
    Object* ConvertToType(TimeValue t, const Class_ID& cid) override;
    Box3 GetDeformBBox(TimeValue t, const Matrix3* tm) const override { return mesh.getBoundingBox(tm); }
    std::unique_ptr<Object> Clone() const override;
    Mesh& GetMesh() { return mesh; }
    const Mesh& GetMesh() const { return mesh; }
    Mesh mesh;
};

class PolyObject : public GeomObject {
public:
    Class_ID ClassID() const override { return polyObjectClassID; }
    void GetClassName(std::string& name) const override { name = "Editable Poly"; }
    bool CanConvertToType(const Class_ID& cid) const override;
    Object* ConvertToType(TimeValue t, const Class_ID& cid) override;
    Box3 GetDeformBBox(TimeValue t, const Matrix3* tm) const override;
    std::unique_ptr<Object> Clone() const override;
    MNMesh& GetMesh() { return mm; }
    const MNMesh& GetMesh() const { return mm; }
    MNMesh mm;
};

// Box (length, width, height, centred on the base), sphere (radius, segments) and cylinder (radius,
// height, sides) with their parameters in block 0 by internal name.
class PrimitiveObject : public GeomObject {
public:
    explicit PrimitiveObject(const Class_ID& cid);
    Class_ID ClassID() const override { return m_cid; }
    void GetClassName(std::string& name) const override;
    bool CanConvertToType(const Class_ID& cid) const override;
    Object* ConvertToType(TimeValue t, const Class_ID& cid) override;
    Box3 GetDeformBBox(TimeValue t, const Matrix3* tm) const override;
    std::unique_ptr<Object> Clone() const override;
    IParamBlock2* GetParamBlock() const { return m_block.get(); }
    // A parameter by internal name ("length", "width", "height", "radius", "segs", "sides").
    float GetParam(const char* name, TimeValue t = 0) const;
    bool SetParam(const char* name, float value);
    Mesh BuildMesh(TimeValue t) const;

private:
    Class_ID m_cid;
    std::unique_ptr<IParamBlock2> m_block;
};

class HelperObject : public Object {
public:
    SClass_ID SuperClassID() const override { return HELPER_CLASS_ID; }
};

class DummyObject : public HelperObject {
public:
    Class_ID ClassID() const override { return DUMMY_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Dummy"; }
    Box3 GetDeformBBox(TimeValue t, const Matrix3* tm) const override;
    std::unique_ptr<Object> Clone() const override;
    Box3 box{{-5, -5, -5}, {5, 5, 5}};
};

class PointHelperObject : public HelperObject {
public:
    Class_ID ClassID() const override { return POINTHELP_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Point"; }
    std::unique_ptr<Object> Clone() const override;
};

// The object of a target node (a camera's or a light's).
class TargetObject : public HelperObject {
public:
    Class_ID ClassID() const override { return TARGET_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Target"; }
    std::unique_ptr<Object> Clone() const override;
};

// Bones are geometry in the host: a box along the bone, which no exporter turns into a mesh.
class BoneObject : public GeomObject {
public:
    Class_ID ClassID() const override { return BONE_OBJ_CLASSID; }
    void GetClassName(std::string& name) const override { name = "Bone"; }
    bool CanConvertToType(const Class_ID& cid) const override { return cid == ClassID() || cid == triObjectClassID; }
    Object* ConvertToType(TimeValue t, const Class_ID& cid) override;
    std::unique_ptr<Object> Clone() const override;
    float length = 10, width = 2, height = 2;
};

struct CameraState {
    bool isOrtho = false;
    float fov = 0.7853982f;  // horizontal field of view, radians
    float tdist = 100;
    float nearRange = 0, farRange = 1000;
};

class CameraObject : public Object {
public:
    SClass_ID SuperClassID() const override { return CAMERA_CLASS_ID; }
};

// Free (SIMPLE_CAM_CLASS_ID) and target (LOOKAT_CAM_CLASS_ID) cameras; the field of view is a float
// controller.
class GenCamera : public CameraObject {
public:
    explicit GenCamera(bool target);
    Class_ID ClassID() const override { return m_target ? LOOKAT_CAM_CLASS_ID : SIMPLE_CAM_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = m_target ? "Target Camera" : "Free Camera"; }
    int NumSubs() const override { return 1; }
    Animatable* SubAnim(int i) const override { return i == 0 ? m_fov.get() : nullptr; }
    bool EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) const;
    float GetFOV(TimeValue t) const;
    void SetFOV(TimeValue t, float fov);
    Control* GetFOVControl() const { return m_fov.get(); }
    void SetFOVControl(std::unique_ptr<Control> c);
    std::unique_ptr<Object> Clone() const override;
    float tdist = 100;

private:
    bool m_target;
    std::unique_ptr<Control> m_fov;
};

enum class LightType { Omni, Directional, Spot };

class GenLight : public Object {
public:
    explicit GenLight(LightType type) : m_type(type) {}
    SClass_ID SuperClassID() const override { return LIGHT_CLASS_ID; }
    Class_ID ClassID() const override;
    void GetClassName(std::string& name) const override;
    std::unique_ptr<Object> Clone() const override;
    LightType Type() const { return m_type; }
    Color color{1, 1, 1};
    float intensity = 1;
    float hotspot = 0.75f, falloff = 0.8f;  // spot cones, radians

private:
    LightType m_type;
};

// What a node keeps per modifier (the host keeps one per node and modifier).
class LocalModData {
public:
    virtual ~LocalModData() = default;
    virtual std::unique_ptr<LocalModData> Clone() const = 0;
};

struct ModContext {
    LocalModData* localData = nullptr;
};

class Modifier : public Animatable {
public:
    SClass_ID SuperClassID() const override { return OSM_CLASS_ID; }
    // Changes the pipeline's triangle mesh (the default does nothing).
    virtual void ModifyObject(TimeValue t, ModContext& mc, TriObject& obj, INode* node) {}
    // True when ModifyObject changes anything (the pipeline then works on a copy).
    virtual bool ChangesObject() const { return false; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }

private:
    bool m_enabled = true;
};

// An object with modifiers on top: the next level down is another derived object or the base
// object. Modifier 0 is the top of this level.
class IDerivedObject : public Object {
public:
    explicit IDerivedObject(Object* base) : m_base(base) {}
    SClass_ID SuperClassID() const override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() const override { return DERIVOB_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Derived Object"; }
    int NumModifiers() const { return int(m_mods.size()); }
    Modifier* GetModifier(int i) const { return i >= 0 && i < NumModifiers() ? m_mods[size_t(i)].mod : nullptr; }
    ModContext* GetModContext(int i) { return i >= 0 && i < NumModifiers() ? &m_mods[size_t(i)].mc : nullptr; }
    // Adds a modifier on top (index 0); the modifier lives in the scene.
    void AddModifier(Modifier* mod, std::unique_ptr<LocalModData> data = nullptr);
    void DeleteModifier(int i);
    Object* GetObjRef() const { return m_base; }
    void SetObjRef(Object* base) { m_base = base; }
    // The object at the bottom of the stack.
    Object* FindBaseObject() const;
    bool CanConvertToType(const Class_ID& cid) const override;
    Object* ConvertToType(TimeValue t, const Class_ID& cid) override;
    ObjectState Eval(TimeValue t) override;
    Box3 GetDeformBBox(TimeValue t, const Matrix3* tm) const override;
    void SetNode(INode* node) { m_node = node; }

private:
    struct ModEntry {
        Modifier* mod = nullptr;
        std::unique_ptr<LocalModData> data;
        ModContext mc;
    };
    Object* m_base;
    INode* m_node = nullptr;
    std::vector<ModEntry> m_mods;
    std::unique_ptr<Object> m_result;  // the evaluated pipeline when a modifier changes it
};

}  // namespace Zint::Host
