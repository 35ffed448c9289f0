// The stored vegetation block (the level's VEGT chunk and the body of .qvg files) and the files.
#include "World/Vegetation/Vegetation.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "World/FileStore.h"
#include "Kernel/MemoryExporter.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Both the height the downward rays in Write start above a box and the starting value of its
// search for the lowest hit.
constexpr float kHeightRayLength = 1000000.0f;
// The packed size of one instance: 2 bytes of object index, 4 of scale, 1 of brightness and 4 rows
// of 3 floats, 2 + 4 + 1 + 48 = 55. Write's instance loop and ParseBlock's offsets must change
// together with it.
constexpr size_t kInstanceRecordSize = 55;

// "game:" and the rest for a name under the game folder.
std::string GamePath(const std::string& name)
{
    const char* dir = g_gamedir.GetString();
    const size_t n = dir ? std::strlen(dir) : 0;
    // The match ignores case, so with the folder "data/" the name "Data/veg/a.zmf" becomes
    // "game:veg/a.zmf". A name outside the folder, or an unset folder, leaves the name as it is.
    if (n > 0 && name.size() >= n && strncasecmp(name.c_str(), dir, n) == 0)
        return "game:" + name.substr(n);
    return name;
}

// Gives an empty string when there is no context or no model; ReadObject takes an empty name as
// "load nothing" for that level of detail.
std::string ModelFileName(const ZmfModelContext* context)
{
    const ZmfModelRef* model = context ? context->GetModel() : nullptr;
    return model ? GamePath(model->GetName()) : std::string();
}

// Closes the file on every return path of ImportFile; a null file is allowed.
struct ScopedFile {
    explicit ScopedFile(FILE* f) : file(f) {}
    ~ScopedFile()
    {
        if (file)
            std::fclose(file);
    }
    FILE* file;
};

} // namespace

// The order and widths of the fields here must match what ReadObject expects for the current store
// version, since nothing in the record marks where a field begins.
bool Vegetation::WriteObject(const VegetationObject& object, IExporter& e) const
{
    // A local copy: the flag is dropped from the stored record when the first three specular
    // values are all below 0.01, while the object keeps its own. The four-float tail below must
    // follow this copy, because ReadObject decides from the stored flags whether to read it.
    uint32_t flags = object.m_Flags;
    if (object.m_Specular[0] < 0.01f && object.m_Specular[1] < 0.01f && object.m_Specular[2] < 0.01f)
        flags &= ~VEG_USE_SPECULAR;
    e.WriteKString(object.m_Name.c_str());
    e.WriteUInt(object.m_SavedInstanceCount);
    e.WriteUInt(flags);
    // Bit 0 is hidden and bit 1 is plane align, so an object with both stores 3. ReadObject
    // unpacks them the same way.
    e.WriteUInt(uint32_t(object.m_PlaneAlign ? 2 : 0) + uint32_t(object.m_Hidden ? 1 : 0));
    e.WriteStdString(ModelFileName(object.m_Lod0.get()));
    e.WriteStdString(ModelFileName(object.m_Lod1.get()));
    // ReadObject reads three names and ignores the third, so this empty one has to stay or every
    // later field would shift.
    e.WriteKString("");
    for (float f : {object.m_PaintSize, object.m_PaintSizeVar, object.m_PaintDensity, object.m_RandomRotation,
                    object.m_ElevationOffset, object.m_ElevationMin, object.m_ElevationMax, object.m_SlopeMin,
                    object.m_SlopeMax, object.m_Radius})
        e.WriteFloat(f);
    e.WriteVector3(object.m_BaseCentre);
    e.WriteFloat(object.m_ViewDist);
    e.WriteFloat(object.m_LodDist);
    e.WriteFloat(object.m_WindForce);
    e.WriteFloat(object.m_BendForce);
    e.WriteFloat(object.m_DefaultBrightness);
    e.WriteVector3(object.m_Color);
    if (flags & VEG_USE_SPECULAR)
        for (float f : object.m_Specular)
            e.WriteFloat(f);
    return true;
}

