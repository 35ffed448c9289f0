/*
 * Moves the settings of water, volume fog and reflection sample brushes between the editor grid,
 * the store file and the game export. Each setting has a small local id: FillPropertyGrid adds the
 * base from GetPropertyIndex to it, and OnPropertyChanged gets it back through LocalId, so the ids
 * in the tables, the grid rows and the edit handlers have to agree. Serialize saves and loads in
 * one field order, behind a version number that is checked before any setting is read.
 * ExportToGame writes a layout of its own inside a chunk, with some distances scaled, so a new
 * field has to be placed in both formats separately.
 */
#include "World/Brushes/Custom/SurfaceParams.h"

#include "World/Brushes/Custom/CustomCommon.h"
#include "World/FileStore.h"

namespace Zint {

namespace {

// The middle number is the local id, not the position: rows may be moved freely, but ids must
// match the grid rows and the cases in OnPropertyChanged. Names here can differ from the grid
// labels, such as ProjectScale against ProjScale for id 11.
constexpr CustomParamProperty kWaterTable[] = {
    {"Reflection", 0, CPT_BOOL},        {"Refraction", 1, CPT_BOOL},        {"ReflectBrushes", 13, CPT_BOOL},
    {"ReflectEntitys", 14, CPT_BOOL},   {"ReflectEffects", 15, CPT_BOOL},   {"ReflectFlares", 16, CPT_BOOL},
    {"ReflectShadows", 17, CPT_BOOL},   {"ReflectTerrain", 18, CPT_BOOL},   {"ReflectVegetation", 19, CPT_BOOL},
    {"ReflectionTint", 2, CPT_FLOAT},   {"RefractionTint", 3, CPT_FLOAT},   {"NormalMap", 10, CPT_STRING},
    {"DeformScale", 4, CPT_FLOAT},      {"ProjectScale", 11, CPT_FLOAT},    {"NoRefractAlpha", 5, CPT_FLOAT},
    {"NoRefractFresnel", 21, CPT_BOOL}, {"AnimSpeed", 6, CPT_FLOAT},        {"AnimFrames", 7, CPT_INT},
    {"TexAnimX", 8, CPT_FLOAT},         {"TexAnimY", 9, CPT_FLOAT},         {"ReflClipDist", 12, CPT_FLOAT},
    {"ReflOffset", 20, CPT_FLOAT},
};

// Water flag rows: label, local id, bit, whether the row shows the bit's inverse.
constexpr struct { const char* label; uint32_t id; uint32_t mask; bool inverse; } kWaterFlagRows[] = {
    {"Reflection", 0, WATER_REFLECTION, false},         {"Refraction", 1, WATER_REFRACTION, false},
    {"ReflBrushes", 13, WATER_NO_REFL_BRUSHES, true},   {"ReflEntitys", 14, WATER_REFL_ENTITYS, false},
    {"ReflEffects", 15, WATER_REFL_EFFECTS, false},     {"ReflFlares", 16, WATER_REFL_FLARES, false},
    {"ReflShadows", 17, WATER_REFL_SHADOWS, false},     {"ReflTerrain", 18, WATER_NO_REFL_TERRAIN, true},
    {"ReflVegetation", 19, WATER_NO_REFL_VEGETATION, true}, {"NoRefrtFresnel", 21, WATER_NO_REFRT_FRESNEL, false},
};

// Both ids equal their row positions and are the two values OnPropertyChanged tests for.
constexpr CustomParamProperty kFogTable[] = {{"Thickness", 0, CPT_FLOAT}, {"DepthScale", 1, CPT_FLOAT}};

// The first eleven rows must stay in this order. FillPropertyGrid takes the label of bit n from
// row n, and the same n is the local id and the bit number in m_ReflectBits.
constexpr CustomParamProperty kReflTable[] = {
    {"ReflectBrushes", 0, CPT_BOOL},  {"ReflectEntitys", 1, CPT_BOOL}, {"ReflectEntAttach", 2, CPT_BOOL},
    {"ReflectSky", 3, CPT_BOOL},      {"ReflectTerrain", 4, CPT_BOOL}, {"ReflectShadows", 5, CPT_BOOL},
    {"ReflectEffects", 6, CPT_BOOL},  {"ReflectDecals", 7, CPT_BOOL},  {"ReflectTrees", 8, CPT_BOOL},
    {"ReflectGrass", 9, CPT_BOOL},    {"ReflectFlares", 10, CPT_BOOL}, {"ForceLowLOD", 11, CPT_BOOL},
    {"Priority", 12, CPT_INT},        {"RenderSize", 13, CPT_INT},     {"PlaneOffset", 14, CPT_FLOAT},
    {"CameraOffset", 15, CPT_FLOAT},  {"CameraFarClip", 16, CPT_FLOAT}, {"ViewDist", 17, CPT_FLOAT},
    {"IndoorOnly", 18, CPT_BOOL},     {"VisAreaOnly", 19, CPT_BOOL},
};

} // namespace

// ---- water ----

const CustomParamProperty* WaterCustomParams::GetPropertyTable() const { return kWaterTable; }
// Taken from the array itself, so a new row in the table is counted without a second edit.
int WaterCustomParams::GetPropertyCount() const { return int(std::size(kWaterTable)); }

// Copies every member through the copy constructor, then sets the reflection offset to zero. A
// clone of water with an offset of 5 therefore starts at 0.
std::unique_ptr<IBrushCustomParams> WaterCustomParams::Clone() const
{
    auto copy = std::make_unique<WaterCustomParams>(*this);
    copy->m_ReflOffset = 0.0f;
    return copy;
}

// Rows appear in display order while their ids jump about, so a row can be moved without changing
// which setting it edits. The result is the size of the id range, not the last id.
uint32_t WaterCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    // Comparing with != flips the bit for inverse rows. With the default flags 0x3 the bit 0x40 is
    // clear, so ReflBrushes gives false != true and shows as ticked; once 0x40 is set, it shows as
    // unticked.
    auto flag = [&](int row) {
        const auto& f = kWaterFlagRows[row];
        grid.AddBool(f.label, base + f.id, ((m_WaterFlags & f.mask) != 0) != f.inverse);
    };
    // Rows 0 to 8 of the flag table form one block. Row 9, NoRefrtFresnel, is left for later so
    // that it stands beneath NoRefractAlpha. A flag row added to the table needs its own place
    // here.
    for (int row = 0; row < 9; ++row)
        flag(row);
    grid.AddFloat("ReflectionTint", base + 2, m_ReflectionTint, 0.01f, 2.0f, 0.001f);
    grid.AddFloat("RefractionTint", base + 3, m_RefractionTint, 0.01f, 2.0f, 0.001f);
    grid.AddString("NormalMap", base + 10, m_NormalMap.c_str());
    grid.AddFloat("DeformScale", base + 4, m_DeformScale, 0.0f, 2.0f, 0.001f);
    grid.AddFloat("ProjScale", base + 11, m_ProjScale, 0.01f, 2.0f, 0.001f);
    grid.AddFloat("NoRefractAlpha", base + 5, m_NoRefractAlpha, 0.01f, 1.0f, 0.001f);
    flag(9);
    grid.AddFloat("AnimSpeed", base + 6, m_AnimSpeed, 0.01f, 100.0f, 0.001f);
    grid.AddInt("AnimFrames", base + 7, m_AnimFrames, 0, 64);
    grid.AddFloat("TexAnimX", base + 8, m_TexAnimX, 0.0f, 10.0f, 0.001f);
    grid.AddFloat("TexAnimY", base + 9, m_TexAnimY, 0.0f, 10.0f, 0.001f);
    grid.AddFloat("ReflClipDist", base + 12, m_ReflClipDist, 0.0f, 500.0f, 0.001f);
    grid.AddFloat("ReflOffset", base + 20, m_ReflOffset, 0.0f, 500.0f, 0.001f);
    grid.AddInt("Priority", base + 22, m_Priority, 0, 255);
    // Local ids 0 to 22 are in use, which makes 23. A new id past 22 has to raise this number.
    return 23;
}

