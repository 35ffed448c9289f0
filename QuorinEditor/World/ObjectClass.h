// The base of every object placed in a level: class ID, flags, a name kept unique by a numeric suffix,
// a 32-bit identifier, the global object list, the referrers, the visibility area and layer, the common
// store record and the script view. Kinds derive from it (directly or through the model-drawn and
// point-list bases) and override the virtual operations below.
#pragma once

#include "Kernel/ListClass.h"
#include "Kernel/String.h"
#include "math/Box3.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "script/LuaObject.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace Zint {

struct Matrix;
class ObjectRef;
class ObjectList;
class OldPointerIndex;
class LayerRecord;
class QuadTree;
class IExporter;
class IRolloutHost;
class CDeclPropertyList;
struct DeclProperty;
struct PropertyItem;

enum ObjectClassId : uint32_t {
    OBJ_CLASSID_BRUSH = 1,
    OBJ_CLASSID_AREA = 2,
    OBJ_CLASSID_OCCLUDER = 3,
    OBJ_CLASSID_VISAREA = 4,
    OBJ_CLASSID_PORTAL = 5,
    OBJ_CLASSID_ENTITY = 6,
    OBJ_CLASSID_SOUND = 7,
    OBJ_CLASSID_TAGPOINT = 8,
    OBJ_CLASSID_WAYPOINT = 9,
    OBJ_CLASSID_TRIGGER = 10,
    OBJ_CLASSID_AIAREA = 11,
    OBJ_CLASSID_EFFECT = 12,
    OBJ_CLASSID_LIGHT = 13,
};

enum ObjectFlags : uint32_t {
    OBJ_FLAG_SELECTED = 0x1,
    OBJ_FLAG_HIDDEN = 0x2,
    OBJ_FLAG_FROZEN = 0x4,
    OBJ_FLAG_OUTDOOR_ONLY = 0x8,         // never placed in a visibility area
    OBJ_FLAG_NO_QUADTREE_UPDATE = 0x10,  // transform changes leave the quadtree and area alone
    OBJ_FLAG_HAS_LAYER = 0x40,           // recomputed by the store record on write
    OBJ_FLAG_FORCED_VISAREA = 0x80,      // on an area: its objects keep it whatever their position
};

// The rows of an object's property table as scripts and the property grid reach them. An object
// without a property table answers with no rows.
class IPropertyScript {
public:
    virtual ~IPropertyScript() = default;
    // The row id of a name, -1 when there is none.
    virtual int FindProperty(const char* name) { (void)name; return -1; }
    // The row's value (nil when the row is unknown).
    virtual LuaValue& GetProperty(LuaValue& out, int row) { (void)row; return out = LuaValue::Nil(); }
    // Fills a grid item from a value; false when refused.
    virtual bool MakePropertyItem(PropertyItem* item, const LuaValue& value) { (void)item; (void)value; return false; }
    // Applies an edited grid item to its row.
    virtual void ApplyPropertyItem(PropertyItem* item) { (void)item; }
    // Writes a row from a script value (the property-script undo record goes through this); false when
    // the row does not take the value.
    virtual bool SetProperty(int row, const LuaValue& value) { (void)row; (void)value; return false; }
};

class ObjectClass;

// An object with the stored key and class ID of its record.
struct StoredKeyEntry {
    uint32_t key;
    uint32_t classId;
    ObjectClass* object;
};

// The nearest hit triangle of a ray.
struct RayTriangleHit {
    float distance = 0.0f;
    int triangle = -1;
    float u = 0.0f, v = 0.0f;   // barycentric coordinates of the hit
    Vector3 point;
    Vector3 vertices[3];        // the triangle in world space
};

class ObjectClass : public ILuaMetaTable, public ListClass, public IPropertyScript, public ListStruct {
public:
    static constexpr uint32_t kNoIdentifier = 0xFFFFFFFFu;   // ZINT_INVALID
    // Names are shorter than this (the unique-name counters and the files take them so).
    static constexpr int kMaxNameLength = 512;

    ObjectClass();
    ~ObjectClass() override;
    ObjectClass(const ObjectClass&) = delete;
    ObjectClass& operator=(const ObjectClass&) = delete;

    // Objects are made from pools by size: the memory a cleared level gives back is taken again by the
    // next one without a trip through the heap. The pools keep their memory for the process's life.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t align);
    static void* operator new(std::size_t size, void* where) noexcept { (void)size; return where; }
    static void operator delete(void* object, std::size_t size) noexcept;
    static void operator delete(void* object, std::size_t size, std::align_val_t align) noexcept;

