/*
 * Evaluates and edits animation controllers: keyed values of five kinds under linear, Bezier or
 * TCB interpolation, and the controllers that combine such values into a node transform.
 * KeyController stores its keys in one common form and translates to and from typed key records at
 * its edges. Reading a value goes from GetValue to Evaluate, which has Prepare fill per-key
 * caches, finds the segment around the time and blends its two keys; editing methods call
 * Changed() because those caches depend on the keys. The position/rotation/scale and look-at
 * controllers own sub-controllers, sample them at the same time and build a matrix. Key lookup
 * relies on keys being sorted by time, which SetKey and SetNumKeys leave to the caller, with
 * SortKeys to restore it.
 */
#include "Platform/modelhost/Controller.h"

#include "Platform/modelhost/Node.h"

#include <algorithm>
#include <cstring>

namespace Zint::Host {

namespace {

// One row of the table that ties a value kind and interpolation to the class identity plug-ins
// see. It is read in both directions: from kind and interpolation to ids, and from ids back to a
// new controller.
struct ControllerClass {
    ValueKind kind;
    KeyInterp interp;
    Class_ID cid;
    SClass_ID sid;
    const char* name;
};

// Each kind and interpolation pair appears at most once, so the first match is the only one.
// Point3 with Linear has no row; such a controller can still be constructed, and the identity
// methods below fall back for it.
constexpr ControllerClass kClasses[] = {
    {ValueKind::Float, KeyInterp::Linear, LININTERP_FLOAT_CLASS_ID, CTRL_FLOAT_CLASS_ID, "Linear Float"},
    {ValueKind::Float, KeyInterp::Bezier, HYBRIDINTERP_FLOAT_CLASS_ID, CTRL_FLOAT_CLASS_ID, "Bezier Float"},
    {ValueKind::Float, KeyInterp::TCB, TCBINTERP_FLOAT_CLASS_ID, CTRL_FLOAT_CLASS_ID, "TCB Float"},
    {ValueKind::Point3, KeyInterp::Bezier, HYBRIDINTERP_POINT3_CLASS_ID, CTRL_POINT3_CLASS_ID, "Bezier Point3"},
    {ValueKind::Point3, KeyInterp::TCB, TCBINTERP_POINT3_CLASS_ID, CTRL_POINT3_CLASS_ID, "TCB Point3"},
    {ValueKind::Position, KeyInterp::Linear, LININTERP_POSITION_CLASS_ID, CTRL_POSITION_CLASS_ID, "Linear Position"},
    {ValueKind::Position, KeyInterp::Bezier, HYBRIDINTERP_POSITION_CLASS_ID, CTRL_POSITION_CLASS_ID, "Bezier Position"},
    {ValueKind::Position, KeyInterp::TCB, TCBINTERP_POSITION_CLASS_ID, CTRL_POSITION_CLASS_ID, "TCB Position"},
    {ValueKind::Rotation, KeyInterp::Linear, LININTERP_ROTATION_CLASS_ID, CTRL_ROTATION_CLASS_ID, "Linear Rotation"},
    {ValueKind::Rotation, KeyInterp::Bezier, HYBRIDINTERP_ROTATION_CLASS_ID, CTRL_ROTATION_CLASS_ID, "Smooth Rotation"},
    {ValueKind::Rotation, KeyInterp::TCB, TCBINTERP_ROTATION_CLASS_ID, CTRL_ROTATION_CLASS_ID, "TCB Rotation"},
    {ValueKind::Scale, KeyInterp::Linear, LININTERP_SCALE_CLASS_ID, CTRL_SCALE_CLASS_ID, "Linear Scale"},
    {ValueKind::Scale, KeyInterp::Bezier, HYBRIDINTERP_SCALE_CLASS_ID, CTRL_SCALE_CLASS_ID, "Bezier Scale"},
    {ValueKind::Scale, KeyInterp::TCB, TCBINTERP_SCALE_CLASS_ID, CTRL_SCALE_CLASS_ID, "TCB Scale"},
};

// Returns null for a pair without a row, so callers must test the result. The pointer refers to
// the static table and stays valid.
const ControllerClass* FindClass(ValueKind kind, KeyInterp interp)
{
    for (const ControllerClass& c : kClasses)
        if (c.kind == kind && c.interp == interp)
            return &c;
    return nullptr;
}

bool IsPointKind(ValueKind k) { return k == ValueKind::Point3 || k == ValueKind::Position; }

// Kinds whose keys carry over into each other.
bool Compatible(ValueKind to, ValueKind from)
{
    // The relation is one-way at the end: a Scale controller accepts point keys as its three
    // factors, but a point controller does not take Scale keys, whose axis rotation it could not
    // hold.
    if (to == from)
        return true;
    if (IsPointKind(to) && IsPointKind(from))
        return true;
    return to == ValueKind::Scale && IsPointKind(from);
}

// Fixes the storage order of a quaternion in a key's floats as x, y, z, w. It must not be applied
// to TCB rotation keys, whose four floats are an axis and an angle.
Quat KeyQuat(const float* v) { return {v[0], v[1], v[2], v[3]}; }

}  // namespace

// ---- keyed controllers -----------------------------------------------------------------------------

KeyController::KeyController(ValueKind kind, KeyInterp interp) : m_kind(kind), m_interp(interp)
{
    // Without keys, Evaluate returns m_constant, so a fresh controller must hold a neutral value:
    // w = 1 for no rotation, and below it a factor of 1 on each axis for no scaling.
    if (kind == ValueKind::Rotation)
        m_constant.v[3] = 1;  // the constant rotation is an absolute quaternion
    if (kind == ValueKind::Scale)
        m_constant.v[0] = m_constant.v[1] = m_constant.v[2] = 1;
}

// On failure cid and sid are left untouched, so the caller must check the result before using
// them.
bool KeyController::ClassOf(ValueKind kind, KeyInterp interp, Class_ID& cid, SClass_ID& sid)
{
    const ControllerClass* c = FindClass(kind, interp);
    if (!c)
        return false;
    cid = c->cid;
    sid = c->sid;
    return true;
}

// A super class id of 0 acts as a wildcard, and the class id alone decides. Any other value must
// agree with the row, otherwise the result is null even for a known class id.
std::unique_ptr<KeyController> KeyController::Create(SClass_ID sid, const Class_ID& cid)
{
    for (const ControllerClass& c : kClasses)
        if (c.cid == cid && (sid == 0 || sid == c.sid))
            return std::make_unique<KeyController>(c.kind, c.interp);
    return nullptr;
}

Class_ID KeyController::ClassID() const
{
    const ControllerClass* c = FindClass(m_kind, m_interp);
    return c ? c->cid : Class_ID(0, 0);
}

SClass_ID KeyController::SuperClassID() const
{
    const ControllerClass* c = FindClass(m_kind, m_interp);
    // The fallback keeps a linear Point3 controller usable: the transform controllers accept this
    // super class id for position and scale.
    return c ? c->sid : CTRL_POINT3_CLASS_ID;
}

void KeyController::GetClassName(std::string& name) const
{
    const ControllerClass* c = FindClass(m_kind, m_interp);
    name = c ? c->name : "Point3";
}

TimeValue KeyController::GetKeyTime(int i) const
{
    return i >= 0 && i < NumKeys() ? m_keys[size_t(i)].time : 0;
}

// The number of floats that matter in Key::v, and so the size of the buffer Evaluate writes to.
// Position, Point3 and Scale share the default of 3; a rotation uses 4, either as a quaternion or
// as axis plus angle.
int KeyController::Floats() const
{
    switch (m_kind) {
    case ValueKind::Float: return 1;
    case ValueKind::Rotation: return 4;
    default: return 3;
    }
}

// Gives one absolute quaternion per key for a rotation controller, whichever form the keys are
// stored in. The reference points into the cache, so a caller that goes on to edit this controller
// needs a copy, as the TCB branch of SetValue makes.
const std::vector<Quat>& KeyController::AbsoluteRotations() const
{
    Prepare();
    return m_abs;
}

// Builds the data Evaluate needs beyond the keys themselves: absolute rotations, TCB inner
// quaternions and TCB tangents. It works once and returns at once while m_ready is set, so a key
// edit that skips Changed() would leave stale values in use.
void KeyController::Prepare() const
{
    if (m_ready)
        return;
    m_ready = true;
    const size_t n = m_keys.size();
    // The caches are sized to the key count even where the kind or interpolation does not fill
    // them, so an index valid for m_keys is valid in each of them.
    m_abs.assign(n, Quat());
    m_in.assign(n, Point3());
    m_out.assign(n, Point3());
    m_innerA.assign(n, Quat());
    m_innerB.assign(n, Quat());
    if (m_kind == ValueKind::Rotation) {
        for (size_t i = 0; i < n; ++i) {
            const float* v = m_keys[i].v;
            if (m_interp == KeyInterp::TCB) {
                // TCB rotation keys hold a turn relative to the previous key, so absolute
                // rotations are a running product. Keys of 90 and 45 degrees about the same axis
                // give absolute rotations of 90 and 135 degrees. This is why changing one key
                // moves the ones after it.
                const Quat rel = QFromAngAxis(v[3], {v[0], v[1], v[2]});
                m_abs[i] = i == 0 ? rel : m_abs[i - 1] * rel;
            } else {
                m_abs[i] = KeyQuat(v).Normalize();
            }
        }
        if (m_interp == KeyInterp::TCB && n > 0) {
            std::vector<Interp::TcbRotation> r(n);
            for (size_t i = 0; i < n; ++i) {
                const Key& k = m_keys[i];
                r[i].time = float(k.time);
                r[i].tension = k.tens;
                r[i].continuity = k.cont;
                r[i].bias = k.bias;
                r[i].q = m_abs[i];
                r[i].angle = k.v[3];
                r[i].axis = {k.v[0], k.v[1], k.v[2]};
                // The tangent rules want positive angles.
                if (r[i].angle < 0) {
                    // Turning by a negative angle about an axis equals turning by the positive
                    // angle about the opposite axis, so flipping both keeps the rotation. Only the
                    // working copy changes; the key keeps its sign.
                    r[i].angle = -r[i].angle;
                    r[i].axis = -r[i].axis;
                }
            }
            Interp::TcbInnerQuats(r.data(), int(n));
            for (size_t i = 0; i < n; ++i) {
                m_innerA[i] = r[i].innerA;
                m_innerB[i] = r[i].innerB;
            }
        }
        return;
    }
    if (m_interp == KeyInterp::TCB && n > 0) {
        std::vector<Interp::TcbPoint> p(n);
        for (size_t i = 0; i < n; ++i) {
            const Key& k = m_keys[i];
            p[i].time = float(k.time);
            p[i].tension = k.tens;
            p[i].continuity = k.cont;
            p[i].bias = k.bias;
            p[i].value = k.v;
            // The tangents are written straight into the cache through these pointers, so m_in and
            // m_out must not be resized before TcbTangents returns.
            p[i].inTangent = &m_in[i].x;
            p[i].outTangent = &m_out[i].x;
        }
        Interp::TcbTangents(p.data(), int(n), Floats());
    }
}

// Finds the key that starts the segment containing t and the fraction u within it. The result is
// -1 at or before the first key, or with no keys, and the last index at or after the last key; u
// is 0 in those cases. Keys at 0, 100 and 300 with t = 150 give index 1 and u = 50 / 200 = 0.25.
int KeyController::FindSegment(TimeValue t, float& u) const
{
    u = 0;
    if (m_keys.empty() || t <= m_keys.front().time)
        return -1;
    if (t >= m_keys.back().time)
        return int(m_keys.size()) - 1;
    // upper_bound finds the first key later than t, so the one before it starts the segment. When
    // t falls exactly on an inner key, that key starts the segment with u = 0. The search is only
    // valid on sorted keys.
    const auto it = std::upper_bound(m_keys.begin(), m_keys.end(), t, [](TimeValue x, const Key& k) { return x < k.time; });
    const int i = int(it - m_keys.begin()) - 1;
    const float dt = float(m_keys[size_t(i) + 1].time - m_keys[size_t(i)].time);
    u = dt > 0 ? float(t - m_keys[size_t(i)].time) / dt : 0;
    return i;
}

// Writes Floats() values to out, which must have room for them, and the scale axis if the caller
// asks for it. The value is held constant outside the key range, and a single key therefore acts
// as a constant.
void KeyController::Evaluate(TimeValue t, float* out, Quat* scaleAxis) const
{
    const int n = Floats();
    if (m_keys.empty()) {
        std::memcpy(out, m_constant.v, sizeof(float) * size_t(n));
        if (scaleAxis)
            *scaleAxis = m_constant.scaleAxis;
        return;
    }
    Prepare();
    float u = 0;
    int i = FindSegment(t, u);
    // The last key has no successor, so it is handled here with the times outside the range; past
    // this point both i and i + 1 are valid indices.
    const bool end = i < 0 || i >= int(m_keys.size()) - 1;
    if (end) {
        const size_t k = i < 0 ? 0 : m_keys.size() - 1;
        // The absolute rotation is returned instead of the key's own floats, because for TCB those
        // are a relative axis and angle and not a quaternion.
        if (m_kind == ValueKind::Rotation) {
            const Quat q = m_abs[k];
            out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
        } else {
            std::memcpy(out, m_keys[k].v, sizeof(float) * size_t(n));
        }
        if (scaleAxis)
            *scaleAxis = m_keys[k].scaleAxis;
        return;
    }
    const Key& a = m_keys[size_t(i)];
    const Key& b = m_keys[size_t(i) + 1];
    // Easing reshapes u between the two keys before anything is blended, so the scale axis and the
    // value follow the same timing.
    if (m_interp == KeyInterp::TCB)
        u = Interp::Ease(u, a.easeOut, b.easeIn);
    if (scaleAxis)
        *scaleAxis = Slerp(a.scaleAxis, b.scaleAxis, u);
    if (m_kind == ValueKind::Rotation) {
        Quat q;
        // The inner quaternions shape the curve between the keys: the outgoing one of the first
        // key and the incoming one of the second. Bezier rotations carry no tangents here and
        // share the plain slerp with linear ones.
        if (m_interp == KeyInterp::TCB)
            q = Squad(m_abs[size_t(i)], m_innerA[size_t(i)], m_innerB[size_t(i) + 1], m_abs[size_t(i) + 1], u).Normalize();
        else
            q = Slerp(m_abs[size_t(i)], m_abs[size_t(i) + 1], u);
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
        return;
    }
    if (m_interp == KeyInterp::Linear) {
        for (int c = 0; c < n; ++c)
            out[c] = a.v[c] + (b.v[c] - a.v[c]) * u;
        return;
    }
    float h[4];
    Interp::HermiteBasis(u, h);
    if (m_interp == KeyInterp::TCB) {
        // TCB tangents were computed for the segment as a whole and are used as they are, unlike
        // the Bezier tangents below.
        for (int c = 0; c < n; ++c)
            out[c] = h[0] * a.v[c] + h[1] * b.v[c] + h[2] * m_out[size_t(i)][c] + h[3] * m_in[size_t(i) + 1][c];
        return;
    }
    // Bezier tangents are stored as change per time unit, and the Hermite form wants change per
    // segment, hence the factor dt. A tangent of 0.01 over a segment of 200 time units contributes
    // as 2.
    const float dt = float(b.time - a.time);
    for (int c = 0; c < n; ++c)
        out[c] = h[0] * a.v[c] + h[1] * b.v[c] + h[2] * a.outTan[c] * dt + h[3] * b.inTan[c] * dt;
}

bool KeyController::GetValue(TimeValue t, float& v) const
{
    if (m_kind != ValueKind::Float)
        return false;
    Evaluate(t, &v, nullptr);
    return true;
}

bool KeyController::GetValue(TimeValue t, Point3& v) const
{
    // Scale is let through, so its three factors can be read as a point, without the axis.
    if (m_kind == ValueKind::Float || m_kind == ValueKind::Rotation)
        return false;
    float f[3];
    Evaluate(t, f, nullptr);
    v = {f[0], f[1], f[2]};
    return true;
}

bool KeyController::GetValue(TimeValue t, Quat& v) const
{
    if (m_kind != ValueKind::Rotation)
        return false;
    float f[4];
    Evaluate(t, f, nullptr);
    v = KeyQuat(f);
    return true;
}

// Point kinds also answer, which lets a Point3 controller serve as the scale of a transform. Their
// axis is replaced by a default quaternion, since it means nothing for a point.
bool KeyController::GetValue(TimeValue t, ScaleValue& v) const
{
    if (m_kind != ValueKind::Scale && !IsPointKind(m_kind))
        return false;
    float f[3];
    Quat axis;
    Evaluate(t, f, &axis);
    v = ScaleValue({f[0], f[1], f[2]}, m_kind == ValueKind::Scale ? axis : Quat());
    return true;
}

namespace {

// The key at t, or a new one there (interpolated value first), or the constant.
template <class F> bool SetAt(std::vector<KeyController::Key>& keys, KeyController::Key& constant, TimeValue t, F set)
{
    // With no keys there is nothing to animate, so the constant is changed and t is ignored; no
    // key is created.
    if (keys.empty()) {
        set(constant);
        return true;
    }
    auto it = std::lower_bound(keys.begin(), keys.end(), t, [](const KeyController::Key& k, TimeValue x) { return k.time < x; });
    if (it == keys.end() || it->time != t) {
        KeyController::Key k;
        k.time = t;
        // insert may reallocate the vector, so the iterator must be taken from its result before
        // the key is written. Inserting at the lower bound keeps the keys sorted.
        it = keys.insert(it, k);
    }
    set(*it);
    return true;
}

}  // namespace

bool KeyController::SetValue(TimeValue t, float v)
{
    if (m_kind != ValueKind::Float)
        return false;
    Changed();
    return SetAt(m_keys, m_constant, t, [&](Key& k) { k.v[0] = v; });
}

bool KeyController::SetValue(TimeValue t, const Point3& v)
{
    if (m_kind == ValueKind::Float || m_kind == ValueKind::Rotation)
        return false;
    Changed();
    return SetAt(m_keys, m_constant, t, [&](Key& k) {
        k.v[0] = v.x;
        k.v[1] = v.y;
        k.v[2] = v.z;
    });
}

bool KeyController::SetValue(TimeValue t, const Quat& v)
{
    if (m_kind != ValueKind::Rotation)
        return false;
    // The constant is an absolute quaternion for TCB as well, so it is stored directly, before the
    // relative handling further down.
    if (m_keys.empty()) {
        m_constant.v[0] = v.x, m_constant.v[1] = v.y, m_constant.v[2] = v.z, m_constant.v[3] = v.w;
        Changed();
        return true;
    }
    if (m_interp != KeyInterp::TCB) {
        Changed();
        return SetAt(m_keys, m_constant, t, [&](Key& k) {
            k.v[0] = v.x, k.v[1] = v.y, k.v[2] = v.z, k.v[3] = v.w;
        });
    }
    // TCB keys are relative: the new absolute rotation becomes the key's rotation from the previous
    // key, and the next key's relative rotation is kept (the keys after it move with it).
    const std::vector<Quat> abs = AbsoluteRotations();
    // The absolute rotations above are read while the keys are still unchanged. The key before
    // this position is the one the new rotation is measured from, whether a key at t exists or is
    // about to be inserted.
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), t, [](const Key& k, TimeValue x) { return k.time < x; });
    const size_t index = size_t(it - m_keys.begin());
    const Quat prev = index == 0 ? Quat() : abs[index - 1];
    // With the previous key at 90 degrees and a new value of 120 degrees about the same axis, the
    // stored turn is 30 degrees. The first key has no predecessor and stores the value itself.
    Quat rel = index == 0 ? v : v / prev;
    // A quaternion and its negation are the same rotation; choosing w >= 0 gives the turn of at
    // most 180 degrees.
    if (rel.w < 0)
        rel = -rel;
    const AngAxis aa = AngAxisFromQ(rel);
    Changed();
    return SetAt(m_keys, m_constant, t, [&](Key& k) {
        k.v[0] = aa.axis.x, k.v[1] = aa.axis.y, k.v[2] = aa.axis.z, k.v[3] = aa.angle;
    });
}

