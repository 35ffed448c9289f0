/*
 * Keeps the cloth settings of a brush and carries them between the property grid, the editor's
 * store, the game export, script access and a text description. The mesh is not part of the store:
 * it is read from the cloth file whenever the file name is set or loaded. Colliders and anchors
 * are references to helper objects, whose shapes come from the interface given to SetClothHelpers,
 * and without it no vertex counts as anchored and no collider is written. The property table, the
 * grid and the change handler share one set of local ids, so an id has to mean the same in all
 * three.
 */
#include "World/Brushes/Custom/ClothParams.h"

#include "World/Brushes/Brush.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/Brushes/Custom/CustomCommon.h"
#include "World/FileStore.h"
#include "World/ObjectScript.h"
#include "World/World.h"

#include "Animation/Skeleton.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScriptSave.h"
#include "MeshSystem/ZmfModelRef.h"
#include "math/Quaternion.h"
#include "script/PropertyViews.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Zint {

namespace {

constexpr uint32_t kClothMagic = 0x434C5448;
constexpr size_t kBlockHeader = 20;          // two words not read, then V, T, F
// This is the total per vertex, not a stride: the positions of all vertices come first, and the
// 60-byte records follow as a second run.
constexpr size_t kVertexBytes = 12 + 60;      // position and per-vertex data
// Only the first six bytes, three 16-bit vertex indices, are read from each record.
constexpr size_t kTriangleBytes = 20;

// Only the pointer is kept, so the object has to outlive its use here or be replaced through
// SetClothHelpers first.
const IClothHelpers* g_Helpers = nullptr;

// The second column is the id relative to GetPropertyIndex. Rows may stand in any order, but the
// ids are also written out in kFlagRows, FillPropertyGrid and OnPropertyChanged and have to be
// changed together.
constexpr CustomParamProperty kTable[] = {
    {"FileName", 12, CPT_STRING},      {"Gravity", 8, CPT_BOOL},           {"Wind", 1, CPT_BOOL},
    {"WindAutoEnable", 2, CPT_BOOL},   {"WindNoise", 3, CPT_BOOL},         {"WindObstacle", 4, CPT_BOOL},
    {"WindFactor", 9, CPT_FLOAT},      {"WindFadeRadius", 10, CPT_FLOAT},  {"WindPreset", 34, CPT_LIST},
    {"WindWave", 35, CPT_INT},         {"WindDirection", 36, CPT_VECTOR3}, {"WindRoomOnly", 43, CPT_BOOL},
    {"TraceStatic", 0, CPT_BOOL},      {"SelfCollision", 5, CPT_BOOL},     {"SimulateDrawOnly", 6, CPT_BOOL},
    {"VertexRadius", 11, CPT_FLOAT},   {"Simulator", 7, CPT_INT},          {"Collider_1", 13, CPT_STRING},
    {"Collider_2", 14, CPT_STRING},    {"Collider_3", 15, CPT_STRING},     {"Collider_4", 16, CPT_STRING},
    {"Collider_5", 17, CPT_STRING},    {"Collider_6", 18, CPT_STRING},     {"Collider_7", 19, CPT_STRING},
    {"Collider_8", 20, CPT_STRING},    {"Anchor_1", 23, CPT_STRING},       {"Anchor_2", 24, CPT_STRING},
    {"Anchor_3", 25, CPT_STRING},      {"Anchor_4", 26, CPT_STRING},       {"Anchor_5", 27, CPT_STRING},
    {"Anchor_6", 28, CPT_STRING},      {"LocalBorders", 29, CPT_BOOL},     {"LocalBordersRadius", 31, CPT_FLOAT},
    {"WorldBoxBorders", 30, CPT_BOOL}, {"WorldBoxMin", 32, CPT_VECTOR3},   {"WorldBoxMax", 33, CPT_VECTOR3},
    {"ActorCloth", 37, CPT_BOOL},      {"State", 38, CPT_STRING},          {"MoveWindFactor", 39, CPT_FLOAT},
    {"GravityFactor", 40, CPT_FLOAT},  {"IdleWind", 41, CPT_BOOL},         {"ClassID", 42, CPT_LIST},
};

// Flag rows: local id, bit, whether the grid is rebuilt after.
constexpr struct { uint32_t id; uint32_t mask; bool regrid; } kFlagRows[] = {
    {0, CLOTH_TRACE_STATIC, false},   {1, CLOTH_WIND, true},
    {2, CLOTH_WIND_AUTO_ENABLE, false}, {3, CLOTH_WIND_NOISE, false},
    {4, CLOTH_WIND_OBSTACLE, false},  {5, CLOTH_SELF_COLLISION, false},
    {6, CLOTH_SIMULATE_DRAW_ONLY, false}, {8, CLOTH_GRAVITY, false},
    {29, CLOTH_LOCAL_BORDERS, true},  {30, CLOTH_WORLD_BOX_BORDERS, true},
    {37, CLOTH_ACTOR, true},          {43, CLOTH_WIND_ROOM_ONLY, false},
};

// The position is the value of m_Simulator, and the list in the grid and the names in
// WriteClothScript keep the same order.
constexpr const char* kSimulators[3] = {"euler", "midpoint", "rungecutta4"};

// Builds the word from bytes, lowest first, so neither the alignment of p nor the byte order of
// the machine matters.
uint32_t ReadWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

float ReadFloat(const uint8_t* p)
{
    const uint32_t word = ReadWord(p);
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// Returns false in every case so that a parser can report and leave in one statement; a null error
// just drops the text.
bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

// The index of a name "<prefix><digits>" below the limit (prefix without case), or -1.
int IndexedName(const LuaValue& key, const char* prefix, uint32_t limit)
{
    if (key.kind != LVK_STRING || !key.s)
        return -1;
    const size_t n = std::strlen(prefix);
    // A bare prefix such as "anchor_" has no digits and is refused here, otherwise it would come
    // out as index 0.
    if (strncasecmp(key.s, prefix, n) != 0 || !key.s[n])
        return -1;
    uint32_t value = 0;
    for (const char* c = key.s + n; *c; ++c) {
        // The size test runs before the next digit is added, so value never gets past 10009 and
        // cannot wrap round to a small valid index. Leading zeros are accepted: "anchor_03" is 3.
        if (*c < '0' || *c > '9' || value > 1000)
            return -1;
        value = value * 10 + uint32_t(*c - '0');
    }
    return value < limit ? int(value) : -1;
}

// Reads three floats starting at x, which relies on x, y and z lying next to each other in
// Vector3.
bool ReadVec(FILE* file, Vector3& v) { return ReadF32s(file, &v.x, 3); }
bool WriteVec(FILE* file, const Vector3& v) { return WriteF32s(file, &v.x, 3); }

} // namespace

// ---- cloth files ----

bool ParseClothBlock(const uint8_t* block, size_t size, ClothMesh& mesh, std::string* error)
{
    // Emptied before any check, so a refused block leaves an empty mesh and not the previous one.
    mesh.vertices.clear();
    mesh.indices.clear();
    if (!block || size < kBlockHeader)
        return Fail(error, "the block is shorter than its header");
    // The counts are 32-bit words held in 64 bits, so that the size sum below cannot wrap and let
    // a huge count pass.
    const uint64_t v = ReadWord(block + 8), t = ReadWord(block + 12), f = ReadWord(block + 16);
    // Two bytes per entry, padded to a multiple of four: f = 3 gives 6 + 2 = 8 bytes, f = 4 gives
    // 8 without padding.
    const uint64_t entries = 2 * f + (f & 1 ? 2 : 0);
    // With 4 vertices, 2 triangles and f = 3 this is 20 + 288 + 8 + 40 = 356 bytes. A longer block
    // is accepted and its tail ignored; this one test covers all the reads that follow.
    const uint64_t need = kBlockHeader + kVertexBytes * v + entries + kTriangleBytes * t;
    if (need > size)
        return Fail(error, "the counts do not fit the block");
    const uint8_t* p = block + kBlockHeader;
    mesh.vertices.resize(size_t(v));
    for (size_t i = 0; i < size_t(v); ++i, p += 12)
        mesh.vertices[i] = Vector3(ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8));
    // The loop has moved p past the positions; this steps over the 60-byte records and the padded
    // entries to the first triangle.
    p += 60 * size_t(v) + size_t(entries);
    mesh.indices.resize(size_t(t) * 3);
    for (size_t i = 0; i < size_t(t); ++i, p += kTriangleBytes)
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t index = uint32_t(p[2 * k]) | uint32_t(p[2 * k + 1]) << 8;
            // Each index is checked while reading, so a mesh that parses has no index outside its
            // vertices. On failure both lists are emptied, since the triangles read so far would
            // be only part of the mesh.
            if (index >= v) {
                mesh.vertices.clear();
                mesh.indices.clear();
                return Fail(error, "a triangle names a vertex the file does not have");
            }
            mesh.indices[i * 3 + k] = index;
        }
    return true;
}

