// The World's own chunk payloads: world parameters, views, object chunks, lightmap descriptions,
// post-filter, ocean, vision map and named selections.
#include "World/WorldFileIO.h"

#include "World/FileStore.h"
#include "World/LightmapDesc.h"
#include "World/LightmapSettingsStore.h"
#include "World/ObjectRef.h"
#include "World/TerrainSettings.h"
#include "World/WorldConVars.h"
#include "World/WorldKinds.h"

#include "Kernel/ColorRef.h"
#include "Kernel/ConVar.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

// ---- memory files ----

namespace {

// The stream of a memory file: its bytes and the position of the next one the FILE takes.
struct MemoryCookie {
    // The bytes are borrowed: they have to outlive the stream, and closing it frees the cookie
    // alone.
    const uint8_t* data;
    size_t size;
    // Reading and seeking keep this at or below size, so size - at cannot wrap around.
    size_t at;
};

ssize_t MemoryRead(void* cookie, char* out, size_t size)
{
    auto* c = static_cast<MemoryCookie*>(cookie);
    // A read past the end is cut short, and 0 tells the FILE that the data has ended. With 10
    // bytes and a position of 8, a request for 4 copies 2 and the next one copies none.
    const size_t n = std::min(size, c->size - c->at);
    if (n)
        std::memcpy(out, c->data + c->at, n);
    c->at += n;
    return ssize_t(n);
}

int MemorySeek(void* cookie, off64_t* offset, int whence)
{
    auto* c = static_cast<MemoryCookie*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(c->at) : off64_t(c->size);
    const off64_t to = base + *offset;
    // A seek may land exactly on the end but not beyond it. A refused seek leaves the position
    // alone; a good one reports the new position through offset, as fopencookie expects.
    if (to < 0 || to > off64_t(c->size))
        return -1;
    c->at = size_t(to);
    *offset = to;
    return 0;
}

// Called by fclose, and the place where the cookie released by the MemoryFile constructor is
// freed.
int MemoryClose(void* cookie)
{
    delete static_cast<MemoryCookie*>(cookie);
    return 0;
}

} // namespace

MemoryFile::MemoryFile(const uint8_t* data, size_t size) : m_data(data), m_size(size)
{
    // A stream of our own rather than fmemopen: its position is known without asking the FILE.
    auto cookie = std::make_unique<MemoryCookie>(MemoryCookie{data, size, 0});
    // A plain pointer kept for Tell. It stays valid as long as m_file is open.
    m_cookie = cookie.get();
    m_file = fopencookie(cookie.get(), "rb", cookie_io_functions_t{MemoryRead, nullptr, MemorySeek, MemoryClose});
    // Once the FILE is open it owns the cookie and frees it through MemoryClose. If opening
    // failed, the unique_ptr still owns it, so m_cookie must not be left pointing at it.
    if (m_file)
        cookie.release();
    else
        m_cookie = nullptr;
}

MemoryFile::~MemoryFile()
{
    if (m_file)
        std::fclose(m_file);
}

bool MemoryFile::AtEnd() const { return Remaining() == 0; }

// The cookie's position runs ahead of the reader, because the FILE fetches a block at a time; the
// bytes still in its buffer are taken off again. If 100 bytes were fetched and 60 are still
// buffered, the reader is at 40.
size_t MemoryFile::Tell() const
{
    // Without a stream the position counts as the end, so Remaining gives 0 and loops that test
    // AtEnd stop at once.
    if (!m_file || m_size == 0)
        return m_size;
    const size_t taken = static_cast<const MemoryCookie*>(m_cookie)->at;
    const size_t buffered = BufferedBytes(m_file);
    return buffered > taken ? m_size : taken - buffered;
}

size_t MemoryFile::Remaining() const { return m_size - Tell(); }

bool ReadScriptPayload(const uint8_t* data, size_t size, VScript& out)
{
    // The chunk holds the script without its leading magic, which ReadBytes is given here in front
    // of a copy of the payload.
    std::vector<uint8_t> bytes(size + 4);
    const uint32_t magic = vscript::kMagic;
    // The magic is laid down lowest byte first, whatever the byte order of the machine: 0x11223344
    // would become 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(magic >> (8 * i));
    if (size)
        std::memcpy(bytes.data() + 4, data, size);
    return out.ReadBytes(bytes.data(), bytes.size(), "level chunk");
}

namespace {

// Copies the contents of a block but not its own name or id; the caller sets those, as
// CopyScriptBlock does or through AddBlock for a child.
void CopyInto(const VScriptBlock& from, Script& to)
{
    for (int k = 0; k < from.GetNumKeys(); ++k) {
        const VScriptKey* key = from.GetKeyAt(k);
        ScriptKey* out = to.AddKey(key->GetName());
        for (int v = 0; v < key->GetNumValues(); ++v) {
            const VScriptValue* value = key->GetValue(v);
            ScriptValue* copy = out->AddValue(value->type);
            copy->text = value->text.GetText();
            copy->intValue = value->AsInt();
            // AsFloat is asked only of a float value; values of other types carry 0 here and keep
            // their content in the text and the integer.
            copy->floatValue = value->type == T_FLOAT ? value->AsFloat() : 0.0f;
        }
    }
    // The reader bounds the depth of the tree, so the recursion is bounded too.
    for (int b = 0; b < from.GetNumBlocks(); ++b) {
        const VScriptBlock* child = from.GetBlockAt(b);
        CopyInto(*child, *to.AddBlock(child->GetName(), child->GetId()));
    }
}

// Adds a deep copy of one tree to another and leaves the source as it was, so a kept block can be
// written at one save and again at the next.
void Graft(const Script& from, Script& to)
{
    for (const auto& key : from.Keys()) {
        ScriptKey* k = to.AddKey(key->GetName().c_str());
        for (const auto& value : key->Values())
            *k->AddValue(value->type) = *value;
    }
    for (const auto& child : from.Blocks())
        Graft(*child, *to.AddBlock(child->GetName().c_str(), child->GetId().c_str()));
}

} // namespace