bool KeyController::SetValue(TimeValue t, const ScaleValue& v)
{
    // A point controller takes the three factors and drops the axis; float and rotation
    // controllers refuse.
    if (m_kind != ValueKind::Scale)
        return IsPointKind(m_kind) && SetValue(t, v.s);
    Changed();
    return SetAt(m_keys, m_constant, t, [&](Key& k) {
        k.v[0] = v.s.x;
        k.v[1] = v.s.y;
        k.v[2] = v.s.z;
        k.scaleAxis = v.q;
    });
}

// Takes over another controller's animation while keeping this one's kind and interpolation.
// Compatible keyed sources are copied key by key; from anything else only the value at time 0 is
// taken, as a constant. A null source leaves keys and constant as they are.
void KeyController::Copy(const Control* from)
{
    const auto* src = dynamic_cast<const KeyController*>(from);
    Changed();
    if (!src || !Compatible(m_kind, src->m_kind)) {
        if (!from)
            return;
        // Clearing first makes the SetValue calls below write to the constant instead of adding a
        // key at time 0.
        m_keys.clear();
        float f;
        Point3 p;
        Quat q;
        ScaleValue s;
        // The source is probed for the type it can deliver. If that type does not fit this
        // controller, SetValue refuses it and the earlier constant stays. The scale probe comes
        // before the point probe so that a scale keeps its axis.
        if (from->GetValue(0, f))
            SetValue(0, f);
        else if (from->GetValue(0, q))
            SetValue(0, q);
        else if (m_kind == ValueKind::Scale && from->GetValue(0, s))
            SetValue(0, s);
        else if (from->GetValue(0, p))
            SetValue(0, p);
        return;
    }
    m_keys.clear();
    // No conversion is needed for rotations, as the constant is an absolute quaternion under each
    // interpolation.
    m_constant = src->m_constant;
    if (src->m_kind != ValueKind::Scale && m_kind == ValueKind::Scale)
        m_constant.scaleAxis = Quat();
    const std::vector<Quat>& abs = src->AbsoluteRotations();
    for (size_t i = 0; i < src->m_keys.size(); ++i) {
        Key k = src->m_keys[i];
        if (m_interp != src->m_interp) {
            // Parameters belonging to another interpolation are dropped, so Bezier tangents carry
            // over only between two Bezier controllers, and TCB and ease values only between two
            // TCB ones.
            if (m_interp != KeyInterp::TCB)
                k.tens = k.cont = k.bias = k.easeIn = k.easeOut = 0;
            if (m_interp != KeyInterp::Bezier)
                k.inTan = k.outTan = Point3();
            if (src->m_interp == KeyInterp::Bezier)
                k.inTan = k.outTan = Point3();
        }
        // Only a change to or from TCB alters how a rotation is stored; linear and Bezier both
        // keep absolute quaternions. Going to TCB, absolute turns of 30 and 75 degrees about one
        // axis become relative turns of 30 and 45.
        if (m_kind == ValueKind::Rotation && (m_interp == KeyInterp::TCB) != (src->m_interp == KeyInterp::TCB)) {
            if (m_interp == KeyInterp::TCB) {
                Quat rel = i == 0 ? abs[0] : abs[i] / abs[i - 1];
                if (rel.w < 0)
                    rel = -rel;
                const AngAxis aa = AngAxisFromQ(rel);
                k.v[0] = aa.axis.x, k.v[1] = aa.axis.y, k.v[2] = aa.axis.z, k.v[3] = aa.angle;
            } else {
                k.v[0] = abs[i].x, k.v[1] = abs[i].y, k.v[2] = abs[i].z, k.v[3] = abs[i].w;
            }
        }
        m_keys.push_back(k);
    }
}