bool ParseClothFile(const uint8_t* data, size_t size, ClothMesh& mesh, std::string* error)
{
    mesh.vertices.clear();
    mesh.indices.clear();
    if (!data || size < 8 || ReadWord(data) != kClothMagic)
        return Fail(error, "not a cloth file");
    const uint64_t blockSize = ReadWord(data + 4);
    // The size test above guarantees at least 8 bytes, so the subtraction cannot wrap. Bytes after
    // the block are allowed.
    if (blockSize > size - 8)
        return Fail(error, "the block is larger than the file");
    return ParseClothBlock(data + 8, size_t(blockSize), mesh, error);
}

void SetClothHelpers(const IClothHelpers* helpers) { g_Helpers = helpers; }

// ---- the block ----

const CustomParamProperty* ClothCustomParams::GetPropertyTable() const { return kTable; }
int ClothCustomParams::GetPropertyCount() const { return int(std::size(kTable)); }

std::unique_ptr<IBrushCustomParams> ClothCustomParams::Clone() const
{
    auto copy = std::make_unique<ClothCustomParams>();
    copy->m_ClothFlags = m_ClothFlags;
    copy->m_FileName = m_FileName;
    copy->m_Mesh = m_Mesh;
    copy->m_WindFactor = m_WindFactor;
    copy->m_WindFadeRadius = m_WindFadeRadius;
    // The copy refers to the same helper objects; the helpers themselves are not duplicated.
    for (uint32_t i = 0; i < kMaxColliders; ++i)
        copy->m_Colliders[i].SetTarget(m_Colliders[i].GetPtr());
    for (uint32_t i = 0; i < kMaxAnchors; ++i)
        copy->m_Anchors[i].SetTarget(m_Anchors[i].GetPtr());
    copy->m_Simulator = m_Simulator;
    copy->m_VertexRadius = m_VertexRadius;
    copy->m_LocalBordersRadius = m_LocalBordersRadius;
    copy->m_WorldBox = m_WorldBox;
    return copy;
}

