// Sound objects: the level store record, the game export record and the level's SNDS chunk.
#include "World/Objects/Sound/SoundKinds.h"
#include "World/Objects/Sound/SoundObject.h"
#include "World/Objects/Sound/SoundPresets.h"

#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"

#include <vector>

namespace Zint {

namespace {

// && stops at the first failed component, so the caller gets one result for the whole vector and
// must treat a false as a record cut short.
bool WriteVector(FILE* file, const Vector3& v) { return WriteF32(file, v.x) && WriteF32(file, v.y) && WriteF32(file, v.z); }
bool ReadVector(FILE* file, Vector3& v) { return ReadF32(file, v.x) && ReadF32(file, v.y) && ReadF32(file, v.z); }

// An object without a layer is exported; just a layer with LAYER_NOT_EXPORTED keeps it out.
// ExportSoundChunk asks this, ExportToGame does not.
bool IsExported(const ObjectClass* object)
{
    const LayerRecord* layer = object->GetLayer();
    return !layer || !(layer->GetFlags() & LAYER_NOT_EXPORTED);
}

} // namespace

// One method writes and reads, and nothing in the record names its fields, so both branches must
// list them in the same order. The base part comes first, then the version, then the fields. A new
// field goes at the end behind its own version check, or older records no longer read. A failed
// read returns false with the fields read so far already changed.
bool SoundObject::Serialize(FILE* file, bool save)
{
    if (!DrawObject::Serialize(file, save))
        return false;
    if (save) {
        if (!WriteU32(file, kStoreVersion))
            return false;
        // Cleared names leave the list before its size is written: a list of "a", "" and "c" is
        // stored as count 2 with two names. Saving therefore changes the live object too.
        Tidy();
        bool ok = WriteU32(file, m_SoundFlags) && WriteF32(file, m_MinRadius) && WriteF32(file, m_MaxRadius) &&
                  WriteF32(file, m_MixDuration) && WriteVector(file, m_Region) && WriteU8(file, m_Volume) &&
                  WriteU32(file, uint32_t(m_Sounds.size()));
        for (const std::string& name : m_Sounds)
            ok = ok && WriteFileString(file, name.c_str());
        // These stand in the order in which versions 0x102 to 0x108 introduced them, which the
        // read branch relies on.
        return ok && WriteU32(file, m_RoomMask) && WriteF32(file, m_SpareFactor) && WriteU32(file, m_VolumeCurve) &&
               WriteF32(file, m_ReverbLevel) && WriteI32(file, m_EffectFx) && m_ConnectedBrush.Serialize(file, true) &&
               WriteF32(file, m_HdraPower);
    }

    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version < 0x101 || version > kStoreVersion) {
        LogPrint("WARNING: Invalid store version of sound object <0x%X>", version);
        return false;
    }
    uint32_t count = 0;
    if (!ReadU32(file, m_SoundFlags) || !ReadF32(file, m_MinRadius) || !ReadF32(file, m_MaxRadius) ||
        !ReadF32(file, m_MixDuration) || !ReadVector(file, m_Region) || !ReadU8(file, m_Volume) ||
        !ReadU32(file, count))
        return false;
    // The stored list replaces the old one instead of adding to it. A failure before this point
    // leaves the old names in place.
    m_Sounds.clear();
    m_ListDirty = 0;
    // One name at a time: a count beyond the file ends at the file's end, without a large allocation.
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        if (!ReadFileString(file, name, kFileStringBuffer))
            return false;
        m_Sounds.emplace_back(name.GetText());
    }
    LoadEditorModel();

    // Fields the record's version lacks take the values of a new object.
    m_RoomMask = 0;
    m_SpareFactor = 1.0f;
    m_VolumeCurve = SoundPresets::kDefaultCurve;
    m_ReverbLevel = 1.0f;
    m_EffectFx = -1;
    m_HdraPower = 1.0f;
    if (version >= 0x102 && !ReadU32(file, m_RoomMask))
        return false;
    if (version >= 0x103 && !ReadF32(file, m_SpareFactor))
        return false;
    // A 0x103 record has no curve field, and its reverb switch is turned on whatever was stored:
    // flags 0x0001 load as 0x2001. Other versions keep the stored bit.
    if (version == 0x103) {
        m_SoundFlags |= SOUND_REVERB;
        m_VolumeCurve = SoundPresets::kDefaultCurve;
    }
    if (version >= 0x104 && !ReadU32(file, m_VolumeCurve))
        return false;
    if (version >= 0x105 && !ReadF32(file, m_ReverbLevel))
        return false;
    if (version >= 0x106 && !ReadI32(file, m_EffectFx))
        return false;
    if (version >= 0x107) {
        if (!m_ConnectedBrush.Serialize(file, false))
            return false;
    } else {
        // Without this, an object read over an older record would keep the brush it had before.
        m_ConnectedBrush.SetTarget(nullptr);
    }
    if (version >= 0x108 && !ReadF32(file, m_HdraPower))
        return false;
    return true;
}