    // ---- script view (Index, GetValue and SetValue run every write as an undo record) ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* ToString() override;
    void Release() override {}   // scripts never own level objects
    const char* GetScriptClassName() override { return "object"; }
    // An object the World let go (deleted, an undone clone or creation) is out of the scripts' reach
    // until it is attached again.
    bool IsScriptValid() override { return !m_OutOfWorld; }
    bool IsOutOfWorld() const { return m_OutOfWorld; }
    void SetOutOfWorld(bool out) { m_OutOfWorld = out; }

    // ---- kind operations ----
    virtual uint32_t GetClassID() const = 0;
    virtual std::unique_ptr<ObjectClass> Clone() const = 0;
    virtual bool AddToQuadTree(QuadTree* tree) { (void)tree; return false; }
    virtual void RemoveFromQuadTree() {}
    // Distance from the pivot down to the object's bottom.
    virtual float GetGroundOffset() { return 0.0f; }
    virtual void GetPosition(Vector3* out) const { (void)out; }
    virtual void SetPosition(const Vector3* position) { (void)position; }
    virtual void GetScale(Vector3* out) const { (void)out; }
    virtual void SetScale(const Vector3* scale) { (void)scale; }
    virtual void GetRotation(Quaternion* out) const { (void)out; }
    virtual void SetRotation(const Quaternion* rotation) { (void)rotation; }
    // The world bounding box.
    virtual void GetAABB(Box3* out) const { (void)out; }
    // Each argument may be null (kept); the world matrix, box and quadtree entry are rebuilt once.
    virtual void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
    {
        (void)position; (void)scale; (void)rotation;
    }
    virtual const Matrix* GetWorldMatrix() const { return nullptr; }
    // The common store record; kinds call it first and then write or read their own fields. False only
    // when writing fails or the file ends inside the record.
    virtual bool Serialize(FILE* file, bool save);
    virtual bool ExportToGame(IExporter* exporter) { (void)exporter; return false; }
    virtual uint32_t GetExportVersion() const { return 0x100; }
    virtual bool HitTestRay(const Vector3& origin, const Vector3& direction) { (void)origin; (void)direction; return false; }
    // The nearer hit point and its squared distance (0 when nothing was hit).
    virtual bool RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit, float* distance)
    {
        (void)origin; (void)direction; (void)maxLength; (void)hit; (void)distance;
        return false;
    }
    // Five points: the eye and the four far corners of the pick frustum.
    virtual bool HitTestFrustum(const Vector3* points) { (void)points; return false; }
    virtual bool HitTestBox(const Box3& box) { (void)box; return false; }
    virtual bool RayCastTriangle(const Vector3& origin, const Vector3& direction, float maxLength, RayTriangleHit* hit)
    {
        (void)origin; (void)direction; (void)maxLength; (void)hit;
        return false;
    }
    // Adds the object's "<display name> Params" page to the command panel.
    virtual void CreateRollouts(IRolloutHost* host);
    virtual void FillPropertyGrid(CDeclPropertyList* grid) { (void)grid; }
    virtual const char* GetDisplayName() const;
    virtual void OnPropertyChanged(int row, const LuaValue& value) { (void)row; (void)value; }
    // A row edit of the page with its record (rows that share an id are told apart by their name);
    // by default the row's id goes to OnPropertyChanged.
    virtual void OnPropertyRowChanged(const DeclProperty& record, const LuaValue& value);
    virtual void Tidy() {}
    // Called on the objects after a level has been read.
    virtual void OnLevelLoaded() {}
    virtual void OnDelete() { InvalidateRefs(); }
    virtual void OnUndelete() { RevalidateRefs(); }
    // True without a layer or on a layer without LAYER_NOT_EXPORTED.
    virtual bool IsLightmapped() const;
    // Called on a fresh clone after it got its unique name.
    virtual void OnCloned() {}
    // The model the editor draws a new object of the kind with (tag points, lights, sounds, triggers,
    // waypoints, effects), loaded when the creation tools or the script make one; false when it cannot
    // be loaded, and the object is not made. Kinds without one have nothing to load.
    virtual bool LoadEditorModel() { return true; }
    // The game unique ID, 0xFFFFFFFF for none.
    virtual uint32_t GetUniqueId() const { return 0xFFFFFFFFu; }
    virtual void SetUniqueId(uint32_t id) { (void)id; }

    // ---- flags ----
    // The flags live outside the object, in a dense table beside the handles (one word per handle, in
    // handle order), so that walks over many objects' flags (selection) read 4 bytes an object.
    uint32_t GetFlags() const { return *m_FlagWord; }
    void SetFlags(uint32_t flags) { *m_FlagWord = flags; }
    void SetFlag(uint32_t mask, bool on) { *m_FlagWord = on ? (*m_FlagWord | mask) : (*m_FlagWord & ~mask); }
    bool IsSelected() const { return (*m_FlagWord & OBJ_FLAG_SELECTED) != 0; }
    bool IsHidden() const { return (*m_FlagWord & OBJ_FLAG_HIDDEN) != 0; }
    bool IsFrozen() const { return (*m_FlagWord & OBJ_FLAG_FROZEN) != 0; }
    bool IsOutdoorOnly() const { return (*m_FlagWord & OBJ_FLAG_OUTDOOR_ONLY) != 0; }
    // The object's flag word in that table: stable for the object's life.
    uint32_t* GetFlagWord() const { return m_FlagWord; }
    // Sets or clears OBJ_FLAG_OUTDOOR_ONLY and moves the object out of or into its visibility area.
    void SetOutdoorOnly(bool on);
    // Files the object into the area now containing it (kinds call it after a transform change).
    void UpdateVisArea();

    // ---- visibility area and layer ----
    ObjectClass* GetVisArea() const { return m_VisArea; }
    // Set by the area when it takes the object in or lets it go.
    void SetVisArea(ObjectClass* area) { m_VisArea = area; }
    // A visibility area's place in the mission's area list, set when the export numbers the areas;
    // -1 for an area left out and for every other kind.
    virtual int GetVisAreaExportIndex() const { return -1; }
    LayerRecord* GetLayer() const { return m_Layer; }
    void SetLayer(LayerRecord* layer) { m_Layer = layer; }

    // ---- names (a name set while registration is on is counted by the unique-name counters) ----
    void SetName(const char* name);
    const char* GetName() const { return m_Name.GetText(); }
    const String& GetNameString() const { return m_Name; }
    // Sets the registration switch and returns the value set.
    static bool EnableNameRegistration(bool on);
    // Rewrites a proposed name in place into one not yet produced for its base ("%02d" suffix).
    static void MakeUniqueName(String& name);
    // Names a new object from the base made unique, set with registration off, then on again.
    void SetMadeName(const char* base);
    // Records an existing name so that later made names of its base get higher numbers.
    static void RegisterUniqueName(const char* name);
    // Empties the unique-name counters (the World does it when it is cleared).
    static void ClearUniqueNames();
    // A name typed for objects: one object takes it as typed; several each take a unique name made from
    // it (the first the text itself while that is still free), so names stay unique.
    template <class T>
    static void NameObjects(const std::vector<T*>& objects, const char* text)
    {
        if (objects.size() == 1) {
            objects[0]->SetName(text);
            return;
        }
        for (T* object : objects) {
            String name(text ? text : "");
            MakeUniqueName(name);
            object->SetName(name.GetText());
        }
    }

    // ---- identifiers ----
    uint32_t GetIdentifier() const { return m_ObjectIdentifier; }
    void SetIdentifier(uint32_t id) { m_ObjectIdentifier = id; }
    // Gives the object a new identifier: from the counter while it lasts, else the first free value at or
    // above the probe base (the values 0xFFFFFFFC to 0xFFFFFFFF are never handed out).
    void AssignIdentifier();
    void ReassignIdentifier();
    static void ResetIdentifierCounter();
    static uint32_t GetNextIdentifier();
    static void SetNextIdentifier(uint32_t next);
    static void BuildIdentifierMap();
    static bool HasIdentifierMap();
    static uint32_t GetIdentifierProbeBase();
    // Every object of the global list still without an identifier gets one; the map is freed.
    static void AssignMissingIdentifiers();
    // Every object read without an identifier gets one, in read order; the map is freed.
    static void AssignLoadedIdentifiers();
    static int GetObjectsWithoutIdentifierCount();

    // ---- store keys ----
    // The stored-pointer field: this object's key after a write, the file's value after a read. It is
    // kept in the handle table beside the class ID (read when it is set), dense in handle order, so the
    // fix-up after a load reads the keys without walking the objects.
    uint32_t GetOldPointer() const;
    void SetOldPointer(uint32_t value);
    // Appends every live object with a non-zero stored key outside class 2, in the global list's order,
    // from the handle table. False, with nothing appended, when the table cannot give that order
    // cheaply (handles reused after a wrap, or pages mostly empty): walk the list instead.
    static bool CollectStoredKeys(std::vector<StoredKeyEntry>& out);
    // The stored key and class ID of a live object read beside its flag word (GetFlagWord), without
    // touching the object: for walks over dense arrays of objects and their flag words.
    static StoredKeyEntry StoredKeyBeside(ObjectClass* object, const uint32_t* flagWord);
    // The object's 32-bit key: non-zero, unique among live objects, fixed for its life. Store records,
    // references, named selections and script and export handles all carry it.
    uint32_t GetHandle() const { return m_Handle; }
    static ObjectClass* FindByHandle(uint32_t handle);

    // ---- references ----
    void InvalidateRefs();
    void RevalidateRefs();
    int GetNumReferrers() const { return int(m_Referrers.size()); }
    ObjectRef* GetReferrer(int i) const { return m_Referrers[size_t(i)]; }

    // ---- global object list (every live object, in order of construction) ----
    static ObjectClass* GetFirstObject() { return s_BeginIt; }
    static ObjectClass* GetLastObject() { return s_EndIt; }
    ObjectClass* GetNextObject() const { return m_NextObject; }
    ObjectClass* GetPrevObject() const { return m_PrevObject; }
    static void LinkToObjectList(ObjectClass* object);
    static void UnlinkFromObjectList(ObjectClass* object);

    // Axis k (0 X, 1 Y, 2 Z) of the world matrix, carrying the scale; and the rotation rebuilt so that
    // axis k points along a direction (position and scale are kept).
    Vector3 GetAxis(int k) const;
    void SetAxis(int k, const Vector3& direction);
    void GetAxisX(Vector3* out) const { *out = GetAxis(0); }
    void GetAxisY(Vector3* out) const { *out = GetAxis(1); }
    void GetAxisZ(Vector3* out) const { *out = GetAxis(2); }
    void SetAxisX(const Vector3* v) { SetAxis(0, *v); }
    void SetAxisY(const Vector3* v) { SetAxis(1, *v); }
    void SetAxisZ(const Vector3* v) { SetAxis(2, *v); }

