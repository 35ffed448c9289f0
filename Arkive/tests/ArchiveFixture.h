// Hand-built ".vfs" bytes for the reader tests, assembled here field by field (zlib and libgcrypt serve
// as independent oracles), so that the library's reader and writer cannot share one mistake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::ArkiveTest {

struct FixtureNode {
    std::string name;        // one component
    std::string path;        // full archive path, for the key
    int32_t parent = -1;
    int32_t dirId = -1;      // >= 0: a directory
    int level = 0;           // files: 0 stored, else zlib level
    bool encipher = false;   // files: encipher the first span (needs a seed)
    std::string contents;    // files
    // Filled by BuildArchive:
    uint32_t offset = 0, storedSize = 0;
};

// Little-endian appenders.
void PutU32(std::string& out, uint32_t v);
void PutU16(std::string& out, uint16_t v);
uint32_t GetU32(const std::string& s, size_t at);
uint16_t GetU16(const std::string& s, size_t at);

// CRC-32 of the lower-cased path (zlib's crc32).
uint32_t LowerKey(const std::string& path);

// Blowfish-ECB over little-endian halves through libgcrypt, keyed with the seed's hex text.
std::string EncipherSpan(const std::string& bytes, uint32_t seed);

// Header, data in node order, zlib node table and trailer. `count` overrides the header's node count.
std::string BuildArchive(std::vector<FixtureNode>& nodes, uint32_t seed, const std::string& desc,
                         int64_t count = -1);

// The standard fixture: "readme.txt" stored, directory "Data" (id 0), "Data\packed.bin" level 9,
// "Data\secret.bin" level 6 enciphered with seed kFixtureSeed.
constexpr uint32_t kFixtureSeed = 0x9A3F17C5u;
std::vector<FixtureNode> StandardNodes();

} // namespace Zint::ArkiveTest
