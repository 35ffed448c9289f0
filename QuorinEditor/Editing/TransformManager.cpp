/*
 * Moves, scales and rotates the objects selected in the World and records the change as one undo
 * step. Transform and TransformByVector open m_CurrentUndo on a first call, keep using it through
 * the calls that follow and push it to the undo history when a call carries TRANSFORM_LAST. A
 * record holds either positions only, the cheap form for plain moves, or position, scale and
 * rotation; WidenRecord turns the first into the second before more than positions can change.
 * With g_TransformSnap set, SnapObject may then settle the objects on terrain, other objects or
 * walls.
 */
#include "Editing/TransformManager.h"

#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/Report.h"
#include "math/Box3.h"
#include "math/Matrix.h"

#include <cmath>

namespace Zint {

bool g_SnapToTerrain = true;
bool g_SnapToPlaneAngle = true;
bool g_SnapToVertex = true;
// Takes precedence over g_SnapToTerrain: SnapObject does not try the terrain alone while this is
// set.
bool g_SnapToObjects = false;
bool g_SnapToWalls = false;
// The master switch for snapping after a transform; the flags above only choose what SnapObject
// does once it is called.
bool g_TransformSnap = false;
bool g_ScaleGizmoLock = true;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.2957763671875f;
constexpr int kPoolBlock = 64;
// Starting length of m_Pivots; PreparePivot enlarges it for a bigger selection.
constexpr size_t kPivotStart = 256;

// The component of an offset an axis bit names.
float AxisComponent(const Vector3& v, int axisBit)
{
    switch (axisBit) {
    case TRANSFORM_X: return v.x;
    case TRANSFORM_Y: return v.y;
    case TRANSFORM_Z: return v.z;
    // Zero for no axis lets callers pass a secondary axis of 0 and get a harmless zero amount.
    default: return 0.0f;
    }
}

// Replaces the components of `target` whose bits are set by those of `value`.
void ReplaceFlagged(Vector3& target, const Vector3& value, uint32_t flags)
{
    if (flags & TRANSFORM_X)
        target.x = value.x;
    if (flags & TRANSFORM_Y)
        target.y = value.y;
    if (flags & TRANSFORM_Z)
        target.z = value.z;
}

// Primary and secondary axis bits of the flags.
void AxesOfFlags(uint32_t flags, int32_t& primary, int32_t& secondary)
{
    // At most two axes come out, taken in the order X, Y, Z. X and Z together give primary X and
    // secondary Z; all three bits give X and Y, because the first test already matches.
    const bool x = flags & TRANSFORM_X, y = flags & TRANSFORM_Y, z = flags & TRANSFORM_Z;
    secondary = 0;
    if (x && y) {
        primary = TRANSFORM_X, secondary = TRANSFORM_Y;
    } else if (x && z) {
        primary = TRANSFORM_X, secondary = TRANSFORM_Z;
    } else if (y && z) {
        primary = TRANSFORM_Y, secondary = TRANSFORM_Z;
    } else if (x) {
        primary = TRANSFORM_X;
    } else if (y) {
        primary = TRANSFORM_Y;
    } else if (z) {
        primary = TRANSFORM_Z;
    } else {
        primary = 0;
    }
}

Vector3 PositionOf(const ObjectClass* o)
{
    Vector3 v;
    o->GetPosition(&v);
    return v;
}

Quaternion RotationOf(const ObjectClass* o)
{
    Quaternion q;
    o->GetRotation(&q);
    return q;
}

// Equals the inverse only for a unit quaternion, which is how PreparePivot uses it to turn a world
// offset back into an object's own frame.
Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// A rotation of value degrees about e1 (and of value2 about e2 when a secondary axis is set) after q.
Quaternion RotateRelative(const Quaternion& current, float degrees1, const Vector3& e1, int32_t axis2,
                          float degrees2, const Vector3& e2)
{
    // The new turn stands on the left of the product, so it is applied after the current rotation
    // and e1 is a direction in world space. The second turn follows the first in the same way.
    Quaternion q = Quaternion::FromAxisAngle(degrees1 * kDegToRad, e1) * current;
    if (axis2)
        q = Quaternion::FromAxisAngle(degrees2 * kDegToRad, e2) * q;
    return q;
}

// The World quadtree's change count: nearly every object's transform change re-files its entry there.
uint64_t TransformTreeChanges()
{
    // Zero without a quadtree never looks like a change, so MoveSelection then distrusts its own
    // readings and PushCurrent reads the positions again.
    return g_WorldSg && g_WorldSg->HasQuadTree() ? g_WorldSg->GetQuadTree().GetChangeCount() : 0;
}

// How many visits ahead a walk over objects asks for the lines about an object's transform (and twice
// as many for its first line).
constexpr int kTransformAhead = 8;

// An object's first line (its table pointer and header).
void PrefetchTransformHead(const ObjectClass* o)
{
    if (o)
        __builtin_prefetch(o, 0);
}

// The lines about an object's world matrix, where its position, scale, rotation and box lie, to be written
// (asked for once its first line is in the cache: the matrix comes through its table).
void PrefetchTransformBody(const ObjectClass* o)
{
    const Matrix* m = o ? o->GetWorldMatrix() : nullptr;
    if (!m)
        return;
    // Integer arithmetic, because the addresses two lines before and after the matrix may lie
    // outside the object. A prefetch is only a hint and does not fault on such an address. Five
    // lines of 64 bytes are asked for, from 128 bytes before to 128 after.
    const uintptr_t at = reinterpret_cast<uintptr_t>(m);
    for (int line = -2; line <= 2; ++line)
        __builtin_prefetch(reinterpret_cast<const void*>(at + uintptr_t(intptr_t(line) * 64)), 1);
}

// Calls visit(i) for i in [0, n) in order, the memory of the objects a few visits ahead asked for first.
template <class ObjectAt, class Visit>
void VisitTransformTargets(int n, const ObjectAt& objectAt, const Visit& visit)
{
    // The main loop asks only for heads 16 or more places on, so the first 16 are requested here.
    // At i = 0 the loop then asks for the head of object 16 and the body of object 8, whose head
    // was requested in this pass.
    for (int i = 0; i < n && i < 2 * kTransformAhead; ++i)
        PrefetchTransformHead(objectAt(i));
    for (int i = 0; i < n; ++i) {
        if (i + 2 * kTransformAhead < n)
            PrefetchTransformHead(objectAt(i + 2 * kTransformAhead));
        if (i + kTransformAhead < n)
            PrefetchTransformBody(objectAt(i + kTransformAhead));
        visit(i);
    }
}

IWorldBrush* BrushOf(ObjectClass* object)
{
    // The class ID is compared first so that the costlier dynamic_cast runs for brushes only. Null
    // and other classes give null, which BrushCollisionOff takes as nothing to do.
    return object && object->GetClassID() == OBJ_CLASSID_BRUSH ? dynamic_cast<IWorldBrush*>(object) : nullptr;
}

// Switches a brush's own collision off while it lives, so that a snap cannot hit the brush itself.
class BrushCollisionOff {
public:
    explicit BrushCollisionOff(ObjectClass* object) : m_Brush(BrushOf(object))
    {
        if (m_Brush)
            m_Brush->SetCollidable(false);
    }
    ~BrushCollisionOff()
    {
        if (m_Brush)
            m_Brush->SetCollidable(true);
    }
    // A copy would switch the collision back on when it died, while the original still needs it
    // off.
    BrushCollisionOff(const BrushCollisionOff&) = delete;
    BrushCollisionOff& operator=(const BrushCollisionOff&) = delete;

private:
    IWorldBrush* m_Brush;
};

} // namespace

