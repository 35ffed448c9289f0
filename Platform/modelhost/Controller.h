// Controllers: the animated values of the host. Keyed controllers of floats, points, positions,
// rotations and scales with linear, Bezier or tension-continuity-bias (TCB) keys and their key
// interface; controllers made of sub-controllers (the node transform of position, rotation and scale;
// the look-at transform of target cameras; rotation from three angles).
//
// Key values: float keys a float, point and position keys a Point3, scale keys a ScaleValue. Rotation
// keys: linear and Bezier keys hold the absolute rotation (Quat); TCB keys hold the rotation from the
// previous key (AngAxis; the first key its absolute rotation), and the absolute rotation of key i is
// that of key i - 1 times the relative one (HostMath.h, "previous x relative"). TCB tension,
// continuity and bias run from -1 to 1, ease in and out from 0 to 1; 0 is the default of each.
// Bezier tangents are slopes in value units per tick. A controller without keys has a constant value.
#pragma once

#include "Platform/modelhost/Animatable.h"
#include "Platform/modelhost/HostMath.h"
#include "Platform/modelhost/HostTime.h"

#include <memory>
#include <vector>

namespace Zint::Host {

class INode;

enum GetSetMethod { CTRL_ABSOLUTE, CTRL_RELATIVE };

// Key flags.
inline constexpr uint32_t IKEY_SELECTED = 0x1;
inline constexpr uint32_t TCBKEY_QUATVALID = 0x10;

struct IKey {
    TimeValue time = 0;
    uint32_t flags = 0;
};
struct ITCBKey : IKey {
    float tens = 0, cont = 0, bias = 0, easeIn = 0, easeOut = 0;
};
struct ITCBFloatKey : ITCBKey { float val = 0; };
struct ITCBPoint3Key : ITCBKey { Point3 val; };
struct ITCBRotKey : ITCBKey { AngAxis val; };
struct ITCBScaleKey : ITCBKey { ScaleValue val; };
struct IBezFloatKey : IKey { float intan = 0, outtan = 0, val = 0; };
struct IBezPoint3Key : IKey { Point3 intan, outtan, val; };
struct IBezQuatKey : IKey { Quat val; };
struct IBezScaleKey : IKey { Point3 intan, outtan; ScaleValue val; };
struct ILinFloatKey : IKey { float val = 0; };
struct ILinPoint3Key : IKey { Point3 val; };
struct ILinRotKey : IKey { Quat val; };
struct ILinScaleKey : IKey { ScaleValue val; };

// The keys of a keyed controller (asked with I_KEYCONTROL). GetKey and SetKey take the key record of
// the controller's kind (a TCB rotation controller an ITCBRotKey, ...); GetKeySize tells its size.
class IKeyControl {
public:
    virtual ~IKeyControl() = default;
    virtual int GetNumKeys() const = 0;
    virtual void SetNumKeys(int n) = 0;
    virtual bool GetKey(int i, IKey* key) const = 0;
    virtual bool SetKey(int i, const IKey* key) = 0;
    // Inserts in time order; a key at the time of another replaces it. Returns its index.
    virtual int AppendKey(const IKey* key) = 0;
    virtual void SortKeys() = 0;
    virtual size_t GetKeySize() const = 0;
};

class Control : public Animatable {
public:
    virtual int NumKeys() const { return 0; }
    virtual TimeValue GetKeyTime(int i) const { return 0; }

    // The value at t; false when the controller has no value of that kind. Rotations are absolute.
    virtual bool GetValue(TimeValue t, float& v) const { return false; }
    virtual bool GetValue(TimeValue t, Point3& v) const { return false; }
    virtual bool GetValue(TimeValue t, Quat& v) const { return false; }
    virtual bool GetValue(TimeValue t, ScaleValue& v) const { return false; }
    // Transform controllers: with CTRL_RELATIVE, tm holds the parent's world transform on entry and
    // the node's world transform on return; with CTRL_ABSOLUTE it gets the local transform.
    virtual bool GetValue(TimeValue t, Matrix3& tm, GetSetMethod method) const { return false; }
    // Sets the constant value of a controller without keys, or the value of the key at t (a new key
    // when there is none at t).
    virtual bool SetValue(TimeValue t, float v) { return false; }
    virtual bool SetValue(TimeValue t, const Point3& v) { return false; }
    virtual bool SetValue(TimeValue t, const Quat& v) { return false; }
    virtual bool SetValue(TimeValue t, const ScaleValue& v) { return false; }

