/*
 * Keeps the ocean settings as an array of 32-bit words, some holding float bits and others raw
 * integers such as colours, and works out a second array of derived floats from them. The settings
 * come from the defaults, a versioned file block or a raw memory image. Setting, reading a block
 * or restoring defaults leaves the derived array as it was, so ComputeDerived has to run
 * afterwards for the two to agree. Block reading is all or nothing, while an image may be shorter
 * than the full record.
 */
#include "World/OceanParams.h"

#include "World/FileStore.h"

#include "Kernel/Report.h"

#include <cmath>
#include <cstring>

namespace Zint {

namespace {

struct Default {
    bool isU32;
    float f;
    uint32_t u;
};

// The position in this table is the parameter index used throughout. Slots 11, 19, 27 and 31 are
// raw words taken from u; the others take the bits of f.
constexpr Default kDefaults[OceanParams::kNumParams] = {
    {false, 0.0f, 0},    {false, 1.4f, 0},   {false, 2.0f, 0},  {false, 2.0f, 0},   {false, 550.0f, 0},
    {false, 0.5f, 0},    {false, 0.95f, 0},  {false, 0.75f, 0}, {false, -0.7f, 0},  {false, 0.02f, 0},
    {false, -0.7f, 0},   {true, 0, 0x00DFE03F}, {false, 0.02f, 0}, {false, 0.04f, 0}, {false, 0.4f, 0},
    {false, 6.0f, 0},    {false, 0.35f, 0},  {false, 2.0f, 0},  {false, 1.0f, 0},   {true, 0, 0x010A4351},
    {false, 0.3f, 0},    {false, 16.0f, 0},  {false, 512.0f, 0}, {false, 0.5f, 0},  {false, 0.5f, 0},
    {false, 0.5f, 0},    {false, 0.2f, 0},   {true, 0, 0xFFFFFFFF}, {false, 0.5f, 0}, {false, 1.0f, 0},
    {false, 1.0f, 0},    {true, 0, 0},
};

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Channel of an ARGB value over 256 (0 blue, 1 green, 2 red).
float Channel(uint32_t argb, int shift) { return float((argb >> shift) & 0xFF) / 256.0f; }

} // namespace

OceanParams::OceanParams() { SetDefaults(); }

void OceanParams::SetDefaults()
{
    for (int i = 0; i < kNumParams; ++i)
        m_Record[i] = kDefaults[i].isU32 ? kDefaults[i].u : Bits(kDefaults[i].f);
}

float OceanParams::GetFloat(int index) const
{
    float f;
    std::memcpy(&f, &m_Record[index], 4);
    return f;
}

void OceanParams::SetFloat(int index, float value) { m_Record[index] = Bits(value); }

// The version goes first because Read uses it to decide how many words follow. Writing stops at
// the first failure, which can leave a partial block in the file.
bool OceanParams::Write(FILE* file) const
{
    bool ok = WriteU32(file, kBlockVersion);
    for (int i = 0; ok && i < kNumParams; ++i)
        ok = WriteU32(file, m_Record[i]);
    return ok;
}

bool OceanParams::Read(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version > kBlockVersion) {
        LogPrint("WARNING: Bad ocean store version");
        return false;
    }
    // Read into a copy so that a cut block changes nothing.
    uint32_t next[kNumParams];
    std::memcpy(next, m_Record, sizeof next);
    auto readRange = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            if (!ReadU32(file, next[i]))
                return false;
        return true;
    };
    // Slots 0 to 26 are in each accepted version. A block older than 0x1002 ends there, and slots
    // 27 to 31 keep their present values.
    if (!readRange(0, 26))
        return false;
    if (version >= 0x1002) {
        if (!readRange(27, 27))
            return false;
        // Version 0x1002 has no words for slots 28 to 30, so they get fixed values rather than the
        // present ones. From 0x1003 on, the next read replaces them.
        next[28] = Bits(0.8f);
        next[29] = Bits(1.0f);
        next[30] = Bits(1.0f);
    }
    if (version >= 0x1003 && !readRange(28, 30))
        return false;
    if (version >= 0x1004 && !readRange(31, 31))
        return false;
    std::memcpy(m_Record, next, sizeof next);
    return true;
}

void OceanParams::ReadImage(const uint8_t* bytes, uint32_t size)
{
    if (size > kRecordSize)
        size = kRecordSize;
    uint8_t image[kRecordSize];
    // The image starts as the present record followed by the derived values, so a short input
    // replaces only its front: 40 bytes change slots 0 to 9 and the rest stays, apart from the
    // fixed slots below.
    std::memcpy(image, m_Record, sizeof m_Record);
    std::memcpy(image + sizeof m_Record, m_Derived, sizeof m_Derived);
    std::memcpy(image, bytes, size);
    std::memcpy(m_Record, image, sizeof m_Record);
    std::memcpy(m_Derived, image + sizeof m_Record, sizeof m_Derived);
    // The older layout lacked these; they are floats (specular strength and gloss, reflection,
    // refraction, foam factor and amount), so the fixed values are stored as floats.
    const float fixed[6] = {16.0f, 512.0f, 0.5f, 0.5f, 1.2f, 0.25f};
    for (int i = 0; i < 6; ++i)
        SetFloat(21 + i, fixed[i]);
}