// The copy shares nothing with the parsed script, so it can be kept in LevelFileData after the
// VScript is gone.
std::unique_ptr<Script> CopyScriptBlock(const VScriptBlock& block)
{
    auto copy = std::make_unique<Script>();
    copy->SetName(block.GetName());
    copy->SetId(block.GetId());
    CopyInto(block, *copy);
    return copy;
}

namespace {

void AddIntKey(Script& block, const char* name, int value) { block.AddKey(name)->AddValue(T_INT)->intValue = value; }

// Puts all the values under a single key, which is the shape ReadFloats takes them back in.
void AddFloats(Script& block, const char* name, const float* values, int count)
{
    ScriptKey* key = block.AddKey(name);
    for (int i = 0; i < count; ++i)
        key->AddValue(T_FLOAT)->floatValue = values[i];
}

// When the key is absent, out is not written and the result is false, so the caller leaves the
// present colour alone.
bool ReadPackedColor(const VScriptBlock& block, const char* name, float* out)
{
    int packed = 0;
    if (!block.ReadInt(name, packed))
        return false;
    UnpackColorRef(uint32_t(packed), out);
    return true;
}

// Patches a u32 written at `at` and returns to the end.
bool PatchU32(FILE* file, long at, uint32_t value)
{
    return std::fseek(file, at, SEEK_SET) == 0 && WriteU32(file, value) && std::fseek(file, 0, SEEK_END) == 0;
}

// v & (v - 1) clears the lowest set bit, so nothing is left of a power of two: 64 & 63 is 0, while
// 96 & 95 is 64. Zero and negative values fail the first test.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

} // namespace

// ---- world parameters ----

bool WorldFileIO::WriteParams(World& world, FILE* file)
{
    // The whole tree is built in memory and written by the last statement, so a failure on the way
    // leaves the file untouched.
    Script root;
    root.InitRoot();
    if (world.HasQuadTree()) {
        Script* qt = root.AddBlock("QuadTree");
        const QuadTreeParams& p = world.m_QuadTreeParams;
        // Only values that differ from a default-constructed QuadTreeParams are written, and
        // ReadParams starts from the same defaults. Changing a default therefore changes what
        // already saved levels mean.
        const QuadTreeParams d;
        if (p.areaWidth != d.areaWidth)
            qt->AddFloatKey("AreaWidth", p.areaWidth);
        if (p.areaLength != d.areaLength)
            qt->AddFloatKey("AreaLength", p.areaLength);
        if (p.minHeight != d.minHeight)
            qt->AddFloatKey("MinHeight", p.minHeight);
        if (p.maxHeight != d.maxHeight)
            qt->AddFloatKey("MaxHeight", p.maxHeight);
        if (p.cellSize != d.cellSize)
            qt->AddFloatKey("CellSize", p.cellSize);
        if (p.subdiv != d.subdiv)
            AddIntKey(*qt, "Subdiv", p.subdiv);
    }
    const SunParams& sun = world.m_Sun;
    Script* sl = root.AddBlock("SunLight");
    AddIntKey(*sl, "Color", int(PackColorRef(sun.color)));
    AddIntKey(*sl, "Specu", int(PackColorRef(sun.specularCopy)));
    // Written only when false, since ReadParams takes a missing key as true. Power and ColorMod
    // work alike, with 1 standing for a missing key.
    if (!sun.hasOutdoor)
        sl->AddKey("HasOutdoor")->AddValue(T_BOOL)->intValue = 0;
    if (sun.power != 1.0f)
        sl->AddFloatKey("Power", sun.power);
    if (sun.colorMod != 1.0f)
        sl->AddFloatKey("ColorMod", sun.colorMod);
    AddFloats(*sl, "HumanAmbient", world.m_HumanAmbient, 3);
    const float dir[3] = {sun.direction.x, sun.direction.y, sun.direction.z};
    AddFloats(*sl, "Dir", dir, 3);
    AddIntKey(*sl, "Amb", int(PackColorRef(sun.ambient)));
    sl->AddFloatKey("Shadow", sun.shadow);

    LevelFileData& files = world.GetLevelFiles();
    // Writes back a block kept from the load when nothing in the program manages it. The block is
    // added even if nothing was kept, and is then empty.
    auto addKept = [&](const char* name, const std::unique_ptr<Script>& kept) {
        Script* block = root.AddBlock(name);
        if (kept)
            Graft(*kept, *block);
    };
    if (ITerrainSettings* settings = GetTerrainSettings()) {
        // The terrain writes its settings; keys it does not know stay as read.
        Script* block = root.AddBlock("TerrainProp");
        if (!settings->SaveTerrainProp(world, *block))
            return false;
        if (files.m_TerrainProp)
            for (const auto& key : files.m_TerrainProp->Keys()) {
                // Names are compared without regard to case, so a kept key that differs only in
                // case from a written one is not added a second time.
                const bool written = std::any_of(block->Keys().begin(), block->Keys().end(), [&](const auto& k) {
                    return vscript::EqualsNoCase(k->GetName(), key->GetName());
                });
                if (!written) {
                    ScriptKey* k = block->AddKey(key->GetName().c_str());
                    for (const auto& value : key->Values())
                        *k->AddValue(value->type) = *value;
                }
            }
        // The merged block replaces the kept one, so the next save starts from what this one
        // wrote. It is a copy because the block itself belongs to root and goes with it.
        auto kept = std::make_unique<Script>();
        Graft(*block, *kept);
        files.m_TerrainProp = std::move(kept);
    } else {
        addKept("TerrainProp", files.m_TerrainProp);
    }
    WriteLevelConVars(*root.AddBlock("ConVars"));
    // The lightmap compiler's settings, always the last child.
    if (ILightmapSettingsStore* lightmaps = GetLightmapSettingsStore())
        lightmaps->SaveLightmapSettings(*root.AddBlock("LightmapRender"));
    else
        addKept("LightmapRender", files.m_LightmapRender);
    return root.Write(file, true, false);
}

