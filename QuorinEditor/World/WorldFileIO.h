// The payloads of the level files as the World writes and reads them (private to the World folder).
// Writers take the output file; readers take a FILE over one chunk's payload, so no reader can run
// past its chunk, and every count is checked against the bytes left before anything is made.
#pragma once

#include "World/LevelFiles.h"
#include "World/World.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace Zint {

class VScriptBlock;

// A read-only FILE over bytes (the bytes must outlive it).
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FILE* Get() const { return m_file; }
    size_t Size() const { return m_size; }
    const uint8_t* Data() const { return m_data; }
    // The read position (the size when it cannot be told).
    size_t Tell() const;
    size_t Remaining() const;
    // Whether every byte has been read (cheaper than Remaining() == 0).
    bool AtEnd() const;

private:
    FILE* m_file = nullptr;
    void* m_cookie = nullptr;   // the stream's own position
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Reads a VScript document (version and tree, no magic) from a payload.
bool ReadScriptPayload(const uint8_t* data, size_t size, class VScript& out);
// A copy of a read block as a writable tree.
std::unique_ptr<Script> CopyScriptBlock(const VScriptBlock& block);

class WorldFileIO {
public:
    // SPRM: the world parameters document.
    static bool WriteParams(World& world, FILE* file);
    static void ReadParams(World& world, const VScriptBlock& root);
    // VIEW.
    static bool WriteViews(World& world, FILE* file);
    static bool ReadViews(World& world, MemoryFile& in);
    // The body of one class's object chunk (nothing for an empty list).
    static bool WriteObjectChunk(World& world, FILE* file, uint32_t classId);
    // Reads one class's object chunk. False when the class or one of its kinds cannot be made: the
    // objects read so far are dropped and the caller keeps the payload as it was.
    // A count the chunk does not hold is warned about, naming the level.
    static bool ReadObjectChunk(World& world, MemoryFile& in, uint32_t classId, const char* levelPath = nullptr);
    // LTMP.
    static bool WriteLightmaps(World& world, FILE* file);
    static void ReadLightmaps(World& world, MemoryFile& in);
    // PFIL, OCEN, ODVM, NAMS.
    static bool WritePostFilter(World& world, FILE* file);
    static bool ReadPostFilter(World& world, MemoryFile& in);
    static bool WriteOcean(World& world, FILE* file);
    static bool ReadOcean(World& world, MemoryFile& in);
    static bool WriteVisionMap(World& world, FILE* file);
    static bool ReadVisionMap(World& world, MemoryFile& in);
    static bool WriteNamedSelections(World& world, FILE* file);
    static void ReadNamedSelections(World& world, MemoryFile& in);
    // After a load: the named selections' keys follow the objects to their new keys.
    static void ResolveNamedSelections(World& world);

    // One object of an object set or layer file: class ID, kind value when asked, record.
    static bool WriteObjectEntry(FILE* file, ObjectClass* object, bool withKind);
    // After each object of a project, object set or layer load has been made and read: attached (the
    // World's list owns it) or, when refused, deleted (null).
    static ObjectClass* AttachLoaded(World& world, std::unique_ptr<ObjectClass> object, bool clearHiddenFrozen);
};

} // namespace Zint