void ClothCustomParams::LoadClothFile(const char* clothFileName)
{
    if (!ZINT_CHECK_TEXT(clothFileName != nullptr, "clothFileName != NULL"))
        return;
    // The name is kept even when the file cannot be opened or parsed, so the setting survives a
    // missing file while the mesh is empty.
    m_FileName = clothFileName;
    m_Mesh = ClothMesh();
    const char* path = ResolvePath(clothFileName);
    FILE* file = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return;
    uint32_t magic = 0, size = 0;
    std::vector<uint8_t> block;
    bool read = false;
    // A file that does not start with the magic is passed over without a warning and leaves the
    // mesh empty.
    if (ReadU32(file, magic) && magic == kClothMagic && ReadU32(file, size)) {
        const long at = std::ftell(file);
        // The bytes left are measured by seeking to the end and back. If any of these calls fails,
        // read stays false and the file is reported as cut short.
        const bool sized = at >= 0 && std::fseek(file, 0, SEEK_END) == 0;
        const long end = sized ? std::ftell(file) : -1;
        // Never take a size the file does not hold.
        if (sized && end >= at && uint64_t(size) <= uint64_t(end - at) && std::fseek(file, at, SEEK_SET) == 0) {
            block.resize(size);
            read = ReadBytes(file, block.data(), block.size());
        }
        std::string error;
        // The block is parsed only when it was read in full, so error has a text exactly when read
        // is true, and the message is chosen by that.
        if (!read || !ParseClothBlock(block.data(), block.size(), m_Mesh, &error))
            LogPrint("WARNING: Bad cloth file <%s>: %s\n", clothFileName, read ? error.c_str() : "the block is cut short");
    }
    std::fclose(file);
}

// Tells whether a vertex, given in brush space, lies in one of the anchor helpers. The first match
// in slot order wins, so with overlapping anchors the lower slot decides the number. On false,
// number is left untouched, and callers have to preset it.
bool ClothCustomParams::AnchorContains(const Vector3& vertex, int* number) const
{
    const WorldBrush* owner = GetParent();
    if (!g_Helpers || !owner)
        return false;
    // The helpers are tested in world space, so the vertex is moved there once, before the loop.
    const Vector3 world = owner->GetWorldMatrix()->TransformPoint(vertex);
    for (const ObjectRef& anchor : m_Anchors) {
        const ObjectClass* helper = anchor.GetPtr();
        ClothHelperShape shape;
        // Describe supplies the text that the number is read from, so a helper it cannot describe
        // is skipped before the point test.
        if (!helper || helper->GetClassID() != OBJ_CLASSID_TAGPOINT || !g_Helpers->Describe(helper, shape))
            continue;
        if (g_Helpers->ContainsPoint(helper, world)) {
            // The number comes from the helper's first custom text and is 0 when that text does
            // not begin with one.
            if (number)
                *number = std::atoi(shape.custom1.c_str());
            return true;
        }
    }
    return false;
}

void ClothCustomParams::SetCollider(uint32_t index, const char* name)
{
    // An index past the end is ignored without a report here, whereas SetColliderObject, used by
    // the script's undo records, reports it.
    if (index < kMaxColliders)
        custom::SetByName(m_Colliders[index], OBJ_CLASSID_TAGPOINT, name);
}

void ClothCustomParams::SetAnchor(uint32_t index, const char* name)
{
    if (index < kMaxAnchors)
        custom::SetByName(m_Anchors[index], OBJ_CLASSID_TAGPOINT, name);
}

void ClothCustomParams::SetColliderObject(uint32_t index, ObjectClass* object)
{
    if (ZINT_CHECK_TEXT(index < kMaxColliders, "index >= 0 && index < MAX_COLLIDERS"))
        m_Colliders[index].SetTarget(object);
}

ObjectClass* ClothCustomParams::GetColliderObject(uint32_t index) const
{
    return index < kMaxColliders ? m_Colliders[index].GetPtr() : nullptr;
}

void ClothCustomParams::SetAnchorObject(uint32_t index, ObjectClass* object)
{
    if (ZINT_CHECK_TEXT(index < kMaxAnchors, "index >= 0 && index < MAX_ANCHORS"))
        m_Anchors[index].SetTarget(object);
}

ObjectClass* ClothCustomParams::GetAnchorObject(uint32_t index) const
{
    return index < kMaxAnchors ? m_Anchors[index].GetPtr() : nullptr;
}

