/*
 * Converts ZMF models, skeletons and animations to the opposite byte order in place: the file's
 * bytes sit in m_out, and a walk down the chunk tree reverses the numbers and passes over texts
 * and byte data. The data steers the walk, so a count, id or size is read out before its bytes are
 * turned. m_pos is the cursor and m_limit the end of the innermost open payload; the field steps
 * keep m_pos <= m_limit and return false when a field does not fit. A false ends the walk, and the
 * result is saved or handed out only after a complete one.
 */
#include "MeshSystem/ConsoleConvert.h"

#include <algorithm>
#include <cstdio>

#include "Kernel/LittleEndian.h"
#include "Kernel/Report.h"
#include "Kernel/VScriptFormat.h"
#include "MeshSystem/ZmfFormat.h"
#include "MeshSystem/ZmfReader.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

namespace Zint {

namespace {
constexpr uint32_t kAnimIdentifier = ZmfId("FNAZ");
constexpr uint32_t kAnimStoreVersion = 256;

}  // namespace

// Without a target the name is derived from the source: "a.zmf" becomes "a.zmf.xbox".
bool ZmfEndianConverter::Open(const char* source, const char* target, bool littleEndianSource)
{
    m_out.clear();
    m_pos = m_limit = 0;
    m_version = 0;
    m_littleSource = littleEndianSource;
    m_source = source ? source : "";
    m_target = target ? std::string(target) : m_source + ".xbox";
    // An equal target is refused before anything is read, because the save would replace the
    // source.
    if (m_source.empty() || m_target == m_source)
        return false;
    return ZmfReadFileBytes(m_source.c_str(), m_out);
}

bool ZmfEndianConverter::ConvertFile(Kind kind, const char* source, const char* target, bool littleEndianSource)
{
    if (!Open(source, target, littleEndianSource))
        return false;
    if (!Walk(kind))
        return false;
    // Reached only after a complete walk. A failed one leaves m_out partly reversed, so it must
    // not get as far as the target file.
    return SafeSaveBytes(HostPath(m_target), m_out.data(), m_out.size());
}

bool ZmfEndianConverter::ConvertModel(const char* source, const char* target, bool littleEndianSource)
{
    return ConvertFile(Kind::Model, source, target, littleEndianSource);
}

bool ZmfEndianConverter::ConvertSkeleton(const char* source, const char* target, bool littleEndianSource)
{
    return ConvertFile(Kind::Skeleton, source, target, littleEndianSource);
}

bool ZmfEndianConverter::ConvertAnimation(const char* source, const char* target, bool littleEndianSource)
{
    return ConvertFile(Kind::Animation, source, target, littleEndianSource);
}

// The in-memory form of ConvertFile. The walk runs on a copy, so in and out may be the same
// vector, and out keeps its old content on failure. The name goes into warnings and opens no file.
bool ZmfEndianConverter::ConvertBytes(Kind kind, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                                      bool littleEndianSource, const char* name)
{
    m_out = in;
    m_source = name ? name : "";
    m_littleSource = littleEndianSource;
    const bool ok = Walk(kind);
    if (ok)
        out = m_out;
    return ok;
}

bool ZmfEndianConverter::Walk(Kind kind)
{
    // The state is reset here as well as in Open, since ConvertBytes comes straight to this point
    // and may follow an earlier conversion on the same object.
    m_pos = 0;
    m_limit = m_out.size();
    m_version = 0;
    switch (kind) {
    case Kind::Model: return Model();
    case Kind::Skeleton: return Skeleton();
    case Kind::Animation: return Animation();
    }
    // A kind without a walk counts as a failure.
    return false;
}

// ---- field copies ----

bool ZmfEndianConverter::Word(uint32_t* value)
{
    // Subtracting from m_limit cannot wrap, because m_pos never passes it. Comparing m_pos + 4
    // instead would bring in an overflow case.
    if (m_limit - m_pos < 4)
        return false;
    uint8_t* p = m_out.data() + m_pos;
    // The value must be taken before the swap. Bytes 78 56 34 12 from a little-endian source give
    // 0x12345678 and are then stored as 12 34 56 78; from a big-endian source 12 34 56 78 gives
    // the same value and is stored as 78 56 34 12. The flag affects the value alone, the swap is
    // the same both ways.
    if (value)
        *value = m_littleSource ? ReadLE32(p) : __builtin_bswap32(ReadLE32(p));
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
    m_pos += 4;
    return true;
}

bool ZmfEndianConverter::Words(uint64_t count)
{
    // Dividing the room avoids the overflow that count * 4 could have. After this check the single
    // words cannot fail, so their results are not looked at in the loop.
    if (count > (m_limit - m_pos) / 4)
        return false;
    for (uint64_t i = 0; i < count; ++i)
        Word();
    return true;
}

bool ZmfEndianConverter::Half(uint16_t* value)
{
    if (m_limit - m_pos < 2)
        return false;
    uint8_t* p = m_out.data() + m_pos;
    if (value)
        *value = m_littleSource ? ReadLE16(p) : __builtin_bswap16(ReadLE16(p));
    std::swap(p[0], p[1]);
    m_pos += 2;
    return true;
}

bool ZmfEndianConverter::Halves(uint64_t count)
{
    if (count > (m_limit - m_pos) / 2)
        return false;
    for (uint64_t i = 0; i < count; ++i)
        Half();
    return true;
}

bool ZmfEndianConverter::Byte(uint8_t* value)
{
    // A byte has no order to reverse; it is read for its value and stepped over.
    if (m_limit - m_pos < 1)
        return false;
    if (value)
        *value = m_out[m_pos];
    ++m_pos;
    return true;
}

bool ZmfEndianConverter::Bytes(uint64_t count)
{
    if (count > m_limit - m_pos)
        return false;
    m_pos += size_t(count);
    return true;
}

// Steps over a zero-terminated text, terminator included. The search stops at m_limit, so a text
// that does not end inside its chunk is an error and does not run on into the next one.
bool ZmfEndianConverter::String()
{
    const auto begin = m_out.begin() + std::ptrdiff_t(m_pos), end = m_out.begin() + std::ptrdiff_t(m_limit);
    const auto nul = std::find(begin, end, uint8_t(0));
    if (nul == end)
        return false;
    m_pos += size_t(nul - begin) + 1;
    return true;
}

bool ZmfEndianConverter::ChunkHeader(uint32_t& id, uint32_t& size)
{
    // The size is checked against the enclosing payload, after the header's own 8 bytes. Payload
    // and SkipUnknown rely on this check and make none of their own.
    return Word(&id) && Word(&size) && size <= m_limit - m_pos;
}

// Runs convert with m_limit narrowed to the next size bytes, which keeps a wrong count inside a
// chunk from reaching its neighbours. Afterwards the cursor is put at the payload's end whatever
// convert consumed, so bytes it left unread keep their order and the next header is still found.
// The size must already be known to fit.
template <typename F> bool ZmfEndianConverter::Payload(uint32_t size, F convert)
{
    const size_t outer = m_limit, end = m_pos + size;
    m_limit = end;
    const bool ok = convert();
    m_limit = outer;
    m_pos = end;
    return ok;
}

// For chunks the walk can do without: the header has been reversed by then, the content stays as
// it was in the source, and the conversion goes on.
void ZmfEndianConverter::SkipUnknown(const char* message, uint32_t id, uint32_t size)
{
    LogPrint(message, id, size);
    m_pos += size;
}

// Converts count chunks in a row that must all carry itemId. An excessive count ends in failure
// when the payload has no room for another 8-byte header.
template <typename F> bool ZmfEndianConverter::Items(uint32_t count, uint32_t itemId, const char* message, F convert)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, size = 0;
        if (!ChunkHeader(id, size))
            return false;
        if (id != itemId) {
            LogPrint(message, id, int(size));
            return false;
        }
        if (!Payload(size, convert))
            return false;
    }
    return true;
}

