// The mission export of a visibility area: its world-space tree, its custom parameters in the
// level-wide lists and its record.
#include <cstdlib>
#include <cstring>

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/Report.h"
#include "World/Visibility/BspTreeBuilder.h"
#include "World/Visibility/VisAreaExport.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/WorldKinds.h"

namespace Zint {

namespace {
// Bit tested in a door brush's flags by ExportToGame; a door that carries it is left out of the
// record with a warning.
constexpr uint32_t kBrushIntersectPortal = 0x400000;

// The point lies on the area's local y axis, so position, rotation and scale all count, but only y
// is kept. With the area at y = 10, unrotated and at scale 1, a local height of 2 gives 12.
float WorldHeight(const Matrix& world, float localHeight) { return world.TransformPoint({0, localHeight, 0}).y; }

// Numeric parameters keep their value in a uint32_t, so a height travels as its bit pattern.
// memcpy avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

// Lets the tree write itself to memory, then walks those bytes and sends them on through the
// exporter piece by piece, because the exporter needs to know the layout of each element.
void ExportSolidBsp(const SolidBsp& tree, IExporter& exporter)
{
    std::vector<uint8_t> bytes;
    tree.Write(bytes);
    // Order and sizes must match what SolidBsp::Write produces; ReadTree in VisAreaObject.cpp
    // relies on the same six sizes. In a layout w takes 2 bytes, b 1 and f 4, so "wwwbbffffff" is
    // 6 + 2 + 24 = 32.
    static constexpr struct {
        size_t size;
        const char* layout;
    } kArrays[] = {{12, "fff"}, {16, "ffff"}, {2, "w"}, {16, nullptr}, {32, "wwwbbffffff"}, {28, "wwffffff"}};
    size_t at = 4;
    exporter.WriteUInt(ReadLE32(bytes.data()));
    for (const auto& a : kArrays) {
        const uint32_t count = ReadLE32(bytes.data() + at);
        at += 4;
        exporter.WriteInt(int32_t(count));
        if (a.layout) {
            exporter.WriteArray(bytes.data() + at, a.size, count, a.layout);
        } else {
            // The element without a layout is sent field by field: two 16-bit values and a vector,
            // 2 + 2 + 12 = 16 bytes.
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* p = bytes.data() + at + size_t(i) * a.size;
                exporter.WriteShort(int16_t(ReadLE16(p)));
                exporter.WriteShort(int16_t(ReadLE16(p + 2)));
                exporter.WriteVector3({BitsFloat(ReadLE32(p + 4)), BitsFloat(ReadLE32(p + 8)), BitsFloat(ReadLE32(p + 12))});
            }
        }
        // Neither branch moves the offset, so it is stepped over the whole array here. Three
        // elements of 12 bytes, whose count stood at 4, take it from 8 to 44, where the next count
        // begins.
        at += size_t(count) * a.size;
    }
}

// Builds a second tree from the points in world space, because m_BspTree is in local space. The
// index is cleared first, so each early return leaves the area out of the export; index and tree
// are set together only at the end.
bool VisAreaObject::ExportBspTree(int exportIndex)
{
    m_ExportIndex = -1;
    if (m_Points.empty()) {
        LogPrint("WARNING: Zero vertex count for VisAreaObject(%s)", GetName());
        return false;
    }
    if (m_Polygons.empty()) {
        LogPrint("WARNING: Zero faces count for VisAreaObject(%s)", GetName());
        return false;
    }
    if (!m_BspTree) {
        LogPrint("WARNING: BspTree not builded for VisAreaObject(%s)", GetName());
        return false;
    }
    m_ExportTree.reset();
    std::vector<Vector3> world(m_Points.size());
    for (size_t i = 0; i < world.size(); ++i) world[i] = m_WorldMatrix.TransformPoint(m_Points[i]);
    // The warning level and verbosity are static and shared by all builders, so they are set for
    // this build and put to fixed values right after Compile, before any return.
    BspTreeBuilder::s_WarningLevel = e_warnings.GetInt();
    BspTreeBuilder builder;
    bool rejected = false;
    for (size_t i = 0; i < m_Polygons.size(); ++i) {
        const VisAreaPolygon& p = m_Polygons[i];
        // The call stands on the right of |=, so the remaining polygons are still added after one
        // is rejected. A rejected polygon only leads to a warning; the tree is compiled from the
        // rest.
        rejected |= !builder.AddPolygon(world.data(), m_Indices.data() + p.firstIndex, p.vertexCount, int32_t(i));
    }
    BspTreeBuilder::s_Verbose = false;
    auto tree = builder.Compile(true);
    BspTreeBuilder::s_Verbose = true;
    BspTreeBuilder::s_WarningLevel = 3;
    if (e_warnings.GetInt() > 0 && rejected) LogPrint("WARNING: VisAreaObject (%s) has poly errors", GetName());
    if (!tree) {
        LogPrint("WARNING: Failed to build exportable bsp tree for VisAreaObject(%s)", GetName());
        return false;
    }
    if (tree->m_Vertices.empty() || tree->m_Planes.empty() || tree->m_Polys.empty()) {
        LogPrint("WARNING: Invalid exportable bsp tree for VisAreaObjet(%s)", GetName());
        return false;
    }
    m_ExportTree = std::move(tree);
    m_ExportIndex = exportIndex;
    return true;
}

// Appends to the level-wide lists and remembers which stretch of them belongs to this area. It
// must run before ExportToGame, which writes those ranges.
void VisAreaObject::ExportCustomParams(std::vector<VisAreaParamRecord>& strings, std::vector<VisAreaParamRecord>& numbers)
{
    const size_t stringsBefore = strings.size(), numbersBefore = numbers.size();
    for (const VisAreaParamRecord& r : m_CustomParams) {
        if (r.type == VisAreaParamRecord::kString) {
            // An empty string adds no record and so does not count in the range.
            if (r.text.GetText()[0]) strings.push_back(r);
            continue;
        }
        char text[8] = {};
        FourCCToString(r.key, text, sizeof text);
        // Changes go to a copy, so the area keeps its local height and original key and can be
        // exported again.
        VisAreaParamRecord copy = r;
        // Keys with L and R as second and third characters carry a local height. The number after
        // them plus one becomes the key, so a key ending in LR2 is exported as 3, with the height
        // taken to world space.
        if (text[1] == 'L' && text[2] == 'R') {
            copy.key = uint32_t(std::atoi(text + 3) + 1);
            copy.value = FloatBits(WorldHeight(m_WorldMatrix, BitsFloat(r.value)));
        } else if (copy.key < 32) {
            LogPrint("WARNING: Invalid custom param (%s) for visarea (%s) -> Conflicting with floor numbers..", text, GetName());
        }
        numbers.push_back(copy);
    }
    // The ranges are 16-bit: a list beyond that gives the area no range in it.
    auto range = [](size_t before, size_t after, uint16_t& first, uint16_t& count) {
        // With 5 records before and 8 after, the range is first 5, count 3. An area that added
        // nothing gets 0 and 0.
        const bool fits = after > before && after <= 0xFFFF;
        first = fits ? uint16_t(before) : 0;
        count = fits ? uint16_t(after - before) : 0;
    };
    range(stringsBefore, strings.size(), m_StringParamsFirst, m_StringParamsCount);
    range(numbersBefore, numbers.size(), m_NumericParamsFirst, m_NumericParamsCount);
}

// Needs a successful ExportBspTree first and uses up its tree, so a second call without a new
// preparation returns false. The order of the writes is the record's format.
bool VisAreaObject::ExportToGame(IExporter* exporter)
{
    if (!exporter || m_ExportIndex == -1 || !m_ExportTree) return false;
    uint32_t flags = m_AmbientEnabled ? 0x1 : 0;
    flags |= m_SunLight ? 0x2 : 0;
    // These two bits are inverted: they are set when the option is off. Ambient on, sun light off,
    // default music on and grass off give 0x1 | 0x8 = 0x9.
    flags |= m_DefaultMusic ? 0 : 0x4;
    flags |= m_RenderGrass ? 0 : 0x8;
    exporter->WriteStdString(GetName());
    exporter->WriteUInt(flags);
    ExportSolidBsp(*m_ExportTree, *exporter);
    const Box3 bounds = m_ExportTree->GetBounds();
    exporter->WriteVector3(bounds.min);
    exporter->WriteVector3(bounds.max);
    // The bounds have to be taken before this point, since they come from the tree released here.
    m_ExportTree.reset();

    // The handles are gathered first because the count precedes them and must leave out dead
    // references and refused brushes. Doors that are not brushes skip the outdoor test.
    std::vector<uint32_t> doors;
    for (const ObjectRef& r : m_Doors) {
        ObjectClass* door = r.GetPtr();
        if (!door) continue;
        if (auto* brush = dynamic_cast<IWorldBrush*>(door)) {
            if ((brush->GetBrushFlags() & kBrushIntersectPortal) || !door->IsOutdoorOnly()) {
                LogPrint("WARNING: Door object (%s) for area (%s) must be outdoor object..Skiped..", door->GetName(), GetName());
                continue;
            }
        }
        doors.push_back(door->GetHandle());
    }
    exporter->WriteInt(int32_t(doors.size()));
    for (uint32_t key : doors) exporter->WriteUInt(key);
    exporter->WriteUInt(m_Ambient);
    exporter->WriteUInt(m_PackedDiffuse);
    // Areas are named by export index, so PrepareAreasForExport must have gone through the whole
    // list before the first record is written; areas at -1 are left out.
    std::vector<uint32_t> pvs;
    for (const ObjectRef& r : m_Pvs)
        if (auto* area = dynamic_cast<VisAreaObject*>(r.GetPtr()); area && area->m_ExportIndex != -1)
            pvs.push_back(uint32_t(area->m_ExportIndex));
    exporter->WriteInt(int32_t(pvs.size()));
    for (uint32_t i : pvs) exporter->WriteUInt(i);
    exporter->WriteUInt(m_OccluderSkipId);
    exporter->WriteFloat(m_SunShadow);
    exporter->WriteUInt(m_LightMask);
    exporter->WriteUChar(m_Floor);
    exporter->WriteUInt(m_SoundMask);
    exporter->WriteUInt(m_Uid);
    if (GetIdentifier() == kNoIdentifier) LogPrint("WARNING: Object identifier not defined for visarea <%s>", GetName());
    exporter->WriteUInt(GetIdentifier());
    exporter->WriteUChar(m_Floor2);
    exporter->WriteFloat(WorldHeight(m_WorldMatrix, m_FloorHeight2));
    // The byte tells the reader whether the two filter fields follow; the fog byte further down
    // works the same way for its six floats.
    exporter->WriteUChar(m_TableFilterDefault ? 1 : 0);
    if (!m_TableFilterDefault) {
        exporter->WriteFloat(m_TableFilterAlpha);
        exporter->WriteStdString(m_LookupTextureName.GetText());
    }
    exporter->WriteShort(int16_t(m_StringParamsFirst));
    exporter->WriteShort(int16_t(m_StringParamsCount));
    exporter->WriteShort(int16_t(m_NumericParamsFirst));
    exporter->WriteShort(int16_t(m_NumericParamsCount));
    exporter->WriteArray(m_Dof, 4, 4, "f");
    exporter->WriteShort(m_PortalGroup);
    exporter->WriteShort(int16_t(m_Reverb & 0xFFFF));
    exporter->WriteInt(int32_t(m_DofType));
    exporter->WriteUChar(m_FogUseDefault ? 1 : 0);
    if (!m_FogUseDefault) {
        // Elements 2 to 4 are left out: UpdateFogDistances derives them from the first two and the
        // view distance.
        const float fog[6] = {m_Fog[0], m_Fog[1], m_Fog[5], m_Fog[6], m_Fog[7], m_Fog[8]};
        for (float f : fog) exporter->WriteFloat(f);
    }
    exporter->WriteFloat(m_GameLight[2]);
    exporter->WriteFloat(m_GameLight[1]);
    exporter->WriteFloat(m_GameLight[0]);
    exporter->WriteFloat(0.0f);
    return true;
}

// ---- the area lists of a mission ----

int PrepareAreasForExport(const std::vector<VisAreaObject*>& areas, std::vector<VisAreaParamRecord>& strings,
                          std::vector<VisAreaParamRecord>& numbers)
{
    int n = 0;
    for (VisAreaObject* area : areas) {
        // Areas skipped by the next test never reach ExportBspTree, so an index from an earlier
        // export has to be cleared here.
        area->SetExportIndex(-1);
        if (!area->IsLightmapped()) continue;  // its layer is not exported
        if (area->ExportBspTree(n)) {
            area->ExportCustomParams(strings, numbers);
            // The index advances only on success, which keeps the numbers without gaps: if the
            // second of three areas fails, they get 0, -1 and 1.
            ++n;
        }
    }
    return n;
}

// Keep the order of both lists as gathered: the areas' records refer to their parameters by
// position in them.
void WriteAreaParamsChunk(IExporter& exporter, const std::vector<VisAreaParamRecord>& strings,
                          const std::vector<VisAreaParamRecord>& numbers)
{
    if (strings.empty() && numbers.empty()) return;
    exporter.BeginChunk(0x56414350);  // "VACP"
    exporter.WriteUInt(0x100);
    exporter.WriteUInt(uint32_t(strings.size()));
    for (const VisAreaParamRecord& r : strings) {
        exporter.WriteUInt(r.key);
        exporter.WriteStdString(r.text.GetText());
    }
    exporter.WriteUInt(uint32_t(numbers.size()));
    for (const VisAreaParamRecord& r : numbers) {
        exporter.WriteUInt(r.key);
        exporter.WriteUInt(r.value);
    }
    exporter.EndChunk();
}

}  // namespace Zint