// ---- ITransformInterface ----

void ITransformInterface::TransformByMouse(const Vector3* value, const Vector3* offset, uint32_t flags)
{
    // Passes one step of a running transform to the virtual methods: the first call begins the
    // transform, each call applies a value or an offset, and the call with TRANSFORM_LAST ends it.
    // m_TypeInRunning carries the state between calls, so a sequence without TRANSFORM_LAST stays
    // open.
    int axis = 0;
    if (flags & TRANSFORM_X)
        axis |= 1;
    if (flags & TRANSFORM_Y)
        axis |= 2;
    if (flags & TRANSFORM_Z)
        axis |= 4;
    SetAxis(axis);
    if (!m_TypeInRunning) {
        BeginTransform();
        m_TypeInRunning = true;
    }
    Transform((flags & TRANSFORM_RELATIVE) ? offset : value, (flags & TRANSFORM_RELATIVE) != 0);
    if (flags & TRANSFORM_LAST) {
        EndTransform();
        m_TypeInRunning = false;
    }
}

// ---- TransformManager ----

TransformManager::TransformManager()
    : m_Pool(std::make_unique<ItemArray<TransformUndo>>(kPoolBlock)), m_Pivots(kPivotStart)
{
}

TransformManager::~TransformManager()
{
    // The open record is not in the history yet, so it is returned to the pool separately. The
    // history is emptied here, while m_Pool still exists, because a record's Release hands it back
    // to that pool.
    if (m_CurrentUndo)
        ReleaseRecord(m_CurrentUndo);
    m_CurrentUndo = nullptr;
    ClearUndoHistory();
}