// ---- model ----

bool ZmfEndianConverter::Model()
{
    uint32_t id = 0, size = 0;
    if (!ChunkHeader(id, size) || id != ZmfId("ZMF1") || size == 0)
        return false;
    // Taken before the payload is entered; the optional script follows the root chunk and is not
    // inside it.
    const size_t rootEnd = m_pos + size;
    const bool root = Payload(size, [&] {
        // The version has to be known before any child is converted, as the layout of mesh chunks
        // depends on it.
        if (!Word(&m_version))
            return false;
        if (m_version != zmf::kPadVersion) {
            LogPrint("WARNING: Unsupported zmf (%s) version (%d) for converting..", m_source.c_str(), int(m_version));
            return false;
        }
        if (!Words(3))
            return false;
        while (m_pos < m_limit) {
            uint32_t childId = 0, childSize = 0;
            if (!ChunkHeader(childId, childSize))
                return false;
            if (!Payload(childSize, [&] { return ModelChunk(childId, childSize); }))
                return false;
        }
        return true;
    });
    if (!root)
        return false;
    m_pos = rootEnd;
    // Up to 8 trailing bytes are too few for a header with content, so they are left unchanged and
    // the model counts as complete.
    if (m_out.size() - m_pos > 8) {
        uint32_t scriptSize = 0;
        if (!Word(&id) || !Word(&scriptSize))
            return false;
        if (id != ZmfId("ZTVS")) {
            LogPrint("WARNING: Unknown script chunk (0x%X) %d", id, int(scriptSize));
            return false;
        }
        // The size is not steering anything: the document runs to its own end.
        m_limit = m_out.size();
        uint32_t pad = 0;
        // A length and that many filler bytes precede the document in the newer layout; the filler
        // is passed over, not reversed.
        if (m_version > zmf::kGroupCentreVersion && !(Word(&pad) && Bytes(pad)))
            return false;
        return ScriptDocument();
    }
    return true;
}

