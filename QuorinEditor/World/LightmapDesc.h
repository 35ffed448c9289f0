// The description of one lightmap page that brushes share: its size, type, ambient colour and
// post-filters, the lights it is made for, and where the game export's packer put it. Reference
// counted: the World creates it without an owner (-1) and each owner adds one.
#pragma once

#include "World/ObjectRef.h"

#include "Kernel/String.h"

#include <cstdint>
#include <cstdio>

namespace Zint {

class Texture;
class LightmapDesc;

// Told when a description lets its last reference go, before it is deleted (the World takes it out
// of its list). Null: nothing is told.
using LightmapReleaseHook = void (*)(LightmapDesc* desc);
void SetLightmapReleaseHook(LightmapReleaseHook hook);

enum LightmapType : int32_t {
    LIGHTMAP_OCCLUSION_MAP = 0,
    LIGHTMAP_SHADOW_MASK = 1,
};

class LightmapDesc {
public:
    static constexpr uint32_t kFirstVersion = 0x101;
    static constexpr uint32_t kStoreVersion = 0x107;
    static constexpr uint16_t kNotPacked = 0xFFFF;

    LightmapDesc() = default;
    ~LightmapDesc();
    LightmapDesc(const LightmapDesc&) = delete;
    LightmapDesc& operator=(const LightmapDesc&) = delete;

    void AddRef() { m_RefCount = m_RefCount < 0 ? 1 : m_RefCount + 1; }
    // Above 0 the count drops and is returned. Otherwise (0 or no owner yet) the description is handed
    // to the release hook and deleted, and -1 is returned; it must have been made with new.
    int Release();
    int GetRefCount() const { return m_RefCount; }

    bool IsAmbient() const { return (m_Ambient >> 24) != 0; }
    bool HasOffset() const;

    bool Write(FILE* file) const;
    // Versions 0x101 to 0x107; fields the version lacks keep their values. False, with a warning and
    // nothing read, for another version, and false when the file ends inside the record.
    bool Read(FILE* file);

    const char* GetName() const { return m_Name.GetText(); }
    void SetName(const char* name) { m_Name.Assign(name); }
    // Sets the type; back to the occlusion map the shadow-mask light is cleared.
    void SetType(int32_t type);

    int32_t m_RefCount = -1;
    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_Value = 0;              // kept for the lightmap compiler
    uint32_t m_Ambient = 0;           // low 24 bits the colour, top byte 1 when ambient lighting is on
    uint16_t m_CompressFormat = 0;
    uint16_t m_MipCount = 255;
    uint8_t m_DirectionMap = 0;
    float m_DirectionWeight = 0.5f;
    ObjectRef m_DirectionSample;
    uint8_t m_ShadowChannels = 0;
    ObjectRef m_ShadowMaskLight;
    ObjectRef m_Lights[3];
    float m_MaskArea = 0.0f;
    int32_t m_Type = LIGHTMAP_OCCLUSION_MAP;
    float m_Gamma = 0.0f;             // on above 0
    float m_Exposure = 0.0f;          // on above 0
    float m_HsvShift[3] = {0.0f, 0.0f, 0.0f};
    uint8_t m_UseMaterial = 0;
    uint8_t m_PostfilterUpdate = 0;
    uint8_t m_Border = 1;
    String m_Name;
    Texture* m_Lightmap = nullptr;    // each holds a reference of its texture; not stored
    Texture* m_DirectionMapTexture = nullptr;   // the "_bump" direction map beside the lightmap
    uint32_t m_Background = 0;
    uint16_t m_PackedPage = kNotPacked;
    uint16_t m_PackingCode = 0;
};

} // namespace Zint