// Not const, as it renumbers the categories and objects and recounts their instances on the way.
// The counts must be ready before WriteObject stores them, and the objects' save indices before
// the instance records refer to them.
void Vegetation::Write(IExporter& e)
{
    e.WriteUInt(uint32_t(m_Categories.size()));
    for (size_t i = 0; i < m_Categories.size(); ++i) {
        e.WriteKString(m_Categories[i]->m_Name.c_str());
        m_Categories[i]->m_SaveIndex = int32_t(i);
    }
    // The version follows the category names, so it can govern only the layout of what comes after
    // them.
    e.WriteUInt(kVegetationStoreVersion);
    const int numObjects = CountObjects();
    e.WriteInt(numObjects);
    ForEachObject([](VegetationObject& o) { o.m_SavedInstanceCount = 0; });
    for (Instance* i : Instances())
        if (i->m_Object)
            ++i->m_Object->m_SavedInstanceCount;
    // Objects are numbered straight through all categories: with two objects in the first category
    // and three in the second, the second's get 2, 3 and 4. ParseBlock rebuilds the same numbering
    // in its table.
    int position = 0;
    for (const auto& category : m_Categories)
        for (const auto& object : category->m_Objects) {
            e.WriteUInt(uint32_t(category->m_SaveIndex));
            WriteObject(*object, e);
            object->m_SaveIndex = position++;
        }
    ZINT_CHECK_TEXT(position == numObjects, "objSavePosition == numObjects");
    e.WriteUInt(uint32_t(GetNumInstances()));
    for (Instance* i : Instances()) {
        // The index goes out as the bits of an unsigned 16-bit number: 40000 is written as -25536,
        // and ParseBlock, copying the bytes into a uint16_t, gets 40000 again.
        e.WriteShort(int16_t(uint16_t(i->m_Object ? i->m_Object->m_SaveIndex : 0)));
        e.WriteFloat(i->m_Scale);
        e.WriteUChar(i->m_Brightness);
        for (int r = 0; r < 4; ++r) {
            const float row[3] = {i->m_World[r][0], i->m_World[r][1], i->m_World[r][2]};
            e.WriteArray(row, 12, 1, "fff");
        }
    }
    // The flag byte is written either way; only the heights after it are optional.
    const bool heights = e_vegsaveheight.GetBool();
    e.WriteUChar(heights ? 1 : 0);
    if (!heights)
        return;
    World* world = World::GetSg();
    Vector3 L = GetLightDirection();
    L.Normalize();
    // One float for each shadow-casting instance, in instance order and without an index, so a
    // reader would have to skip the same instances to stay in step.
    for (Instance* i : Instances()) {
        if (!i->m_Object || !i->m_Object->HasFlag(VEG_CAST_SHADOW))
            continue;
        const Box3& b = i->m_Bounds;
        float low = kHeightRayLength;
        if (world) {
            // The four top corners of the box. Each sends one ray along the light and one straight
            // down from far above, and the lowest ground hit of the eight is kept.
            const Vector3 corners[4] = {{b.max.x, b.max.y, b.max.z}, {b.max.x, b.max.y, b.min.z},
                                        {b.min.x, b.max.y, b.max.z}, {b.min.x, b.max.y, b.min.z}};
            for (const Vector3& c : corners) {
                Vector3 hit;
                if (world->GetTerrain().RayCast(c, L, &hit, nullptr) && hit.y < low)
                    low = hit.y;
                if (world->GetTerrain().RayCast(Vector3(c.x, c.y + kHeightRayLength, c.z), Vector3(0, -1, 0), &hit,
                                                nullptr) &&
                    hit.y < low)
                    low = hit.y;
            }
        }
        // How far the box's bottom stands above the lowest hit: a bottom at 12 over a hit at 9.5
        // gives 2.5. Ground above the bottom gives 0, and so does a box of ordinary height with no
        // hit, as `low` is then still a million.
        e.WriteFloat(std::max(0.0f, b.min.y - low));
    }
}