uint32_t ClothCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    // The bits live in m_ClothFlags and each row carries base plus its local id, which
    // OnPropertyChanged turns back with LocalId.
    auto flag = [&](const char* label, uint32_t id, uint32_t mask) { grid.AddBool(label, base + id, (m_ClothFlags & mask) != 0); };
    grid.AddBrowse("FileName", base + 12, m_FileName.c_str(), 7, 0, nullptr, "Zint cloth (*.zcloth)|*.zcloth");
    grid.AddBrowse("State", base + 38, m_State.c_str(), 7, 0, nullptr, "Zint cloth (*.state)|*.state");
    flag("Wind", 1, CLOTH_WIND);
    // The detail rows appear only while wind is on. Their ids are fixed, so hiding them does not
    // shift the ids of the rows after them.
    if (m_ClothFlags & CLOTH_WIND) {
        flag("WindNoise", 3, CLOTH_WIND_NOISE);
        flag("WindObstacle", 4, CLOTH_WIND_OBSTACLE);
        flag("WindAutoEnable", 2, CLOTH_WIND_AUTO_ENABLE);
        flag("WindRoomOnly", 43, CLOTH_WIND_ROOM_ONLY);
        grid.AddFloat("WindFactor", base + 9, m_WindFactor, 0.0f, 10.0f, 0.001f);
        grid.AddFloat("WindFadeRadius", base + 10, m_WindFadeRadius, 0.0f, 10000.0f, 0.001f, true);
        grid.AddList("WindPreset", base + 34, int32_t(m_WindPreset), "random|directed");
        if (m_WindPreset <= 1)
            grid.AddInt("WindWave", base + 35, m_WindWave, 0, 16);
        // Preset 1 is "directed" in the list above, the only one that shows a direction.
        if (m_WindPreset == 1)
            grid.AddVector3("WindDirection", base + 36, m_WindDirection, -1.0f, 1.0f, 0.001f);
    }
    flag("Gravity", 8, CLOTH_GRAVITY);
    flag("TraceStatic", 0, CLOTH_TRACE_STATIC);
    grid.AddFloat("VertexRadius", base + 11, m_VertexRadius, 0.0f, 10.0f, 0.001f, true);
    flag("SimulateDrawOnly", 6, CLOTH_SIMULATE_DRAW_ONLY);
    grid.AddList("Simulator", base + 7, int32_t(m_Simulator), "euler|midpoint|rungecutta4");
    flag("LocalBorders", 29, CLOTH_LOCAL_BORDERS);
    if (m_ClothFlags & CLOTH_LOCAL_BORDERS)
        grid.AddFloat("LocalBordersRadius", base + 31, m_LocalBordersRadius, 0.0f, 100.0f, 0.001f, true);
    flag("WorldBoxBorders", 30, CLOTH_WORLD_BOX_BORDERS);
    if (m_ClothFlags & CLOTH_WORLD_BOX_BORDERS) {
        // A box with both corners at zero counts as not set and takes the brush's bounds as a
        // starting value. Filling the grid can therefore change m_WorldBox.
        const Vector3 zero;
        if (m_WorldBox.min == zero && m_WorldBox.max == zero && GetParent())
            GetParent()->GetAABB(&m_WorldBox);
        grid.AddVector3("WorldBoxMin", base + 32, m_WorldBox.min, -10000.0f, 10000.0f, 0.001f, true);
        grid.AddVector3("WorldBoxMax", base + 33, m_WorldBox.max, -10000.0f, 10000.0f, 0.001f, true);
    }
    flag("ActorCloth", 37, CLOTH_ACTOR);
    char label[32];
    for (uint32_t i = 0; i < kMaxAnchors; ++i) {
        // Labels count from 0, as the script keys do, so Anchor_0 is slot 0 with local id 23.
        std::snprintf(label, sizeof label, "Anchor_%u", i);
        grid.AddBrowse(label, base + 23 + i, custom::NameOf(m_Anchors[i]), 9, OBJ_CLASSID_TAGPOINT, m_Anchors[i].GetPtr());
    }
    grid.AddCategory("Colliders");
    for (uint32_t i = 0; i < kMaxColliders; ++i) {
        std::snprintf(label, sizeof label, "Collider_%u", i);
        grid.AddBrowse(label, base + 13 + i, custom::NameOf(m_Colliders[i]), 9, OBJ_CLASSID_TAGPOINT,
                       m_Colliders[i].GetPtr());
    }
    if (m_ClothFlags & CLOTH_ACTOR) {
        grid.AddCategory("ActorCloth");
        grid.AddList("ClassID", base + 42, int32_t(m_ClassID), "Common|Tie");
        grid.AddBool("IdleWind", base + 41, (m_IdleWind & 1) != 0);
        grid.AddFloat("MoveWindFactor", base + 39, m_MoveWindFactor, 0.0f, 5.0f, 0.001f);
        grid.AddFloat("GravityFactor", base + 40, m_GravityFactor, 0.0f, 5.0f, 0.001f);
    }
    // One more than the highest local id, 43, and the same whichever rows are shown.
    return 44;
}

void ClothCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    // Flags are handled from the table first and return at once, so the switch below has only the
    // ids that are not single bits of m_ClothFlags.
    for (const auto& f : kFlagRows)
        if (f.id == id) {
            custom::SetBit(m_ClothFlags, f.mask, item.On());
            // Set for the flags that show or hide other rows in FillPropertyGrid; without the
            // rebuild those rows would stay as they were.
            if (f.regrid)
                Regrid();
            return;
        }
    switch (id) {
    case 7:
        // Three simulators: another value is refused.
        if (item.i >= 0 && item.i <= 2)
            m_Simulator = uint32_t(item.i);
        break;
    case 9: m_WindFactor = item.f; break;
    case 10: m_WindFadeRadius = item.f; break;
    case 11: m_VertexRadius = item.f; break;
    case 31: m_LocalBordersRadius = item.f; break;
    case 32: m_WorldBox.min = item.Vec(); break;
    case 33: m_WorldBox.max = item.Vec(); break;
    // The preset decides whether the wave and direction rows are shown, hence the rebuild.
    case 34: m_WindPreset = uint32_t(item.i); Regrid(); break;
    case 35: m_WindWave = item.i; break;
    case 36: m_WindDirection = item.Vec(); break;
    case 39: m_MoveWindFactor = item.f; break;
    case 40: m_GravityFactor = item.f; break;
    case 42: m_ClassID = uint32_t(item.i); break;
    case 41: custom::SetBit(m_IdleWind, 1, item.On()); break;
    case 12: LoadClothFile(item.text.c_str()); break;
    case 38: m_State = item.text; break;
    default:
        // The slot is the distance from the first id of its range: id 15 is collider 2 and id 25
        // is anchor 2.
        if (id >= 13 && id <= 22)
            SetCollider(id - 13, item.text.c_str());
        else if (id >= 23 && id <= 28)
            SetAnchor(id - 23, item.text.c_str());
        break;
    }
}

bool ClothCustomParams::Serialize(FILE* file, bool save)
{
    if (save) {
        // The fields go out in the order in which the reading half takes them, with those of later
        // versions at the end. The && chain stops at the first failed write, so nothing is written
        // after a gap.
        bool ok = WriteU16(file, kStoreVersion) && WriteU16(file, 0) && WriteU32(file, m_ClothFlags) &&
                  custom::WriteText(file, m_FileName) && WriteF32(file, m_WindFactor) &&
                  WriteF32(file, m_WindFadeRadius) && WriteU32(file, kMaxColliders) && WriteU32(file, kMaxAnchors);
        // One byte tells whether a reference follows; an empty slot is just a 0.
        for (ObjectRef& ref : m_Colliders)
            ok = ok && WriteU8(file, ref.GetPtr() ? 1 : 0) && (!ref.GetPtr() || ref.Serialize(file, true));
        for (ObjectRef& ref : m_Anchors)
            ok = ok && WriteU8(file, ref.GetPtr() ? 1 : 0) && (!ref.GetPtr() || ref.Serialize(file, true));
        return ok && WriteU32(file, m_Simulator) && WriteF32(file, m_VertexRadius) &&
               WriteF32(file, m_LocalBordersRadius) && WriteVec(file, m_WorldBox.min) && WriteVec(file, m_WorldBox.max) &&
               WriteU32(file, m_WindPreset) && WriteI32(file, m_WindWave) && WriteVec(file, m_WindDirection) &&
               WriteF32(file, m_GravityFactor) && WriteF32(file, m_MoveWindFactor) && custom::WriteText(file, m_State) &&
               WriteU32(file, m_ClassID) && WriteU32(file, m_IdleWind);
    }
    // Most fields are read straight into the members, so a false return can leave the block partly
    // loaded.
    uint16_t version = 0, reserved = 0;
    if (!ReadU16(file, version) || !ReadU16(file, reserved))
        return false;
    if (version < 0x1000 || version > kStoreVersion) {
        LogPrint("Incorrect cloth custom params store version: 0x%X\n", unsigned(version));
        return false;
    }
    std::string fileName;
    uint32_t colliders = 0, anchors = 0;
    if (!ReadU32(file, m_ClothFlags) || !custom::ReadText(file, fileName, 256) || !ReadF32(file, m_WindFactor) ||
        !ReadF32(file, m_WindFadeRadius) || !ReadU32(file, colliders) || !ReadU32(file, anchors))
        return false;
    // The counts come from the file and drive writes into fixed arrays, so they are checked before
    // any slot is touched. Smaller counts are fine, and the slots beyond them keep what they had.
    if (colliders > kMaxColliders || anchors > kMaxAnchors) {
        LogPrint("WARNING: Cloth with %u colliders and %u anchors (at most %u and %u)\n", colliders, anchors,
                 kMaxColliders, kMaxAnchors);
        return false;
    }
    // Reads the mesh again from the cloth file. A missing or bad file does not fail the load; the
    // block is then left with its name and an empty mesh.
    LoadClothFile(fileName.c_str());
    auto readRefs = [&](ObjectRef* refs, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t present = 0;
            if (!ReadU8(file, present))
                return false;
            // Cleared first, so a slot stored as empty does not keep an older target.
            refs[i].SetTarget(nullptr);
            if (present && !refs[i].Serialize(file, false))
                return false;
        }
        return true;
    };
    if (!readRefs(m_Colliders, colliders) || !readRefs(m_Anchors, anchors))
        return false;
    // Each version adds a group of fields at the end. A store of version 0x1002 is read up to the
    // world box, and the wind preset and everything after it keep their present values.
    if (version >= 0x1001) {
        uint32_t simulator = 0;
        if (!ReadU32(file, simulator) || !ReadF32(file, m_VertexRadius))
            return false;
        // Checked in a local first, so a value outside the three simulators does not reach
        // m_Simulator.
        if (simulator > 2) {
            LogPrint("WARNING: Cloth simulator %u (at most 2)\n", simulator);
            return false;
        }
        m_Simulator = simulator;
    }
    if (version >= 0x1002 &&
        !(ReadF32(file, m_LocalBordersRadius) && ReadVec(file, m_WorldBox.min) && ReadVec(file, m_WorldBox.max)))
        return false;
    if (version >= 0x1003 && !(ReadU32(file, m_WindPreset) && ReadI32(file, m_WindWave) && ReadVec(file, m_WindDirection)))
        return false;
    if (version >= 0x1004) {
        // Read into a local, so m_State changes only when the whole group could be read.
        std::string state;
        if (!ReadF32(file, m_GravityFactor) || !ReadF32(file, m_MoveWindFactor) || !custom::ReadText(file, state, 255) ||
            !ReadU32(file, m_ClassID) || !ReadU32(file, m_IdleWind))
            return false;
        m_State = state;
    }
    return true;
}