void WorldFileIO::ReadParams(World& world, const VScriptBlock& root)
{
    if (const VScriptBlock* qt = root.GetBlock("QuadTree")) {
        // Starts from the defaults, so keys that WriteParams left out get their proper values.
        QuadTreeParams p;
        qt->ReadFloat("AreaWidth", p.areaWidth);
        qt->ReadFloat("AreaLength", p.areaLength);
        qt->ReadFloat("MinHeight", p.minHeight);
        qt->ReadFloat("MaxHeight", p.maxHeight);
        qt->ReadFloat("CellSize", p.cellSize);
        qt->ReadInt("Subdiv", p.subdiv);
        auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
        // The subdivision comes straight from the file here and not from ComputeSubdivision, so it
        // has to be checked as a power of two within the tree's grid limit. Bad parameters leave
        // the present tree standing.
        if (!positive(p.areaWidth) || !positive(p.areaLength) || !std::isfinite(p.minHeight) ||
            !std::isfinite(p.maxHeight) || !(p.maxHeight > p.minHeight) || !IsPowerOfTwo(p.subdiv) ||
            p.subdiv > QuadTree::kMaxGrid) {
            LogPrint("WARNING: Invalid quad tree parameters (%g, %g, %g, %g, %d)", double(p.areaWidth),
                     double(p.areaLength), double(p.minHeight), double(p.maxHeight), p.subdiv);
        } else {
            // Unlike RebuildQuadTree, this does not take objects out and put them back, so it has
            // to run while the tree holds none.
            world.m_QuadTree.Destroy();
            world.m_QuadTree.CreateTree(p.areaWidth, p.areaLength, p.minHeight, p.maxHeight, p.subdiv);
            world.m_Vegetation->CreateTree(p.areaWidth, p.areaLength, p.minHeight, p.maxHeight, p.subdiv);
            world.m_QuadTreeParams = p;
        }
    }
    if (const VScriptBlock* sl = root.GetBlock("SunLight")) {
        float c[4];
        // SetSunColors gets null for the colours that are to stay. The colour goes first, the
        // ambient second and the specular third, so a level with only some of the keys changes
        // only those.
        if (ReadPackedColor(*sl, "Color", c))
            world.SetSunColors(c, nullptr, nullptr);
        // The lit colour follows the power, also when the key is absent.
        float power = 1.0f;
        sl->ReadFloat("Power", power);
        world.SetSunMultiplier(power);
        if (ReadPackedColor(*sl, "Specu", c))
            world.SetSunColors(nullptr, nullptr, c);
        if (ReadPackedColor(*sl, "Amb", c))
            world.SetSunColors(nullptr, c, nullptr);
        float v[3];
        if (sl->ReadFloats("Dir", v, 3))
            world.m_Sun.direction = Vector3{v[0], v[1], v[2]};
        sl->ReadFloat("Shadow", world.m_Sun.shadow);
        // Set to the default before reading, because the writer leaves the key out when it is
        // true; otherwise the value of the previous level would survive. The same holds for
        // colorMod below.
        world.m_Sun.hasOutdoor = true;
        sl->ReadBool("HasOutdoor", world.m_Sun.hasOutdoor);
        world.m_Sun.colorMod = 1.0f;
        sl->ReadFloat("ColorMod", world.m_Sun.colorMod);
        if (sl->ReadFloats("HumanAmbient", v, 3))
            std::memcpy(world.m_HumanAmbient, v, sizeof v);
    }
    LevelFileData& files = world.GetLevelFiles();
    if (const VScriptBlock* tp = root.GetBlock("TerrainProp")) {
        // Kept even when the terrain loads the block itself, since WriteParams takes from this
        // copy the keys the terrain does not write.
        files.m_TerrainProp = CopyScriptBlock(*tp);
        if (ITerrainSettings* settings = GetTerrainSettings())
            settings->LoadTerrainProp(world, *tp);
    }
    ReadLevelConVars(root.GetBlock("ConVars"));
    if (const VScriptBlock* lr = root.GetBlock("LightmapRender")) {
        // Either the settings store takes the block or it is kept for the next save, matching the
        // choice WriteParams makes.
        if (ILightmapSettingsStore* lightmaps = GetLightmapSettingsStore())
            lightmaps->LoadLightmapSettings(*lr);
        else
            files.m_LightmapRender = CopyScriptBlock(*lr);
    }
}