void TransformManager::AddCallback(Callback fn, uint32_t userData)
{
    ZINT_ASSERT_TEXT(fn, "fn");
    m_Callbacks.push_back({fn, userData});
}

ISelectionManager* TransformManager::Selection() const
{
    return g_WorldSg ? &g_WorldSg->GetSelectionManager() : nullptr;
}

// Sets the record's state afresh, since one from the pool may have served an earlier transform.
// The coordinate system is copied in at this point, so changing the setting halfway does not
// affect a transform already running. Returns null when the pool gives no record, and callers must
// check for it.
TransformManager::TransformUndo* TransformManager::TakeRecord(int type)
{
    TransformUndo* u = m_Pool->Alloc();
    if (!u)
        return nullptr;
    u->m_pUndoListener = nullptr;
    u->m_Entries.clear();
    u->m_Moves.clear();
    u->m_PositionsOnly = false;
    u->m_Filled = false;
    u->m_NewIsPresent = false;
    u->m_TreeChangesAfter = 0;
    u->m_NumObjects = 0;
    u->m_CoordSystem = m_CoordSystem;
    u->m_Axis = 0;
    u->m_Axis2 = 0;
    u->m_Manager = this;
    u->m_Type = type;
    return u;
}

void TransformManager::ReleaseRecord(TransformUndo* record)
{
    record->m_Entries.clear();
    record->m_Moves.clear();
    m_Pool->Free(record);
}

// Makes m_CurrentUndo a full record of the selection as it stands, so it must run before the first
// change. With axes, each entry also keeps its direction vectors from this moment; a later turn of
// the object does not alter the directions used for the rest of the transform.
void TransformManager::FillRecord(const ISelectionManager& sel, uint32_t flags, bool withAxes)
{
    TransformUndo& u = *m_CurrentUndo;
    const int n = sel.GetNumSelected();
    ZINT_ASSERT_TEXT(n > 0, "nbSelected>0");
    u.m_NumObjects = n;
    // Each entry is written once, as it is filled (no pass that constructs them all first).
    u.m_Entries.clear();
    u.m_Entries.reserve(size_t(n));
    if (withAxes) {
        AxesOfFlags(flags, u.m_Axis, u.m_Axis2);
        ZINT_ASSERT_TEXT(u.m_Axis != 0, "m_Axis!=0");
    }
    u.m_PositionsOnly = false;
    u.m_Filled = true;
    VisitTransformTargets(n, [&](int i) { return sel.GetSelected(i); }, [&](int i) {
        Entry& e = u.m_Entries.emplace_back();
        ObjectClass* o = sel.GetSelected(i);
        e.object = o;
        o->GetPosition(&e.oldPosition);
        o->GetScale(&e.oldScale);
        o->GetRotation(&e.oldRotation);
        // New equals old until CaptureNewState runs, so the entry is complete even if nothing
        // changes.
        e.newPosition = e.oldPosition;
        e.newScale = e.oldScale;
        e.newRotation = e.oldRotation;
        if (withAxes && u.m_Axis) {
            e.axis1 = GetAxisVector(u.m_CoordSystem, o, u.m_Axis);
            if (u.m_Axis2)
                e.axis2 = GetAxisVector(u.m_CoordSystem, o, u.m_Axis2);
        }
    });
}

// Chooses the form of the record: full and filled at once, or positions only and left empty for
// MoveSelection to fill while it visits the objects anyway.
void TransformManager::StartRecord(const ISelectionManager& sel, uint32_t flags, bool withAxes, bool positionsOnly)
{
    if (!positionsOnly) {
        FillRecord(sel, flags, withAxes);
        return;
    }
    // Nothing is read yet: the first pass that moves the objects records their positions before and after.
    TransformUndo& u = *m_CurrentUndo;
    u.m_NumObjects = sel.GetNumSelected();
    u.m_Entries.clear();
    u.m_Moves.clear();
    u.m_PositionsOnly = true;
    u.m_Filled = false;
    u.m_NewIsPresent = false;
}