// Flag ids are looked up in the table first and return at once; the switch handles the remaining
// ids. An id known to neither leaves the object unchanged.
void WaterCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    for (const auto& f : kWaterFlagRows)
        if (f.id == id) {
            // The same flip as in FillPropertyGrid, in the other direction: unticking ReflBrushes
            // gives false != true, so the bit 0x40 is set and brushes drop out of the reflection.
            custom::SetBit(m_WaterFlags, f.mask, item.On() != f.inverse);
            return;
        }
    switch (id) {
    case 2: m_ReflectionTint = item.f; break;
    case 3: m_RefractionTint = item.f; break;
    case 4: m_DeformScale = item.f; break;
    case 5: m_NoRefractAlpha = item.f; break;
    case 6: m_AnimSpeed = item.f; break;
    case 7: m_AnimFrames = item.i; break;
    case 8: m_TexAnimX = item.f; break;
    case 9: m_TexAnimY = item.f; break;
    case 10: m_NormalMap = item.text; break;
    case 11: m_ProjScale = item.f; break;
    case 12: m_ReflClipDist = item.f; break;
    case 20: m_ReflOffset = item.f; break;
    // The cast keeps the low eight bits only. The grid row is given the range 0 to 255, which
    // fits; 300 would end up as 44.
    case 22: m_Priority = uint8_t(item.i); break;
    default: break;
    }
}

