// Lights: the kind table and factory, the store record, the export header and flags, copying.
#include "World/Objects/Lights/LightKinds.h"

#include "World/FileStore.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/IExporter.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"

namespace Zint {

namespace {

// The one table of light kinds. Kinds 2 and 4 have names but no class: they are made as plain lights,
// which report and store kind 0.
struct LightKindInfo {
    // Shown as the kind's name through GetKindName.
    const char* name;
    const char* model;
};
constexpr LightKindInfo kLightKinds[] = {
    {"Light", "editor:EditorModels\\Explosion.zmf"},
    {"PointLight", "editor:EditorModels\\PointLight.zmf"},
    {"SpotLight", "editor:EditorModels\\Explosion.zmf"},
    {"ProjectorLight", "editor:EditorModels\\Explosion.zmf"},
    {"DirectLight", "editor:EditorModels\\Explosion.zmf"},
    {"EnvSample", "editor:EditorModels\\Explosion.zmf"},
};

// A kind past the table's six entries gets the plain light's entry, so the name and model lookups
// never read outside it.
const LightKindInfo& KindInfo(uint32_t kind) { return kind < std::size(kLightKinds) ? kLightKinds[kind] : kLightKinds[0]; }

// Export flag bits and the light flags they come from.
constexpr struct {
    uint32_t from;
    uint32_t to;
} kExportFlags[] = {
    {LIGHT_ENABLED, 0x1},          {LIGHT_CAST_SHADOWS, 0x2},       {LIGHT_BRIGHTNESS_2X, 0x4},
    {LIGHT_AFFECT_LIGHTMAP, 0x8},  {LIGHT_AFFECT_AREA_ONLY, 0x10},  {LIGHT_CUSTOM_BOX, 0x20},
    {LIGHT_VIEW_INDOOR_ONLY, 0x40}, {LIGHT_CAST_TERRAIN, 0x80},     {LIGHT_SHADOW_INDOOR_ONLY, 0x100},
    {LIGHT_BLUR_SHADOW, 0x200},
};

// Writes three floats starting at x, which relies on x, y and z lying next to each other in
// Vector3; ReadVector relies on the same.
bool WriteVector(FILE* file, const Vector3& v) { return WriteF32s(file, &v.x, 3); }
bool ReadVector(FILE* file, Vector3& v) { return ReadF32s(file, &v.x, 3); }

} // namespace

LightObject::LightObject()
{
    m_QTreeData.m_Key = kQuadTreeKey;
    m_QTreeData.m_VisMask = kQuadTreeVisMask;
    m_QTreeData.m_FlagMask = kQuadTreeFlagMask;
    m_QTreeChannel = kLightChannel;
    m_CustomBox = Box3({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
}

LightObject::~LightObject() = default;

// Any kind without a class of its own becomes a plain light, unknown values included: 7 gives a
// LightObject here, while MakeLight, which the factory uses, refuses it before getting this far.
std::unique_ptr<LightObject> LightObject::Create(uint32_t kind)
{
    switch (kind) {
    case LIGHT_POINT: return std::make_unique<PointLightObject>();
    case LIGHT_PROJECTOR: return std::make_unique<ProjectorLightObject>();
    case LIGHT_ENV_SAMPLE: return std::make_unique<EnvSampleObject>();
    default: return std::make_unique<LightObject>();
    }
}

const char* LightObject::GetKindName(uint32_t kind) { return KindInfo(kind).name; }
const char* LightObject::GetKindEditorModel(uint32_t kind) { return KindInfo(kind).model; }

bool LightObject::LoadEditorModel()
{
    // A level read where the editor's models are not installed goes on without them, quietly: the
    // light draws without its model.
    const char* name = GetKindEditorModel(GetKind());
    String resolved;
    ResolvePathToString(name, resolved);
    // The file is opened only to learn whether it exists and is closed at once; LoadModel is then
    // given the alias name, not the resolved path.
    IFileStream* stream = VFS_OpenFile(resolved.GetText(), VFS_OPEN_EXISTING);
    if (!stream)
        return false;
    VFS_CloseFile(stream);
    return LoadModel(name);
}

// Unpacks 0xAARRGGBB into red, green, blue, alpha from 0 to 1: 0xFF80FF00 gives about 0.502, 1, 0
// and 1.
void LightObject::GetDiffuseFloats(float out[4]) const
{
    out[0] = float((m_Color >> 16) & 0xFF) / 255.0f;
    out[1] = float((m_Color >> 8) & 0xFF) / 255.0f;
    out[2] = float(m_Color & 0xFF) / 255.0f;
    out[3] = float(m_Color >> 24) / 255.0f;
}

Vector3 LightObject::GetLightColour() const
{
    float c[4];
    GetDiffuseFloats(c);
    return {c[0], c[1], c[2]};
}

uint32_t LightObject::GetLightShadowFlags() const
{
    return m_LightFlags & (LIGHT_CAST_SHADOWS | LIGHT_SHADOW_INDOOR_ONLY | LIGHT_BLUR_SHADOW | LIGHT_USE_SHADOW_MASK);
}

// The record is rebuilt lazily: changes only set the dirty bit, and the next call here refreshes
// it once. Code that changes what the record is made from must set that bit, or callers keep
// getting the old values.
const RenderLightRecord& LightObject::GetRenderRecord()
{
    if (m_LightFlags & LIGHT_RECORD_DIRTY) {
        RefreshBakeCache();
        m_LightFlags &= ~LIGHT_RECORD_DIRTY;
    }
    return m_RenderLight;
}

// ---- copying ----

void LightObject::CopyFrom(LightObject& target) const
{
    DrawObject::CopyFrom(&target);
    // The target's own record was built from its former values, so it is marked dirty whatever
    // state the source is in.
    target.m_LightFlags = m_LightFlags | LIGHT_RECORD_DIRTY;
    target.m_UniqueCode = m_UniqueCode;
    target.m_PhotonEnergy = m_PhotonEnergy;
    target.m_PhotonsCount = m_PhotonsCount;
    std::copy(std::begin(m_Specular), std::end(m_Specular), target.m_Specular);
    target.m_SpecPower = m_SpecPower;
    target.m_LightmapPower = m_LightmapPower;
    target.m_CustomBox = m_CustomBox;
    target.m_ShowRadius = m_ShowRadius;
    target.m_HWSlopeBias = m_HWSlopeBias;
    target.m_DepthBias = m_DepthBias;
    target.m_HWDepthBias = m_HWDepthBias;
    target.m_RenderLight.skinMultiplier = m_RenderLight.skinMultiplier;
}

std::unique_ptr<ObjectClass> LightObject::Clone() const
{
    // A derived kind needs its own override, as this one makes a plain LightObject and would lose
    // the kind and its fields.
    auto clone = std::make_unique<LightObject>();
    CopyFrom(*clone);
    return clone;
}

// ---- store record ----

bool LightObject::Serialize(FILE* file, bool save)
{
    // The base object's part comes first in the stream in both directions. Reading fills the
    // members as it goes, so a light whose read returns false may be partly overwritten and should
    // not be used.
    if (!DrawObject::Serialize(file, save))
        return false;
    if (save) {
        bool ok = WriteU32(file, kStoreVersion) && WriteU32(file, m_LightFlags) && WriteU32(file, m_UniqueCode) &&
                  WriteF32(file, m_PhotonEnergy) && WriteI32(file, m_PhotonsCount) && WriteF32s(file, m_Specular, 4) &&
                  WriteF32(file, m_SpecPower) && WriteF32(file, m_LightmapPower) && WriteF32(file, m_HWSlopeBias) &&
                  WriteF32(file, m_DepthBias) && WriteF32(file, m_HWDepthBias) &&
                  WriteF32(file, m_RenderLight.skinMultiplier);
        // The box takes space in the record only when its flag is set. The reader tests the same
        // bit in the flags it has just read, so the flags must stay ahead of the box.
        if (ok && (m_LightFlags & LIGHT_CUSTOM_BOX))
            ok = WriteVector(file, m_CustomBox.min) && WriteVector(file, m_CustomBox.max);
        ok = ok && WriteU8(file, m_ShowRadius) && WriteF32(file, m_AILightFactor) && m_LinkedBrush.Serialize(file, true);
        return ok && SerializeKind(file, true);
    }

    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    // A newer record may have a layout unknown here, and reading on would take the wrong bytes for
    // every later field.
    if (version > kStoreVersion) {
        LogPrint("WARNING: Invalid store version for light %d", int(version));
        return false;
    }
    if (!ReadU32(file, m_LightFlags) || !ReadU32(file, m_UniqueCode) || !ReadF32(file, m_PhotonEnergy) ||
        !ReadI32(file, m_PhotonsCount) || !ReadF32s(file, m_Specular, 4) || !ReadF32(file, m_SpecPower) ||
        !ReadF32(file, m_LightmapPower))
        return false;
    // Records of versions 0 and 1 hold one 32-bit value where later ones hold three biases. It is
    // read to keep the file position right and dropped, and the biases keep their current values.
    if (version < 2) {
        uint32_t unused = 0;
        if (!ReadU32(file, unused))
            return false;
    } else if (!ReadF32(file, m_HWSlopeBias) || !ReadF32(file, m_DepthBias) || !ReadF32(file, m_HWDepthBias)) {
        return false;
    }
    // Older records have no multiplier, so the one already in the object stays.
    if (version >= 3 && !ReadF32(file, m_RenderLight.skinMultiplier))
        return false;
    if ((m_LightFlags & LIGHT_CUSTOM_BOX) && (!ReadVector(file, m_CustomBox.min) || !ReadVector(file, m_CustomBox.max)))
        return false;
    // The result is ignored on purpose: a missing model must not make the level's record fail.
    LoadEditorModel();
    // Set after the flags are read, since the stored flags replace the whole word and may come
    // without the bit.
    m_LightFlags |= LIGHT_RECORD_DIRTY;
    if (version >= 1) {
        if (!ReadU8(file, m_ShowRadius))
            return false;
        if (version >= 4 && !ReadF32(file, m_AILightFactor))
            return false;
        // Version 4 is the one layout from 1 up that is read without a linked brush.
        if (version != 4 && !m_LinkedBrush.Serialize(file, false))
            return false;
    }
    // The kind's own fields end the record, so a derived class can read its part knowing the
    // common fields are already in place.
    return SerializeKind(file, false);
}

// Writes the same fields in the same order as ExportLightRecord, to a plain file instead of an
// exporter; keep the two in step.
bool LightObject::WriteLightRecord(FILE* file) const
{
    float diffuse[4];
    GetDiffuseFloats(diffuse);
    const float rotation[4] = {m_Rotation.x, m_Rotation.y, m_Rotation.z, m_Rotation.w};
    return WriteU32(file, GetKind()) && WriteVector(file, m_Position) && WriteF32s(file, rotation, 4) &&
           WriteF32s(file, diffuse, 4) && WriteF32s(file, m_Specular, 4) && WriteF32(file, m_SpecPower);
}

// ---- export ----

namespace {

void WriteColor(IExporter& exporter, const float c[4])
{
    for (int i = 0; i < 4; ++i)
        exporter.WriteFloat(c[i]);
}

} // namespace

void LightObject::ExportLightRecord(IExporter& exporter) const
{
    float diffuse[4];
    GetDiffuseFloats(diffuse);
    exporter.WriteUInt(GetKind());
    exporter.WriteVector3(m_Position);
    exporter.WriteQuaternion(m_Rotation);
    WriteColor(exporter, diffuse);
    WriteColor(exporter, m_Specular);
    exporter.WriteFloat(m_SpecPower);
}

// Translates bit by bit, so the exported numbers do not depend on the editor's own flag values,
// and a light flag missing from the table is not exported. An enabled light with a custom box
// gives 0x1 | 0x20 = 0x21.
uint32_t LightObject::GetReadyExportFlags() const
{
    uint32_t flags = 0;
    for (const auto& f : kExportFlags)
        if (m_LightFlags & f.from)
            flags |= f.to;
    return flags;
}

void LightObject::ExportHeader(IExporter& exporter) const
{
    float diffuse[4];
    GetDiffuseFloats(diffuse);
    exporter.WriteUInt(GetKind());
    exporter.WriteKString(GetName());
    // The object's session handle: unique among live objects, so no two lights of one export share it
    // (the brushes' shadow masks name their light by the same key).
    exporter.WriteUInt(GetHandle());
    exporter.WriteUInt(m_UniqueCode);
    exporter.WriteUInt(GetReadyExportFlags());
    exporter.WriteVector3(m_Position);
    WriteColor(exporter, diffuse);
    WriteColor(exporter, m_Specular);
    exporter.WriteFloat(m_SpecPower);
    // The export's bias order differs from the store record's: slope, hardware depth, depth.
    exporter.WriteFloat(m_HWSlopeBias);
    exporter.WriteFloat(m_HWDepthBias);
    exporter.WriteFloat(m_DepthBias);
    exporter.WriteFloat(m_RenderLight.skinMultiplier);
    // The six floats are present only with the flag, which a reader can tell from bit 0x20 of the
    // export flags written earlier.
    if (m_LightFlags & LIGHT_CUSTOM_BOX) {
        const float box[6] = {m_CustomBox.min.x, m_CustomBox.min.y, m_CustomBox.min.z,
                              m_CustomBox.max.x, m_CustomBox.max.y, m_CustomBox.max.z};
        for (float f : box)
            exporter.WriteFloat(f);
    }
    exporter.WriteFloat(m_AILightFactor);
}

// ---- setters the rows use ----

void LightObject::SetAffectAreaOnly(bool on)
{
    SetLightFlag(LIGHT_AFFECT_AREA_ONLY, on);
    World* world = g_WorldSg;
    // Only a light that is in the world is taken out and put back; one still being set up just
    // gets its flags.
    const bool attached = world && world->ContainsObject(this, int(OBJ_CLASSID_LIGHT));
    if (attached)
        world->DetachObject(this);
    // Changed while the light is detached, so that attaching it again works from the new value;
    // the flag is the opposite of area only.
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, !on);
    if (attached)
        world->AttachObject(this);
}

void LightObject::SetCustomBBox(bool on)
{
    // Turning the box on starts it from the light's current local bounds, taken before the flag
    // changes. Turning it off leaves the stored box as it is, but the next turning on overwrites
    // it.
    if (on)
        GetLocalAABB(&m_CustomBox);
    SetLightFlag(LIGHT_CUSTOM_BOX, on);
}

uint32_t LightObject::GetSpecularPacked() const
{
    auto byte = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; };
    return byte(m_Specular[3]) << 24 | byte(m_Specular[0]) << 16 | byte(m_Specular[1]) << 8 | byte(m_Specular[2]);
}

void LightObject::SetSpecularPacked(uint32_t argb)
{
    m_Specular[0] = float((argb >> 16) & 0xFF) / 255.0f;
    m_Specular[1] = float((argb >> 8) & 0xFF) / 255.0f;
    m_Specular[2] = float(argb & 0xFF) / 255.0f;
    m_Specular[3] = float(argb >> 24) / 255.0f;
}

void LightObject::PasteColor(const uint32_t* diffuse, const uint32_t* specular)
{
    if (diffuse) {
        // The pasted alpha is replaced with 0xFF, so 0x00123456 is stored as 0xFF123456.
        m_Color = *diffuse | 0xFF000000u;
        m_LightFlags |= LIGHT_RECORD_DIRTY;
    }
    if (specular) {
        // Only the three colour channels are pasted; the specular alpha keeps its value, unlike in
        // SetSpecularPacked.
        m_Specular[0] = float((*specular >> 16) & 0xFF) / 255.0f;
        m_Specular[1] = float((*specular >> 8) & 0xFF) / 255.0f;
        m_Specular[2] = float(*specular & 0xFF) / 255.0f;
        m_LightFlags |= LIGHT_RECORD_DIRTY;
    }
}

// ---- factory ----

namespace {

// The level files store only the kinds above: any other value is a damaged record, not a light.
std::unique_ptr<ObjectClass> MakeLight(uint32_t kind)
{
    if (kind > LIGHT_ENV_SAMPLE)
        return nullptr;
    return LightObject::Create(kind);
}

} // namespace

void RegisterLightKinds()
{
    // Registers only when the class does not already have this factory, so calling it again
    // changes nothing.
    if (FindObjectFactory(OBJ_CLASSID_LIGHT) != &MakeLight)
        RegisterObjectFactory(OBJ_CLASSID_LIGHT, &MakeLight);
}

} // namespace Zint