// ---- views ----

bool WorldFileIO::WriteViews(World& world, FILE* file)
{
    ZINT_ASSERT_TEXT(world.m_Views.size() == 7, "nbStdViews == 7");
    // Stands for no active view. ReadViews finds it out of range and falls back to the first view.
    uint16_t current = 0xFFFF;
    for (size_t i = 0; i < world.m_Views.size(); ++i)
        if (world.m_Views[i].get() == world.m_ActiveView)
            current = uint16_t(i);
    // The 1 says that the index after it counts. ReadViews leaves the active view alone when it
    // finds 0 there.
    bool ok = WriteI32(file, int32_t(kViewStoreVersion)) && WriteU16(file, 1) && WriteU16(file, current);
    const LevelFileData& files = world.GetLevelFiles();
    for (size_t i = 0; ok && i < world.m_Views.size() && i < 7; ++i) {
        IRenderView& view = *world.m_Views[i];
        ok = WriteFileString(file, view.GetName()) && WriteU32(file, uint32_t(view.GetViewType()));
        float values[3];
        // A view without values of its own writes those kept from the load, or the defaults of
        // LevelFileData::Reset if none were read.
        if (!view.GetStoredValues(values))
            std::memcpy(values, files.m_ViewValues[i], sizeof values);
        for (int k = 0; ok && k < 3; ++k)
            ok = WriteF32(file, values[k]);
        ok = ok && view.GetCamera()->Write(file);
    }
    // The number of views besides the standard ones, always 0 here; ReadViews warns about any
    // other number.
    return ok && WriteI32(file, 0);
}

bool WorldFileIO::ReadViews(World& world, MemoryFile& in)
{
    FILE* file = in.Get();
    int32_t version = 0;
    uint16_t hasCurrent = 0, current = 0;
    if (!ReadI32(file, version) || !ReadU16(file, hasCurrent) || !ReadU16(file, current))
        return false;
    if (version != int32_t(kViewStoreVersion)) {
        LogPrint("WARNING: Unsupported view store version (%d)", version);
        return false;
    }
    LevelFileData& files = world.GetLevelFiles();
    for (size_t i = 0; i < world.m_Views.size() && i < 7; ++i) {
        char name[256];
        uint32_t type = 0;
        float values[3];
        if (!ReadFileString(file, name, sizeof name) || !ReadU32(file, type) || !ReadF32(file, values[0]) ||
            !ReadF32(file, values[1]) || !ReadF32(file, values[2]))
            return false;
        // Checked before the view is changed, so a bad record leaves its own view as it was. The
        // views read before it keep their new state.
        if (type > uint32_t(VIEW_BACK)) {
            LogPrint("WARNING: Unknown view type %u of view <%s>", type, name);
            return false;
        }
        IRenderView& view = *world.m_Views[i];
        view.SetName(name);
        view.SetViewType(int(type));
        // The values are kept here as well as given to the view, so WriteViews can still save them
        // if the view does not store them.
        std::memcpy(files.m_ViewValues[i], values, sizeof values);
        view.SetStoredValues(values);
        if (!view.GetCamera()->Read(file))
            return false;
        // Comes after the camera's record has been read in full, so the view reacts to the new
        // camera and not to the old one.
        view.CameraRead();
    }
    int32_t others = 0;
    // A payload that ends before this count is accepted: the standard views are complete by then.
    if (ReadI32(file, others) && others != 0)
        LogPrint("WARNING: Level holds %d views besides the standard ones; they are not read", others);
    if (hasCurrent == 0)
        return true;   // the current view stays
    const size_t index = current >= world.m_Views.size() ? 0 : current;
    if (!world.m_Views.empty())
        world.SetActiveView(world.m_Views[index].get(), true);
    return true;
}

// ---- object chunks ----