// An unknown chunk at this level fails the conversion: its numbers could not be found, and the
// output would mix both byte orders.
bool ZmfEndianConverter::ModelChunk(uint32_t id, uint32_t size)
{
    switch (id) {
    case ZmfId("BLOD"):
        while (m_pos < m_limit) {
            uint32_t childId = 0, childSize = 0;
            if (!ChunkHeader(childId, childSize))
                return false;
            if (childId != ZmfId("NODE")) {
                LogPrint("WARNING: Unknown convertor base lod chunk 0x%X %d", childId, int(childSize));
                return false;
            }
            if (!Payload(childSize, [&] { return Node(); }))
                return false;
        }
        return true;
    case ZmfId("BBOX"): return Words(6);
    // Two tracks follow each other directly, with no chunk headers between them.
    case ZmfId("BBAM"): return Track() && Track();
    // Passed over whole, so the content comes out byte for byte as it went in.
    case ZmfId("SHDR"): return Bytes(size);
    case ZmfId("CLSK"): return SkeletonCollision();
    case ZmfId("CLMS"): return CollisionMaterials();
    case ZmfId("COLS"): return CollisionSet();
    case ZmfId("CSET"): return CollisionSets();
    case ZmfId("OCLS"): return Occluders();
    case ZmfId("SVLS"): return ShadowVolumes();
    case ZmfId("BSPS"): return BspTrees();
    default:
        LogPrint("WARNING: Unknown convertor zmfchunk 0x%X %d", id, int(size));
        return false;
    }
}

// Shared by meshes and helpers: a zero-terminated text, a word, a second text with its length in
// front, then ten words. The two kinds of text need different steps.
bool ZmfEndianConverter::NodeHeader()
{
    uint32_t attach = 0;
    return String() && Word() && Word(&attach) && Bytes(attach) && Words(10);
}

