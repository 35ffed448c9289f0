// The ".qpm" photon map file: every number big-endian, written and read field by field.
//   0        22 bytes  "quorin photon map v0.1"
//   22       i32       photon count N
//   26       45 x N    photons 1..N: position, power, phi, theta, irradiance, packed normal, flags (u16),
//                      surface id
//   26+45N   2 x 12    box minimum, box maximum
//   50+45N   i32       half-stored count (N / 2 - 1)
// The photons are the balanced kd-tree in heap order (children of i at 2i and 2i + 1).
#include "PhotonRender/PhotonMap.h"

#include "PhotonRender/ProgressMonitor.h"

#include "Kernel/Report.h"

#include "Platform/win32/SafeSave.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace Zint {

namespace {

constexpr char kHeader[] = "quorin photon map v0.1";
constexpr size_t kHeaderSize = 22;
constexpr size_t kRecordSize = 45;
// A file without photons takes 22 + 4 + 24 + 4 = 54 bytes, so one with two photons must take
// exactly 54 + 2 x 45 = 144.
constexpr size_t kFixedSize = kHeaderSize + 4 + 24 + 4;
constexpr int kProgressEvery = 2048;
// sizeof counts the terminating zero, which is not written to the file; hence the + 1.
static_assert(sizeof(kHeader) == kHeaderSize + 1);

// Collects the small field writes in a 64 KiB buffer and passes them to the file in blocks. There
// is no flush on destruction, so the owner has to call Flush before the file is committed.
class BigEndianWriter {
public:
    explicit BigEndianWriter(SafeSaveFile& file) : m_File(file) {}
    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        // What is buffered goes out first, so the bytes reach the file in call order even when the
        // new block is too large for the buffer and is written directly.
        if (m_Used + size > sizeof(m_Buffer))
            Flush();
        if (size > sizeof(m_Buffer)) {
            m_File.Write(p, size);
            return;
        }
        std::memcpy(m_Buffer + m_Used, p, size);
        m_Used += size;
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        Bytes(b, 2);
    }
    void U32(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    // The bit pattern is copied, not converted, so a value comes back from F32 of the reader
    // exactly as it was.
    void F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Flush()
    {
        if (m_Used)
            m_File.Write(m_Buffer, m_Used);
        m_Used = 0;
    }

private:
    SafeSaveFile& m_File;
    uint8_t m_Buffer[1 << 16];
    size_t m_Used = 0;
};

// A cursor over bytes it does not own. The reads do not check bounds: ParsePhotonMap compares the
// size with the photon count before it reads the records.
class BigEndianReader {
public:
    BigEndianReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Has(size_t n) const { return m_Size - m_Pos >= n; }
    uint8_t U8() { return m_Data[m_Pos++]; }
    uint16_t U16()
    {
        const uint16_t v = uint16_t((m_Data[m_Pos] << 8) | m_Data[m_Pos + 1]);
        m_Pos += 2;
        return v;
    }
    uint32_t U32()
    {
        const uint8_t* p = m_Data + m_Pos;
        m_Pos += 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t u = U32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

void Vec(BigEndianWriter& w, const Vector3& v)
{
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

// Separate statements fix the order x, y, z; as constructor arguments the three reads could run in
// any order.
Vector3 Vec(BigEndianReader& r)
{
    Vector3 v;
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
    return v;
}

// True when every photon lies on its side of each split above it: the left subtree of a node at or
// below its split coordinate, the right one at or above it.
bool PhotonFileInHeapOrder(const std::vector<Photon>& photons, int n)
{
    // A photon still to be checked, with the box that the splits above it leave for its subtree.
    struct Node {
        int index;
        float lo[3], hi[3];
    };
    if (n < 1)
        return true;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The root is photon 1 and starts with an unbounded box; element 0 is a dummy and is not
    // visited.
    std::vector<Node> stack{{1, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}}};
    while (!stack.empty()) {
        const Node node = stack.back();
        stack.pop_back();
        const Photon& p = photons[size_t(node.index)];
        // Both bounds are inclusive, so photons that share the split coordinate may lie on either
        // side. The negated test also fails for NaN.
        for (int a = 0; a < 3; ++a)
            if (!(p.position[a] >= node.lo[a] && p.position[a] <= node.hi[a]))
                return false;
        const int left = 2 * node.index;
        if (left > n)
            continue;
        // Indexes lo and hi, so it must be 0 to 2; the parser has already turned away the value 3.
        const int axis = p.flags & PHOTON_AXIS_MASK;
        // Each child inherits the box and tightens one side of it. With a split on axis 0 at x =
        // 5, the left child gets hi[0] = 5 and the right child lo[0] = 5.
        Node below = node, above = node;
        below.index = left;
        below.hi[axis] = p.position[axis];
        stack.push_back(below);
        if (left + 1 <= n) {
            above.index = left + 1;
            above.lo[axis] = p.position[axis];
            stack.push_back(above);
        }
    }
    return true;
}

} // namespace

bool PhotonMap::Save(const std::string& path, photonkit::ProgressMonitor* progress) const
{
    // The format has no mark for an unbalanced map, and a reader takes the records for a tree in
    // heap order.
    if (!m_Balanced)
        return false;
    SafeSaveFile file;
    if (!file.Open(path))
        return false;
    // On the heap because the writer contains its 64 KiB buffer.
    auto w = std::make_unique<BigEndianWriter>(file);
    w->Bytes(kHeader, kHeaderSize);
    w->I32(m_StoredCount);
    if (progress && m_StoredCount > 0)
        progress->Begin(0, m_StoredCount, 1.0);
    for (int i = 1; i <= m_StoredCount; ++i) {
        const Photon& p = m_Photons[size_t(i)];
        for (float f : p.position)
            w->F32(f);
        for (float f : p.power)
            w->F32(f);
        w->U8(p.phi);
        w->U8(p.theta);
        for (float f : p.irradiance)
            w->F32(f);
        w->U8(p.normal);
        w->U16(p.flags);
        w->I32(p.surfaceId);
        if (progress && i % kProgressEvery == 0)
            progress->Update(i);
    }
    if (progress) {
        progress->Close();
        progress->Finish();
    }
    Vec(*w, m_BoxMin);
    Vec(*w, m_BoxMax);
    w->I32(m_HalfStoredCount);
    // The last bytes are still in the buffer here; committing without this would cut off the end
    // of the file.
    w->Flush();
    return file.Commit();
}

std::unique_ptr<PhotonMap> ParsePhotonMap(const uint8_t* data, size_t size, photonkit::ProgressMonitor* progress)
{
    // The size test comes first, so that the header comparison and the read of the count stay
    // within the data.
    if (!data || size < kFixedSize || std::memcmp(data, kHeader, kHeaderSize) != 0)
        return nullptr;
    BigEndianReader r(data + kHeaderSize, size - kHeaderSize);
    const int32_t n = r.I32();
    // The count drives every index of the tree: the file must hold exactly that many records.
    if (n < 0 || uint64_t(size) != uint64_t(kFixedSize) + uint64_t(kRecordSize) * uint64_t(n))
        return nullptr;
    auto map = std::make_unique<PhotonMap>();
    // One more than the count, since photons start at index 1 and the children of i are found at
    // 2i and 2i + 1.
    map->m_Photons.resize(size_t(n) + 1);
    if (progress && n > 0)
        progress->Begin(1, n, 1.0);
    for (int i = 1; i <= n; ++i) {
        Photon& p = map->m_Photons[size_t(i)];
        for (float& f : p.position)
            f = r.F32();
        for (float& f : p.power)
            f = r.F32();
        p.phi = r.U8();
        p.theta = r.U8();
        for (float& f : p.irradiance)
            f = r.F32();
        p.normal = r.U8();
        p.flags = r.U16();
        p.surfaceId = r.I32();
        // Two bits can hold 3, but there are only the axes 0, 1 and 2. A NaN position has no side
        // of a split.
        if ((p.flags & PHOTON_AXIS_MASK) > 2 || std::isnan(p.position[0]) || std::isnan(p.position[1]) ||
            std::isnan(p.position[2]))
            return nullptr;
        if (p.flags & ~PHOTON_DEFINED_FLAGS) {
            LogPrint("WARNING: Photon %d of the photon map has flags 0x%04X, bits the format does not define", i,
                     unsigned(p.flags));
            return nullptr;
        }
        if (progress && i % kProgressEvery == 0)
            progress->Update(i);
    }
    if (progress) {
        progress->Close();
        progress->Finish();
    }
    map->m_BoxMin = Vec(r);
    map->m_BoxMax = Vec(r);
    map->m_HalfStoredCount = r.I32();
    // Follows from the count, so it serves as a check: 10 photons give 4, and 0 or 1 photon gives
    // -1.
    if (map->m_HalfStoredCount != n / 2 - 1)
        return nullptr;
    // Needs all records in place and their axes checked, so it runs after the loop.
    if (!PhotonFileInHeapOrder(map->m_Photons, n)) {
        LogPrint("WARNING: The photon map is not a balanced tree in heap order");
        return nullptr;
    }
    map->m_StoredCount = n;
    // Index of the next photon to be stored: a later ScalePhotonPower starts there and leaves the
    // loaded powers as they are.
    map->m_PrevScale = n + 1;
    map->m_Balanced = true;
    return map;
}

std::unique_ptr<PhotonMap> LoadPhotonMap(const std::string& path, photonkit::ProgressMonitor* progress)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    // Closes the file on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, &std::fclose);
    uint8_t head[kHeaderSize + 4];
    // Header and count, 26 bytes; a shorter file ends here.
    if (std::fread(head, 1, sizeof(head), f) != sizeof(head) || std::fseek(f, 0, SEEK_END) != 0)
        return nullptr;
    const long end = std::ftell(f);
    if (end < 0)
        return nullptr;
    const uint64_t fileSize = uint64_t(end);
    const int32_t n = int32_t((uint32_t(head[22]) << 24) | (uint32_t(head[23]) << 16) | (uint32_t(head[24]) << 8) |
                              uint32_t(head[25]));
    // Checked before anything the size of the count is allocated.
    if (std::memcmp(head, kHeader, kHeaderSize) != 0 || n < 0 ||
        fileSize != uint64_t(kFixedSize) + uint64_t(kRecordSize) * uint64_t(n))
        return nullptr;
    // The size now agrees with the count, so a damaged count cannot ask for more memory than the
    // file's own length.
    std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return nullptr;
    // Repeats the checks on the bytes actually read, as it also serves callers that bring their
    // own data.
    return ParsePhotonMap(bytes.data(), bytes.size(), progress);
}

} // namespace Zint