bool ClothCustomParams::ExportToGame(IExporter* exporter)
{
    if (!ZINT_CHECK_TEXT(exporter != nullptr, "exporter != NULL"))
        return false;
    exporter->BeginChunk(kTypeId);
    // This number belongs to the exported chunk and is separate from kStoreVersion; the two
    // layouts differ in order and content.
    exporter->WriteShort(0x1003);
    exporter->WriteShort(0);
    exporter->WriteUInt(m_ClothFlags);
    custom::ExportPaddedString(exporter, m_FileName);
    exporter->WriteFloat(m_WindFactor);
    exporter->WriteFloat(m_WindFadeRadius);
    exporter->WriteShort(int16_t(m_WindPreset));
    exporter->WriteShort(int16_t(m_WindWave));
    exporter->WriteVector3(m_WindDirection);
    exporter->WriteFloat(m_VertexRadius);
    exporter->WriteUInt(m_Simulator);
    // The matches are collected first because their count has to be written ahead of them.
    std::vector<uint32_t> anchored;
    for (size_t i = 0; i < m_Mesh.vertices.size(); ++i)
        if (AnchorContains(m_Mesh.vertices[i]))
            anchored.push_back(uint32_t(i));
    exporter->WriteInt(int32_t(anchored.size()));
    for (const uint32_t index : anchored) {
        // The cast keeps the 16-bit pattern: index 40000 goes out as -25536.
        exporter->WriteShort(int16_t(index));
        exporter->WriteShort(0);
        exporter->WriteUInt(0);
        exporter->WriteVector3(Vector3());
    }
    std::vector<ClothHelperShape> shapes;
    for (const ObjectRef& ref : m_Colliders) {
        ClothHelperShape shape;
        const ObjectClass* helper = ref.GetPtr();
        // Points and lines are left out, as are empty slots and objects other than tag points, so
        // the count written below can be smaller than the number of colliders set.
        if (helper && g_Helpers && helper->GetClassID() == OBJ_CLASSID_TAGPOINT && g_Helpers->Describe(helper, shape) &&
            shape.shape != ClothHelperShape::POINT && shape.shape != ClothHelperShape::LINE)
            shapes.push_back(shape);
    }
    exporter->WriteInt(int32_t(shapes.size()));
    for (const ClothHelperShape& shape : shapes) {
        // Points and lines were dropped above, so whatever is neither a sphere nor a box gets code
        // 6.
        const uint32_t code = shape.shape == ClothHelperShape::SPHERE ? 1 : shape.shape == ClothHelperShape::BOX ? 2 : 6;
        exporter->WriteUInt(code);
        exporter->WriteVector3(shape.size);
        for (const auto& row : shape.world.m)
            for (const float value : row)
                exporter->WriteFloat(value);
    }
    // The radius and the box have no marker of their own; only the flags word written near the
    // start tells a reader whether they are there. Both sides have to test the same bits in the
    // same order.
    if (m_ClothFlags & CLOTH_LOCAL_BORDERS)
        exporter->WriteFloat(m_LocalBordersRadius);
    if (m_ClothFlags & CLOTH_WORLD_BOX_BORDERS) {
        exporter->WriteVector3(m_WorldBox.min);
        exporter->WriteVector3(m_WorldBox.max);
    }
    custom::ExportPaddedString(exporter, m_State);
    exporter->EndChunk();
    return true;
}

void ClothCustomParams::Index(const LuaValue& key, lua_State* L)
{
    if (const int a = IndexedName(key, "anchor_", kMaxAnchors); a >= 0) {
        custom::PushObject(L, m_Anchors[a].GetPtr());
    } else if (const int c = IndexedName(key, "collider_", kMaxColliders); c >= 0) {
        custom::PushObject(L, m_Colliders[c].GetPtr());
    } else if (key.EqualsString("WorldBox")) {
        // Empties the Lua stack first, so that the box table is the only value on it.
        lua_settop(L, 0);
        PushBoxTable(L, m_WorldBox);
    } else {
        IBrushCustomParams::Index(key, L);
    }
}

