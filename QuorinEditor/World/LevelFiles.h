// The level project file (.qlp), the object set file (.qbj) and the object layer file (.lyr): chunk
// ids, the kind value stored before an object's record, and what the World keeps for the files beside
// its lists: the sky and ocean settings, the view values its views do not hold yet,
// and every payload that belongs to a subsystem the editor does not have yet, kept byte for byte so
// that opening and saving a level loses nothing.
#pragma once

#include "Kernel/FourCC.h"
#include "World/OceanParams.h"
#include "World/SkySettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;
class Script;

// Chunk ids are stored little-endian, so a file shows their letters reversed.
namespace LevelChunk {
inline constexpr uint32_t SPRM = MakeFourCC("SPRM"), VIEW = MakeFourCC("VIEW"), MISS = MakeFourCC("MISS"),
                          LTMP = MakeFourCC("LTMP"), LINF = MakeFourCC("LINF"), LAYR = MakeFourCC("LAYR"),
                          QNTF = MakeFourCC("QNTF"), TRLM = MakeFourCC("TRLM"), TREX = MakeFourCC("TREX"),
                          SSKY = MakeFourCC("SSKY"), BRSH = MakeFourCC("BRSH"), OCLR = MakeFourCC("OCLR"),
                          VISA = MakeFourCC("VISA"), PRTL = MakeFourCC("PRTL"), ENTY = MakeFourCC("ENTY"),
                          TAGP = MakeFourCC("TAGP"), AIAR = MakeFourCC("AIAR"), WAYP = MakeFourCC("WAYP"),
                          TRGR = MakeFourCC("TRGR"), SNDS = MakeFourCC("SNDS"), EFFT = MakeFourCC("EFFT"),
                          LITS = MakeFourCC("LITS"), NAMS = MakeFourCC("NAMS"), EQPK = MakeFourCC("EQPK"),
                          VEGT = MakeFourCC("VEGT"), CCAM = MakeFourCC("CCAM"), PFIL = MakeFourCC("PFIL"),
                          OCEN = MakeFourCC("OCEN"), ACLS = MakeFourCC("ACLS"), ODVM = MakeFourCC("ODVM"),
                          CAMR = MakeFourCC("CAMR"), SSCT = MakeFourCC("SSCT");
} // namespace LevelChunk

inline constexpr uint32_t kProjectMagic = MakeFourCC("QNPR");
inline constexpr uint32_t kObjectSetMagic = MakeFourCC("QOBJ");
inline constexpr uint32_t kLayerFileMagic = MakeFourCC("QLYR");
inline constexpr uint32_t kLevelFileVersion = 256;
// A layer file that holds an effect of another kind than the base one carries kind values for
// triggers and effects too (so the effect reads back as itself); every other layer file stays 256.
inline constexpr uint32_t kLayerFileKindsVersion = 257;
inline constexpr uint32_t kViewStoreVersion = 256;
inline constexpr uint32_t kBrushStoreVersion = 279;
inline constexpr uint32_t kCameraListVersion = 257;
inline constexpr uint32_t kPostFilterVersion = 257;
inline constexpr uint32_t kOceanChunkVersion = 0x1001;
inline constexpr uint32_t kOceanImageVersion = 0x1000;
inline constexpr uint32_t kVisionMapVersion = 4096;

// The chunk id of the object chunk of a class 3 to 13, 0 for any other class.
uint32_t ObjectChunkId(uint32_t classId);

// Light kinds as the stored kind value gives them (a plain light reports 0).
enum LightKind : uint32_t { LIGHT_PLAIN = 0, LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_PROJECTOR = 3, LIGHT_DIRECT = 4, LIGHT_ENV_SAMPLE = 5 };

// What a kind tells the level files about itself: the value stored before its record for sounds,
// tag points, triggers, effects and lights (entities answer through IWorldEntity). An object without
// it stores 0, the base kind of its class.
class IStoredKind {
public:
    virtual uint32_t GetStoredKind() const = 0;

protected:
    ~IStoredKind() = default;
};

// Whether the class stores a kind value before its records in project and object set files.
bool HasKindPrefix(uint32_t classId);
uint32_t GetStoredKind(const ObjectClass* object);

class World;

// The camera position file (.pos): exactly 12 bytes, the eye of the current view's camera as three
// f32. Writing goes through a safe save; reading moves the current view's eye and is false (nothing
// moved) for a file that is not 12 bytes long.
bool WritePositionFile(World& world, const char* path);
// False, with the reason in `why` when given, for a missing file, one that is not 12 bytes or a position
// that is not finite (the camera then stays). The reason of a file that did not open starts with
// kPositionNotOpened.
inline constexpr const char kPositionNotOpened[] = "not opened: ";
bool ReadPositionFile(World& world, const char* path, std::string* why = nullptr);

// One chunk as it was read: its id and payload.
struct KeptChunk {
    uint32_t id = 0;
    std::vector<uint8_t> payload;
};

// The records of an object chunk from the first one that did not read to the chunk's end, with the
// number of objects they stand for: written back after the class's objects.
struct UnreadObjects {
    uint32_t classId = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};

// A named selection: its name and its objects by class ID and key. After a load an entry whose object
// was read holds that object's key (live); one whose object is in a kept chunk holds the stored key.
struct NamedSelection {
    struct Entry {
        uint32_t classId = 0;
        uint32_t key = 0;
        bool live = false;
    };
    std::string name;
    std::vector<Entry> entries;
};

class LevelFileData {
public:
    LevelFileData();
    ~LevelFileData();
    void Reset();

    SkySettings m_Sky;
    OceanParams m_Ocean;
    // Each standard view's extent, depth and dolly factor, in the World's view order.
    float m_ViewValues[7][3];
    // The outdoor vision map (ODVM).
    std::vector<uint8_t> m_VisionMap;
    bool m_HasVisionMap = false;
    float m_VisionMapRect[6] = {};
    std::vector<NamedSelection> m_NamedSelections;
    // The "TerrainProp" and "LightmapRender" blocks of the world parameters, as read.
    std::unique_ptr<Script> m_TerrainProp;
    std::unique_ptr<Script> m_LightmapRender;
    // Payloads of chunks whose subsystem is not built yet, by id: written back in their place.
    std::vector<KeptChunk> m_Kept;
    // Chunks of ids this editor does not know, in file order: written back after the known ones.
    std::vector<KeptChunk> m_Unknown;
    std::vector<UnreadObjects> m_UnreadObjects;

    const KeptChunk* FindKept(uint32_t id) const;
    const UnreadObjects* FindUnreadObjects(uint32_t classId) const;
    void KeepUnreadObjects(uint32_t classId, uint32_t count, const uint8_t* bytes, size_t size);
    void Keep(uint32_t id, std::vector<uint8_t> payload);
};

} // namespace Zint