protected:
    String m_Name;

private:
    friend class ObjectRef;
    friend void ResolveObjectRefs(const OldPointerIndex& index);
    void AddReferrer(ObjectRef* ref);
    // Appends references in order with at most one growth of the list.
    void AddReferrers(ObjectRef* const* refs, size_t count);
    void RemoveReferrer(ObjectRef* ref);
    void ReplaceReferrer(ObjectRef* from, ObjectRef* to) noexcept;
    void ReleaseHandle();
    // After a record was read: raises the identifier counter above the identifier, or queues the object
    // for AssignLoadedIdentifiers.
    void NoteReadIdentifier();
    // Before destruction: out of the identifier queue and map.
    void ForgetIdentifier();

    friend class ObjectList;
    uint32_t* m_FlagWord = nullptr;         // in the handle table, set by the constructor
    int32_t m_ListSlot = -1;                // place in the World list's dense array, -1 outside one
    std::vector<ObjectRef*> m_Referrers;   // registered references, not owned
    ObjectClass* m_VisArea = nullptr;
    uint32_t m_ObjectIdentifier = kNoIdentifier;
    LayerRecord* m_Layer = nullptr;         // owned by the World
    ObjectClass* m_NextObject = nullptr;
    ObjectClass* m_PrevObject = nullptr;
    uint32_t m_Handle = 0;
    int32_t m_IdQueueIndex = -1;            // place in the queue of objects read without identifier
    bool m_OutOfWorld = false;              // detached from the World after being in it

    static ObjectClass* s_BeginIt;
    static ObjectClass* s_EndIt;
};

