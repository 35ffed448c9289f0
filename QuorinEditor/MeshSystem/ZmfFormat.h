// Model file (".zmf") layout constants shared by the reader, the console converter and the tools.
// Chunk ids are four letters stored in reading order: ZmfId("BLOD") is the u32 read little-endian
// from the bytes B, L, O, D.
#pragma once

#include <cstdint>

namespace Zint {

constexpr uint32_t ZmfId(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

namespace zmf {
constexpr uint32_t kMinVersion = 201;
constexpr uint32_t kMaxVersion = 203;
constexpr uint32_t kGroupCentreVersion = 202;  // mesh groups carry their centre from here on
constexpr uint32_t kPadVersion = 203;          // VRTS and the trailing script start with a pad
constexpr uint32_t kHeaderSize = 16;
constexpr int kMaxTexChannels = 4;
constexpr uint32_t kMaxVertexWeights = 4;
constexpr uint32_t kMaxCollisionSets = 3;
constexpr int kMaxSkeletonContexts = 3;  // skinned meshes an instance animates
constexpr uint32_t kPaletteWindow = 8;   // stored palettes fit a device palette up to this much larger
constexpr uint32_t kCollisionMaterialsVersion = 256;
constexpr uint32_t kMaxNameLength = 255;  // characters kept of a node or skeleton name
}  // namespace zmf

}  // namespace Zint