bool ZmfEndianConverter::Node()
{
    uint32_t type = 0;
    if (!Word(&type))
        return false;
    if (type == ZmfId("MESH"))
        return Mesh();
    if (type == ZmfId("HLPR"))
        return Helper();
    LogPrint("WARNING: Unknown node type %d", int(type));
    return false;
}

// The vertex and face counts stand here once, and the child chunks do not repeat them. They are
// handed on to MeshChild, which sizes its arrays by them.
bool ZmfEndianConverter::Mesh()
{
    uint32_t vertices = 0, faces = 0;
    if (!NodeHeader() || !Word(&vertices) || !Word(&faces) || !Words(2))
        return false;
    while (m_pos < m_limit) {
        uint32_t id = 0, size = 0;
        if (!ChunkHeader(id, size))
            return false;
        if (!Payload(size, [&] { return MeshChild(id, vertices, faces); }))
            return false;
    }
    return true;
}

bool ZmfEndianConverter::MeshChild(uint32_t id, uint32_t vertices, uint32_t faces)
{
    // Payload has narrowed m_limit to this chunk, so the difference is its full size; it must be
    // taken before the first read moves m_pos.
    const uint32_t size = uint32_t(m_limit - m_pos);
    uint32_t count = 0, other = 0;
    switch (id) {
    case ZmfId("VRTS"):
        if (m_version > zmf::kGroupCentreVersion && !(Word(&count) && Bytes(count)))
            return false;
        // The product is formed in 64 bits. With 0x60000000 vertices a 32-bit product would wrap
        // to 0x20000000, while this one stays 0x120000000 and Words compares the real amount with
        // the room left.
        return Words(3ull * vertices);
    case ZmfId("NRML"): return Words(3ull * vertices);
    case ZmfId("TANG"): return Words(4ull * vertices);
    // A mesh without vertices has no leading word to read here, so nothing is touched.
    case ZmfId("TCNL"): return vertices == 0 || (Word() && Words(2ull * vertices));
    case ZmfId("FACE"): return Halves(3ull * faces);
    case ZmfId("MGRP"):
        if (!Word(&count) || count == 0)
            return false;
        // The groups' record size depends on the version: a half and five words (22 bytes) from
        // kGroupCentreVersion on, a half and two words (10 bytes) before. An empty group list has
        // already been rejected above.
        for (uint32_t g = 0; g < count; ++g)
            if (!Half() || !Words(m_version >= zmf::kGroupCentreVersion ? 5 : 2))
                return false;
        return true;
    case ZmfId("VSKN"):
        if (vertices == 0)
            return true;
        if (!String() || !Word(&count))
            return false;
        // One record of a half and a word for each vertex and influence slot: 100 vertices with a
        // count of 4 make 400 records, 2400 bytes. Both factors come from the file, hence the
        // 64-bit product and counter.
        for (uint64_t i = 0; i < uint64_t(vertices) * count; ++i)
            if (!Half() || !Word())
                return false;
        return true;
    case ZmfId("BNPL"):
        // Both counts come before both arrays, so they are kept in separate variables; the &&
        // chain guarantees they are read before they are used.
        return Word() && Words(vertices) && Word(&count) && Word(&other) && Halves(count) && Words(other);
    case ZmfId("ANIM"): return NodeAnimation();
    case ZmfId("LANM"): return Word(&count) && Bytes(count);
    default: SkipUnknown("WARNING: Unknown mesh chunk 0x%X %d", id, size); return true;
    }
}