// The reads below must follow the order of these writes exactly, since the fields carry no names.
// The && chain stops at the first failure, so a failed load can leave the earlier members already
// overwritten.
bool WaterCustomParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU32(file, kStoreVersion) && WriteU32(file, m_WaterFlags) && WriteF32(file, m_ReflectionTint) &&
               WriteF32(file, m_RefractionTint) && WriteF32(file, m_DeformScale) && WriteF32(file, m_AnimSpeed) &&
               WriteI32(file, m_AnimFrames) && WriteF32(file, m_TexAnimX) && WriteF32(file, m_TexAnimY) &&
               custom::WriteText(file, m_NormalMap) && WriteF32(file, m_NoRefractAlpha) && WriteF32(file, m_ProjScale) &&
               WriteF32(file, m_ReflClipDist) && WriteF32(file, m_ReflOffset) && WriteU8(file, m_Priority);
    uint32_t version = 0;
    // Stores older than 0x101 or newer than kStoreVersion are refused before any member is
    // touched.
    if (!ReadU32(file, version) || version < 0x101 || version > kStoreVersion)
        return false;
    // These fields are present in every accepted version. Later additions come after them, which
    // lets old files still be read from the front.
    if (!ReadU32(file, m_WaterFlags) || !ReadF32(file, m_ReflectionTint) || !ReadF32(file, m_RefractionTint) ||
        !ReadF32(file, m_DeformScale) || !ReadF32(file, m_AnimSpeed) || !ReadI32(file, m_AnimFrames) ||
        !ReadF32(file, m_TexAnimX) || !ReadF32(file, m_TexAnimY) || !custom::ReadText(file, m_NormalMap) ||
        !ReadF32(file, m_NoRefractAlpha))
        return false;
    // Each step from 0x102 to 0x105 appended one field. A 0x103 store supplies the projection
    // scale and the clip distance; the offset and the priority are not read and keep the values
    // the object had, which are the defaults in a new one.
    return (version < 0x102 || ReadF32(file, m_ProjScale)) && (version < 0x103 || ReadF32(file, m_ReflClipDist)) &&
           (version < 0x104 || ReadF32(file, m_ReflOffset)) && (version < 0x105 || ReadU8(file, m_Priority));
}

