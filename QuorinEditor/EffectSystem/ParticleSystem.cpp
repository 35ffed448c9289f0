// Particle systems: the record of an effect file read and converted, and the emitters they hand out.
#include "EffectSystem/ParticleSystem.h"

#include "EffectSystem/EffectStream.h"
#include "EffectSystem/EmitterStd.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"

namespace Zint {

namespace {

constexpr const char* kParticleCountText = "NumParticles>=0 && NumParticles<10000";

bool ValidParticleCount(int32_t n) { return n >= 0 && n <= IParticleSystem::kMaxParticles; }

// Reads 12 bytes straight into the vector, which relies on x, y and z being three adjacent floats.
bool ReadVector(IFileStream* stream, Vector3& v) { return ReadStreamBytes(stream, &v.x, 12); }

// One value read and written at once through the exporter's writer of its type.
template <typename T>
bool Copy(IFileStream* stream, IExporter* out, void (IExporter::*write)(T), T* value = nullptr)
{
    // Nothing is written, and the caller's value stays as it was, when the read fails.
    T v{};
    if (!ReadStreamValue(stream, v))
        return false;
    (out->*write)(v);
    if (value)
        *value = v;
    return true;
}

bool CopyFloat(IFileStream* stream, IExporter* out) { return Copy(stream, out, &IExporter::WriteFloat); }
bool CopyInt(IFileStream* stream, IExporter* out) { return Copy(stream, out, &IExporter::WriteInt); }
// The optional value hands a track mask back to Convert, which needs it to know what follows in
// the stream.
bool CopyUInt(IFileStream* stream, IExporter* out, uint32_t* value = nullptr)
{
    return Copy(stream, out, &IExporter::WriteUInt, value);
}

bool CopyVector(IFileStream* stream, IExporter* out)
{
    Vector3 v;
    if (!ReadVector(stream, v))
        return false;
    out->WriteVector3(v);
    return true;
}

// The tracks of a mask, in the order of the table: the bit, the track, its kind and its assertion.
struct TrackSlot {
    uint32_t bit;
    // Points at the system's own member, so that ReadTracks can create the track in place.
    std::unique_ptr<EffectAnimTrack>* track;
    int kind;
    const char* empty;
};

// Tracks lie in the stream in the order of the slots, and one whose bit is clear takes no bytes: a
// mask of PST_SCALE and PST_EMIT reads the scale track, then the emit track. Reordering a table
// would therefore misread the file. On failure the tracks made so far stay with the system.
bool ReadTracks(IFileStream* stream, uint32_t mask, std::initializer_list<TrackSlot> slots)
{
    for (const TrackSlot& s : slots) {
        if (!(mask & s.bit))
            continue;
        ZINT_ASSERT_TEXT(!*s.track, s.empty);
        *s.track = std::make_unique<EffectAnimTrack>();
        if (!(*s.track)->Read(stream, s.kind))
            return false;
    }
    return true;
}

// Takes the same bits, kinds and order as the tables given to ReadTracks, but passes the tracks on
// without keeping them.
bool ConvertTracks(IFileStream* stream, IExporter* out, uint32_t mask, std::initializer_list<std::pair<uint32_t, int>> slots)
{
    for (const auto& [bit, kind] : slots)
        if ((mask & bit) && !EffectAnimTrack::Convert(stream, kind, out))
            return false;
    return true;
}

bool ValidPointCount(IFileStream* stream, int32_t count)
{
    // A point is three floats, 12 bytes; the count is checked before Load allocates an array for
    // it.
    if (StreamCanHold(stream, count, 12))
        return true;
    LogPrint("WARNING: Invalid particle system point count %d", int(count));
    return false;
}

} // namespace

// Gives null for an unknown class id, so the caller has to test the result.
std::unique_ptr<IParticleSystem> CreateParticleSystem(int classId)
{
    if (classId == ParticleSystemStd::kClassId)
        return std::make_unique<ParticleSystemStd>();
    return nullptr;
}

// ---- the fields every system has ----

namespace {

// The head every system's data starts with: particle count, flags and the name (its length with the NUL,
// at most 256). A count or length out of range is refused.
bool ReadSystemHead(IFileStream* stream, int32_t& count, uint32_t& flags, int32_t& nameLength,
                    char (&name)[IParticleSystem::kMaxNameLength + 1])
{
    if (!ReadStreamValue(stream, count) || !ReadStreamValue(stream, flags) || !ReadStreamValue(stream, nameLength))
        return false;
    // Checked before Load stores anything, so a refused head leaves the system as it was.
    if (!ZINT_CHECK_TEXT(ValidParticleCount(count), kParticleCountText))
        return false;
    if (nameLength < 0 || nameLength > IParticleSystem::kMaxNameLength) {
        LogPrint("WARNING: Invalid particle system name length %d", int(nameLength));
        return false;
    }
    // Exactly the stored length is read, without adding a NUL. Both callers pass a zeroed array
    // one byte longer than the longest name, which ends the text.
    return ReadStreamBytes(stream, name, uint32_t(nameLength));
}

} // namespace

// Reads the part common to all systems; a derived Load calls it first and goes on from where it
// leaves the stream. A failure after the head leaves the system partly filled, so it should not be
// used then.
bool IParticleSystem::Load(IFileStream* stream)
{
    int32_t count = 0, nameLength = 0;
    uint32_t flags = 0;
    char name[kMaxNameLength + 1] = {};
    if (!ReadSystemHead(stream, count, flags, nameLength, name))
        return false;
    m_Flags = flags;
    m_DefaultParticles = count;
    StringCopyN(m_Name, name, kNameSize);
    // The chain stops at the first failed read and keeps the order of the file: power, emit rate,
    // spare, material.
    return ReadStreamValue(stream, m_Power) && ReadStreamValue(stream, m_EmitRate) &&
           ReadStreamValue(stream, m_Spare) && m_Material.Read(stream);
}

// Follows Load field by field without storing anything in the system, so the two must change
// together.
bool IParticleSystem::Convert(IFileStream* stream, IExporter* out)
{
    int32_t count = 0, nameLength = 0;
    uint32_t flags = 0;
    char name[kMaxNameLength + 1] = {};
    if (!ReadSystemHead(stream, count, flags, nameLength, name))
        return false;
    out->WriteInt(count);
    // The flags go out as read; the PS_STATIC bit that ParticleSystemStd::Load may add is not
    // among them.
    out->WriteUInt(flags);
    out->WriteUInt(uint32_t(nameLength));
    if (nameLength > 0)
        out->WriteArray(name, 1, size_t(nameLength), "b");
    return CopyFloat(stream, out) && CopyFloat(stream, out) && CopyInt(stream, out) &&
           ParticleMaterial::Convert(stream, out);
}

// ---- the standard system ----

ParticleSystemStd::~ParticleSystemStd()
{
    // Only the spare emitters are owned here; the first m_NumSpare slots are the filled ones.
    // Emitters still handed out are not deleted.
    for (int i = 0; i < m_NumSpare; ++i)
        delete m_Spare[i];
}

// Reads in file order: the common part, a mask with the emitter's own tracks, a fixed block of
// values, a second mask with the remaining tracks, then the points. There are no markers between
// the parts, so one field of the wrong size would shift all that follow.
bool ParticleSystemStd::Load(IFileStream* stream)
{
    if (!IParticleSystem::Load(stream))
        return false;
    uint32_t mask = 0;
    if (!ReadStreamValue(stream, mask))
        return false;
    if (!ReadTracks(stream, mask,
                    {{PST_ROTATION, &m_RotationTrack, EFFECT_TRACK_VECTOR, "m_RotationTrack==NULL"},
                     {PST_SCALE, &m_ScaleTrack, EFFECT_TRACK_VECTOR, "m_ScaleTrack==NULL"},
                     {PST_POSITION, &m_PositionTrack, EFFECT_TRACK_VECTOR, "m_PositionTrack==NULL"},
                     {PST_POWER, &m_PowerTrack, EFFECT_TRACK_FLOAT, "m_PowerTrack==NULL"},
                     {PST_EMIT, &m_EmitTrack, EFFECT_TRACK_FLOAT, "m_EmitTrack==NULL"}}))
        return false;
    // The fixed block is present whatever the first mask held. Its last value replaces that mask,
    // whose tracks have been read by now, and selects the tracks and points below.
    if (!ReadStreamValue(stream, m_LifeTime) || !ReadStreamValue(stream, m_LifeTimeRange) ||
        !ReadVector(stream, m_MagnetPosition) || !ReadVector(stream, m_MagnetFactor) ||
        !ReadStreamValue(stream, m_Size) || !ReadStreamValue(stream, m_SizeRange) ||
        !ReadStreamBytes(stream, m_BaseColor, 4) || !ReadVector(stream, m_VelocityJitter) ||
        !ReadStreamValue(stream, m_SpawnShape) || !ReadStreamValue(stream, m_SpawnSeed) ||
        !ReadStreamValue(stream, m_SpawnSeedStep) || !ReadStreamValue(stream, m_S1) ||
        !ReadStreamValue(stream, m_S2) || !ReadStreamValue(stream, m_S3) || !ReadVector(stream, m_LineVector) ||
        !ReadVector(stream, m_SpawnOffset) || !ReadStreamValue(stream, mask))
        return false;
    if (!ReadTracks(stream, mask,
                    {{PST_LIFETIME, &m_LifeTimeTrack, EFFECT_TRACK_FLOAT, "m_LifeTimeTrack==NULL"},
                     {PST_MAGNET_FACTOR, &m_MagniteFactorTrack, EFFECT_TRACK_VECTOR, "m_MagniteFactorTrack==NULL"},
                     {PST_MAGNET_POSITION, &m_MagnitePosTrack, EFFECT_TRACK_VECTOR, "m_MagnitePosTrack==NULL"},
                     {PST_COLOR, &m_ColorTrack, EFFECT_TRACK_COLOR, "m_ColorTrack==NULL"},
                     {PST_SIZE, &m_SizeTrack, EFFECT_TRACK_FLOAT, "m_SizeTrack==NULL"},
                     {PST_VELOCITY, &m_VelocityTrack, EFFECT_TRACK_VECTOR, "m_VelocityTrack==NULL"},
                     {PST_FORCE, &m_ForceTrack, EFFECT_TRACK_VECTOR, "m_ForceTrack == NULL"},
                     {PST_EMITTER_POSITION, &m_EmitterPosTrack, EFFECT_TRACK_VECTOR,
                      "m_EmitterInfo.EmitterPosTrack==NULL"}}))
        return false;
    if (mask & PST_POINTS) {
        int32_t count = 0;
        if (!ReadStreamValue(stream, count) || !ValidPointCount(stream, count))
            return false;
        // A count of 0 is valid and leaves the system without an array.
        if (count > 0) {
            ZINT_ASSERT_TEXT(!m_EmitArray, "m_EmitArray==NULL");
            m_EmitArray = std::make_unique<Vector3[]>(size_t(count));
            if (!ReadStreamBytes(stream, m_EmitArray.get(), uint32_t(count) * 12))
                return false;
            // Set only once the points have arrived, so a short read never leaves a count for an
            // array that was not filled.
            m_NumPoints = count;
        }
    }
    // Particles that only stand where they were born in world space never need to move.
    if (!(m_Flags & PS_STATIC) && !m_VelocityTrack && !m_ForceTrack && (m_Flags & PS_WORLD_SPACE) &&
        !(m_Flags & (PS_MAGNET | PS_JITTER)))
        m_Flags |= PS_STATIC;
    return true;
}

// Walks the record in the same order as Load and writes each value as soon as it is read, so a
// failure part of the way leaves incomplete output behind. A field added to Load has to be added
// here at the same place with the same size.
bool ParticleSystemStd::Convert(IFileStream* stream, IExporter* out)
{
    if (!IParticleSystem::Convert(stream, out))
        return false;
    uint32_t mask = 0;
    if (!CopyUInt(stream, out, &mask) ||
        !ConvertTracks(stream, out, mask,
                       {{PST_ROTATION, EFFECT_TRACK_VECTOR},
                        {PST_SCALE, EFFECT_TRACK_VECTOR},
                        {PST_POSITION, EFFECT_TRACK_VECTOR},
                        {PST_POWER, EFFECT_TRACK_FLOAT},
                        {PST_EMIT, EFFECT_TRACK_FLOAT}}))
        return false;
    uint8_t color[4];
    // In Load's terms: life time and its range, magnet position and factor, size and its range,
    // then the base colour.
    if (!CopyFloat(stream, out) || !CopyFloat(stream, out) || !CopyVector(stream, out) || !CopyVector(stream, out) ||
        !CopyFloat(stream, out) || !CopyFloat(stream, out) || !ReadStreamBytes(stream, color, 4))
        return false;
    // The colour goes out as four single bytes, not as one integer, so its byte order stays that
    // of the file.
    out->WriteRaw(color, 4, "bbbb");
    // Velocity jitter, spawn shape, seed and seed step, the three shape values, line vector and
    // spawn offset. The second mask comes last and is caught for the tracks and points that
    // follow.
    if (!CopyVector(stream, out) || !CopyUInt(stream, out) || !CopyInt(stream, out) || !CopyInt(stream, out) ||
        !CopyFloat(stream, out) || !CopyFloat(stream, out) || !CopyFloat(stream, out) || !CopyVector(stream, out) ||
        !CopyVector(stream, out) || !CopyUInt(stream, out, &mask))
        return false;
    if (!ConvertTracks(stream, out, mask,
                       {{PST_LIFETIME, EFFECT_TRACK_FLOAT},
                        {PST_MAGNET_FACTOR, EFFECT_TRACK_VECTOR},
                        {PST_MAGNET_POSITION, EFFECT_TRACK_VECTOR},
                        {PST_COLOR, EFFECT_TRACK_COLOR},
                        {PST_SIZE, EFFECT_TRACK_FLOAT},
                        {PST_VELOCITY, EFFECT_TRACK_VECTOR},
                        {PST_FORCE, EFFECT_TRACK_VECTOR},
                        {PST_EMITTER_POSITION, EFFECT_TRACK_VECTOR}}))
        return false;
    if (mask & PST_POINTS) {
        int32_t count = 0;
        if (!ReadStreamValue(stream, count) || !ValidPointCount(stream, count))
            return false;
        // Written only after the check, so a refused count never reaches the output.
        out->WriteInt(count);
        for (int32_t i = 0; i < count; ++i)
            if (!CopyVector(stream, out))
                return false;
    }
    return true;
}

// Hands out an emitter set up for this system, a spare one if there is any. A count of 0 or less
// means the system's default: 50 gives 50, 0 gives m_DefaultParticles, and 12000 gives null. A
// negative count fails the check as well, yet still goes on with the default.
IParticleEmitter* ParticleSystemStd::CreateEmitter(int numParticles)
{
    if (!ZINT_CHECK_TEXT(numParticles >= 0 && numParticles < 10000, kParticleCountText) && numParticles > 0)
        return nullptr;
    if (numParticles <= 0)
        numParticles = m_DefaultParticles;
    EmitterStd* emitter = nullptr;
    if (m_NumSpare > 0) {
        // Taken from the end, the last one given back first. The slot is cleared so that the
        // emitter is no longer held here while it is in use.
        emitter = m_Spare[--m_NumSpare];
        m_Spare[m_NumSpare] = nullptr;
    } else {
        emitter = new EmitterStd();
    }
    // Runs for new and reused emitters alike, since a spare one was last set up for an earlier
    // use, perhaps with another count.
    emitter->Setup(*this, numParticles);
    return emitter;
}

// Takes the emitter over: it is kept for the next CreateEmitter while there is room and deleted
// otherwise, so the caller must not touch it afterwards. With a spare capacity of 0 each one is
// deleted. Giving the same emitter back twice would put it in two slots or delete it twice.
void ParticleSystemStd::GiveBack(EmitterStd* emitter)
{
    if (!emitter)
        return;
    if (m_NumSpare < m_SpareCapacity)
        m_Spare[m_NumSpare++] = emitter;
    else
        delete emitter;
}

} // namespace Zint