// Stricter than a mesh: an unknown child leaves ok false and ends the conversion, where MeshChild
// would step over it.
bool ZmfEndianConverter::Helper()
{
    if (!NodeHeader())
        return false;
    while (m_pos < m_limit) {
        uint32_t id = 0, size = 0, length = 0;
        if (!ChunkHeader(id, size))
            return false;
        bool ok = false;
        if (id == ZmfId("ANIM"))
            ok = Payload(size, [&] { return NodeAnimation(); });
        else if (id == ZmfId("LANM"))
            ok = Payload(size, [&] { return Word(&length) && Bytes(length); });
        else
            LogPrint("WARNING: Unknown helper chunk type 0x%X %d", id, int(size));
        if (!ok)
            return false;
    }
    return true;
}

// Any number of position, rotation and scale chunks in any order, one track in each. Animation
// files use the same body, so a change here affects them too.
bool ZmfEndianConverter::NodeAnimation()
{
    while (m_pos < m_limit) {
        uint32_t id = 0, size = 0;
        if (!ChunkHeader(id, size))
            return false;
        if (id != ZmfId("APOS") && id != ZmfId("AROT") && id != ZmfId("ASCL")) {
            LogPrint("WARNING: Unknown anim chunk 0x%X %d", id, int(size));
            return false;
        }
        if (!Payload(size, [&] { return Track(); }))
            return false;
    }
    return true;
}

// ---- collision ----

bool ZmfEndianConverter::SkeletonCollision()
{
    uint32_t length = 0, bones = 0;
    if (!Word(&length) || !Bytes(length) || !Word(&bones))
        return false;
    // Each item is a word followed by an ordinary shape, the same layout CollisionSet reads
    // without that word.
    return Items(bones, ZmfId("CSHP"), "WARNING: Unknown skeleton collision chunk (0x%X)",
                 [&] { return Word() && CollisionShape(); });
}

bool ZmfEndianConverter::CollisionMaterials()
{
    uint32_t version = 0, count = 0;
    if (!Word(&version))
        return false;
    if (version != zmf::kCollisionMaterialsVersion) {
        LogPrint("WARNING: Unsupported collision materials, wrong version: 0x%X", version);
        return false;
    }
    if (!Word(&count))
        return false;
    return Items(count, ZmfId("CMAT"), "WARNING: Unsupported collision materials chunk (0x%X)", [&] {
        // These texts have a 16-bit length, unlike the 32-bit lengths elsewhere in the model.
        uint16_t length = 0;
        return Half(&length) && Bytes(length);
    });
}

bool ZmfEndianConverter::CollisionSet()
{
    uint32_t count = 0;
    if (!Word(&count))
        return false;
    // The count decides only between empty and not empty. Otherwise the chunks are taken until the
    // payload ends, and unknown ones are skipped.
    if (count == 0)
        return true;
    while (m_pos < m_limit) {
        uint32_t id = 0, size = 0;
        if (!ChunkHeader(id, size))
            return false;
        if (id != ZmfId("CSHP")) {
            SkipUnknown("WARNING: Unknown collision chunk 0x%X %d", id, size);
            continue;
        }
        if (!Payload(size, [&] { return CollisionShape(); }))
            return false;
    }
    return true;
}

bool ZmfEndianConverter::CollisionSets()
{
    // The leading word is reversed but not used; the end of the payload ends the loop.
    if (!Word())
        return false;
    while (m_pos < m_limit) {
        uint32_t id = 0, size = 0;
        if (!ChunkHeader(id, size))
            return false;
        if (id != ZmfId("COLS")) {
            LogPrint("WARNING: Unknown collision set chunkId (0x%X)", id);
            m_pos += size;
            continue;
        }
        if (!Payload(size, [&] { return CollisionSet(); }))
            return false;
    }
    return true;
}

// The type word selects a fixed number of words or a whole mesh. An unknown type fails, as its
// length cannot be told.
bool ZmfEndianConverter::CollisionShape()
{
    uint32_t length = 0, type = 0;
    if (!Word(&length) || !Bytes(length) || !Word(&type))
        return false;
    switch (type) {
    case 1: return Words(3);
    case 2: return Words(1);
    case 4: return Words(2);
    case 3: return CollisionMesh();
    default: LogPrint("WARNING: CollisionObject loader not implemented. ShapeId (%d)", int(type)); return false;
    }
}