// The field order differs from the store: NoRefractAlpha comes before the animation values here,
// and the normal map comes near the end. BeginChunk and EndChunk have to enclose all the writes.
bool WaterCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    exporter->WriteUChar(100);
    exporter->WriteUInt(m_WaterFlags);
    exporter->WriteFloat(m_ReflectionTint);
    exporter->WriteFloat(m_RefractionTint);
    exporter->WriteFloat(m_DeformScale);
    exporter->WriteFloat(m_NoRefractAlpha);
    exporter->WriteFloat(m_AnimSpeed);
    exporter->WriteInt(m_AnimFrames);
    exporter->WriteFloat(m_TexAnimX);
    exporter->WriteFloat(m_TexAnimY);
    exporter->WriteFloat(m_ProjScale);
    // The clip distance is exported at ten times the editor value, so the default 200 becomes
    // 2000. The reflection offset on the next line goes out unscaled.
    exporter->WriteFloat(m_ReflClipDist * 10.0f);
    exporter->WriteFloat(m_ReflOffset);
    custom::ExportString(exporter, m_NormalMap);
    exporter->WriteUChar(m_Priority);
    exporter->EndChunk();
    return true;
}

// ---- volume fog ----

const CustomParamProperty* VolumeFogCustomParams::GetPropertyTable() const { return kFogTable; }
// Has to describe the same array as GetPropertyTable, because a caller needs both to walk the
// rows.
int VolumeFogCustomParams::GetPropertyCount() const { return int(std::size(kFogTable)); }

// Returns 2 because the ids 0 and 1 are used.
uint32_t VolumeFogCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    grid.AddFloat("Thickness", base + 0, m_Thickness, 0.01f, 4096.0f, 0.001f);
    grid.AddFloat("DepthScale", base + 1, m_DepthScale, 0.01f, 16.0f, 0.001f);
    return 2;
}

void VolumeFogCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    if (id == 0)
        m_Thickness = item.f;
    else if (id == 1)
        m_DepthScale = item.f;
}

// Only version 256 is accepted, as there is no older layout to fall back on. A new field would
// need a new version and a guarded read, as in the water settings.
bool VolumeFogCustomParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU32(file, 256) && WriteF32(file, m_Thickness) && WriteF32(file, m_DepthScale);
    uint32_t version = 0;
    return ReadU32(file, version) && version == 256 && ReadF32(file, m_Thickness) && ReadF32(file, m_DepthScale);
}

// The chunk holds just the two floats, with no version in front, so a reader can tell a changed
// layout only by its size.
bool VolumeFogCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    exporter->WriteFloat(m_Thickness);
    exporter->WriteFloat(m_DepthScale);
    exporter->EndChunk();
    return true;
}

// ---- reflection sample ----

const CustomParamProperty* ReflectionSampleParams::GetPropertyTable() const { return kReflTable; }
int ReflectionSampleParams::GetPropertyCount() const { return int(std::size(kReflTable)); }

// The ids 0 to 19 are each used once: eleven reflection bits, then nine separate settings.
uint32_t ReflectionSampleParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    // Row, id and bit number are one value here. With m_ReflectBits at 0x5, rows 0 and 2,
    // ReflectBrushes and ReflectSky, are ticked.
    for (uint32_t bit = 0; bit < 11; ++bit)
        grid.AddBool(kReflTable[bit].name, base + bit, (m_ReflectBits >> bit) & 1u);
    grid.AddBool("ForceLowLOD", base + 11, (m_Options & FORCE_LOW_LOD) != 0);
    grid.AddInt("Priority", base + 12, m_Priority, 0, 255);
    grid.AddInt("Size", base + 13, int32_t(m_RenderSize), 0, 2048);
    grid.AddFloat("PlaneOffset", base + 14, m_PlaneOffset, -1000.0f, 1000.0f, 0.001f, true);
    grid.AddFloat("CameraOffset", base + 15, m_CameraOffset, -1000.0f, 1000.0f, 0.001f, true);
    grid.AddFloat("CameraFarClip", base + 16, m_CameraFarClip, 0.0f, 5000.0f, 0.001f, true);
    grid.AddFloat("ViewDist", base + 17, m_ViewDist, 0.0f, 5000.0f, 0.001f, true);
    grid.AddBool("IndoorOnly", base + 18, (m_Options & INDOOR_ONLY) != 0);
    grid.AddBool("VisAreaOnly", base + 19, (m_Options & VIS_AREA_ONLY) != 0);
    return 20;
}