// ---- factories ----

// Makes an object of one class from a kind value (0 the base kind of the class).
using ObjectFactory = std::unique_ptr<ObjectClass> (*)(uint32_t kind);

// Registers the factory of a class ID; false for 0, for OBJ_CLASSID_AREA and for an ID already taken.
bool RegisterObjectFactory(uint32_t classId, ObjectFactory factory);
void UnregisterObjectFactory(uint32_t classId);
ObjectFactory FindObjectFactory(uint32_t classId);

// A new object of the base kind of the class, or null for an ID without a factory. It is in the
// global object list but in no World list; the caller names it and attaches it.
std::unique_ptr<ObjectClass> CreateObject(uint32_t classId);
// The same for one kind of the class (the kind value the level files store before such objects).
std::unique_ptr<ObjectClass> CreateObject(uint32_t classId, uint32_t kind);
// "Brush", "Occluder", ..., "Light"; "Unknown" for any other ID.
const char* GetObjectClassName(uint32_t classId);

// Registers a factory while it lives (for kinds that register from a static object).
class ObjectFactoryRegistrar {
public:
    ObjectFactoryRegistrar(uint32_t classId, ObjectFactory factory);
    ~ObjectFactoryRegistrar();
    ObjectFactoryRegistrar(const ObjectFactoryRegistrar&) = delete;
    ObjectFactoryRegistrar& operator=(const ObjectFactoryRegistrar&) = delete;
    bool IsRegistered() const { return m_registered; }

private:
    uint32_t m_classId;
    bool m_registered;
};

} // namespace Zint