// Shrinking drops keys from the end and growing adds default keys there; a negative count is
// treated as 0. New keys still need to be filled through SetKey and then sorted.
void KeyController::SetNumKeys(int n)
{
    m_keys.resize(size_t(std::max(n, 0)));
    Changed();
}

// Converts a typed record to the common key. The casts are unchecked: the record must be the type
// that belongs to this controller's interpolation and kind, the one GetKeySize measures, or
// unrelated memory is read.
KeyController::Key KeyController::FromRecord(const IKey* key) const
{
    Key k;
    k.time = key->time;
    k.flags = key->flags;
    auto tcb = [&](const ITCBKey* r) {
        k.tens = r->tens;
        k.cont = r->cont;
        k.bias = r->bias;
        k.easeIn = r->easeIn;
        k.easeOut = r->easeOut;
    };
    auto p3 = [&](const Point3& p) { k.v[0] = p.x, k.v[1] = p.y, k.v[2] = p.z; };
    auto quat = [&](const Quat& q) { k.v[0] = q.x, k.v[1] = q.y, k.v[2] = q.z, k.v[3] = q.w; };
    auto scale = [&](const ScaleValue& s) { p3(s.s), k.scaleAxis = s.q; };
    switch (m_interp) {
    case KeyInterp::TCB:
        tcb(static_cast<const ITCBKey*>(key));
        switch (m_kind) {
        case ValueKind::Float: k.v[0] = static_cast<const ITCBFloatKey*>(key)->val; break;
        case ValueKind::Rotation: {
            // The axis goes to the first three floats and the angle to the fourth, the layout
            // Prepare expects for relative TCB rotations.
            const AngAxis& aa = static_cast<const ITCBRotKey*>(key)->val;
            p3(aa.axis), k.v[3] = aa.angle;
            break;
        }
        case ValueKind::Scale: scale(static_cast<const ITCBScaleKey*>(key)->val); break;
        default: p3(static_cast<const ITCBPoint3Key*>(key)->val); break;
        }
        break;
    case KeyInterp::Bezier:
        switch (m_kind) {
        case ValueKind::Float: {
            const auto* r = static_cast<const IBezFloatKey*>(key);
            // A float key uses only the x part of the tangents, which is component 0 in Evaluate's
            // loop.
            k.v[0] = r->val, k.inTan.x = r->intan, k.outTan.x = r->outtan;
            break;
        }
        case ValueKind::Rotation: quat(static_cast<const IBezQuatKey*>(key)->val); break;
        case ValueKind::Scale: {
            const auto* r = static_cast<const IBezScaleKey*>(key);
            scale(r->val), k.inTan = r->intan, k.outTan = r->outtan;
            break;
        }
        default: {
            const auto* r = static_cast<const IBezPoint3Key*>(key);
            p3(r->val), k.inTan = r->intan, k.outTan = r->outtan;
            break;
        }
        }
        break;
    case KeyInterp::Linear:
        switch (m_kind) {
        case ValueKind::Float: k.v[0] = static_cast<const ILinFloatKey*>(key)->val; break;
        case ValueKind::Rotation: quat(static_cast<const ILinRotKey*>(key)->val); break;
        case ValueKind::Scale: scale(static_cast<const ILinScaleKey*>(key)->val); break;
        default: p3(static_cast<const ILinPoint3Key*>(key)->val); break;
        }
        break;
    }
    return k;
}

