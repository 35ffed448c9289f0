// Byte-swapped console copies of model (".zmf"), skeleton (".skl") and animation files.
//
// The converter walks the file's structure field by field and reverses the bytes of every 2- and
// 4-byte value; single bytes, strings and byte blocks stay as they are. The copy has the same layout,
// chunk sizes (reversed) and length as the source, so converting the copy back with the other
// direction gives the source byte for byte. Counts and ids steer the walk in the source's order.
// Every chunk is walked inside its own bounds; the target is written only when the whole walk
// succeeded (through a temporary file), so a failed conversion leaves no partial copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class ZmfEndianConverter {
public:
    // Reads the source into memory and remembers the target (null: the source name + ".xbox").
    // littleEndianSource: true converts the PC form to the console form, false the way back.
    bool Open(const char* source, const char* target, bool littleEndianSource);

    bool ConvertModel(const char* source, const char* target, bool littleEndianSource);
    bool ConvertSkeleton(const char* source, const char* target, bool littleEndianSource);
    bool ConvertAnimation(const char* source, const char* target, bool littleEndianSource);

    // In-memory forms of the three conversions (no files): out receives the copy on success.
    bool ConvertModelBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, bool littleEndianSource,
                           const char* name = "")
    {
        return ConvertBytes(Kind::Model, in, out, littleEndianSource, name);
    }
    bool ConvertSkeletonBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, bool littleEndianSource,
                              const char* name = "")
    {
        return ConvertBytes(Kind::Skeleton, in, out, littleEndianSource, name);
    }
    bool ConvertAnimationBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, bool littleEndianSource,
                               const char* name = "")
    {
        return ConvertBytes(Kind::Animation, in, out, littleEndianSource, name);
    }

    const std::string& GetTargetPath() const { return m_target; }

private:
    enum class Kind { Model, Skeleton, Animation };
    bool ConvertBytes(Kind kind, const std::vector<uint8_t>& in, std::vector<uint8_t>& out, bool littleEndianSource,
                      const char* name);
    bool ConvertFile(Kind kind, const char* source, const char* target, bool littleEndianSource);
    bool Walk(Kind kind);

    // Field copies at the cursor, inside the current limit; false when the field does not fit.
    bool Word(uint32_t* value = nullptr);
    bool Words(uint64_t count);
    bool Half(uint16_t* value = nullptr);
    bool Halves(uint64_t count);
    bool Byte(uint8_t* value = nullptr);
    bool Bytes(uint64_t count);
    bool String();
    // Chunk id and size; the payload must lie inside the current limit.
    bool ChunkHeader(uint32_t& id, uint32_t& size);
    // Runs convert with the limit set to the payload's end, then moves to that end.
    template <typename F> bool Payload(uint32_t size, F convert);
    // A child chunk of unknown kind: reported and kept unchanged, the walk moves past it.
    void SkipUnknown(const char* message, uint32_t id, uint32_t size);
    // count chunks of id itemId, each converted by convert; another id is reported (id, size) and fails.
    template <typename F> bool Items(uint32_t count, uint32_t itemId, const char* message, F convert);

    bool Model();
    bool ModelChunk(uint32_t id, uint32_t size);
    bool Node();
    bool NodeHeader();
    bool Mesh();
    bool MeshChild(uint32_t id, uint32_t vertices, uint32_t faces);
    bool Helper();
    bool NodeAnimation();
    bool SkeletonCollision();
    bool CollisionMaterials();
    bool CollisionSet();
    bool CollisionSets();
    bool CollisionShape();
    bool CollisionMesh();
    bool Occluders();
    bool ShadowVolumes();
    bool BspTrees();
    bool Track();
    bool ScriptDocument();
    bool ScriptBlock(uint32_t version, int depth);
    bool ScriptKey(uint32_t version);
    bool Skeleton();
    bool Animation();

    std::vector<uint8_t> m_out;   // the source, turned field by field
    std::string m_source, m_target;
    size_t m_pos = 0, m_limit = 0;
    uint32_t m_version = 0;
    bool m_littleSource = false;
};

}  // namespace Zint