// Must run before a step that can change scale or rotation, because it takes the current values as
// those from before the transform. Does nothing to a record that is already full.
void TransformManager::WidenRecord(const ISelectionManager& sel)
{
    TransformUndo& u = *m_CurrentUndo;
    if (!u.m_PositionsOnly)
        return;
    // No object has been moved under this record yet, so the current state is still the starting
    // state and can be read directly.
    if (!u.m_Filled) {
        FillRecord(sel, 0, false);
        return;
    }
    // Moves of positions leave scale and rotation as they were at the start.
    u.m_Entries.clear();
    u.m_Entries.reserve(u.m_Moves.size());
    for (const MoveEntry& m : u.m_Moves) {
        Entry& e = u.m_Entries.emplace_back();
        e.object = m.object;
        e.oldPosition = m.oldPosition;
        m.object->GetScale(&e.oldScale);
        m.object->GetRotation(&e.oldRotation);
        e.newPosition = m.newPosition;
        e.newScale = e.oldScale;
        e.newRotation = e.oldRotation;
    }
    u.m_Moves.clear();
    u.m_PositionsOnly = false;
}

// Moves each selected object and, when given a record, notes positions in the same visit. Only the
// first pass writes old positions; later passes update the new ones, so undo returns to where the
// drag began. An absolute move replaces just the flagged components: with only Y set, (4, 5, 6)
// changes y to 5 and keeps x and z.
void TransformManager::MoveSelection(const ISelectionManager& sel, const Vector3& v, uint32_t flags,
                                     TransformUndo* record)
{
    const int n = sel.GetNumSelected();
    const bool relative = (flags & TRANSFORM_RELATIVE) != 0;
    const bool fill = record && !record->m_Filled;
    if (fill) {
        record->m_Moves.clear();
        record->m_Moves.reserve(size_t(n));
    }
    // The positions read after the move are trusted at the end only when each object re-filed its
    // quadtree entry as it moved (so that a later move of it shows in the tree's change count) and the
    // count has not changed since; else they are read again.
    bool present = record != nullptr;
    // One visit an object: its position before into the record, the move, its position after.
    VisitTransformTargets(n, [&](int i) { return sel.GetSelected(i); }, [&](int i) {
        ObjectClass* o = sel.GetSelected(i);
        Vector3 p = PositionOf(o);
        if (fill)
            record->m_Moves.push_back({o, p, p});
        if (relative)
            p += v;
        else
            ReplaceFlagged(p, v, flags);
        const uint64_t changes = present ? TransformTreeChanges() : 0;
        o->SetTransform(&p, nullptr, nullptr);
        if (!record)
            return;
        // On later passes the record must still list this object at the same index. If it does
        // not, its new position is left for CaptureNewState to read.
        if (size_t(i) < record->m_Moves.size() && record->m_Moves[size_t(i)].object == o)
            o->GetPosition(&record->m_Moves[size_t(i)].newPosition);
        else
            present = false;
        if (present && TransformTreeChanges() == changes)
            present = false;
    });
    if (!record)
        return;
    // From here on the old positions are fixed, and PushCurrent may skip its own reading pass if
    // m_NewIsPresent holds and the tree's count still equals the one stored below.
    record->m_Filled = true;
    record->m_NewIsPresent = present && record->m_Moves.size() == size_t(n);
    record->m_TreeChangesAfter = TransformTreeChanges();
}

// Finds the point several objects turn about: the centre of their joint bounding box, not the mean
// of their positions. Boxes spanning 0 to 2 and 6 to 10 on x give 5. It runs once when a rotation
// starts and the result is kept, so the pivot does not wander as the boxes change with the turn.
void TransformManager::PreparePivot(const ISelectionManager& sel)
{
    const int n = sel.GetNumSelected();
    if (size_t(n) > m_Pivots.size())
        m_Pivots.assign(size_t(n) + 16, Vector3());
    // Inverted limits, so that the first box replaces both; this holds for coordinates within 1e7
    // of the origin.
    Vector3 lo(1e7f, 1e7f, 1e7f), hi(-1e7f, -1e7f, -1e7f);
    for (int i = 0; i < n; ++i) {
        Box3 box;
        sel.GetSelected(i)->GetAABB(&box);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], box.min[k]);
            hi[k] = std::max(hi[k], box.max[k]);
        }
    }
    m_Pivot = (lo + hi) * 0.5f;
    // Each offset from the pivot in the object's own (unscaled) frame, so that it turns with the object.
    for (int i = 0; i < n; ++i) {
        const ObjectClass* o = sel.GetSelected(i);
        m_Pivots[size_t(i)] = Conjugate(RotationOf(o)).RotateVector(PositionOf(o) - m_Pivot);
    }
}