    // Takes the keys (converted to this controller's interpolation) or the value of another
    // controller of the same value kind.
    virtual void Copy(const Control* from) {}

    // Sub-controllers of transform controllers (null when there is none).
    virtual Control* GetPositionController() const { return nullptr; }
    virtual Control* GetRotationController() const { return nullptr; }
    virtual Control* GetScaleController() const { return nullptr; }
    virtual Control* GetRollController() const { return nullptr; }
    virtual bool SetPositionController(std::unique_ptr<Control> c) { return false; }
    virtual bool SetRotationController(std::unique_ptr<Control> c) { return false; }
    virtual bool SetScaleController(std::unique_ptr<Control> c) { return false; }
    virtual bool SetRollController(std::unique_ptr<Control> c) { return false; }

    // True when the controller's motion comes from keys of its own; false for controllers made of
    // sub-controllers and for procedural ones, which plug-ins sample instead.
    virtual bool IsKeyable() const { return false; }
    virtual bool IsLeaf() const { return true; }
};

enum class ValueKind { Float, Point3, Position, Rotation, Scale };
enum class KeyInterp { Linear, Bezier, TCB };

// A keyed controller of one value kind and interpolation.
class KeyController : public Control, public IKeyControl {
public:
    KeyController(ValueKind kind, KeyInterp interp);

    // The class and super class of a kind and interpolation; false for a pair that has no class
    // (linear point3).
    static bool ClassOf(ValueKind kind, KeyInterp interp, Class_ID& cid, SClass_ID& sid);
    // A controller for a class, or null.
    static std::unique_ptr<KeyController> Create(SClass_ID sid, const Class_ID& cid);

    ValueKind Kind() const { return m_kind; }
    KeyInterp Interp() const { return m_interp; }

    Class_ID ClassID() const override;
    SClass_ID SuperClassID() const override;
    void GetClassName(std::string& name) const override;
    void* GetInterface(uint32_t id) override { return id == I_KEYCONTROL ? static_cast<IKeyControl*>(this) : nullptr; }

    int NumKeys() const override { return int(m_keys.size()); }
    TimeValue GetKeyTime(int i) const override;
    bool GetValue(TimeValue t, float& v) const override;
    bool GetValue(TimeValue t, Point3& v) const override;
    bool GetValue(TimeValue t, Quat& v) const override;
    bool GetValue(TimeValue t, ScaleValue& v) const override;
    bool SetValue(TimeValue t, float v) override;
    bool SetValue(TimeValue t, const Point3& v) override;
    bool SetValue(TimeValue t, const Quat& v) override;
    bool SetValue(TimeValue t, const ScaleValue& v) override;
    void Copy(const Control* from) override;
    bool IsKeyable() const override { return true; }

    // IKeyControl
    int GetNumKeys() const override { return NumKeys(); }
    void SetNumKeys(int n) override;
    bool GetKey(int i, IKey* key) const override;
    bool SetKey(int i, const IKey* key) override;
    int AppendKey(const IKey* key) override;
    void SortKeys() override;
    size_t GetKeySize() const override;

    // The stored key, whatever the interpolation.
    struct Key {
        TimeValue time = 0;
        uint32_t flags = 0;
        float tens = 0, cont = 0, bias = 0, easeIn = 0, easeOut = 0;
        float v[4] = {0, 0, 0, 0};  // float, point, rotation (TCB: axis and angle; else x y z w)
        Quat scaleAxis;             // scale keys: the stretch rotation
        Point3 inTan, outTan;       // Bezier tangents
    };
    const std::vector<Key>& Keys() const { return m_keys; }

private:
    Key FromRecord(const IKey* key) const;
    void ToRecord(const Key& k, IKey* key) const;
    // The absolute rotation of every key (TCB: composed from the relative ones).
    const std::vector<Quat>& AbsoluteRotations() const;
    void Prepare() const;
    // Evaluates the value part (n floats, for rotations the absolute quaternion) at t.
    void Evaluate(TimeValue t, float* out, Quat* scaleAxis) const;
    int FindSegment(TimeValue t, float& u) const;
    int Floats() const;
    void Changed() { m_ready = false; }