void OceanParams::ComputeDerived(float nearClip, float farClip)
{
    float P[kNumParams];
    // Raw integer slots also pass through here, but their float reading means nothing; the colours
    // below are taken from m_Record instead.
    for (int i = 0; i < kNumParams; ++i)
        P[i] = GetFloat(i);
    float* d = m_Derived;
    d[0] = P[4];
    d[1] = P[1];
    d[2] = P[2];
    // Degrees to radians.
    const float theta = P[0] * 0.017453292f;
    d[3] = theta;
    d[4] = P[2] * 0.233f;
    d[5] = P[2] * 0.455f;
    d[6] = P[2] * 0.8135f;
    d[7] = P[2] * 0.167f;
    d[8] = P[1];
    d[9] = P[1] * 0.3f;
    d[10] = P[1] * 0.2f;
    d[11] = P[1] * 0.8f;
    // Adding 1 keeps the divisor from zero when P[4] is 0. The default 550 gives 6.28 / 551, about
    // 0.0114, which scales four directions turned from theta by 0, 0.9, -1.2 and 2.8 radians.
    const float k = 6.28f / (P[4] + 1.0f);
    d[12] = std::cos(theta) * k;
    d[13] = std::cos(theta + 0.9f) * 1.5f * k;
    d[14] = std::cos(theta - 1.2f) * 1.8f * k;
    d[15] = std::cos(theta + 2.8f) * 0.5f * k;
    d[16] = std::sin(theta) * k;
    d[17] = std::sin(theta + 0.9f) * 1.5f * k;
    d[18] = std::sin(theta - 1.2f) * 1.8f * k;
    d[19] = std::sin(theta + 2.8f) * 0.5f * k;
    d[20] = -0.02f * std::sin(theta);
    d[21] = 0.02f * std::cos(theta);
    d[22] = -0.02f * std::cos(theta);
    d[23] = -0.02f * std::sin(theta);
    // Equal range ends would divide by zero, so a difference of 0 counts as 1. With the defaults
    // 0.5 and 0.95 and a far clip of 1000, the result is 1 / 450.
    auto reciprocal = [](float diff) { return 1.0f / (diff == 0.0f ? 1.0f : diff); };
    d[24] = farClip * P[5];
    d[25] = farClip * P[6];
    d[26] = reciprocal(farClip * P[6] - farClip * P[5]);
    d[27] = P[7];
    const float w = P[3] * 0.04f;
    d[28] = w;
    d[29] = 0.75f * w;
    d[30] = 0.5f * w;
    d[31] = 0.25f * w;
    d[32] = farClip * P[28];
    d[33] = farClip * P[29];
    d[34] = reciprocal(farClip * P[29] - farClip * P[28]);
    d[35] = P[30];
    const uint32_t fog = m_Record[WATER_FOG_COLOR];
    // Dividing by 256 means a full channel of 255 gives about 0.996, not 1.
    d[40] = Channel(fog, 16);
    d[41] = Channel(fog, 8);
    d[42] = Channel(fog, 0);
    d[43] = P[20];
    // The default 0.35 gives s = 0.5 * 0.08 = 0.04, and d[47] becomes 2.1 / 0.05 = 42.
    const float s = (P[16] + 0.15f) * 0.08f;
    d[44] = P[14];
    d[45] = P[15];
    d[46] = s;
    d[47] = 2.1f / (s + 0.01f);
    float sx = P[8], sy = P[9], sz = P[10];
    const float len = std::sqrt(sx * sx + sy * sy + sz * sz);
    // A vector of almost no length is stored unscaled, which avoids dividing by zero.
    if (len > 1e-6f) {
        sx /= len;
        sy /= len;
        sz /= len;
    }
    d[48] = sx;
    d[49] = sy;
    d[50] = sz;
    d[51] = P[12];
    const uint32_t specular = m_Record[SUN_SPECULAR_COLOR];
    d[52] = Channel(specular, 16) * P[21];
    d[53] = Channel(specular, 8) * P[21];
    d[54] = Channel(specular, 0) * P[21];
    d[55] = P[22];
    d[56] = farClip != 0.0f ? (farClip - nearClip) / farClip : 0.0f;
    d[57] = P[17] * 0.15f;
    d[58] = P[17] * 0.5f * 0.15f;
    d[59] = P[18];
    d[60] = P[13];
    d[61] = P[23];
    d[62] = P[24] * 0.1f;
    d[63] = 0.0f;
    const uint32_t foam = m_Record[WATER_FOAM_COLOR];
    d[64] = Channel(foam, 16) * P[25];
    d[65] = Channel(foam, 8) * P[25];
    d[66] = Channel(foam, 0) * P[25];
    // The last factor falls as P[26] rises: the default 0.2 gives 0.8 * 0.25 = 0.2, and 1 gives 0.
    d[67] = (1.0f - P[26]) * 0.25f;
}

} // namespace Zint