// Completes the state after the transform and hands the record to the undo history. Without an
// open record it does nothing, so TRANSFORM_LAST is harmless when undo was off.
void TransformManager::PushCurrent()
{
    if (!m_CurrentUndo)
        return;
    TransformUndo& u = *m_CurrentUndo;
    if (u.m_PositionsOnly && !u.m_Filled) {
        // Nothing moved: the state before is the state after.
        const ISelectionManager* sel = Selection();
        const int n = sel ? sel->GetNumSelected() : 0;
        u.m_Moves.reserve(size_t(n));
        VisitTransformTargets(n, [&](int i) { return sel->GetSelected(i); }, [&](int i) {
            ObjectClass* o = sel->GetSelected(i);
            const Vector3 p = PositionOf(o);
            u.m_Moves.push_back({o, p, p});
        });
        u.m_Filled = true;
    } else if (!u.m_PositionsOnly || !u.m_NewIsPresent || TransformTreeChanges() != u.m_TreeChangesAfter) {
        u.CaptureNewState();
    }
    // The history now holds the record. Clearing the pointer makes the next transform open a new
    // one and keeps the destructor from releasing this one twice.
    PushUndo(m_CurrentUndo);
    m_CurrentUndo = nullptr;
}

// Closes the open record and starts another when the number of selected objects has changed, since
// entries and pivot offsets are matched to the selection by index. Expects an open record, and may
// leave m_CurrentUndo null if the pool gives none, so callers test it afterwards.
void TransformManager::RestartOnCountChange(const ISelectionManager& sel, uint32_t flags, int type, bool withAxes)
{
    if (m_CurrentUndo->m_NumObjects == sel.GetNumSelected())
        return;
    ZINT_ASSERT_TEXT(false, "m_CurrentUndo->m_NumObjects == nbSelected");
    PushCurrent();
    m_CurrentUndo = TakeRecord(type);
    if (!m_CurrentUndo)
        return;
    StartRecord(sel, flags, withAxes, !withAxes && type == TRANSFORM_POSITION);
    if (type == TRANSFORM_ROTATE && sel.GetNumSelected() >= 2)
        PreparePivot(sel);
}

void TransformManager::SnapSelection(const ISelectionManager& sel)
{
    if (!g_WorldSg)
        return;
    const int n = sel.GetNumSelected();
    for (int i = 0; i < n; ++i)
        SnapObject(*g_WorldSg, sel.GetSelected(i));
}

void TransformManager::Notify(int type)
{
    for (const CallbackEntry& c : m_Callbacks)
        if (c.fn)
            c.fn(this, c.userData, type);
}