bool WorldFileIO::WriteObjectChunk(World& world, FILE* file, uint32_t classId)
{
    // An unknown class is skipped and reported as success, so the caller does not take it for a
    // write error; nothing goes into the file.
    if (classId < OBJ_CLASSID_OCCLUDER || classId > OBJ_CLASSID_LIGHT) {
        LogPrint("WARNING: Unknown save classID (%d)", int(classId));
        return true;
    }
    // The count is known only after the walk, so a zero holds its place and PatchU32 fills it in
    // at the end. This needs a file that can seek.
    const long countAt = std::ftell(file);
    if (countAt < 0 || !WriteU32(file, 0))
        return false;
    uint32_t count = 0;
    bool ok = true;
    // ReadObjectChunk asks HasKindPrefix too; if the two sides disagreed, each record would be
    // read four bytes off.
    const bool withKind = HasKindPrefix(classId);
    world.ForEachInList(classId, [&](ObjectClass* object) {
        // The walk cannot be stopped, so after a failed write the remaining objects are passed
        // over here.
        if (!ok)
            return;
        if (withKind)
            ok = WriteU32(file, GetStoredKind(object));
        ok = ok && object->Serialize(file, true);
        ++count;
    });
    // Records that did not read at the load go back after the objects, as they were.
    if (const UnreadObjects* unread = world.GetLevelFiles().FindUnreadObjects(classId)) {
        ok = ok && WriteBytes(file, unread->bytes.data(), unread->bytes.size());
        // The stored count covers both groups: 3 objects written and 2 kept unread give 5, and the
        // next load meets the unread ones last.
        count += unread->count;
    }
    return ok && PatchU32(file, countAt, count);
}

ObjectClass* WorldFileIO::AttachLoaded(World& world, std::unique_ptr<ObjectClass> object, bool clearHiddenFrozen)
{
    ObjectClass* raw = object.get();
    // The selection bit may have been saved with the object, but a loaded object starts out
    // unselected.
    raw->SetFlag(OBJ_FLAG_SELECTED, false);
    if (clearHiddenFrozen)
        raw->SetFlag(OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN, false);
    if (!world.AttachObject(raw))
        return nullptr;   // refused: the object goes with the pointer
    // Released only after AttachObject has accepted the object, so there is one owner at any
    // moment.
    object.release();     // the World's list owns it now
    // The name is registered only for an object that stayed, so a refused one does not take up a
    // name.
    ObjectClass::RegisterUniqueName(raw->GetName());
    // The hide and freeze tools list the objects that keep their bits.
    if (!clearHiddenFrozen)
        for (int i = 0; IWorldTool* tool = world.GetTool(i); ++i)
            tool->OnObjectLoaded(raw);
    return raw;
}

bool WorldFileIO::ReadObjectChunk(World& world, MemoryFile& in, uint32_t classId, const char* levelPath)
{
    // False means that the class has no factory. Damage inside the payload still returns true, and
    // what could be read is loaded.
    const ObjectFactory factory = FindObjectFactory(classId);
    if (!factory)
        return false;
    FILE* file = in.Get();
    uint32_t count = 0;
    // A payload too short for a count is treated as a chunk without objects.
    if (!ReadU32(file, count))
        return true;
    const bool withKind = HasKindPrefix(classId);
    std::vector<std::unique_ptr<ObjectClass>> loaded;
    // A record takes at least five bytes, so what the payload can hold bounds the room made.
    loaded.reserve(std::min<size_t>(count, in.Remaining() / 5));
    bool stopped = false;
    for (uint32_t i = 0; i < count && !in.AtEnd(); ++i) {
        // Taken before the kind is read, so the bytes kept after a failure start with the whole
        // record, prefix included.
        const size_t recordAt = in.Tell();
        uint32_t kind = 0;
        std::unique_ptr<ObjectClass> object;
        // A class without the prefix leaves kind at 0, which is what its factory then gets.
        if (!withKind || ReadU32(file, kind)) {
            object = factory(kind);
            if (!object)
                LogPrint("WARNING: Failed to create factory object class (%d)", int(classId));
        }
        if (!object || !object->Serialize(file, false)) {
            // The records hold no sizes: nothing after a failed one can be placed. The rest of the chunk
            // is kept as read, so a save writes it back.
            const uint32_t id = ObjectChunkId(classId);
            LogPrint("WARNING: Object %u of %u in chunk %c%c%c%c (%s) does not read; it and the objects after it "
                     "are kept unread",
                     i + 1, count, char(id >> 24), char(id >> 16), char(id >> 8), char(id),
                     GetObjectClassName(classId));
            // With a count of 10 and a failure at i = 3, the 3 objects before it are loaded, and 7
            // are kept together with all bytes from that record to the end. WriteObjectChunk adds
            // both to its own.
            world.GetLevelFiles().KeepUnreadObjects(classId, count - i, in.Data() + recordAt, in.Size() - recordAt);
            // Fewer objects than the count are expected now, so this holds back the second warning
            // below.
            stopped = true;
            break;
        }
        loaded.push_back(std::move(object));
    }
    // A count above what the chunk holds (0xFFFFFFFF of a damaged file) is damage too: said, and the
    // objects there are kept.
    if (!stopped && loaded.size() < count) {
        const uint32_t id = ObjectChunkId(classId);
        LogPrint("WARNING: Level <%s>: chunk %c%c%c%c (%s) gives its object count as %u but holds %u objects; the "
                 "count is damaged, the objects there are loaded",
                 levelPath ? levelPath : "?", char(id >> 24), char(id >> 16), char(id >> 8), char(id),
                 GetObjectClassName(classId), count, unsigned(loaded.size()));
    }
    // The objects are attached only after the whole chunk has been gone through, in file order and
    // also after a failure. Passing false keeps the hidden and frozen bits and lets the tools know
    // of the objects.
    for (auto& object : loaded)
        AttachLoaded(world, std::move(object), false);
    return true;
}

// ---- lightmap descriptions ----

