// Moves, scales and rotates the objects of the World's selection, one undo record per transform, and
// snaps them onto objects, the terrain and walls after a change when the snap settings ask.
#pragma once

#include "Kernel/ItemArray.h"
#include "Undo/UndoInterface.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class ObjectClass;
class ISelectionManager;
class World;

enum TransformType : int { TRANSFORM_POSITION = 1, TRANSFORM_SCALE = 2, TRANSFORM_ROTATE = 3 };
enum CoordSystem : int { COORDSYS_WORLD = 0, COORDSYS_LOCAL = 1 };

enum TransformFlags : uint32_t {
    TRANSFORM_FIRST = 0x1,      // carried by the callers
    TRANSFORM_LAST = 0x2,       // capture the new state and push the record
    TRANSFORM_RELATIVE = 0x4,   // apply the offset, not the value
    TRANSFORM_X = 0x8,
    TRANSFORM_Y = 0x10,
    TRANSFORM_Z = 0x20,
    TRANSFORM_NOTIFY = 0x100,   // tell the callbacks after the change
    TRANSFORM_NOUNDO = 0x200,   // record nothing until the next last call (TransformByVector only)
    TRANSFORM_NOSNAP = 0x400,   // no snapping after this call (TransformByVector only)
};

// The snap settings the document's commands toggle.
extern bool g_SnapToTerrain;
extern bool g_SnapToPlaneAngle;
extern bool g_SnapToVertex;
extern bool g_SnapToObjects;
extern bool g_SnapToWalls;
extern bool g_TransformSnap;
extern bool g_ScaleGizmoLock;

// A tool that transforms something other than objects (area vertices, vegetation instances).
class ITransformInterface {
public:
    // 0 none, else the transform type in use.
    virtual int GetTransformMode() { return 0; }
    // Modes the target does not support are ignored.
    virtual void SetTransformMode(int mode) { (void)mode; }
    // 1 when the reference coordinate system is local, else 0.
    virtual void SetTransformOption(int option) { (void)option; }
    // Bits 1 X, 2 Y, 4 Z.
    virtual void SetAxis(int axis) { (void)axis; }
    virtual int GetAxis() { return 0; }
    virtual void BeginTransform() {}
    // A value (absolute, on the current axis' components) or an offset.
    virtual void Transform(const Vector3* vector, bool relative) { (void)vector, (void)relative; }
    virtual void EndTransform() {}
    // False with nothing to transform; else the only item's position (single) or zero (several).
    virtual bool GetTransformCenter(Vector3& value, bool& single) { (void)value, (void)single; return false; }
    // The type-in entry: axis flags 0x8/0x10/0x20 become the axis, a transform is begun when none runs,
    // the offset (relative) or the value is applied, and TRANSFORM_LAST ends it.
    virtual void TransformByMouse(const Vector3* value, const Vector3* offset, uint32_t flags);
    virtual void DeleteSelection() {}
    virtual void CloneSelection() {}
    virtual void Refresh() {}

protected:
    ~ITransformInterface() = default;

private:
    bool m_TypeInRunning = false;
};

class TransformManager {
public:
    using Callback = void (*)(TransformManager* manager, uint32_t userData, int type);
    class TransformUndo;

    struct Entry {
        ObjectClass* object = nullptr;
        Vector3 oldPosition, oldScale;
        Quaternion oldRotation;
        Vector3 newPosition, newScale;
        Quaternion newRotation;
        Vector3 axis1, axis2;
    };
    // The entry of a record that only moves positions: what such a move changes.
    struct MoveEntry {
        ObjectClass* object = nullptr;
        Vector3 oldPosition, newPosition;
    };

    TransformManager();
    // Records of this manager still in the history would outlive their pool: the history is cleared.
    ~TransformManager();
    TransformManager(const TransformManager&) = delete;
    TransformManager& operator=(const TransformManager&) = delete;

