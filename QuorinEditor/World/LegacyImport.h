// Import of the older tool generation's level files (.ZLF): their brushes are made again from their
// model files with their transforms, their occluders become occluder objects; nothing else is used.
#pragma once

#include "World/ImportInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zint {

class World;
class ZmfOccluder;

// What the import needs of an occluder object (class 3, made by its factory): its shape, its six bound
// values and a transform reset. The visibility subsystem's occluder kind implements it.
class IImportedOccluder {
public:
    virtual ZmfOccluder& GetOccluderShape() = 0;
    // Three values, then three more, as the occluder object keeps them.
    virtual void SetBoundValues(const float values[6]) = 0;
    // Position 0, scale 1, identity rotation, and everything derived rebuilt.
    virtual void ResetTransform() = 0;

protected:
    ~IImportedOccluder() = default;
};

class ImportZLF : public IImportInterface {
public:
    static constexpr uint32_t kFileVersion = 2;
    static constexpr uint32_t kObjectsChunkVersion = 0x60001;
    static constexpr uint32_t kObjectsVersion = 0x102;
    static constexpr uint32_t kOccludersVersion = 256;
    static constexpr uint32_t kMaxNameBytes = 128;   // model name and folder, each with its NUL

    const char* GetFilter() override { return "Zint Level (*.ZLF)"; }
    const char* GetExtension() override { return "ZLF"; }
    // Into the current World.
    bool Import(const char* path, int flag = 0) override;
    // The same from bytes in memory, into the given World (null: chunks are walked, nothing is made).
    bool ImportBytes(const uint8_t* data, size_t size, World* world);

private:
    // Each over one chunk's payload.
    void ReadObjectsChunk(const uint8_t* data, size_t size, World* world);
    void ReadObjects(const uint8_t* data, size_t size, World* world);
    void ReadOccluders(const uint8_t* data, size_t size, World* world);

    std::string m_Text;   // kept for the importer list; nothing reads it
};

} // namespace Zint