bool WorldFileIO::WriteLightmaps(World& world, FILE* file)
{
    bool ok = WriteU32(file, uint32_t(world.m_Lightmaps.size()));
    for (LightmapDesc* desc : world.m_Lightmaps)
        ok = ok && desc->Write(file);
    return ok;
}

void WorldFileIO::ReadLightmaps(World& world, MemoryFile& in)
{
    uint32_t count = 0;
    if (!ReadU32(in.Get(), count))
        return;
    for (uint32_t i = 0; i < count && !in.AtEnd(); ++i) {
        auto desc = std::make_unique<LightmapDesc>();
        const bool read = desc->Read(in.Get());
        // The World's list takes over the description as a plain pointer, also when its read
        // reported a failure.
        world.m_Lightmaps.push_back(desc.release());
        if (!read && in.Remaining() == 0)
            break;
    }
}

// ---- post-filter ----

bool WorldFileIO::WritePostFilter(World& world, FILE* file)
{
    // The order of these fields is the file format. ReadPostFilter takes them in the same order,
    // so a change on one side needs the other side and a new version.
    const PostFilterSettings& p = world.m_PostFilter;
    bool ok = WriteU32(file, kPostFilterVersion) && WriteF32(file, p.tableAlpha) &&
              WriteFileString(file, p.lookupTexture.GetText()) && WriteU8(file, p.glowEnabled ? 1 : 0) &&
              WriteU32(file, p.glowSkyFactor);
    for (float f : p.glowFactors)
        ok = ok && WriteF32(file, f);
    for (float f : p.ssao)
        ok = ok && WriteF32(file, f);
    return ok && WriteU8(file, p.ssaoEnabled ? 1 : 0) && WriteU8(file, p.ssaoDebug ? 1 : 0);
}

bool WorldFileIO::ReadPostFilter(World& world, MemoryFile& in)
{
    FILE* file = in.Get();
    // Read into a copy: a block cut short or of a later version leaves the settings as they were.
    PostFilterSettings p = world.m_PostFilter;
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version > kPostFilterVersion) {
        LogPrint("WARNING: Unsupported post filter store version (%u)", version);
        return false;
    }
    // Older versions carry a table at this place. It has to be read even if nobody needs the
    // values, or all fields after it would be read from the wrong place.
    if (version < kPostFilterVersion)
        for (float& f : p.legacyTable)
            if (!ReadF32(file, f))
                return false;
    uint8_t byte = 0;
    if (!ReadF32(file, p.tableAlpha) || !ReadFileString(file, p.lookupTexture, kFileStringBuffer) ||
        !ReadU8(file, byte))
        return false;
    p.glowEnabled = byte != 0;
    if (!ReadU32(file, p.glowSkyFactor))
        return false;
    for (float& f : p.glowFactors)
        if (!ReadF32(file, f))
            return false;
    // Older versions end before these fields, so their levels keep the values the World had before
    // the load.
    if (version == kPostFilterVersion) {
        for (float& f : p.ssao)
            if (!ReadF32(file, f))
                return false;
        uint8_t debug = 0;
        if (!ReadU8(file, byte) || !ReadU8(file, debug))
            return false;
        p.ssaoEnabled = byte != 0;
        p.ssaoDebug = debug != 0;
    }
    // The only place where the World's settings change, reached after every field has been read.
    world.m_PostFilter = p;
    return true;
}

// ---- ocean ----

bool WorldFileIO::WriteOcean(World& world, FILE* file)
{
    // Saves always use the current form; the older image form is understood by ReadOcean but not
    // written.
    return WriteU32(file, kOceanChunkVersion) && world.GetLevelFiles().m_Ocean.Write(file);
}

bool WorldFileIO::ReadOcean(World& world, MemoryFile& in)
{
    FILE* file = in.Get();
    // Read into a copy: a block cut short leaves the parameters as they were.
    OceanParams ocean = world.GetLevelFiles().m_Ocean;
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version == kOceanImageVersion) {
        uint32_t size = 0;
        if (!ReadU32(file, size))
            return false;
        // Both limits are checked before the buffer is made, so a damaged size cannot ask for a
        // huge allocation. An image shorter than the record is accepted.
        if (size > OceanParams::kRecordSize || size > in.Remaining()) {
            LogPrint("WARNING: Ocean parameter image of %u bytes does not fit (at most %u bytes); skipped", size,
                     OceanParams::kRecordSize);
            return false;
        }
        std::vector<uint8_t> image(size);
        if (!ReadBytes(file, image.data(), size))
            return false;
        ocean.ReadImage(image.data(), size);
    } else if (version == kOceanChunkVersion) {
        if (!ocean.Read(file))
            return false;
    } else {
        LogPrint("WARNING: Bad ocean store version");
        return false;
    }
    // The view distance comes from the console variable if it exists and is a float; otherwise
    // 1500 is used.
    const ConVar* far = ConVar::Find("r_cameradist");
    // The derived values depend on the parameters just read, so they are computed before the copy
    // is stored.
    ocean.ComputeDerived(1.0f, far && far->GetType() == ConVar::T_FLOAT ? far->GetFloat() : 1500.0f);
    world.GetLevelFiles().m_Ocean = ocean;
    return true;
}