// Ids up to 10 change a bit in m_ReflectBits and then pass through the switch into its default.
// The other ids are handled by the switch alone.
void ReflectionSampleParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    // The bit operations work on int, hence the cast back to a byte. Options that are not in the
    // mask stay as they were.
    auto option = [&](uint8_t mask) { m_Options = uint8_t(item.On() ? (m_Options | mask) : (m_Options & ~mask)); };
    // Switching id 2 off with the bits at 0x5 gives 0x5 & ~0x4 = 0x1.
    if (id <= 10)
        m_ReflectBits = uint16_t(item.On() ? (m_ReflectBits | (1u << id)) : (m_ReflectBits & ~(1u << id)));
    switch (id) {
    case 11: option(FORCE_LOW_LOD); break;
    case 18: option(INDOOR_ONLY); break;
    case 19: option(VIS_AREA_ONLY); break;
    case 12: m_Priority = uint8_t(item.i); break;
    case 13: m_RenderSize = uint32_t(item.i); break;
    case 14: m_PlaneOffset = item.f; break;
    case 15: m_CameraOffset = item.f; break;
    case 16: m_CameraFarClip = item.f; break;
    case 17: m_ViewDist = item.f; break;
    default: break;
    }
    // Runs after every edit, even one whose id matched nothing.
    Redraw();
}

// Saving writes the full current layout; loading reads fields only as far as the stored version
// goes.
bool ReflectionSampleParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU32(file, kStoreVersion) && WriteU16(file, m_ReflectBits) && WriteU8(file, m_Options) &&
               WriteU8(file, m_Priority) && WriteU32(file, m_RenderSize) && WriteF32(file, m_PlaneOffset) &&
               WriteF32(file, m_CameraOffset) && WriteF32(file, m_ViewDist) && WriteF32(file, m_CameraFarClip);
    uint32_t version = 0;
    if (!ReadU32(file, version) || version < 0x100 || version > kStoreVersion)
        return false;
    // The view distance came with 0x101 and the far clip with 0x102, in that order at the end. A
    // 0x100 store ends after the camera offset and leaves both distances as they were.
    return ReadU16(file, m_ReflectBits) && ReadU8(file, m_Options) && ReadU8(file, m_Priority) &&
           ReadU32(file, m_RenderSize) && ReadF32(file, m_PlaneOffset) && ReadF32(file, m_CameraOffset) &&
           (version < 0x101 || ReadF32(file, m_ViewDist)) && (version < 0x102 || ReadF32(file, m_CameraFarClip));
}

bool ReflectionSampleParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    exporter->WriteUInt(256);
    // The cast changes the type but not the bits. The eleven bits the grid can set reach at most
    // 0x7FF, so they stay positive as a signed short.
    exporter->WriteShort(int16_t(m_ReflectBits));
    exporter->WriteUChar(m_Options);
    exporter->WriteUChar(m_Priority);
    exporter->WriteInt(int32_t(m_RenderSize));
    exporter->WriteFloat(m_PlaneOffset);
    exporter->WriteFloat(m_CameraOffset);
    // Both distances are exported at ten times the editor value: 50 becomes 500. The plane and
    // camera offsets above are written as they are.
    exporter->WriteFloat(m_ViewDist * 10.0f);
    exporter->WriteFloat(m_CameraFarClip * 10.0f);
    exporter->EndChunk();
    return true;
}

} // namespace Zint