// The inverse of FromRecord, with the same unchecked casts. The two must be changed together, and
// the caller's record must be of the matching type, since only its fields are filled.
void KeyController::ToRecord(const Key& k, IKey* key) const
{
    key->time = k.time;
    key->flags = k.flags;
    const Point3 p(k.v[0], k.v[1], k.v[2]);
    const Quat q(k.v[0], k.v[1], k.v[2], k.v[3]);
    switch (m_interp) {
    case KeyInterp::TCB: {
        auto* r = static_cast<ITCBKey*>(key);
        r->tens = k.tens, r->cont = k.cont, r->bias = k.bias, r->easeIn = k.easeIn, r->easeOut = k.easeOut;
        switch (m_kind) {
        case ValueKind::Float: static_cast<ITCBFloatKey*>(key)->val = k.v[0]; break;
        case ValueKind::Rotation: static_cast<ITCBRotKey*>(key)->val = AngAxis(p, k.v[3]); break;
        case ValueKind::Scale: static_cast<ITCBScaleKey*>(key)->val = ScaleValue(p, k.scaleAxis); break;
        default: static_cast<ITCBPoint3Key*>(key)->val = p; break;
        }
        break;
    }
    case KeyInterp::Bezier:
        switch (m_kind) {
        case ValueKind::Float: {
            auto* r = static_cast<IBezFloatKey*>(key);
            r->val = k.v[0], r->intan = k.inTan.x, r->outtan = k.outTan.x;
            break;
        }
        case ValueKind::Rotation: static_cast<IBezQuatKey*>(key)->val = q; break;
        case ValueKind::Scale: {
            auto* r = static_cast<IBezScaleKey*>(key);
            r->val = ScaleValue(p, k.scaleAxis), r->intan = k.inTan, r->outtan = k.outTan;
            break;
        }
        default: {
            auto* r = static_cast<IBezPoint3Key*>(key);
            r->val = p, r->intan = k.inTan, r->outtan = k.outTan;
            break;
        }
        }
        break;
    case KeyInterp::Linear:
        switch (m_kind) {
        case ValueKind::Float: static_cast<ILinFloatKey*>(key)->val = k.v[0]; break;
        case ValueKind::Rotation: static_cast<ILinRotKey*>(key)->val = q; break;
        case ValueKind::Scale: static_cast<ILinScaleKey*>(key)->val = ScaleValue(p, k.scaleAxis); break;
        default: static_cast<ILinPoint3Key*>(key)->val = p; break;
        }
        break;
    }
}