// ---- outdoor vision map ----

bool WorldFileIO::WriteVisionMap(World& world, FILE* file)
{
    const LevelFileData& files = world.GetLevelFiles();
    // The flag decides whether anything follows. With a map, its size, its bytes and the six
    // floats of its rectangle come next; without one, the chunk ends here.
    bool ok = WriteU32(file, kVisionMapVersion) && WriteU32(file, files.m_HasVisionMap ? 1 : 0);
    if (ok && files.m_HasVisionMap) {
        ok = WriteU32(file, uint32_t(files.m_VisionMap.size())) &&
             WriteBytes(file, files.m_VisionMap.data(), files.m_VisionMap.size());
        for (float f : files.m_VisionMapRect)
            ok = ok && WriteF32(file, f);
    }
    return ok;
}

bool WorldFileIO::ReadVisionMap(World& world, MemoryFile& in)
{
    FILE* file = in.Get();
    LevelFileData& files = world.GetLevelFiles();
    uint32_t version = 0, flag = 0, size = 0;
    if (!ReadU32(file, version) || !ReadU32(file, flag))
        return false;
    if (version != kVisionMapVersion) {
        LogPrint("WARNING: Unsupported outdoor vision map version (%u)", version);
        return false;
    }
    if (flag != 1)
        return true;   // a level without a map
    if (!ReadU32(file, size))
        return false;
    // The 24 bytes are the six floats of the rectangle. The size is compared first so that the
    // subtraction cannot wrap: with 100 bytes left a map of 76 still fits, and one of 77 is
    // refused.
    if (size > in.Remaining() || in.Remaining() - size < 24) {
        LogPrint("WARNING: Outdoor vision map of %u bytes does not fit its chunk; skipped", size);
        return false;
    }
    std::vector<uint8_t> map(size);
    float rect[6];
    if (!ReadBytes(file, map.data(), size))
        return false;
    for (float& f : rect)
        if (!ReadF32(file, f))
            return false;
    // Map, rectangle and flag are stored together once all has been read, so a chunk cut short
    // leaves the old ones matching each other.
    files.m_VisionMap = std::move(map);
    std::memcpy(files.m_VisionMapRect, rect, sizeof rect);
    files.m_HasVisionMap = true;
    return true;
}

// ---- named selections ----

bool WorldFileIO::WriteNamedSelections(World& world, FILE* file)
{
    const LevelFileData& files = world.GetLevelFiles();
    bool ok = WriteU32(file, uint32_t(files.m_NamedSelections.size()));
    for (const NamedSelection& sel : files.m_NamedSelections) {
        std::vector<NamedSelection::Entry> entries;
        // An entry that was resolved is dropped when its object no longer exists. One that never
        // was resolved is written back with the key it was read with.
        for (const NamedSelection::Entry& e : sel.entries)
            if (!e.live || ObjectClass::FindByHandle(e.key))
                entries.push_back(e);
        ok = ok && WriteU32(file, uint32_t(entries.size()));
        // An empty selection is just its count of 0, without a name. ReadNamedSelections relies on
        // this and reads a name only when the count is above 0.
        if (entries.empty())
            continue;
        ok = ok && WriteFileString(file, sel.name.c_str());
        for (const NamedSelection::Entry& e : entries)
            ok = ok && WriteU32(file, e.classId) && WriteU32(file, e.key);
    }
    return ok;
}

void WorldFileIO::ReadNamedSelections(World& world, MemoryFile& in)
{
    FILE* file = in.Get();
    LevelFileData& files = world.GetLevelFiles();
    uint32_t count = 0;
    if (!ReadU32(file, count))
        return;
    for (uint32_t i = 0; i < count && in.Remaining() >= 4; ++i) {
        uint32_t n = 0;
        if (!ReadU32(file, n))
            return;
        NamedSelection sel;
        if (n > 0) {
            char name[kFileStringBuffer];
            // An entry takes 8 bytes, so what is left bounds the count before the resize: 80 bytes
            // allow at most 10 entries. The division also avoids the overflow that n * 8 could
            // have.
            if (!ReadFileString(file, name, sizeof name) || n > in.Remaining() / 8) {
                LogPrint("WARNING: Named selection cut short; the rest is not read");
                return;
            }
            sel.name = name;
            sel.entries.resize(n);
            // If the entries end early, the selection being read is dropped, and those already
            // added to the list stay.
            for (NamedSelection::Entry& e : sel.entries)
                if (!ReadU32(file, e.classId) || !ReadU32(file, e.key))
                    return;
        }
        files.m_NamedSelections.push_back(std::move(sel));
    }
}

// The file identifies members by the pointer values of the session that saved them. This turns
// them into the handles of the loaded objects, so it has to run once after the objects are in the
// World; running it again would look up handles as if they were old pointers.
void WorldFileIO::ResolveNamedSelections(World& world)
{
    for (NamedSelection& sel : world.GetLevelFiles().m_NamedSelections)
        for (NamedSelection::Entry& e : sel.entries)
            if (ObjectClass* object = world.FindObjectByOldPointer(e.key, int(e.classId))) {
                e.key = object->GetHandle();
                // From here on the key is a handle, and WriteNamedSelections drops the entry if
                // that handle finds no object. Entries without a match keep their old key and stay
                // not live.
                e.live = true;
            }
}

