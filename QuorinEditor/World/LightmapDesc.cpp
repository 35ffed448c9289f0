// Lightmap descriptions: reference count and stored form.
#include "World/LightmapDesc.h"

#include "World/FileStore.h"

#include "Kernel/Report.h"
#include "RenderSystem/Texture.h"

namespace Zint {

namespace {
LightmapReleaseHook g_LightmapReleaseHook = nullptr;
// Shifts within this distance of zero count as none: 0.0005 is no offset, 0.002 is one.
constexpr float kHsvTolerance = 0.001f;
} // namespace

void SetLightmapReleaseHook(LightmapReleaseHook hook) { g_LightmapReleaseHook = hook; }

LightmapDesc::~LightmapDesc()
{
    if (m_Lightmap)
        m_Lightmap->Release();
    if (m_DirectionMapTexture)
        m_DirectionMapTexture->Release();
}

// The count holds the references beyond the last one, so zero still means alive. From a count of
// 1, the first call returns 0 and keeps the object; the second deletes it and returns -1, after
// which the pointer must not be used.
int LightmapDesc::Release()
{
    if (m_RefCount > 0)
        return --m_RefCount;
    // The hook runs before the delete, while the description and its textures are still whole.
    if (g_LightmapReleaseHook)
        g_LightmapReleaseHook(this);
    delete this;
    return -1;
}

bool LightmapDesc::HasOffset() const
{
    for (float v : m_HsvShift)
        if (v < -kHsvTolerance || v > kHsvTolerance)
            return true;
    return false;
}

// An occlusion map keeps no shadow mask light, so choosing that type drops the reference; changing
// to another type later does not bring it back.
void LightmapDesc::SetType(int32_t type)
{
    m_Type = type;
    if (type == LIGHTMAP_OCCLUSION_MAP)
        m_ShadowMaskLight.SetTarget(nullptr);
}

// The newest version is written whatever was read before. Fields are grouped by the version that
// added them, and Read takes them in exactly this order, so a new field belongs at the end under a
// raised version. Serialize works in both directions and is not const, hence the casts; `true`
// writes.
bool LightmapDesc::Write(FILE* file) const
{
    bool ok = WriteU32(file, kStoreVersion) && WriteFileString(file, m_Name.GetText()) && WriteI32(file, m_Width) &&
              WriteI32(file, m_Height) && WriteI32(file, m_Value) && WriteU32(file, m_Ambient) &&
              WriteU16(file, m_CompressFormat) && WriteU16(file, m_MipCount);
    // 0x102
    ok = ok && WriteU8(file, m_DirectionMap) && const_cast<ObjectRef&>(m_DirectionSample).Serialize(file, true) &&
         WriteF32(file, m_DirectionWeight);
    // 0x103
    ok = ok && WriteU8(file, m_ShadowChannels) && const_cast<ObjectRef&>(m_ShadowMaskLight).Serialize(file, true);
    // No count is stored for the lights, so writer and reader must agree on the number of entries.
    // After a failure `ok` keeps the remaining ones from being written.
    for (const ObjectRef& ref : m_Lights)
        ok = ok && const_cast<ObjectRef&>(ref).Serialize(file, true);
    // 0x104
    ok = ok && WriteF32(file, m_Gamma) && WriteF32(file, m_Exposure) && WriteF32(file, m_HsvShift[0]) &&
         WriteF32(file, m_HsvShift[1]) && WriteF32(file, m_HsvShift[2]) && WriteU8(file, m_UseMaterial) &&
         WriteU8(file, m_PostfilterUpdate) && WriteU8(file, m_Border) && WriteU32(file, m_Background);
    // 0x105 to 0x107
    ok = ok && WriteF32(file, m_MaskArea) && WriteU16(file, m_PackedPage) && WriteU16(file, m_PackingCode) &&
         WriteI32(file, m_Type);
    return ok;
}

bool LightmapDesc::Read(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version < kFirstVersion || version > kStoreVersion) {
        LogPrint("WARNING: Unsupported store version of LightmapDesc (0x%X)", version);
        return false;
    }
    // The name comes first; it is set once the fields of the first version are there.
    String name;
    if (!ReadFileString(file, name, kFileStringBuffer) || !ReadI32(file, m_Width) || !ReadI32(file, m_Height) ||
        !ReadI32(file, m_Value) || !ReadU32(file, m_Ambient) || !ReadU16(file, m_CompressFormat) ||
        !ReadU16(file, m_MipCount))
        return false;
    m_Name = name;
    // Each such test ends the read with success where an older record stops: a 0x103 record
    // returns before the gamma. Members of later versions then keep the values they had before the
    // call.
    if (version < 0x102)
        return true;
    if (!ReadU8(file, m_DirectionMap) || !m_DirectionSample.Serialize(file, false) || !ReadF32(file, m_DirectionWeight))
        return false;
    if (version < 0x103)
        return true;
    if (!ReadU8(file, m_ShadowChannels) || !m_ShadowMaskLight.Serialize(file, false))
        return false;
    for (ObjectRef& ref : m_Lights)
        if (!ref.Serialize(file, false))
            return false;
    if (version < 0x104)
        return true;
    if (!ReadF32(file, m_Gamma) || !ReadF32(file, m_Exposure) || !ReadF32(file, m_HsvShift[0]) ||
        !ReadF32(file, m_HsvShift[1]) || !ReadF32(file, m_HsvShift[2]) || !ReadU8(file, m_UseMaterial) ||
        !ReadU8(file, m_PostfilterUpdate) || !ReadU8(file, m_Border) || !ReadU32(file, m_Background))
        return false;
    if (version < 0x105)
        return true;
    if (!ReadF32(file, m_MaskArea))
        return false;
    if (version < 0x106)
        return true;
    if (!ReadU16(file, m_PackedPage) || !ReadU16(file, m_PackingCode))
        return false;
    if (version < 0x107)
        return true;
    return ReadI32(file, m_Type);
}

} // namespace Zint
