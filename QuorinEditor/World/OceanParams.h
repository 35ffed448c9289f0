// The level's ocean settings: 32 stored four-byte parameters and the 72 derived floats the water
// shaders read. The stored layout is fixed here: parameter n at byte 4n of the record, the derived
// block after them, 416 bytes in all (the size older level files copy as a raw image).
#pragma once

#include <cstdint>
#include <cstdio>

namespace Zint {

class OceanParams {
public:
    static constexpr int kNumParams = 32;
    static constexpr int kNumDerived = 72;
    static constexpr uint32_t kRecordSize = 4u * (kNumParams + kNumDerived);   // 416
    static constexpr uint32_t kBlockVersion = 0x1004;

    // Parameter indices of the colours and the flag (u32); the others are f32.
    enum : int {
        SUN_SPECULAR_COLOR = 11,
        WATER_FOG_COLOR = 19,
        WATER_FOAM_COLOR = 27,
        OCEAN_ENABLED = 31,
    };

    OceanParams();
    void SetDefaults();

    float GetFloat(int index) const;
    void SetFloat(int index, float value);
    uint32_t GetU32(int index) const { return m_Record[index]; }
    void SetU32(int index, uint32_t value) { m_Record[index] = value; }
    const float* GetDerived() const { return m_Derived; }
    const uint32_t* GetParamBits() const { return m_Record; }

    // The block version and the 32 parameters.
    bool Write(FILE* file) const;
    // Block versions up to 0x1004; parameters a version lacks keep their values (28 to 30 become 0.8,
    // 1, 1 from 0x1002). False, with "WARNING: Bad ocean store version", for a later version; false
    // when the file ends inside the block.
    bool Read(FILE* file);
    // An older level's raw image of `size` bytes over the start of the record (size at most
    // kRecordSize); then parameters 21 to 26 take their fixed values.
    void ReadImage(const uint8_t* bytes, uint32_t size);
    void ComputeDerived(float nearClip, float farClip);

private:
    uint32_t m_Record[kNumParams] = {};
    float m_Derived[kNumDerived] = {};
};

} // namespace Zint
