// The AI area's store record, versions 0x100 to 0x109.
#include "World/AI/AIAreaObject.h"

#include "World/FileStore.h"

#include "Kernel/Report.h"

#include <algorithm>

namespace Zint {

namespace {

// The bytes left in the file from the current position, so that a count never asks for more.
uint64_t BytesLeft(FILE* file)
{
    // Measures by seeking to the end and back, so the caller goes on reading where it was. When
    // the position or the end can't be found the result is 0, and a count above 0 is then refused.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end > here ? uint64_t(end - here) : 0;
}



// Both bits are required; with just one set the record holds no direction. WriteRecord and
// ReadRecord share this test, so they agree on whether the three floats are there.
bool HasDirection(uint32_t flags) { return (flags & AIAREA_DIRECTION_A) && (flags & AIAREA_DIRECTION_B); }

} // namespace

bool AIAreaObject::Serialize(FILE* file, bool save) { return save ? WriteRecord(file) : ReadRecord(file); }

// Writes the newest layout in full, field by field in the order in which ReadRecord takes it; a
// field moved here has to move there too. Once a write fails, ok stays false and && skips the
// remaining ones, leaving a partial record in the file.
bool AIAreaObject::WriteRecord(FILE* file)
{
    bool ok = WriteU32(file, kStoreVersion) && AreaObject::Serialize(file, true);
    ok = ok && WriteU32(file, m_AIFlags) && WriteF32s(file, &m_LocalBox.max.x, 3) &&
         WriteF32s(file, &m_LocalBox.min.x, 3) && WriteF32s(file, &m_Normal.x, 3);
    ok = ok && WriteU32(file, uint32_t(m_Points.size()));
    for (const AreaPoint& p : m_Points)
        ok = ok && WriteF32s(file, &p.position.x, 3);
    const float generation[5] = {m_BrRadius, m_WpRadius, m_VegRadius, m_Barrier, m_Accurancy};
    ok = ok && WriteF32s(file, generation, 5) && WriteU8(file, m_ShowField ? 1 : 0) &&
         WriteU8(file, m_IncludeBorder ? 1 : 0) && WriteF32(file, m_SimulatorStep);
    ok = ok && WriteU32(file, uint32_t(m_Triangles.size()));
    for (const AIAreaTriangle& t : m_Triangles)
        ok = ok && WriteU32(file, t.index[0]) && WriteU32(file, t.index[1]) && WriteU32(file, t.index[2]) &&
             WriteF32s(file, &t.normal.x, 3);
    if (HasDirection(m_AIFlags))
        ok = ok && WriteF32s(file, &m_Direction.x, 3);
    String name;
    GetGrassVisionTextureName(name);
    ok = ok && WriteFileString(file, name.GetText()) && WriteI32(file, m_GrVisTextSize);
    ok = ok && WriteI32(file, m_GrVisTraceNum) && WriteF32(file, m_GrVisHeadPos);
    ok = ok && WriteU8(file, m_Level) && WriteU8(file, m_LineLevel) && WriteU8(file, m_LineWidth);
    ok = ok && WriteU16(file, m_MaxDrawEdges) && WriteU16(file, m_NumDrawEdges);
    ok = ok && WriteU32(file, uint32_t(m_Points.size()));
    for (const AreaPoint& p : m_Points) {
        const float keys[6] = {p.time, p.posEaseIn, p.posEaseOut, p.posBias, p.posCont, p.posTens};
        ok = ok && WriteF32s(file, keys, 6);
    }
    // m_Fps and m_Interp stand between the position keys and the rotation keys because a 0x107
    // record ends after them and 0x108 adds what follows.
    ok = ok && WriteF32(file, m_Fps) && WriteI32(file, m_Interp);
    for (const AreaPoint& p : m_Points) {
        const float keys[9] = {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w, p.rotEaseIn,
                               p.rotEaseOut, p.rotBias,    p.rotCont,    p.rotTens};
        ok = ok && WriteF32s(file, keys, 9);
    }
    ok = ok && WriteI32(file, m_InterpRot) && WriteF32(file, m_PlayTimeFrom) && WriteF32(file, m_PlayTimeTo) &&
         WriteU32(file, m_Reserved) && m_RefVisualBrush.Serialize(file, true);
    ok = ok && WriteU32(file, m_UseVisionMap ? 1 : 0);
    return ok;
}

// Each version-guarded block is read only when the record is new enough to have it; for an older
// record those members keep the values they had before the call.
bool AIAreaObject::ReadRecord(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    // A newer layout is unknown here, so it is refused before any member changes.
    if (version > kStoreVersion) {
        LogPrint("WARNING: Invalide store version 0x%X of AIArea object", version);
        return false;
    }
    AreaObject::Serialize(file, false);
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
    ReadU32(file, m_AIFlags);
    ReadF32s(file, &m_LocalBox.max.x, 3);
    ReadF32s(file, &m_LocalBox.min.x, 3);
    ReadF32s(file, &m_Normal.x, 3);

    // Counts are taken only as far as the file holds their elements.
    m_Points.clear();
    uint32_t n = 0;
    ReadU32(file, n);
    // A position takes 12 bytes. The product is made in 64 bits: 0x40000000 points would wrap to 0
    // in 32 bits and pass the test. The zeroed n also bounds the triangle indices below.
    if (uint64_t(n) * 12 > BytesLeft(file)) {
        LogPrint("WARNING: AIArea <%s>: %u points do not fit in the file", GetName(), n);
        n = 0;
    }
    m_Points.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        Vector3 p;
        ReadF32s(file, &p.x, 3);
        m_Points.emplace_back(p);
    }
    // The tracks are built here for records older than 0x107, and again below after newer versions
    // have filled in the keys of the points.
    BuildAnimTracks(m_Points);
    m_WorldMatrix.GetInverseAffine(m_InvWorldMatrix);

