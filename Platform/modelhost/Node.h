// Scene nodes: the tree under the scene's root node, each node with its transform controller, its
// object offset (the pivot: the object sits at offset * node transform), its object, material, user
// properties, selection and hidden state, and the target of target cameras and lights.
#pragma once

#include "Platform/modelhost/Animatable.h"
#include "Platform/modelhost/Controller.h"
#include "Platform/modelhost/HostMath.h"
#include "Platform/modelhost/HostTime.h"
#include "Platform/modelhost/Object.h"
#include "Platform/modelhost/UserProps.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::Host {

class Mtl;

inline constexpr SClass_ID BASENODE_CLASS_ID = 0x1;

class INode : public Animatable {
public:
    INode();
    ~INode() override;
    SClass_ID SuperClassID() const override { return BASENODE_CLASS_ID; }
    Class_ID ClassID() const override { return Class_ID(1, 0); }
    void GetClassName(std::string& name) const override { name = "Node"; }
    void DeleteThis() override {}  // nodes belong to their scene

    const char* GetName() const { return m_name.c_str(); }
    void SetName(std::string name) { m_name = std::move(name); }

    // The tree. The root node has no parent and no object.
    bool IsRootNode() const { return m_root; }
    INode* GetParentNode() const { return m_parent; }
    int NumberOfChildren() const { return int(m_children.size()); }
    INode* GetChildNode(int i) const { return i >= 0 && i < NumberOfChildren() ? m_children[size_t(i)] : nullptr; }
    // Moves the node under this one; with keepTM its world transform stays (the controller gets the
    // new local value at time 0 where it can take one).
    void AttachChild(INode* child, bool keepTM = false);
    void Detach();

    bool Selected() const { return m_selected; }
    void SetSelected(bool on) { m_selected = on; }
    bool IsHidden() const { return m_hidden; }
    void Hide(bool on) { m_hidden = on; }

    // Targets: a target camera's or light's node points to its target node, which answers IsTarget.
    INode* GetTarget() const { return m_target; }
    INode* GetLookatNode() const { return m_lookat; }
    bool IsTarget() const { return m_lookat != nullptr; }
    void SetTarget(INode* target);

    // Transforms at t: the node's world transform, its parent's, the object's (offset * node), the
    // same after and before world-space modifiers (there are none in this host).
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) const;
    Matrix3 GetParentTM(TimeValue t) const;
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) const;
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) const { return GetObjectTM(t, valid); }
    Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) const { return GetObjectTM(t, valid); }
    // Sets the world transform at t through the controller (its position, rotation and scale values).
    void SetNodeTM(TimeValue t, const Matrix3& tm);

    Point3 GetObjOffsetPos() const { return m_offsetPos; }
    Quat GetObjOffsetRot() const { return m_offsetRot; }
    ScaleValue GetObjOffsetScale() const { return m_offsetScale; }
    void SetObjOffsetPos(const Point3& p) { m_offsetPos = p; }
    void SetObjOffsetRot(const Quat& q) { m_offsetRot = q; }
    void SetObjOffsetScale(const ScaleValue& s) { m_offsetScale = s; }
    // The offset matrix: scale, rotation, then the position.
    Matrix3 GetObjOffsetTM() const;

    Control* GetTMController() const { return m_tm.get(); }
    void SetTMController(std::unique_ptr<Control> c);

    // The object reference: the base object or a derived object with modifiers.
    Object* GetObjectRef() const { return m_object; }
    void SetObjectRef(Object* obj) { m_object = obj; }
    // The object at the top of the pipeline at t.
    ObjectState EvalWorldState(TimeValue t, bool stopAtWSM = true) const;

    Mtl* GetMtl() const { return m_mtl; }
    void SetMtl(Mtl* mtl) { m_mtl = mtl; }

    // User properties (UserProps.h gives the rules).
    void GetUserPropBuffer(std::string& text) const { text = m_props.Text(); }
    void SetUserPropBuffer(std::string text) { m_props.SetText(std::move(text)); }
    bool UserPropExists(const char* key) const { return m_props.Exists(key); }
    bool GetUserPropString(const char* key, std::string& value) const { return m_props.GetString(key, value); }
    bool GetUserPropInt(const char* key, int& value) const { return m_props.GetInt(key, value); }
    bool GetUserPropFloat(const char* key, float& value) const { return m_props.GetFloat(key, value); }
    bool GetUserPropBool(const char* key, bool& value) const { return m_props.GetBool(key, value); }
    void SetUserPropString(const char* key, const char* value) { m_props.SetString(key, value); }
    void SetUserPropInt(const char* key, int value) { m_props.SetInt(key, value); }
    void SetUserPropFloat(const char* key, float value) { m_props.SetFloat(key, value); }
    void SetUserPropBool(const char* key, bool value) { m_props.SetBool(key, value); }
    UserPropBuffer& UserProps() { return m_props; }
    const UserPropBuffer& UserProps() const { return m_props; }

private:
    friend class HostScene;
    std::string m_name;
    bool m_root = false;
    INode* m_parent = nullptr;
    std::vector<INode*> m_children;
    bool m_selected = false;
    bool m_hidden = false;
    INode* m_target = nullptr;
    INode* m_lookat = nullptr;
    std::unique_ptr<Control> m_tm;
    Point3 m_offsetPos;
    Quat m_offsetRot;
    ScaleValue m_offsetScale;
    Object* m_object = nullptr;
    Mtl* m_mtl = nullptr;
    UserPropBuffer m_props;
};

inline constexpr int TREE_CONTINUE = 0;
inline constexpr int TREE_IGNORECHILDREN = 1;
inline constexpr int TREE_ABORT = 2;

class ITreeEnumProc {
public:
    virtual ~ITreeEnumProc() = default;
    virtual int callback(INode* node) = 0;
};

class IScene {
public:
    virtual ~IScene() = default;
    // Calls the procedure for every node but the root, parents before their children, in child
    // order; TREE_IGNORECHILDREN skips a node's children, TREE_ABORT ends the walk. Returns 0, or 1
    // when the walk was aborted.
    virtual int EnumTree(ITreeEnumProc* proc) = 0;
};

}  // namespace Zint::Host
