// The common store record of every level object (version 4).
#include "World/ObjectClass.h"

#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/WorldServices.h"

namespace Zint {

namespace {
constexpr uint8_t kStoreVersion = 4;
}

bool ObjectClass::Serialize(FILE* file, bool save)
{
    if (save) {
        SetFlag(OBJ_FLAG_HAS_LAYER, m_Layer != nullptr);
        // The stored pointer is the object's handle: stable for the whole save, whatever the address.
        m_OldPointer = m_Handle;
        bool ok = WriteU8(file, kStoreVersion) && WriteU32(file, m_Flags) && WriteFileString(file, GetName()) &&
                  WriteU32(file, m_OldPointer);
        if (ok && (m_Flags & OBJ_FLAG_HAS_LAYER))
            ok = WriteFileString(file, m_Layer->GetName());
        return ok && WriteU32(file, m_ObjectIdentifier);
    }

    uint8_t version = 0;
    if (!ReadU8(file, version))
        return false;
    bool ok = true;
    if (version <= kStoreVersion) {
        ok = ReadU32(file, m_Flags);
        char name[kFileStringBuffer];
        // Names read from files are not counted here; the loaders register them afterwards.
        if (ok && (ok = ReadFileString(file, name, sizeof name)))
            m_Name.Assign(name);
        if (ok && version > 1)
            ok = ReadU32(file, m_OldPointer);
        if (ok && version > 2 && (m_Flags & OBJ_FLAG_HAS_LAYER)) {
            char layer[kFileStringBuffer];
            if ((ok = ReadFileString(file, layer, sizeof layer))) {
                IWorldServices* world = GetWorldServices();
                // An unknown layer leaves the object without one (its 0x40 bit stays until the next write).
                if (LayerRecord* record = world ? world->FindLayerByName(layer) : nullptr)
                    m_Layer = record;
            }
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