bool ZmfEndianConverter::CollisionMesh()
{
    uint32_t flags = 0, count = 0, id = 0, size = 0;
    if (!Word(&flags) || !Words(7))
        return false;
    // The flag bits say which parts are present, and the parts come in the order of these tests:
    // 0x40, 0x20, the tree, then 0x04. Taking them in another order would read counts from the
    // wrong place.
    if ((flags & 0x40) && !(Word(&count) && Words(3ull * count)))
        return false;
    if ((flags & 0x20) && !(Word(&count) && Halves(3ull * count)))
        return false;
    if (!ChunkHeader(id, size))
        return false;
    if (id != ZmfId("CTRE")) {
        LogPrint("WARNING: Failed to load collision mesh. Invalid chunkID(0x%X)", id);
        return false;
    }
    const bool noLeaf = (flags & 0x08) != 0;
    const bool tree = Payload(size, [&] {
        uint32_t nodes = 0;
        if (!Word(&nodes))
            return false;
        // A node is six words, a byte and one or two words, so 29 bytes, or 33 with flag 0x08.
        // Later nodes therefore lie at odd offsets, which the bytewise swaps do not mind.
        for (uint32_t n = 0; n < nodes; ++n)
            if (!Words(6) || !Byte() || !Words(noLeaf ? 2 : 1))
                return false;
        return true;
    });
    if (!tree)
        return false;
    if (flags & 0x04) {
        uint32_t leaves = 0, indices = 0;
        if (!Word(&leaves) || !Word(&indices) || !Words(leaves) || !Halves(indices))
            return false;
    }
    while (m_pos < m_limit) {
        if (!ChunkHeader(id, size))
            return false;
        if (id != ZmfId("CMID")) {
            LogPrint("WARNING: Unknown collision mesh matChunkId (0x%X)", id);
            return false;
        }
        const bool ok = Payload(size, [&] {
            uint32_t faces = 0;
            uint8_t mode = 0;
            // Mode 1 stores one byte for the whole mesh, any other mode one byte per face: 12
            // faces take 1 byte or 12.
            return Word(&faces) && Byte(&mode) && Bytes(mode == 1 ? 1 : faces);
        });
        if (!ok)
            return false;
    }
    return true;
}

// ---- occluders, shadow volumes, BSP trees ----

bool ZmfEndianConverter::Occluders()
{
    uint32_t count = 0;
    if (!Word(&count))
        return false;
    return Items(count, ZmfId("OCLR"), "WARNING: Unknown occluder chunk 0x%X %d", [&] {
        uint32_t v = 0, p = 0, e = 0, k = 0;
        if (!Word(&v) || !Word(&p) || !Word(&e) || !Word(&k))
            return false;
        // The arrays do not follow the order of their counts: those sized by e and k come before
        // the p records, which are a half and four words each, 18 bytes.
        if (!Words(3ull * v) || !Halves(4ull * e) || !Halves(2ull * k))
            return false;
        for (uint32_t i = 0; i < p; ++i)
            if (!Half() || !Words(4))
                return false;
        return true;
    });
}

bool ZmfEndianConverter::ShadowVolumes()
{
    uint32_t count = 0;
    if (!Word(&count))
        return false;
    return Items(count, ZmfId("SVOL"), "WARNING: Unknown shadow volume chunk 0x%X %d", [&] {
        uint32_t v = 0, f = 0, e = 0, w = 0;
        // f is used for two counts, first for triples of halves and later for triples of words.
        // The || chain runs left to right, so each array is sized by the count read just before
        // it.
        if (!Word() || !Word(&v) || !Words(3ull * v) || !Word(&f) || !Halves(3ull * f) || !Word(&e) ||
            !Halves(4ull * e) || !Word(&f) || !Words(3ull * f) || !Word(&w))
            return false;
        // As in a mesh's VSKN chunk, the product of two counts from the file is formed in 64 bits.
        for (uint64_t i = 0; i < uint64_t(v) * w; ++i)
            if (!Half() || !Word())
                return false;
        return true;
    });
}