// Each read is chained on `ok`, so after the first failure nothing more is taken from the file.
// Values that need unpacking or a setter wait in locals until the whole record has been read.
bool Vegetation::ReadObject(VegetationObject& o, FILE* f, uint32_t v)
{
    if (v < 0x104 || v > 0x110) {
        LogPrint("WARNING: Invalid vegetation store version");
        return false;
    }
    char name[kFileStringBuffer];
    bool ok = ReadFileString(f, name, sizeof name);
    o.m_Name = String(name);
    o.m_SavedInstanceCount = 0;
    if (v >= 0x109)
        ok = ok && ReadU32(f, o.m_SavedInstanceCount);
    uint32_t bits = 0;
    // The two flag words stand before the model names from version 0x108 on and after them in
    // older ones, hence the two places that call this.
    auto readFlags = [&] { ok = ok && ReadU32(f, o.m_Flags) && ReadU32(f, bits); };
    if (v >= 0x108)
        readFlags();
    char lod0[kFileStringBuffer], lod1[kFileStringBuffer], third[kFileStringBuffer];
    ok = ok && ReadFileString(f, lod0, sizeof lod0) && ReadFileString(f, lod1, sizeof lod1) &&
         ReadFileString(f, third, sizeof third);
    if (v < 0x108)
        readFlags();
    float paint[7] = {};
    ok = ok && ReadF32s(f, paint, 7) && ReadF32(f, o.m_SlopeMin) && ReadF32(f, o.m_SlopeMax) &&
         ReadF32(f, o.m_Radius) && ReadF32(f, o.m_BaseCentre.x) && ReadF32(f, o.m_BaseCentre.y) &&
         ReadF32(f, o.m_BaseCentre.z);
    float viewDist = 0.0f, lodDist = 0.0f;
    ok = ok && ReadF32(f, viewDist) && ReadF32(f, lodDist);
    // Versions too old to store these three keep the values set here.
    o.m_WindForce = 1.0f;
    o.m_BendForce = 0.0f;
    o.m_DefaultBrightness = 1.0f;
    if (v != 0x104)
        ok = ok && ReadF32(f, o.m_WindForce) && ReadF32(f, o.m_BendForce);
    if (v != 0x104 && v != 0x105)
        ok = ok && ReadF32(f, o.m_DefaultBrightness);
    // The version tests are not a plain "from this version on": 0x106 has the colour but 0x107
    // does not.
    if (v != 0x104 && v != 0x105 && v != 0x107)
        ok = ok && ReadF32(f, o.m_Color.x) && ReadF32(f, o.m_Color.y) && ReadF32(f, o.m_Color.z);
    // The specular values are likewise present in 0x106 and 0x108, absent in 0x107 and 0x109, and
    // present again from 0x10A, each time only when the stored flags ask for them.
    if ((o.m_Flags & VEG_USE_SPECULAR) && v != 0x104 && v != 0x105 && v != 0x107 && v != 0x109)
        ok = ok && ReadF32s(f, o.m_Specular, 4);
    if (!ok)
        return false;
    o.m_Hidden = uint8_t(bits & 1);
    o.m_PlaneAlign = uint8_t((bits >> 1) & 1);
    o.m_PaintSize = paint[0];
    o.m_PaintSizeVar = paint[1];
    o.m_PaintDensity = paint[2];
    o.m_RandomRotation = paint[3];
    o.m_ElevationOffset = paint[4];
    o.m_ElevationMin = paint[5];
    o.m_ElevationMax = paint[6];
    o.SetViewDist(viewDist);
    o.SetLodDist(lodDist);
    // Models are loaded last, so a record cut short returns before any loading starts.
    if (lod0[0])
        o.LoadModel(0, lod0);
    if (lod1[0])
        o.LoadModel(1, lod1);
    return true;
}

// What a block holds before any of it enters the vegetation. The records point at objects owned
// through the categories' unique_ptrs, so the pointers stay good when CommitBlock moves the
// categories out.
struct Vegetation::ParsedBlock {
    struct Record {
        VegetationObject* object;
        float scale;
        uint8_t brightness;
        // Four matrix rows of three floats; the last row is the position.
        float rows[12];
    };
    std::vector<std::unique_ptr<VegetationCategory>> categories;
    std::vector<Record> instances;
};

// Fills `block` as it goes and changes nothing in the vegetation's own lists. On false the block
// still holds what was read up to that point, which Read uses and ImportFile throws away.
bool Vegetation::ParseBlock(FILE* f, ParsedBlock& block)
{
    if (!f)
        return false;
    uint32_t K = 0;
    if (!ReadU32(f, K))
        return false;
    for (uint32_t i = 0; i < K; ++i) {
        char name[kFileStringBuffer];
        if (!ReadFileString(f, name, sizeof name))
            return false;
        block.categories.push_back(std::make_unique<VegetationCategory>(name));
    }
    uint32_t V = 0, N = 0;
    if (!ReadU32(f, V) || !ReadU32(f, N))
        return false;
    std::vector<VegetationObject*> table;
    for (uint32_t i = 0; i < N; ++i) {
        uint32_t index = 0;
        if (!ReadU32(f, index))
            return false;
        auto object = std::make_unique<VegetationObject>();
        // A refused record leaves the rest of the block unreadable: stop there.
        if (!ReadObject(*object, f, V))
            return false;
        // The record itself was read in full, so parsing can go on. The null entry keeps later
        // indices in place: if object 1 of three is refused, instances with index 2 still find the
        // third. Its own instances are dropped below.
        if (index >= K) {
            LogPrint("WARNING: Invalid vegetation category %d", int(index));
            table.push_back(nullptr);
            continue;
        }
        VegetationCategory* category = block.categories[index].get();
        object->m_Category = category;
        table.push_back(object.get());
        category->m_Objects.push_back(std::move(object));
    }
    uint32_t M = 0;
    if (!ReadU32(f, M))
        return false;
    // The count is the file's: reserve no more than the bytes that could follow could hold.
    block.instances.reserve(std::min<size_t>(M, 1u << 16));
    for (uint32_t i = 0; i < M; ++i) {
        uint8_t record[kInstanceRecordSize];
        if (!ReadBytes(f, record, sizeof record))
            return false;
        uint16_t index = 0;
        ParsedBlock::Record r{};
        // Copied bytewise because the fields are packed: the floats start at offsets 2 and 7,
        // where they are not aligned.
        std::memcpy(&index, record, 2);
        std::memcpy(&r.scale, record + 2, 4);
        r.brightness = record[6];
        std::memcpy(r.rows, record + 7, sizeof r.rows);
        r.object = index < table.size() ? table[index] : nullptr;
        // An instance with an unknown or refused object, or one whose first model did not load, is
        // left out without failing the block.
        if (r.object && r.object->GetModel0())
            block.instances.push_back(r);
    }
    // Version 0x106 has no flag byte. The read's result is not checked, so a block that ends right
    // after its instances still counts as whole.
    if (V != 0x106) {
        uint8_t flag = 0;
        ReadU8(f, flag);   // heights that follow are not read
    }
    return true;
}