    if (version >= 0x101) {
        float generation[5] = {m_BrRadius, m_WpRadius, m_VegRadius, m_Barrier, m_Accurancy};
        ReadF32s(file, generation, 5);
        m_BrRadius = generation[0];
        m_WpRadius = generation[1];
        m_VegRadius = generation[2];
        m_Barrier = generation[3];
        m_Accurancy = generation[4];
        uint8_t showField = 0, includeBorder = 0;
        ReadU8(file, showField);
        ReadU8(file, includeBorder);
        // Only the byte 1 counts as true; a 2 would read as false.
        m_ShowField = showField == 1;
        m_IncludeBorder = includeBorder == 1;
        ReadF32(file, m_SimulatorStep);
    }
    if (version >= 0x102) {
        uint32_t count = 0;
        ReadU32(file, count);
        m_Triangles.clear();
        if (uint64_t(count) * 24 > BytesLeft(file)) {
            LogPrint("WARNING: AIArea <%s>: %u triangles do not fit in the file", GetName(), count);
            count = 0;
        }
        size_t dropped = 0;
        for (uint32_t i = 0; i < count; ++i) {
            AIAreaTriangle t;
            ReadU32(file, t.index[0]);
            ReadU32(file, t.index[1]);
            ReadU32(file, t.index[2]);
            ReadF32s(file, &t.normal.x, 3);
            // Each index must name a point read above: with n = 4 an index of 4 drops the
            // triangle, and with n = 0 each triangle is dropped. Its fields are read whole
            // beforehand, so the next triangle starts in the right place.
            if (t.index[0] < n && t.index[1] < n && t.index[2] < n)
                m_Triangles.push_back(t);
            else
                ++dropped;
        }
        if (dropped)
            LogPrint("WARNING: AIArea <%s>: %u triangles name points the area does not have", GetName(),
                     unsigned(dropped));
    }
    if (HasDirection(m_AIFlags))
        ReadF32s(file, &m_Direction.x, 3);
    if (version >= 0x103) {
        char name[kFileStringBuffer] = {};
        ReadFileString(file, name, int(sizeof(name)));
        // An empty name leaves the current texture as it is.
        if (name[0])
            SetGrassVisionTexture(name);
        ReadI32(file, m_GrVisTextSize);
    }
    if (version >= 0x104) {
        ReadI32(file, m_GrVisTraceNum);
        ReadF32(file, m_GrVisHeadPos);
    }
    if (version >= 0x105) {
        ReadU8(file, m_Level);
        ReadU8(file, m_LineLevel);
        ReadU8(file, m_LineWidth);
    }
    if (version >= 0x106) {
        ReadU16(file, m_MaxDrawEdges);
        ReadU16(file, m_NumDrawEdges);
    }
    uint32_t keys = 0;
    if (version >= 0x107) {
        ReadU32(file, keys);
        // From 0x108 on, each key has a second part of 36 bytes after m_Interp, so both parts are
        // checked at once: 10 keys need 600 bytes there and 240 in a 0x107 record.
        const uint64_t tail = version >= 0x108 ? 36 : 0;
        if (uint64_t(keys) * (24 + tail) > BytesLeft(file)) {
            LogPrint("WARNING: AIArea <%s>: %u keys do not fit in the file", GetName(), keys);
            keys = 0;
        }
        for (uint32_t i = 0; i < keys; ++i) {
            float k[6] = {};
            ReadF32s(file, k, 6);
            // The keys are read in either case to keep the file position, but with more keys than
            // points none of these values is stored.
            if (keys <= m_Points.size()) {
                AreaPoint& p = m_Points[i];
                p.time = k[0];
                p.posEaseIn = k[1];
                p.posEaseOut = k[2];
                p.posBias = k[3];
                p.posCont = k[4];
                p.posTens = k[5];
                // A 0x107 record has no rotation keys, so these start at 0; from 0x108 on, the
                // loop below overwrites them.
                p.rotTens = p.rotBias = p.rotCont = p.rotEaseIn = p.rotEaseOut = 0.0f;
            }
        }
        ReadF32(file, m_Fps);
        ReadI32(file, m_Interp);
        BuildAnimTracks(m_Points);
    }
    if (version >= 0x108) {
        // Entries beyond the point count are read and dropped.
        for (uint32_t i = 0; i < keys; ++i) {
            float k[9] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
            ReadF32s(file, k, 9);
            if (i < m_Points.size()) {
                AreaPoint& p = m_Points[i];
                p.rotation = {k[0], k[1], k[2], k[3]};
                p.rotEaseIn = k[4];
                p.rotEaseOut = k[5];
                p.rotBias = k[6];
                p.rotCont = k[7];
                p.rotTens = k[8];
            }
        }
        ReadI32(file, m_InterpRot);
        ReadF32(file, m_PlayTimeFrom);
        ReadF32(file, m_PlayTimeTo);
        ReadU32(file, m_Reserved);
        m_RefVisualBrush.Serialize(file, false);
        BuildAnimTracks(m_Points);
    }
    if (version >= 0x109) {
        uint32_t useVisionMap = 0;
        ReadU32(file, useVisionMap);
        // Any nonzero value counts as true here, unlike the two flag bytes of 0x101, where only 1
        // does.
        m_UseVisionMap = useVisionMap != 0;
    }

    return true;
}

} // namespace Zint