// Must run before WriteExportRecord, which is const and cannot tidy: the names it counts and
// writes are the ones left here. A list of nothing but cleared names ends up empty and is refused.
bool SoundObject::CanExport()
{
    if ((m_SoundFlags & SOUND_MIXSOUNDS) && (m_SoundFlags & SOUND_LOOPED)) {
        LogPrint("WARNING: Mix sounds can't be looped <%s>, skiped..", GetName());
        return false;
    }
    Tidy();
    return !m_Sounds.empty();
}

// Radii and region are multiplied by 10 while the position goes out as it is: a radius of 1.5 is
// written as 15. The record has no version of its own; the chunk header carries it.
void SoundObject::WriteExportRecord(IExporter& e) const
{
    e.WriteKString(GetName());
    e.WriteVector3(m_Position);
    e.WriteUInt(m_SoundFlags);
    e.WriteFloat(m_MinRadius * 10.0f);
    e.WriteFloat(m_MaxRadius * 10.0f);
    e.WriteFloat(m_MixDuration);
    e.WriteVector3(m_Region * 10.0f);
    e.WriteUChar(m_Volume);
    e.WriteInt(int32_t(m_Sounds.size()));
    for (const std::string& name : m_Sounds)
        e.WriteKString(name.c_str());
    e.WriteFloat(kCacheLifetime);
    e.WriteUInt(m_RoomMask);
    e.WriteFloat(m_SpareFactor);
    e.WriteUInt(m_VolumeCurve);
    e.WriteFloat(m_ReverbLevel);
    // The cast turns -1, no effect, into 0xFFFFFFFF, the same mark that stands for no brush below.
    e.WriteUInt(uint32_t(m_EffectFx));
    const ObjectClass* brush = m_ConnectedBrush.GetPtr();
    e.WriteUInt(brush ? brush->GetUniqueId() : 0xFFFFFFFFu);
    e.WriteFloat(m_HdraPower);
}

bool SoundObject::ExportToGame(IExporter* exporter)
{
    // The check comes before the first write, so a refused object leaves the exporter untouched.
    if (!exporter || !CanExport())
        return false;
    WriteExportRecord(*exporter);
    return true;
}

// The count stands before the records, so the sounds are collected first and written in a second
// pass. A world without sound objects gives false and no chunk; one whose sounds are all refused
// still gives a chunk with count 0.
bool ExportSoundChunk(World& world, IExporter& exporter)
{
    std::vector<SoundObject*> written;
    bool any = false;
    world.ForEachInList(OBJ_CLASSID_SOUND, [&](ObjectClass* object) {
        any = true;
        auto* sound = dynamic_cast<SoundObject*>(object);
        // The layer is asked first, so sounds on an excluded layer are neither tidied nor warned
        // about.
        if (sound && IsExported(sound) && sound->CanExport())
            written.push_back(sound);
    });
    if (!any)
        return false;
    exporter.BeginChunk(LevelChunk::SNDS);
    exporter.WriteUInt(uint32_t(written.size()));
    exporter.WriteUInt(SoundObject::kExportVersion);
    for (SoundObject* sound : written)
        sound->WriteExportRecord(exporter);
    exporter.EndChunk();
    return true;
}

} // namespace Zint