    void AddCallback(Callback fn, uint32_t userData);
    // The general transform of the selection (all three types; absolute or relative; world or local).
    void Transform(const Vector3* value, const Vector3* offset, uint32_t flags, int type);
    // The incremental move or scale of the selection by a world vector.
    void TransformByVector(const Vector3* vector, uint32_t flags, int type);
    // The direction of an axis bit (0x8, 0x10, 0x20) in world or in the object's own frame.
    static Vector3 GetAxisVector(int system, const ObjectClass* object, int axis);

    int GetCoordSystem() const { return m_CoordSystem; }
    void SetCoordSystem(int system) { m_CoordSystem = system; }
    bool IsUndoEnabled() const { return m_UndoEnabled; }
    bool IsTransforming() const { return m_CurrentUndo != nullptr; }
    int GetPoolFree() const { return m_Pool->GetNumUnused(); }
    int GetPivotCapacity() const { return int(m_Pivots.size()); }

private:
    friend class TransformUndo;
    ISelectionManager* Selection() const;
    TransformUndo* TakeRecord(int type);
    void FillRecord(const ISelectionManager& sel, uint32_t flags, bool withAxes);
    // A record of a move by a vector without snapping keeps positions alone, read in the pass that moves.
    void StartRecord(const ISelectionManager& sel, uint32_t flags, bool withAxes, bool positionsOnly);
    // Turns a positions-only record into full entries (before a scale, a snap or a general transform).
    void WidenRecord(const ISelectionManager& sel);
    // Moves the selection by a vector (relative) or to its flagged components, recording into `record`
    // (positions-only) in the same visit of each object.
    void MoveSelection(const ISelectionManager& sel, const Vector3& v, uint32_t flags, TransformUndo* record);
    void PreparePivot(const ISelectionManager& sel);
    // Ends the running transform with its objects' present state as the new state.
    void PushCurrent();
    // A transform in progress whose object count no longer matches the selection is ended and a new
    // one begun from the selection as it is.
    void RestartOnCountChange(const ISelectionManager& sel, uint32_t flags, int type, bool withAxes);
    void SnapSelection(const ISelectionManager& sel);
    void Notify(int type);
    void ReleaseRecord(TransformUndo* record);

    TransformUndo* m_CurrentUndo = nullptr;
    std::unique_ptr<ItemArray<TransformUndo>> m_Pool;
    struct CallbackEntry {
        Callback fn;
        uint32_t userData;
    };
    std::vector<CallbackEntry> m_Callbacks;
    int m_CoordSystem = COORDSYS_WORLD;
    bool m_UndoEnabled = true;
    std::vector<Vector3> m_Pivots;
    Vector3 m_Pivot;
};

class TransformManager::TransformUndo : public IUndoInterface {
public:
    const char* GetName() override;
    void Undo() override;
    void Redo() override;
    void Release() override;

    // Sets every entry's object to its old (undo) or new state.
    void Apply(bool newState);
    // Stores every entry's object's present state as the new state.
    void CaptureNewState();

    std::vector<Entry> m_Entries;
    std::vector<MoveEntry> m_Moves;   // used instead of m_Entries when m_PositionsOnly
    bool m_PositionsOnly = false;
    bool m_Filled = false;            // the entries hold the state before the transform
    bool m_NewIsPresent = false;      // the new positions were read after the last move of the objects
    uint64_t m_TreeChangesAfter = 0;  // the World quadtree's change count after that move
    int32_t m_NumObjects = 0;
    int32_t m_CoordSystem = COORDSYS_WORLD;
    int32_t m_Axis = 0;
    int32_t m_Axis2 = 0;
    TransformManager* m_Manager = nullptr;
    int32_t m_Type = 0;
};

// Snaps one object onto the objects or the terrain below it, then towards walls, as the snap settings ask.
void SnapObject(World& world, ObjectClass* object);

} // namespace Zint