LuaValue& ClothCustomParams::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("FileName"))
        return out = LuaValue::Str(views::TempText(m_FileName.c_str()));
    if (key.EqualsString("State"))
        return out = LuaValue::Str(views::TempText(m_State.c_str()));
    // The range test guards the index into kSimulators; any other value is left to the base class.
    if (key.EqualsString("simulator") && m_Simulator <= 2)
        return out = LuaValue::Str(kSimulators[m_Simulator]);
    return IBrushCustomParams::GetValue(out, key);
}

void ClothCustomParams::SetValue(const LuaValue& key, const LuaValue& value)
{
    using TextUndo = StringGetSet_Undo<ClothCustomParams>;
    using IndexUndo = GetSet_Ptr2_Index_Undo<ClothCustomParams, ObjectClass>;
    if (key.EqualsString("simulator")) {
        const std::string text = value.ToStdString();
        // "euler" gives 0 and "rungecutta4" gives 2, both in any case; any other text,
        // misspellings included, gives 1, the midpoint simulator.
        const uint32_t simulator = strcasecmp(text.c_str(), "rungecutta4") == 0 ? 2 : strcasecmp(text.c_str(), "euler") == 0 ? 0 : 1;
        PushGuarded(new PointerVal_Undo<uint32_t>(&m_Simulator, simulator));
    } else if (key.EqualsString("FileName")) {
        // The record works through LoadClothFile, so undo and redo bring back the mesh along with
        // the name.
        PushGuarded(new TextUndo(this, value.ToStdString().c_str(), &ClothCustomParams::LoadClothFile, &ClothCustomParams::GetFileName));
    } else if (key.EqualsString("State")) {
        PushGuarded(new TextUndo(this, value.ToStdString().c_str(), &ClothCustomParams::SetState, &ClothCustomParams::GetState));
    } else if (key.EqualsString("WorldBox")) {
        static const char* const names[6] = {"x1", "y1", "z1", "x2", "y2", "z2"};
        float v[6];
        // All six members are gathered before anything is pushed, so a missing or non-numeric one
        // leaves the old box whole and no undo step behind.
        for (int i = 0; i < 6; ++i) {
            LuaValue member;
            if (value.kind == LVK_TABLE && value.t) {
                // A plain table is searched directly, while an object or global table goes through
                // its member lookup.
                const LuaValue* found = value.t->Find(LuaValue::Str(names[i]));
                member = found ? *found : LuaValue::Nil();
            } else if ((value.kind == LVK_OBJECT && value.p) || value.kind == LVK_GLOBAL_TABLE) {
                GetValueTableMember(member, value, names[i]);
            }
            if (member.kind != LVK_FLOAT && member.kind != LVK_INT)
                return;   // a box needs all six numbers
            v[i] = member.ToFloat();
        }
        PushGuarded(new PointerVal_Undo<Box3>(&m_WorldBox, Box3(Vector3(v[0], v[1], v[2]), Vector3(v[3], v[4], v[5]))));
    } else if (const int a = IndexedName(key, "anchor_", kMaxAnchors); a >= 0) {
        PushGuarded(new IndexUndo(this, uint32_t(a), custom::ObjectOfValue(value), &ClothCustomParams::SetAnchorObject,
                                  &ClothCustomParams::GetAnchorObject));
    } else if (const int c = IndexedName(key, "collider_", kMaxColliders); c >= 0) {
        PushGuarded(new IndexUndo(this, uint32_t(c), custom::ObjectOfValue(value), &ClothCustomParams::SetColliderObject,
                                  &ClothCustomParams::GetColliderObject));
    } else {
        IBrushCustomParams::SetValue(key, value);
    }
}

// ---- cloth description script ----