// Appends to what is already there, so a caller that wants to replace the content clears first.
// False means no instance could be taken; those added before it stay.
bool Vegetation::CommitBlock(ParsedBlock& block)
{
    for (auto& category : block.categories)
        m_Categories.push_back(std::move(category));
    m_Instances.reserve(m_Instances.size() + block.instances.size());
    for (const ParsedBlock::Record& r : block.instances) {
        Instance* instance = TakeItem();
        if (!instance)
            return false;
        instance->m_Object = r.object;
        instance->m_Scale = r.scale;
        instance->m_Brightness = r.brightness;
        for (int row = 0; row < 4; ++row)
            instance->m_World.SetRow(row, Vector3(r.rows[row * 3], r.rows[row * 3 + 1], r.rows[row * 3 + 2]));
        // The object, scale and matrix must be set before this, and the bounds before the instance
        // is added. The shadow box starts as the plain bounds, and the shadow boxes are then
        // updated once for all after the loop.
        instance->UpdateBounds();
        instance->m_ShadowBox = instance->m_Bounds;
        AddInstance(instance, false);
    }
    UpdateShadowBoxes();
    return true;
}

bool Vegetation::Read(FILE* f)
{
    // What was read before a failure is kept, as a level chunk's salvage.
    ParsedBlock block;
    const bool ok = ParseBlock(f, block);
    // The commit stands first so that it runs even when parsing failed; with the operands swapped,
    // `&&` would skip it and lose the salvage.
    return CommitBlock(block) && ok;
}

// The content is built in memory and handed over in one piece. The magic number belongs to the
// file alone: Read expects a block without it.
bool Vegetation::ExportToFile(const char* path)
{
    if (!path || !*path)
        return false;
    MemoryExporter exporter;
    exporter.WriteUInt(kVegetationFileMagic);
    Write(exporter);
    const auto& bytes = exporter.GetBytes();
    return SafeSaveBytes(path, bytes.data(), bytes.size());
}

bool Vegetation::ImportFile(const char* path)
{
    ScopedFile in(path && *path ? HostOpen(path, "rb") : nullptr);
    if (!in.file)
        return false;
    uint32_t magic = 0;
    if (!ReadU32(in.file, magic) || magic != kVegetationFileMagic) {
        LogPrint("WARNING: Unknown vegetation file identifier");
        return false;
    }
    // The whole file is read before anything changes: a damaged one leaves the vegetation as it was.
    ParsedBlock block;
    if (!ParseBlock(in.file, block)) {
        LogPrint("WARNING: Damaged vegetation file <%s>: nothing is imported", path);
        return false;
    }
    // Unlike Read, an import replaces the content. The clear also moves the generation on, so undo
    // records for the old instances refuse to act.
    if (!m_Categories.empty() || GetNumInstances() > 0)
        Clear();
    // A clear drops the tree: build it again with the level's settings so imported plants are drawn
    // and picked.
    if (!m_QuadTree->HasRoot() && m_TreeSettings.valid)
        m_QuadTree->CreateTree(m_TreeSettings.width, m_TreeSettings.length, m_TreeSettings.minHeight,
                               m_TreeSettings.maxHeight, m_TreeSettings.size);
    return CommitBlock(block);
}

} // namespace Zint