// Applies a value or an offset to the flagged axes. Moves and turns build on each object's current
// state, while a relative scale multiplies the scale from the start of the transform, so repeating
// the same factor does not compound it. Null pointers count as zero vectors.
void TransformManager::Transform(const Vector3* value, const Vector3* offset, uint32_t flags, int type)
{
    ZINT_ASSERT_TEXT(type >= TRANSFORM_POSITION && type <= TRANSFORM_ROTATE,
                     "type >= TRANSFORM_POSITION && type <= TRANSFORM_ROTATE");
    ZINT_ASSERT_TEXT((flags & TRANSFORM_NOUNDO) == 0, "(flags & TRANSFORM_NOUNDO) == 0");
    ISelectionManager* selection = Selection();
    if (!selection || selection->GetNumSelected() == 0)
        return;
    const ISelectionManager& sel = *selection;
    const int n = sel.GetNumSelected();
    const Vector3 zero;
    const Vector3& val = value ? *value : zero;
    const Vector3& off = offset ? *offset : zero;

    if (!m_CurrentUndo) {
        m_CurrentUndo = TakeRecord(type);
        if (!m_CurrentUndo)
            return;
        FillRecord(sel, flags, true);
        if (type == TRANSFORM_ROTATE && n >= 2)
            PreparePivot(sel);
    } else {
        RestartOnCountChange(sel, flags, type, true);
        if (!m_CurrentUndo)
            return;
    }
    // A positions-only record may have been left open by TransformByVector, and the code below
    // works on m_Entries.
    WidenRecord(sel);
    TransformUndo& u = *m_CurrentUndo;
    const bool local = u.m_CoordSystem == COORDSYS_LOCAL;
    bool relative = (flags & TRANSFORM_RELATIVE) != 0;
    // The amounts along the record's axes. With Y as primary and no secondary, an offset of (4, 5,
    // 6) gives d1 = 5 and d2 = 0.
    const float d1 = AxisComponent(off, u.m_Axis), d2 = AxisComponent(off, u.m_Axis2);

    switch (type) {
    case TRANSFORM_POSITION:
        if (n == 1) {
            Entry& e = u.m_Entries[0];
            // A single object takes the value whole, without regard to the axis flags, so outside
            // the local system the caller must supply all three coordinates.
            Vector3 p = val;
            if (local)
                p = PositionOf(e.object) + e.axis1 * d1;
            e.object->SetTransform(&p, nullptr, nullptr);
            break;
        }
        // Each object has its own local axes, so one absolute position has no shared meaning; the
        // step is always taken along each object's axis.
        if (local)
            relative = true;
        for (Entry& e : u.m_Entries) {
            Vector3 p = PositionOf(e.object);
            if (relative)
                p += e.axis1 * d1;
            else
                ReplaceFlagged(p, val, flags);
            e.object->SetTransform(&p, nullptr, nullptr);
        }
        break;
    case TRANSFORM_SCALE:
        ZINT_ASSERT_TEXT(u.m_CoordSystem == COORDSYS_WORLD, "m_CurrentUndo->m_CoordSystem==COORDSYS_WORLD");
        if (n == 1) {
            u.m_Entries[0].object->SetTransform(nullptr, &val, nullptr);
            break;
        }
        for (Entry& e : u.m_Entries) {
            Vector3 s;
            if (relative) {
                // Factors, not additions: an old scale of 2 with a factor of 1.5 gives 3, however
                // many calls were made before.
                s = {e.oldScale.x * off.x, e.oldScale.y * off.y, e.oldScale.z * off.z};
            } else {
                e.object->GetScale(&s);
                ReplaceFlagged(s, val, flags);
            }
            e.object->SetTransform(nullptr, &s, nullptr);
        }
        break;
    case TRANSFORM_ROTATE: {
        if (local)
            relative = true;
        // Gives an object's next rotation. Absolute angles are in degrees: a single object takes
        // all three, whereas in a group the current angles are read back and only the flagged ones
        // replaced, so objects keep their differences on the other axes.
        auto turned = [&](Entry& e, const Quaternion& current) {
            if (relative)
                return RotateRelative(current, d1, e.axis1, u.m_Axis2, d2, e.axis2);
            Quaternion q;
            if (n == 1) {
                QuaternionFromEuler(val.x * kDegToRad, val.y * kDegToRad, val.z * kDegToRad, q);
                return q;
            }
            float ex = 0, ey = 0, ez = 0;
            QuaternionToEuler(current, ex, ey, ez);
            Vector3 deg(ex * kRadToDeg, ey * kRadToDeg, ez * kRadToDeg);
            ReplaceFlagged(deg, val, flags);
            QuaternionFromEuler(deg.x * kDegToRad, deg.y * kDegToRad, deg.z * kDegToRad, q);
            return q;
        };
        if (n == 1) {
            Entry& e = u.m_Entries[0];
            const Quaternion q = turned(e, RotationOf(e.object));
            e.object->SetTransform(nullptr, nullptr, &q);
            break;
        }
        // Several objects turn about the pivot: each keeps its offset from it in its own frame.
        for (size_t i = 0; i < u.m_Entries.size(); ++i) {
            Entry& e = u.m_Entries[i];
            Quaternion q = turned(e, RotationOf(e.object));
            // The result is the starting point of the next call, so rounding errors would build up
            // over a long drag and distort the offset turned below.
            q.Normalize();
            // With the pivot at x = 5, an unturned object at x = 8 has the offset (3, 0, 0). Half
            // a turn about Y makes it (-3, 0, 0) and puts the object at x = 2.
            const Vector3 p = m_Pivot + q.RotateVector(m_Pivots[i]);
            e.object->SetTransform(&p, nullptr, &q);
        }
        break;
    }
    default:
        break;
    }

    // Comes before the record is closed, so that undo and redo include what the snap changed.
    if (g_TransformSnap)
        SnapSelection(sel);
    if (flags & TRANSFORM_LAST) {
        ZINT_ASSERT_TEXT(m_CurrentUndo, "m_CurrentUndo");
        PushCurrent();
    }
    if (flags & TRANSFORM_NOTIFY)
        Notify(type);
    RequestWorldRedraw();
}