bool ClothCustomParams::WriteClothScript(const char* path) const
{
    const WorldBrush* owner = GetParent();
    ZmfModelRef* model = owner ? owner->GetModel() : nullptr;
    if (!model)
        return false;
    const Skeleton* skeleton = model->GetSkeleton(0);
    if (!skeleton) {
        LogPrint("WARNING: No skelethon for brush <%s>\n", owner->GetName());
        return false;
    }
    VScriptSave root;
    root.InitRoot();
    VScriptSave* cloth = root.AddBlock("Cloth");
    cloth->AddKey("ModelName")->AddString(m_FileName.c_str());
    const StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
    // The brush's material is an index into a shared list; one past the end just leaves the key
    // out.
    if (owner->m_PhysicsMaterial < lists.materials.size())
        cloth->AddKey("Material")->AddString(lists.materials[owner->m_PhysicsMaterial].c_str());
    cloth->AddKey("VertexRadius")->AddFloat(m_VertexRadius);
    // Takes world space back to the space of the brush, in which the collider offsets and
    // rotations are written.
    Matrix inverse;
    owner->GetWorldMatrix()->GetInverseAffine(inverse);
    for (const ObjectRef& ref : m_Colliders) {
        ClothHelperShape shape;
        const ObjectClass* helper = ref.GetPtr();
        if (!helper || !g_Helpers || helper->GetClassID() != OBJ_CLASSID_TAGPOINT || !g_Helpers->Describe(helper, shape) ||
            shape.shape == ClothHelperShape::POINT || shape.shape == ClothHelperShape::LINE)
            continue;
        VScriptSave* block = cloth->AddBlock("Collider");
        Vector3 size = shape.size;
        const char* geom = "capsule";
        if (shape.shape == ClothHelperShape::SPHERE) {
            geom = "sphere";
        } else if (shape.shape == ClothHelperShape::BOX) {
            geom = "box";
            // The script gets full extents: a box of (1, 2, 3) is written as (2, 4, 6), while
            // ExportToGame writes the size as it stands.
            size = size * 2.0f;
        } else {
            // Only y is doubled for a capsule: (0.5, 1, 0.5) becomes (0.5, 2, 0.5).
            size.y *= 2.0f;
        }
        block->AddKey("Geom")->AddString(geom);
        block->AddKey("Size")->AddFloats(&size.x, 3);
        // The order matters: the shape's matrix is applied first, then the way back from the
        // world, which leaves the translation in row 3.
        const Matrix local = shape.world * inverse;
        const Vector3 offset = local.GetRow(3);
        block->AddKey("Offset")->AddFloats(&offset.x, 3);
        Quaternion q;
        q.FromMatrix(local);
        Vector3 euler;
        QuaternionToEuler(q, euler.x, euler.y, euler.z);
        block->AddKey("Rotation")->AddFloats(&euler.x, 3);
        // The priority is the number at the start of the second custom text; 0 or no number writes
        // no key.
        if (const int priority = std::atoi(shape.custom2.c_str()); priority != 0)
            block->AddKey("Priority")->AddInt(priority);
        std::vector<std::string> bones;
        // Splits the first custom text at semicolons: "a;b" gives two names, and "a;" gives "a"
        // and an empty one. The extra test keeps an empty text from producing a single empty name.
        for (size_t start = 0; start <= shape.custom1.size() && !shape.custom1.empty();) {
            const size_t end = shape.custom1.find(';', start);
            bones.push_back(shape.custom1.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        for (const std::string& bone : bones) {
            VScriptSaveKey* key = block->AddKey("Bone");
            key->AddString(bone.c_str());
            // All names share the weight equally, 0.5 each for two bones. The list has to be
            // complete before the first is written, since the share depends on its length.
            key->AddFloat(1.0f / float(bones.size()));
        }
    }
    // A bone is listed when some mesh vertex lies within 0.001 of its bind position. The break
    // keeps it to one entry however many vertices match. The two positions are compared directly,
    // so the mesh and the skeleton have to share one space.
    for (int b = 0; b < skeleton->GetNumBones(); ++b) {
        const Vector3 position = skeleton->GetBone(b).bindMatrix.GetRow(3);
        for (const Vector3& vertex : m_Mesh.vertices)
            if ((vertex - position).GetLength() < 0.001f) {
                cloth->AddBlock("Bone", skeleton->GetBoneName(b));
                break;
            }
    }
    for (const Vector3& vertex : m_Mesh.vertices) {
        // Set for each vertex, because AnchorContains writes it only on a match.
        int number = 0;
        if (!AnchorContains(vertex, &number))
            continue;
        VScriptSave* anchor = cloth->AddBlock("Anchor");
        anchor->AddKey("Position")->AddFloats(&vertex.x, 3);
        anchor->AddKey("Collider")->AddInt(number);
    }
    ZINT_ASSERT_TEXT(m_Simulator <= 3, "m_SimulatorType <= 3");
    static const char* const types[3] = {"Euler", "Midpoint", "Rungecutta4"};
    // A value past the last name is written as "Midpoint", so the index stays inside the array.
    cloth->AddKey("SimulatorType")->AddString(types[m_Simulator <= 2 ? m_Simulator : 1]);
    if (m_ClothFlags & CLOTH_ACTOR) {
        cloth->AddKey("ClassID")->AddString(m_ClassID == 1 ? "Tie" : "");
        cloth->AddKey("IdleWind")->AddBool((m_IdleWind & 1) != 0);
        cloth->AddKey("State")->AddString(m_State.c_str());
        cloth->AddKey("GravityFactor")->AddFloat(m_GravityFactor);
        cloth->AddKey("MoveWindFactor")->AddFloat(m_MoveWindFactor);
    }
    return root.Save(ResolvePath(path));
}

// Converts the cloth of the one selected brush and both logs and returns the outcome. The tests
// run from the selection count to the brush and its "Cloth" block, and the first that fails picks
// the message. The results are string literals, so the caller must not free them.
const char* ConvertSelectedCloth(const char* path)
{
    const char* message = nullptr;
    if (!g_WorldSg || g_WorldSg->GetSelectionManager().GetNumSelected() != 1) {
        message = "WARNING: Not one object selected";
    } else if (WorldBrush* brush = AsBrush(g_WorldSg->GetSelectionManager().GetSelected(0)); !brush) {
        message = "WARNING: No brushes selected";
    } else if (const int i = brush->FindCustomParam("Cloth"); i < 0) {
        message = "WARNING: No cloth custom params";
    } else {
        // The block was found by name only, so its type is checked here; another type ends in the
        // same message as a failed write.
        const auto* cloth = dynamic_cast<const ClothCustomParams*>(brush->GetCustomParamsAt(i));
        message = cloth && cloth->WriteClothScript(path) ? "Cloth converted" : "WARNING: Can't convert cloth";
    }
    LogPrint("%s\n", message);
    return message;
}

} // namespace Zint