bool ZmfEndianConverter::BspTrees()
{
    uint32_t count = 0;
    if (!Word(&count))
        return false;
    return Items(count, ZmfId("BSPT"), "WARNING: Unknown bsptree chunk (0x%X) %d..", [&] {
        uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
        if (!Word() || !Word(&a) || !Word(&b) || !Word(&c) || !Word(&d) || !Word(&e))
            return false;
        if (!Words(6ull * a))
            return false;
        // These records mix widths: three halves, two single bytes and six words, 32 bytes
        // together. Reversing the two bytes as a half would exchange them.
        for (uint32_t i = 0; i < b; ++i)
            if (!Halves(3) || !Bytes(2) || !Words(6))
                return false;
        for (uint32_t i = 0; i < c; ++i)
            if (!Halves(2) || !Words(6))
                return false;
        // The e array stands before the d records although d is counted first.
        if (!Words(3ull * e))
            return false;
        for (uint32_t i = 0; i < d; ++i)
            if (!Halves(2) || !Words(3))
                return false;
        return true;
    });
}

// ---- animation tracks ----

bool ZmfEndianConverter::Track()
{
    // Words of value per key, by class (row) and kind (column). The checks below hold both to
    // 1..3, which the table lookup needs. A key of class 2, kind 1 with flags 0x05 takes 4 bytes
    // for its first word, 1 for the flags, 8 for two optional words and 12 for three values, 25 in
    // all.
    static constexpr uint8_t kValueWords[3][3] = {{1, 3, 8}, {3, 9, 16}, {2, 6, 12}};
    uint8_t cls = 0, kind = 0;
    uint16_t keys = 0;
    if (!Byte(&cls) || !Byte(&kind))
        return false;
    if (cls < 1 || cls > 3) {
        LogPrint("WARNING: Unknown animation track classID(%d)", int(cls));
        return false;
    }
    if (kind < 1 || kind > 3) {
        LogPrint("WARNING: Unknown animation track type(%d)", int(kind));
        return false;
    }
    if (!Half(&keys))
        return false;
    for (uint32_t k = 0; k < keys; ++k) {
        if (!Word())
            return false;
        if (cls == 2) {
            uint8_t flags = 0;
            if (!Byte(&flags))
                return false;
            // Five optional words, one for each set bit from 0x1 to 0x10; higher bits add nothing
            // to the key.
            for (uint8_t bit = 0x1; bit <= 0x10; bit <<= 1)
                if ((flags & bit) && !Word())
                    return false;
        }
        if (!Words(kValueWords[cls - 1][kind - 1]))
            return false;
    }
    return true;
}

// ---- embedded script document: every word reversed, texts unchanged ----

bool ZmfEndianConverter::ScriptDocument()
{
    uint32_t version = 0;
    if (!Word(&version))
        return false;
    if (!vscript::IsSupportedVersion(version)) {
        LogPrint("WARNING: Unknown vscript version (0x%X)", version);
        return false;
    }
    // Of the versions accepted, this one alone has three more words before the root block.
    if (version == vscript::kOldLayoutLastVersion && !Words(3))
        return false;
    return ScriptBlock(version, 0);
}

