/*
 * Turns the body of an effect file into a definition and hands out running instances of it. Load
 * fills the members and the array of particle systems, while Convert walks the same layout but
 * writes the values to the exporter and leaves the members alone. Both expect the stream to stand
 * just behind the 16-byte file header, since neither seeks there itself. CreateInstance builds on
 * the loaded systems, so it belongs after a successful Load.
 */
#include "EffectSystem/EffectDefinition.h"

#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectStream.h"
#include "EffectSystem/ParticleSystem.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"

namespace Zint {

namespace {

// Each corner is filled by one 12-byte read, which relies on x, y and z being adjacent floats.
bool ReadBox(IFileStream* stream, Box3& box)
{
    return ReadStreamBytes(stream, &box.min.x, 12) && ReadStreamBytes(stream, &box.max.x, 12);
}

// The body's version word; false (warned when it is another) unless it is 257.
bool ReadVersion(IFileStream* stream)
{
    int32_t version = 0;
    if (!ReadStreamValue(stream, version))
        return false;
    if (version != EffectStd::kVersion) {
        LogPrint("WARNING: Unsupported EffectStd version");
        return false;
    }
    return true;
}

} // namespace

EffectStd::EffectStd() { m_ClassId = kClassId; }

// Defined here because destroying the unique_ptr array needs the full type of IParticleSystem,
// which the header only declares.
EffectStd::~EffectStd() = default;

IEffect* EffectStd::CreateInstance(const Matrix* transform, const void* attachment)
{
    // The first instance triggers the texture load; later ones find the flag set.
    if (!m_TexturesLoaded)
        LoadTextures();
    EffectStandart* instance = GetEffectInstancePool().Alloc();
    if (instance)
        instance->Init(this, transform, attachment);
    return instance;
}

void EffectStd::LoadTextures()
{
    if (m_TexturesLoaded)
        return;
    for (int i = 0; i < m_NumParticleSystems; ++i)
        m_ParticleSystems[i]->GetMaterial().LoadTexture();
    m_TexturesLoaded = true;
}

// The flag pairs this with LoadTextures, so repeated calls release once per load, and the next
// CreateInstance loads the textures again.
void EffectStd::ReleaseTextures()
{
    if (!m_TexturesLoaded)
        return;
    for (int i = 0; i < m_NumParticleSystems; ++i)
        m_ParticleSystems[i]->GetMaterial().ReleaseTexture();
    m_TexturesLoaded = false;
}

// Systems are appended from the current count, so this expects a freshly made object. A false
// return can leave the members partly filled, and the caller must then drop the object, as
// ReadEffectFile does.
bool EffectStd::Load(IFileStream* stream)
{
    if (!ReadVersion(stream))
        return false;
    float distance = 0.0f;
    int32_t looped = 0;
    if (!ReadBox(stream, m_BoundingBox) || !ReadStreamValue(stream, m_Duration) ||
        !ReadStreamValue(stream, m_SecondWord) || !ReadStreamValue(stream, m_Flags) ||
        !ReadStreamValue(stream, distance) || !ReadStreamValue(stream, looped))
        return false;
    // The stored distance is scaled by ten and squared: 40 becomes 400 x 400 = 160000, the
    // member's default.
    m_DistanceSquared = (10.0f * distance) * (10.0f * distance);
    m_Looped = looped != 0;
    uint32_t tag = 0;
    int32_t size = 0, count = 0;
    if (!ReadStreamValue(stream, tag) || !ReadStreamValue(stream, size) || tag != kSystemsTag ||
        !ReadStreamValue(stream, count))
        return false;
    if (count < 0) {
        LogPrint("WARNING: Invalid particle system count %d", int(count));
        return false;
    }
    if (count >= MAX_PARTICLE_SYSTEMS)
        ZINT_ASSERT_TEXT(0, "m_NumParticleSystems < MAX_PARTICLE_SYSTEMS");
    // A count of 12 reads eight records and leaves the other four unread, which keeps the array
    // index in bounds.
    const int records = count < MAX_PARTICLE_SYSTEMS ? int(count) : MAX_PARTICLE_SYSTEMS;
    for (int record = 0; record < records; ++record) {
        int32_t classId = 0, dataSize = 0;
        uint32_t dataTag = 0;
        if (!ReadStreamValue(stream, classId) || !ReadStreamValue(stream, dataTag) || !ReadStreamValue(stream, dataSize))
            return false;
        const uint32_t start = stream->Tell();
        if (dataTag != kSystemDataTag) {
            LogPrint("WARNING: Unknown particle system data chunk");
            return false;
        }
        // The record's data must lie inside the file.
        if (dataSize < 0 || !StreamCanHold(stream, dataSize, 1))
            return false;
        // Summed in 64 bits so that start plus size cannot wrap; data at 120 with size 80 ends at
        // 200.
        const uint64_t end = uint64_t(start) + uint32_t(dataSize);
        std::unique_ptr<IParticleSystem> system = CreateParticleSystem(classId);
        bool loaded = false;
        if (!system) {
            LogPrint("WARNING: Failed to create particle system, classID <%d>", int(classId));
        } else if (!system->Load(stream)) {
            LogPrint("WARNING: Failed to load particle system %d, classID <%d>", record + 1, int(classId));
        } else {
            // Only loaded systems take a slot, so the array has no gaps: if record 2 of 3 fails,
            // records 1 and 3 land in slots 0 and 1. The next record is read from wherever the
            // system's Load left the stream.
            m_ParticleSystems[m_NumParticleSystems++] = std::move(system);
            loaded = true;
        }
        // A record that gave no system is skipped by its size.
        if (!loaded && !SeekStreamTo(stream, end))
            return false;
    }
    return true;
}

bool EffectStd::Convert(IFileStream* stream, IExporter* out)
{
    if (!ReadVersion(stream))
        return false;
    out->WriteUInt(uint32_t(kVersion));
    Box3 box;
    int32_t duration = 0, second = 0;
    // The looped word stays an integer here, so its exact value is written back instead of being
    // reduced to true or false.
    uint32_t flags = 0, looped = 0;
    float distance = 0.0f;
    if (!ReadBox(stream, box) || !ReadStreamValue(stream, duration) || !ReadStreamValue(stream, second) ||
        !ReadStreamValue(stream, flags) || !ReadStreamValue(stream, distance) || !ReadStreamValue(stream, looped))
        return false;
    out->WriteVector3(box.min);
    out->WriteVector3(box.max);
    out->WriteInt(duration);
    out->WriteInt(second);
    out->WriteUInt(flags);
    // Written as read, without the scaling and squaring that Load applies.
    out->WriteFloat(distance);
    out->WriteUInt(looped);
    uint32_t tag = 0, size = 0;
    int32_t count = 0;
    if (!ReadStreamValue(stream, tag) || !ReadStreamValue(stream, size) || tag != kSystemsTag)
        return false;
    out->WriteUInt(tag);
    out->WriteUInt(size);
    if (!ReadStreamValue(stream, count))
        return false;
    out->WriteInt(count);
    for (int32_t record = 0; record < count; ++record) {
        uint32_t classId = 0, dataTag = 0, dataSize = 0;
        if (!ReadStreamValue(stream, classId) || !ReadStreamValue(stream, dataTag) || !ReadStreamValue(stream, dataSize))
            return false;
        out->WriteUInt(classId);
        out->WriteUInt(dataTag);
        out->WriteUInt(dataSize);
        if (dataTag != kSystemDataTag) {
            LogPrint("WARNING: Unknown particle system data chunk");
            return false;
        }
        std::unique_ptr<IParticleSystem> system = CreateParticleSystem(int(classId));
        // Unlike Load, an unknown class ends the conversion, because a record's data reaches the
        // exporter only through its system's Convert.
        if (!system) {
            LogPrint("WARNING: Failed to create particle system, classID <%d>", int(classId));
            return false;
        }
        if (!system->Convert(stream, out)) {
            LogPrint("WARNING: Failed to load particle system %d, classID <%d>", int(record) + 1, int(classId));
            return false;
        }
    }
    return true;
}

} // namespace Zint
