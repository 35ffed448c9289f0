// A reader of mission files (.QWD) and their ".meta" type-trace side files, in either byte order, for
// the tests, the qwddump tool and a fuzz target. Every count and size is checked against the bytes
// left before anything is read or allocated for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Zint::Qwd {

enum class Order { Little, Big };

// Reads values in one byte order from a span; a read past the end fails and sets the cursor bad.
class Cursor {
public:
    Cursor(std::span<const uint8_t> bytes, Order order) : m_Bytes(bytes), m_Order(order) {}

    bool U8(uint8_t& out);
    bool U16(uint16_t& out);
    bool U32(uint32_t& out);
    bool I32(int32_t& out);
    bool F32(float& out);
    // `count` values of `size` bytes each must be left.
    bool Has(uint64_t count, uint64_t size) const;
    bool Skip(uint64_t size);
    // A u16-length string (its NUL counted).
    bool String16(std::string& out);
    // A u32-length string padded to 4.
    bool PaddedString(std::string& out);
    std::span<const uint8_t> Take(size_t size);

    size_t Position() const { return m_Pos; }
    size_t Left() const { return m_Bytes.size() - m_Pos; }
    bool Good() const { return m_Good; }
    Order GetOrder() const { return m_Order; }

private:
    bool Raw(void* out, size_t size, bool swap);

    std::span<const uint8_t> m_Bytes;
    Order m_Order;
    size_t m_Pos = 0;
    bool m_Good = true;
};

struct Chunk {
    uint32_t id = 0;
    size_t offset = 0;   // of the chunk head in the file
    std::span<const uint8_t> payload;
};

struct File {
    Order order = Order::Little;
    uint32_t magic = 0;
    uint32_t version = 0;
    std::vector<Chunk> chunks;
};

// The header and the top-level chunks. False, with a message, for a wrong magic or version, or a chunk
// whose size runs past the end.
bool ReadFile(std::span<const uint8_t> bytes, Order order, File& out, std::string& error);
// The first chunk of the id, or null.
const Chunk* FindChunk(const File& file, uint32_t id);
// "PROP"; "AI  " for the AI chunk; unprintable ids in hex.
std::string ChunkName(uint32_t id);
constexpr uint32_t Id(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// An object list's head: record count and export version.
struct ListHead {
    int32_t count = 0;
    uint32_t version = 0;
};
bool IsObjectList(uint32_t id);
// Every record of a list holds at least one 4-byte value.
inline constexpr uint64_t kSmallestListRecord = 4;
// False for a cut head, a negative count, or more records than the bytes after the head can hold.
bool ReadListHead(const Chunk& chunk, Order order, ListHead& out);
// Every object list's head of the file; false, with a message, at the first that does not read.
bool CheckListHeads(const File& file, std::string& error);

struct LightmapPages {
    uint32_t version = 0;
    std::string folder;
    uint32_t pages = 0;
    uint32_t lightBound = 0;
};
bool ReadLightmapPages(const Chunk& chunk, Order order, LightmapPages& out);

struct Path {
    std::string name;
    uint32_t firstPoint = 0, numPoints = 0, closed = 0;
};
struct Paths {
    std::vector<float> points;   // x, y, z per point
    std::vector<Path> paths;
};
// PATH (with names and closed flags) or AREA (first point and count only).
bool ReadPaths(const Chunk& chunk, Order order, bool named, Paths& out);

struct AIHelpers {
    uint32_t version = 0;
    float quadBox[6] = {};
    int32_t obstacles = 0, visionBlockers = 0, soundFaders = 0, hideBoxes = 0;
};
bool ReadAIHelpers(const Chunk& chunk, Order order, AIHelpers& out);

struct Water {
    uint32_t flags = 0;
    float box[6] = {};
    float density = 0, viscosity = 0;
};
struct Physics {
    uint32_t version = 0;
    std::vector<Water> water;
    int32_t pathIndices = 0;
};
bool ReadPhysics(const Chunk& chunk, Order order, Physics& out);

// The side file walked over the data file: every item must lie inside the data, every chunk mark must
// name the id the data holds there, and the items must cover the data exactly.
struct Trace {
    size_t items = 0;
    std::vector<uint32_t> chunkIds;   // in the order their marks appear
};
bool ReadTrace(std::span<const uint8_t> meta, std::span<const uint8_t> data, Trace& out, std::string& error);

// The chunks and their decoded fields, as qwddump prints them.
std::string Describe(const File& file);

} // namespace Zint::Qwd