bool ZmfEndianConverter::ScriptBlock(uint32_t version, int depth)
{
    // Blocks nest by recursion and the nesting comes from the file, so the depth is bounded to
    // protect the stack. The root is depth 0, and kMaxDepth itself is already refused.
    if (depth >= vscript::kMaxDepth)
        return false;
    uint32_t keys = 0, blocks = 0, length = 0;
    if (vscript::IsOldLayout(version)) {
        // The old layout has its two texts first and the block count before the key count; the
        // newer one turns both orders round. Mixing them up would walk keys as blocks.
        if (!Word(&length) || !Bytes(length) || !Word(&length) || !Bytes(length) || !Word(&blocks) || !Word(&keys))
            return false;
    } else {
        // The newer layout also holds one word per block and key. Their sum is taken in 64 bits,
        // since two 32-bit counts could wrap.
        if (!Words(2) || !Word(&keys) || !Word(&blocks) || !Words(2) || !Words(uint64_t(blocks) + keys))
            return false;
        if (!Word(&length) || !Bytes(length) || !Word(&length) || !Bytes(length))
            return false;
    }
    for (uint32_t k = 0; k < keys; ++k)
        if (!ScriptKey(version))
            return false;
    for (uint32_t b = 0; b < blocks; ++b)
        if (!ScriptBlock(version, depth + 1))
            return false;
    return true;
}

// The layouts differ in the key's head; the values after it are read the same way in both.
bool ZmfEndianConverter::ScriptKey(uint32_t version)
{
    uint32_t values = 0, length = 0;
    if (vscript::IsOldLayout(version)) {
        if (!Word(&length) || !Bytes(length) || !Word(&values))
            return false;
    } else if (!Word() || !Word(&values) || !Word() || !Words(values) || !Word(&length) || !Bytes(length)) {
        return false;
    }
    for (uint32_t v = 0; v < values; ++v) {
        uint32_t type = 0;
        // Types above T_BOOL are refused because the size of their value is unknown, and
        // everything behind it would be read out of step.
        if (!Word(&type) || type > T_BOOL)
            return false;
        if (type == T_STRING || type == T_TOKEN) {
            if (!Word(&length) || !Bytes(length))
                return false;
        } else if (!Word()) {
            return false;
        }
    }
    return true;
}

// ---- skeleton and animation files ----

bool ZmfEndianConverter::Skeleton()
{
    uint32_t id = 0, size = 0;
    // Read as two words and not through ChunkHeader, so that a foreign file gets the warning below
    // even when its second word is no plausible size. The size check that Payload needs is made
    // separately further down.
    if (!Word(&id) || !Word(&size))
        return false;
    if (id != ZmfId("SKEL")) {
        LogPrint("WARNING: File is not skeleton file <%s>", m_source.c_str());
        return false;
    }
    // An empty skeleton is valid and has no bone count to read.
    if (size == 0)
        return true;
    if (size > m_limit - m_pos)
        return false;
    return Payload(size, [&] {
        uint32_t bones = 0;
        if (!Word(&bones) || !Byte())
            return false;
        for (uint32_t b = 0; b < bones; ++b) {
            uint32_t keys = 0;
            // Each bone has two key lists with their own counts, both read into keys: four words
            // per key in the first, five in the second. With 2 and 3 keys that is 8 + 15 = 23
            // words.
            if (!String() || !Words(8) || !Word(&keys) || !Words(4ull * keys) || !Word(&keys) || !Words(5ull * keys))
                return false;
        }
        return true;
    });
}

bool ZmfEndianConverter::Animation()
{
    uint32_t word = 0, size = 0;
    // The identifier is compared by value after Word has allowed for the source order, so a wrong
    // littleEndianSource flag also ends here.
    if (!Word(&word) || word != kAnimIdentifier) {
        LogPrint("WARNING: Invalid identifier for animation file <%s>", m_source.c_str());
        return false;
    }
    if (!Word(&word) || word != kAnimStoreVersion) {
        LogPrint("WARNING: Invalid store version for animation file <%s>", m_source.c_str());
        return false;
    }
    if (!ChunkHeader(word, size) || word != ZmfId("ANIM")) {
        LogPrint("WARNING: Invalid data for animation file <%s>", m_source.c_str());
        return false;
    }
    return Payload(size, [&] { return NodeAnimation(); });
}

}  // namespace Zint