// Adds a vector to positions or scales, or replaces their flagged components, and does not handle
// rotation. Unlike Transform it adds to the current scale, so repeated relative calls accumulate.
void TransformManager::TransformByVector(const Vector3* vector, uint32_t flags, int type)
{
    ZINT_ASSERT_TEXT(type >= TRANSFORM_POSITION && type <= TRANSFORM_ROTATE,
                     "type >= TRANSFORM_POSITION && type <= TRANSFORM_ROTATE");
    ISelectionManager* selection = Selection();
    if (!selection || selection->GetNumSelected() == 0)
        return;
    const ISelectionManager& sel = *selection;
    const int n = sel.GetNumSelected();
    const Vector3 zero;
    const Vector3& v = vector ? *vector : zero;

    const bool snap = g_TransformSnap && !(flags & TRANSFORM_NOSNAP);
    // Stays in force for the following calls until one with TRANSFORM_LAST switches undo on again.
    // A record that is already open is kept and still pushed.
    if (flags & TRANSFORM_NOUNDO)
        m_UndoEnabled = false;
    if (m_UndoEnabled) {
        if (!m_CurrentUndo) {
            m_CurrentUndo = TakeRecord(type);
            if (m_CurrentUndo)
                StartRecord(sel, flags, false, type == TRANSFORM_POSITION && !snap);
        } else {
            RestartOnCountChange(sel, flags, type, false);
        }
    }
    // A snap may turn the objects, a scale changes more than positions.
    if (m_CurrentUndo && (snap || type != TRANSFORM_POSITION))
        WidenRecord(sel);
    const bool relative = (flags & TRANSFORM_RELATIVE) != 0;
    // A relative step of zero (a drag's opening and closing calls) leaves every object where it is: no
    // pass over the objects' transforms and the quadtree.
    const bool still = relative && v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
    // -1 matches no case, so a zero step skips the objects but still reaches the snap, the closing
    // of the record and the notification below. Rotation is let through to reach its assert.
    switch (still && type != TRANSFORM_ROTATE ? -1 : type) {
    case TRANSFORM_POSITION:
        // A record being made records the move even under "no undo" (the positions it will restore).
        MoveSelection(sel, v, flags, m_CurrentUndo && m_CurrentUndo->m_PositionsOnly ? m_CurrentUndo : nullptr);
        break;
    case TRANSFORM_SCALE:
        VisitTransformTargets(n, [&](int i) { return sel.GetSelected(i); }, [&](int i) {
            ObjectClass* o = sel.GetSelected(i);
            Vector3 s;
            o->GetScale(&s);
            if (relative)
                s += v;
            else
                ReplaceFlagged(s, v, flags);
            o->SetTransform(nullptr, &s, nullptr);
        });
        break;
    case TRANSFORM_ROTATE:
        ZINT_ASSERT_TEXT(false, "0");
        break;
    default:
        break;
    }
    if (g_TransformSnap && !(flags & TRANSFORM_NOSNAP))
        SnapSelection(sel);
    if (flags & TRANSFORM_LAST) {
        PushCurrent();
        m_UndoEnabled = true;
    }
    if (flags & TRANSFORM_NOTIFY)
        Notify(type);
    RequestWorldRedraw();
}

// Gives a unit direction in world space for one axis bit; combined bits are rejected with an
// assert and a zero vector.
Vector3 TransformManager::GetAxisVector(int system, const ObjectClass* object, int axis)
{
    const int row = axis == TRANSFORM_X ? 0 : axis == TRANSFORM_Y ? 1 : axis == TRANSFORM_Z ? 2 : -1;
    if (row < 0 || (system != COORDSYS_WORLD && system != COORDSYS_LOCAL)) {
        ZINT_ASSERT_TEXT(false, "0");
        return {};
    }
    Vector3 unit;
    unit[row] = 1.0f;
    if (system == COORDSYS_WORLD)
        return unit;
    const Matrix* m = object ? object->GetWorldMatrix() : nullptr;
    if (!ZINT_CHECK_TEXT(m, "transform"))
        return unit;
    // The rows of the world matrix are the object's axes stretched by its scale. Normalising
    // removes that: a row of (2, 0, 0) gives (1, 0, 0), so a step has the same length on a scaled
    // object.
    Vector3 v = m->GetRow(row);
    v.Normalize();
    return v;
}

// ---- TransformUndo ----

const char* TransformManager::TransformUndo::GetName()
{
    switch (m_Type) {
    case TRANSFORM_POSITION: return "Move";
    case TRANSFORM_SCALE: return "Scale";
    case TRANSFORM_ROTATE: return "Rotate";
    default: return "???";
    }
}