    ValueKind m_kind;
    KeyInterp m_interp;
    std::vector<Key> m_keys;
    Key m_constant;
    // Prepared on demand: absolute rotations, TCB tangents and inner quaternions.
    mutable bool m_ready = false;
    mutable std::vector<Quat> m_abs;
    mutable std::vector<Point3> m_in, m_out;
    mutable std::vector<Quat> m_innerA, m_innerB;
};

// The node transform made of position, rotation and scale controllers.
class PRSControl : public Control {
public:
    PRSControl();
    Class_ID ClassID() const override { return PRS_CONTROL_CLASS_ID; }
    SClass_ID SuperClassID() const override { return CTRL_MATRIX3_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Position/Rotation/Scale"; }
    int NumSubs() const override { return 3; }
    Animatable* SubAnim(int i) const override;
    std::string SubAnimName(int i) const override;
    bool GetValue(TimeValue t, Matrix3& tm, GetSetMethod method) const override;
    Control* GetPositionController() const override { return m_pos.get(); }
    Control* GetRotationController() const override { return m_rot.get(); }
    Control* GetScaleController() const override { return m_scale.get(); }
    bool SetPositionController(std::unique_ptr<Control> c) override;
    bool SetRotationController(std::unique_ptr<Control> c) override;
    bool SetScaleController(std::unique_ptr<Control> c) override;
    bool IsLeaf() const override { return false; }

private:
    std::unique_ptr<Control> m_pos, m_rot, m_scale;
};

// The transform of a node that looks at its target node down its -z axis, z up, turned by the roll
// (radians) about the viewing axis.
class LookAtControl : public Control {
public:
    LookAtControl();
    Class_ID ClassID() const override { return LOOKAT_CONTROL_CLASS_ID; }
    SClass_ID SuperClassID() const override { return CTRL_MATRIX3_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "LookAt"; }
    int NumSubs() const override { return 3; }
    Animatable* SubAnim(int i) const override;
    bool GetValue(TimeValue t, Matrix3& tm, GetSetMethod method) const override;
    Control* GetPositionController() const override { return m_pos.get(); }
    Control* GetRollController() const override { return m_roll.get(); }
    Control* GetScaleController() const override { return m_scale.get(); }
    bool SetPositionController(std::unique_ptr<Control> c) override;
    bool SetRollController(std::unique_ptr<Control> c) override;
    bool SetScaleController(std::unique_ptr<Control> c) override;
    bool IsLeaf() const override { return false; }
    void SetTarget(INode* target) { m_target = target; }
    INode* GetTarget() const { return m_target; }

private:
    std::unique_ptr<Control> m_pos, m_roll, m_scale;
    INode* m_target = nullptr;
};

// Rotation from three float controllers of angles (radians) about x, then y, then z.
class EulerXYZControl : public Control {
public:
    EulerXYZControl();
    Class_ID ClassID() const override { return EULER_CONTROL_CLASS_ID; }
    SClass_ID SuperClassID() const override { return CTRL_ROTATION_CLASS_ID; }
    void GetClassName(std::string& name) const override { name = "Euler XYZ"; }
    int NumSubs() const override { return 3; }
    Animatable* SubAnim(int i) const override;
    bool GetValue(TimeValue t, Quat& v) const override;
    bool IsLeaf() const override { return false; }
    Control* GetAngleController(int axis) const { return axis >= 0 && axis < 3 ? m_angle[axis].get() : nullptr; }
    void SetAngleController(int axis, std::unique_ptr<Control> c);

private:
    std::unique_ptr<Control> m_angle[3];
};

// The default transform controller of a new node: PRS with linear position, rotation and scale
// controllers without keys.
std::unique_ptr<Control> NewDefaultTMControl();

}  // namespace Zint::Host
