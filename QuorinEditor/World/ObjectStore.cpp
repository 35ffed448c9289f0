// The common store record of every level object (version 4).
#include "World/ObjectClass.h"

#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/WorldServices.h"

#include "Kernel/LittleEndian.h"

#include <span>

namespace Zint {

namespace {

constexpr uint8_t kStoreVersion = 4;

// A record of the current version as it lies in memory; the texts point into those bytes.
struct InPlaceRecord {
    uint32_t flags = 0;
    const char* name = nullptr;
    uint32_t oldPointer = 0;
    const char* layer = nullptr;   // with OBJ_FLAG_HAS_LAYER only
    uint32_t identifier = 0;
    size_t size = 0;
};

// Reads a current-version record whose every byte lies in `bytes`, each text shorter than the file
// string buffer and ending with its NUL. False for anything else, which the field-by-field read takes.
bool ReadInPlace(std::span<const uint8_t> bytes, InPlaceRecord& out)
{
    size_t at = 1;
    auto u32 = [&](uint32_t& value) {
        if (bytes.size() - at < 4)
            return false;
        value = ReadLE32(bytes.data() + at);
        at += 4;
        return true;
    };
    auto text = [&](const char*& value) {
        if (bytes.size() - at < 2)
            return false;
        const size_t n = ReadLE16(bytes.data() + at);
        if (n == 0 || n >= size_t(kFileStringBuffer) || bytes.size() - at - 2 < n || bytes[at + 1 + n] != 0)
            return false;
        value = reinterpret_cast<const char*>(bytes.data() + at + 2);
        at += 2 + n;
        return true;
    };
    if (bytes.empty() || bytes[0] != kStoreVersion || !u32(out.flags) || !text(out.name) || !u32(out.oldPointer))
        return false;
    if ((out.flags & OBJ_FLAG_HAS_LAYER) && !text(out.layer))
        return false;
    if (!u32(out.identifier))
        return false;
    out.size = at;
    return true;
}

LayerRecord* FindLayer(const char* name)
{
    IWorldServices* world = GetWorldServices();
    return world ? world->FindLayerByName(name) : nullptr;
}

} // namespace

bool ObjectClass::Serialize(FILE* file, bool save)
{
    if (save) {
        SetFlag(OBJ_FLAG_HAS_LAYER, m_Layer != nullptr);
        // The stored pointer is the object's handle: stable for the whole save, whatever the address.
        SetOldPointer(m_Handle);
        bool ok = WriteU8(file, kStoreVersion) && WriteU32(file, GetFlags()) && WriteFileString(file, GetName()) &&
                  WriteU32(file, m_Handle);
        if (ok && (GetFlags() & OBJ_FLAG_HAS_LAYER))
            ok = WriteFileString(file, m_Layer->GetName());
        return ok && WriteU32(file, m_ObjectIdentifier);
    }

    // The usual record is read from the stream's buffer in one step; one that is not all there, or of an
    // older version, field by field.
    InPlaceRecord record;
    if (ReadInPlace(PeekBuffered(file), record)) {
        SetFlags(record.flags);
        m_Name.Assign(record.name);
        SetOldPointer(record.oldPointer);
        if (record.layer)
            if (LayerRecord* layer = FindLayer(record.layer))
                m_Layer = layer;
        m_ObjectIdentifier = record.identifier;
        SkipBuffered(file, record.size);
        NoteReadIdentifier();
        return true;
    }

    uint8_t version = 0;
    if (!ReadU8(file, version))
        return false;
    bool ok = true;
    if (version <= kStoreVersion) {
        ok = ReadU32(file, *m_FlagWord);
        char name[kFileStringBuffer];
        // Names read from files are not counted here; the loaders register them afterwards.
        if (ok && (ok = ReadFileString(file, name, sizeof name)))
            m_Name.Assign(name);
        if (ok && version > 1) {
            uint32_t oldPointer = 0;
            if ((ok = ReadU32(file, oldPointer)))
                SetOldPointer(oldPointer);
        }
        if (ok && version > 2 && (GetFlags() & OBJ_FLAG_HAS_LAYER)) {
            char layer[kFileStringBuffer];
            // An unknown layer leaves the object without one (its 0x40 bit stays until the next write).
            if ((ok = ReadFileString(file, layer, sizeof layer)))
                if (LayerRecord* record = FindLayer(layer))
                    m_Layer = record;
        }
        if (ok && version >= kStoreVersion)
            ok = ReadU32(file, m_ObjectIdentifier);
    } else {
        ok = ReadU32(file, m_ObjectIdentifier);
    }
    if (!ok)
        return false;
    NoteReadIdentifier();
    return true;
}

} // namespace Zint