// Writes one side of the record back to the objects. A positions-only record passes null for scale
// and rotation, which it never stored. The manager's callbacks are told afterwards, as after a
// transform.
void TransformManager::TransformUndo::Apply(bool newState)
{
    if (m_PositionsOnly) {
        VisitTransformTargets(int(m_Moves.size()), [&](int i) { return m_Moves[size_t(i)].object; }, [&](int i) {
            const MoveEntry& e = m_Moves[size_t(i)];
            e.object->SetTransform(newState ? &e.newPosition : &e.oldPosition, nullptr, nullptr);
        });
    } else {
        VisitTransformTargets(int(m_Entries.size()), [&](int i) { return m_Entries[size_t(i)].object; }, [&](int i) {
            const Entry& e = m_Entries[size_t(i)];
            if (newState)
                e.object->SetTransform(&e.newPosition, &e.newScale, &e.newRotation);
            else
                e.object->SetTransform(&e.oldPosition, &e.oldScale, &e.oldRotation);
        });
    }
    if (m_Manager)
        m_Manager->Notify(m_Type);
    RequestWorldRedraw();
}

void TransformManager::TransformUndo::Undo() { Apply(false); }
void TransformManager::TransformUndo::Redo() { Apply(true); }

void TransformManager::TransformUndo::Release()
{
    if (!ZINT_CHECK_TEXT(m_Manager, "m_Manager"))
        return;
    m_Manager->ReleaseRecord(this);
}

// Reads the objects as they are now into the new side of the record, so it must run after the last
// change and before the record is pushed.
void TransformManager::TransformUndo::CaptureNewState()
{
    if (m_PositionsOnly) {
        VisitTransformTargets(int(m_Moves.size()), [&](int i) { return m_Moves[size_t(i)].object; },
                              [&](int i) { m_Moves[size_t(i)].object->GetPosition(&m_Moves[size_t(i)].newPosition); });
        return;
    }
    for (Entry& e : m_Entries) {
        e.object->GetPosition(&e.newPosition);
        e.object->GetScale(&e.newScale);
        e.object->GetRotation(&e.newRotation);
    }
}

// ---- snapping ----

void SnapObject(World& world, ObjectClass* object)
{
    if (!object)
        return;
    Box3 box;
    object->GetAABB(&box);
    const Vector3 half = (box.max - box.min) * 0.5f;
    const float ground = object->GetGroundOffset();
    const bool align = g_SnapToPlaneAngle;
    Vector3 p = PositionOf(object);
    // The pick starts from the object's position lowered by its ground offset, and that same
    // offset is passed along with half the box size.
    p.y -= ground;
    Quaternion surface;
    bool found = false;
    if (g_SnapToObjects) {
        BrushCollisionOff off(object);
        found = world.PickSurface(half, ground, align, &p, &surface, 1, true, 0.1f);
        // Without a surface the object stays where it is, and the wall stage is not tried either.
        if (!found)
            return;
    } else if (g_SnapToTerrain && world.GetTerrain().IsValid()) {
        // Only the terrain (no object class in the mask), probed from 5 units above the box.
        found = world.PickSurface(half, ground, align, &p, &surface, 0, true, 5.0f);
    }
    if (found) {
        if (align) {
            float ex = 0, yaw = 0, ez = 0;
            QuaternionToEuler(RotationOf(object), ex, yaw, ez);
            // Keeps the heading and takes the tilt from the surface: only the turn about Y
            // survives from the old rotation, and the surface rotation is applied after it. The
            // yaw is already in radians, so it is not converted.
            const Quaternion q = surface * Quaternion::FromAxisAngle(yaw, Vector3::Y);
            object->SetTransform(&p, nullptr, &q);
        } else {
            object->SetTransform(&p, nullptr, nullptr);
        }
    }

    if (!g_SnapToWalls)
        return;
    p = PositionOf(object);
    // Read again, because the first stage may have moved or turned the object since the box was
    // taken.
    object->GetAABB(&box);
    BrushCollisionOff off(object);
    // Shifts gather here while all six rays start from the unchanged p, so a hit in one direction
    // does not influence the measurement in the next.
    Vector3 target = p;
    static const Vector3 kDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& d : kDirections) {
        Vector3 hit;
        if (!world.RaycastScreen(p, d, &hit, 1, true, true, 0))
            continue;
        const float t = (hit - p).GetLength();
        const bool positive = d.x + d.y + d.z > 0.0f;
        // The distance from the box face to the hit. A hit 12 away with the face 10 from p gives
        // 2, and the object moves 2 closer; a hit 9 away gives -1 and pushes it back by 1. Gaps
        // above 5 are ignored.
        const float gap = t - d.Dot((positive ? box.max : box.min) - p);
        if (gap <= 5.0f)
            target += d * gap;
    }
    object->SetTransform(&target, nullptr, nullptr);
}

} // namespace Zint