bool KeyController::GetKey(int i, IKey* key) const
{
    if (!key || i < 0 || i >= NumKeys())
        return false;
    ToRecord(m_keys[size_t(i)], key);
    return true;
}

// The record's time replaces the key's time, but the key stays at index i. A caller that changes
// times must call SortKeys before evaluating.
bool KeyController::SetKey(int i, const IKey* key)
{
    if (!key || i < 0 || i >= NumKeys())
        return false;
    m_keys[size_t(i)] = FromRecord(key);
    Changed();
    return true;
}

// Inserts in time order despite its name, and replaces a key that has the same time. With keys at
// 0, 100 and 200, a record at 150 goes in at index 2, while one at 100 overwrites index 1. Returns
// that index, or -1 for null.
int KeyController::AppendKey(const IKey* key)
{
    if (!key)
        return -1;
    const Key k = FromRecord(key);
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), k.time, [](const Key& a, TimeValue x) { return a.time < x; });
    if (it != m_keys.end() && it->time == k.time)
        *it = k;
    else
        it = m_keys.insert(it, k);
    Changed();
    return int(it - m_keys.begin());
}

void KeyController::SortKeys()
{
    // Keys with equal times keep their relative order. For TCB rotations, sorting also changes the
    // absolute rotations, since each turn is applied after the key that now precedes it.
    std::stable_sort(m_keys.begin(), m_keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    Changed();
}

// Must pick the same record types as FromRecord and ToRecord, because it tells callers how large a
// record to provide. Position and Point3 share one record type.
size_t KeyController::GetKeySize() const
{
    switch (m_interp) {
    case KeyInterp::TCB:
        return m_kind == ValueKind::Float      ? sizeof(ITCBFloatKey)
               : m_kind == ValueKind::Rotation ? sizeof(ITCBRotKey)
               : m_kind == ValueKind::Scale    ? sizeof(ITCBScaleKey)
                                               : sizeof(ITCBPoint3Key);
    case KeyInterp::Bezier:
        return m_kind == ValueKind::Float      ? sizeof(IBezFloatKey)
               : m_kind == ValueKind::Rotation ? sizeof(IBezQuatKey)
               : m_kind == ValueKind::Scale    ? sizeof(IBezScaleKey)
                                               : sizeof(IBezPoint3Key);
    default:
        return m_kind == ValueKind::Float      ? sizeof(ILinFloatKey)
               : m_kind == ValueKind::Rotation ? sizeof(ILinRotKey)
               : m_kind == ValueKind::Scale    ? sizeof(ILinScaleKey)
                                               : sizeof(ILinPoint3Key);
    }
}

// ---- transform controllers -------------------------------------------------------------------------

PRSControl::PRSControl()
    : m_pos(std::make_unique<KeyController>(ValueKind::Position, KeyInterp::Linear)),
      m_rot(std::make_unique<KeyController>(ValueKind::Rotation, KeyInterp::Linear)),
      m_scale(std::make_unique<KeyController>(ValueKind::Scale, KeyInterp::Linear))
{
}

Animatable* PRSControl::SubAnim(int i) const
{
    return i == 0 ? m_pos.get() : i == 1 ? m_rot.get() : i == 2 ? m_scale.get() : nullptr;
}

std::string PRSControl::SubAnimName(int i) const
{
    return i == 0 ? "Position" : i == 1 ? "Rotation" : i == 2 ? "Scale" : "";
}

namespace {

// A null sub-controller, or one that cannot deliver the type, leaves that part at its default
// value instead of failing the whole transform.
Matrix3 LocalTransform(const Control* pos, const Control* rot, const Control* scale, TimeValue t)
{
    Point3 p;
    Quat q;
    ScaleValue s;
    if (pos)
        pos->GetValue(t, p);
    if (rot)
        rot->GetValue(t, q);
    if (scale)
        scale->GetValue(t, s);
    Matrix3 r;
    q.MakeMatrix(r);
    // Scale applies first, then rotation. The translation is set last, so neither of them affects
    // the position.
    Matrix3 m = ScaleValueMatrix(s) * r;
    m.SetTrans(p);
    return m;
}

}  // namespace

bool PRSControl::GetValue(TimeValue t, Matrix3& tm, GetSetMethod method) const
{
    const Matrix3 local = LocalTransform(m_pos.get(), m_rot.get(), m_scale.get(), t);
    // In relative mode tm comes in as the parent transform and leaves as the combined one;
    // otherwise its incoming value is ignored.
    tm = method == CTRL_RELATIVE ? local * tm : local;
    return true;
}

// Point3 controllers qualify too, since they deliver the same value type. A refused controller is
// destroyed with the parameter and the old one stays; an accepted one replaces and destroys the
// old, so pointers from SubAnim become invalid. As null is refused, the member stays set. The
// other setters that return bool follow the same rules.
bool PRSControl::SetPositionController(std::unique_ptr<Control> c)
{
    if (!c || (c->SuperClassID() != CTRL_POSITION_CLASS_ID && c->SuperClassID() != CTRL_POINT3_CLASS_ID))
        return false;
    m_pos = std::move(c);
    return true;
}

bool PRSControl::SetRotationController(std::unique_ptr<Control> c)
{
    if (!c || c->SuperClassID() != CTRL_ROTATION_CLASS_ID)
        return false;
    m_rot = std::move(c);
    return true;
}

bool PRSControl::SetScaleController(std::unique_ptr<Control> c)
{
    if (!c || (c->SuperClassID() != CTRL_SCALE_CLASS_ID && c->SuperClassID() != CTRL_POINT3_CLASS_ID))
        return false;
    m_scale = std::move(c);
    return true;
}

LookAtControl::LookAtControl()
    : m_pos(std::make_unique<KeyController>(ValueKind::Position, KeyInterp::Linear)),
      m_roll(std::make_unique<KeyController>(ValueKind::Float, KeyInterp::Linear)),
      m_scale(std::make_unique<KeyController>(ValueKind::Scale, KeyInterp::Linear))
{
}

Animatable* LookAtControl::SubAnim(int i) const
{
    return i == 0 ? m_pos.get() : i == 1 ? m_roll.get() : i == 2 ? m_scale.get() : nullptr;
}

// Builds the orientation from the direction to the target, in world space. The parent moves the
// eye point, but its rotation and scale do not turn or resize the axes, which is why relative mode
// returns the world matrix itself and not a product with tm.
bool LookAtControl::GetValue(TimeValue t, Matrix3& tm, GetSetMethod method) const
{
    Point3 p;
    float roll = 0;
    ScaleValue s;
    m_pos->GetValue(t, p);
    m_roll->GetValue(t, roll);
    m_scale->GetValue(t, s);
    const Matrix3 parent = method == CTRL_RELATIVE ? tm : Matrix3();
    const Point3 eye = p * parent;
    // Without a target, a point one unit below the eye stands in, giving a view straight down.
    const Point3 target = m_target ? m_target->GetNodeTM(t).GetTrans() : eye - Point3(0, 0, 1);
    // The z axis points from the target back to the eye, so the object looks along its negative z.
    // If the two coincide there is no direction, and world up is used.
    Point3 z = (eye - target).Normalize();
    if (z.LengthSquared() == 0)
        z = {0, 0, 1};
    Point3 x = Point3(0, 0, 1) ^ z;
    // Looking straight up or down makes z parallel to world up and the cross product vanish, so
    // world y takes over. For z = (0, 0, 1) this gives x = (1, 0, 0) and y = (0, 1, 0).
    if (x.LengthSquared() < 1e-12f)
        x = Point3(0, 1, 0) ^ z;
    x = x.Normalize();
    Point3 y = z ^ x;
    const float c = std::cos(roll), sn = std::sin(roll);
    // Roll, in radians, turns x and y about the viewing axis: a quarter turn makes the new x the
    // old y, and the new y the negated old x.
    const Point3 xr = x * c + y * sn, yr = y * c - x * sn;
    Matrix3 world(xr, yr, z, eye);
    world = ScaleValueMatrix(s) * world;
    // Setting the eye again guarantees that the scale matrix cannot shift the position.
    world.SetTrans(eye);
    // Relative: the world transform; absolute: the same relative to the parent.
    tm = method == CTRL_RELATIVE ? world : world * parent.Inverse();
    return true;
}

bool LookAtControl::SetPositionController(std::unique_ptr<Control> c)
{
    if (!c || (c->SuperClassID() != CTRL_POSITION_CLASS_ID && c->SuperClassID() != CTRL_POINT3_CLASS_ID))
        return false;
    m_pos = std::move(c);
    return true;
}

bool LookAtControl::SetRollController(std::unique_ptr<Control> c)
{
    if (!c || c->SuperClassID() != CTRL_FLOAT_CLASS_ID)
        return false;
    m_roll = std::move(c);
    return true;
}

bool LookAtControl::SetScaleController(std::unique_ptr<Control> c)
{
    if (!c || (c->SuperClassID() != CTRL_SCALE_CLASS_ID && c->SuperClassID() != CTRL_POINT3_CLASS_ID))
        return false;
    m_scale = std::move(c);
    return true;
}

EulerXYZControl::EulerXYZControl()
{
    for (auto& a : m_angle)
        a = std::make_unique<KeyController>(ValueKind::Float, KeyInterp::Linear);
}

Animatable* EulerXYZControl::SubAnim(int i) const { return GetAngleController(i); }

bool EulerXYZControl::GetValue(TimeValue t, Quat& v) const
{
    // An angle whose controller cannot deliver a float stays at 0. The product's order of X, Y, Z
    // matters, as rotations about different axes do not commute.
    float a[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        m_angle[i]->GetValue(t, a[i]);
    v = QuatRotateX(a[0]) * QuatRotateY(a[1]) * QuatRotateZ(a[2]);
    return true;
}

// A bad axis, a null pointer or a controller of another super class is ignored without a report,
// and the existing angle controller stays, so GetValue can use all three without a null test.
void EulerXYZControl::SetAngleController(int axis, std::unique_ptr<Control> c)
{
    if (axis >= 0 && axis < 3 && c && c->SuperClassID() == CTRL_FLOAT_CLASS_ID)
        m_angle[axis] = std::move(c);
}

std::unique_ptr<Control> NewDefaultTMControl() { return std::make_unique<PRSControl>(); }

}  // namespace Zint::Host