// Writes one object on its own, headed by its class id because there is no chunk to tell the
// class. A reader has to know whether withKind was set, since the record does not say.
bool WorldFileIO::WriteObjectEntry(FILE* file, ObjectClass* object, bool withKind)
{
    return WriteI32(file, int32_t(object->GetClassID())) && (!withKind || WriteU32(file, GetStoredKind(object))) &&
           object->Serialize(file, true);
}

// ---- shared helpers ----

uint32_t ObjectChunkId(uint32_t classId)
{
    using namespace LevelChunk;
    // Indexed by the distance from OBJ_CLASSID_OCCLUDER, so the order has to follow the class ids
    // up to OBJ_CLASSID_LIGHT. An id outside that range gives 0.
    static constexpr uint32_t kIds[] = {OCLR, VISA, PRTL, ENTY, SNDS, TAGP, WAYP, TRGR, AIAR, EFFT, LITS};
    return classId >= OBJ_CLASSID_OCCLUDER && classId <= OBJ_CLASSID_LIGHT ? kIds[classId - OBJ_CLASSID_OCCLUDER] : 0;
}

bool HasKindPrefix(uint32_t classId)
{
    // Part of the file format: moving a class in or out of this list shifts its records by four
    // bytes and makes existing levels unreadable for that class.
    switch (classId) {
    case OBJ_CLASSID_ENTITY:
    case OBJ_CLASSID_SOUND:
    case OBJ_CLASSID_TAGPOINT:
    case OBJ_CLASSID_TRIGGER:
    case OBJ_CLASSID_EFFECT:
    case OBJ_CLASSID_LIGHT:
        return true;
    default:
        return false;
    }
}

uint32_t GetStoredKind(const ObjectClass* object)
{
    // For an entity the kind is its entity class id. Other objects give theirs through
    // IStoredKind, and 0 stands for none; ReadObjectChunk hands the number to the factory that
    // makes the object.
    if (object->GetClassID() == OBJ_CLASSID_ENTITY)
        if (const auto* entity = dynamic_cast<const IWorldEntity*>(object))
            return uint32_t(entity->GetEntityClassID());
    if (const auto* kind = dynamic_cast<const IStoredKind*>(object))
        return kind->GetStoredKind();
    return 0;
}

LevelFileData::LevelFileData() { Reset(); }
LevelFileData::~LevelFileData() = default;

void LevelFileData::Reset()
{
    m_Sky.Reset();
    m_Ocean = OceanParams();
    // These are the values WriteViews falls back on for a view that stores none and was not read
    // from a level.
    for (auto& v : m_ViewValues) {
        v[0] = 100.0f;
        v[1] = 100000.0f;
        v[2] = 1.0f;
    }
    m_VisionMap.clear();
    m_HasVisionMap = false;
    std::memset(m_VisionMapRect, 0, sizeof m_VisionMapRect);
    m_NamedSelections.clear();
    m_TerrainProp.reset();
    m_LightmapRender.reset();
    m_Kept.clear();
    m_Unknown.clear();
    m_UnreadObjects.clear();
}

// The result points into m_UnreadObjects, so it must not be held across KeepUnreadObjects or
// Reset, which can move or remove the entries.
const UnreadObjects* LevelFileData::FindUnreadObjects(uint32_t classId) const
{
    for (const UnreadObjects& unread : m_UnreadObjects)
        if (unread.classId == classId)
            return &unread;
    return nullptr;
}

void LevelFileData::KeepUnreadObjects(uint32_t classId, uint32_t count, const uint8_t* bytes, size_t size)
{
    // A second chunk of the class adds its unread records after the first one's.
    for (UnreadObjects& unread : m_UnreadObjects)
        if (unread.classId == classId) {
            unread.count += count;
            unread.bytes.insert(unread.bytes.end(), bytes, bytes + size);
            return;
        }
    // The bytes are copied, because the caller passes a part of the chunk's payload that does not
    // last beyond the load.
    m_UnreadObjects.push_back({classId, count, std::vector<uint8_t>(bytes, bytes + size)});
}

// Null means that no chunk of this id was kept. Keep uses this to tell the first chunk of an id
// from a repeated one.
const KeptChunk* LevelFileData::FindKept(uint32_t id) const
{
    for (const KeptChunk& chunk : m_Kept)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

void LevelFileData::Keep(uint32_t id, std::vector<uint8_t> payload)
{
    // A second chunk of the same id keeps its bytes too, after the known chunks.
    if (FindKept(id))
        m_Unknown.push_back({id, std::move(payload)});
    else
        m_Kept.push_back({id, std::move(payload)});
}

LevelFileData& World::GetLevelFiles()
{
    // Made on first use, so callers can take the reference without a check.
    if (!m_LevelFiles)
        m_LevelFiles = std::make_shared<LevelFileData>();
    return *m_LevelFiles;
}

void World::ResetLevelFiles()
{
    // Cleared in place and not replaced, so references from GetLevelFiles stay valid. If nothing
    // was made yet there is nothing to clear, as a new LevelFileData starts out reset.
    if (m_LevelFiles)
        m_LevelFiles->Reset();
}

} // namespace Zint
