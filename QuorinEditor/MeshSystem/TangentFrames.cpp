#include "MeshSystem/TangentFrames.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zint {

namespace {

// A face's tangent along increasing s, binormal along increasing t and area-weighted normal, each in
// four lanes (the fourth zero) so that the sums add them lane by lane.
struct TangentFaceFrame {
    float v[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int sign = 0;  // handedness of the mapping; 0 when the mapping is degenerate
};

void PutTangentLanes(float* lanes, const Vector3& a)
{
    lanes[0] = a.x, lanes[1] = a.y, lanes[2] = a.z;
}

Vector3 TangentLanes(const float* lanes) { return {lanes[0], lanes[1], lanes[2]}; }

// Four lanes at a time (each lane's sum as one float addition).
typedef float TangentQuad __attribute__((vector_size(16)));

inline void AddTangentQuad(float* sum, const float* add)
{
    TangentQuad a, b;
    std::memcpy(&a, sum, sizeof a);
    std::memcpy(&b, add, sizeof b);
    a += b;
    std::memcpy(sum, &a, sizeof a);
}

inline void AddTangentLanes(float* sum, const float* add, size_t lanes)
{
    AddTangentQuad(sum, add);
    AddTangentQuad(sum + 4, add + 4);
    if (lanes > 8)
        AddTangentQuad(sum + 8, add + 8);
}

TangentFaceFrame MakeTangentFaceFrame(const Vector3& pa, const Vector3& pb, const Vector3& pc, const float* uva,
                                      const float* uvb, const float* uvc)
{
    TangentFaceFrame f;
    const Vector3 normal = (pc - pa).Cross(pb - pa);
    PutTangentLanes(f.v + 8, normal);
    const Vector3 e1 = pb - pa, e2 = pc - pa;
    const float du1 = uvb[0] - uva[0], dv1 = uvb[1] - uva[1], du2 = uvc[0] - uva[0], dv2 = uvc[1] - uva[1];
    const float det = du1 * dv2 - du2 * dv1;
    if (!(std::fabs(det) > 1e-20f) || !std::isfinite(det))
        return f;
    const float inv = 1.0f / det;
    const Vector3 tangent = (e1 * dv2 - e2 * dv1) * inv;
    const Vector3 binormal = (e2 * du1 - e1 * du2) * inv;
    PutTangentLanes(f.v, tangent);
    PutTangentLanes(f.v + 4, binormal);
    const float h = binormal.Dot(normal.Cross(tangent));
    f.sign = h < 0.0f ? -1 : h > 0.0f ? 1 : 0;
    return f;
}

uint32_t TangentKeyBits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return v == 0.0f ? 0u : u;   // -0 and +0 are one position
}

constexpr size_t kTangentKeyWords = 5;  // position and mapping

size_t TangentKeyHash(const uint32_t* k)
{
    size_t h = 1469598103934665603ull;
    for (size_t i = 0; i < kTangentKeyWords; ++i)
        h = (h ^ k[i]) * 1099511628211ull;
    return h;
}

Vector3 AnyPerpendicular(const Vector3& n)
{
    const Vector3 axis = std::fabs(n.x) < 0.9f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
    Vector3 t = axis - n * n.Dot(axis);
    t.NormalizeSafe();
    return t;
}

} // namespace

bool TangentFrameBuilder::Build(const MeshView& mesh, const TangentFrameOptions& options)
{
    const size_t nv = mesh.vertexCount, nf = mesh.faceCount;
    if (nv == 0 || (nf > 0 && !mesh.corners))
        return false;
    for (size_t f = 0; f < nf; ++f) {
        const uint32_t* c = mesh.corners + f * mesh.faceStride;
        if (c[0] >= nv || c[1] >= nv || c[2] >= nv)
            return false;
    }
    m_computeNormals = options.computeNormals;
    m_sumLanes = options.computeNormals ? 12 : 8;  // the normal sums only where normals are made
    auto position = [&](uint32_t v) {
        const float* p = mesh.positions + size_t(v) * mesh.positionStride;
        return Vector3(p[0], p[1], p[2]);
    };
    auto uv = [&](uint32_t v) { return mesh.uvs + size_t(v) * mesh.uvStride; };
    auto faceFrame = [&](const uint32_t* c) {
        return MakeTangentFaceFrame(position(c[0]), position(c[1]), position(c[2]), uv(c[0]), uv(c[1]), uv(c[2]));
    };

    std::vector<uint32_t>& group = m_group;
    group.resize(nv);
    if (options.respectSplits) {
        for (size_t i = 0; i < nv; ++i)
            group[i] = uint32_t(i);
    } else {
        // Each vertex joins the first vertex of its key: an open-addressed table of first indices.
        std::vector<uint32_t>& keys = m_keys;
        keys.resize(nv * kTangentKeyWords);
        size_t capacity = 16;
        while (capacity < 2 * nv)
            capacity <<= 1;
        std::vector<uint32_t>& table = m_table;
        table.assign(capacity, UINT32_MAX);
        for (size_t i = 0; i < nv; ++i) {
            const Vector3 p = position(uint32_t(i));
            const float* st = uv(uint32_t(i));
            uint32_t* key = &keys[i * kTangentKeyWords];
            key[0] = TangentKeyBits(p.x), key[1] = TangentKeyBits(p.y), key[2] = TangentKeyBits(p.z);
            key[3] = TangentKeyBits(st[0]), key[4] = TangentKeyBits(st[1]);
            for (size_t slot = TangentKeyHash(key) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
                const uint32_t e = table[slot];
                if (e == UINT32_MAX) {
                    table[slot] = uint32_t(i);
                    group[i] = uint32_t(i);
                    break;
                }
                if (std::memcmp(&keys[size_t(e) * kTangentKeyWords], key, kTangentKeyWords * sizeof(uint32_t)) == 0) {
                    group[i] = e;
                    break;
                }
            }
        }
    }

    // One output vertex per input vertex and handedness among its faces; faces without a mapping take
    // the vertex's first handedness (in corner order), so they never split it. The frame sums per
    // shared group and handedness gather in corner order: a group's first handedness in a dense
    // array, the other one (most groups have none) made when a corner first needs it.
    std::vector<int8_t>& firstSign = m_firstSign;
    std::vector<int8_t>& cornerSign = m_cornerSign;
    std::vector<uint8_t>& seen = m_seen;   // bit 0: +1 seen, bit 1: -1 seen
    std::vector<int8_t>& denseSign = m_denseSign;   // by group, 0 until a corner comes
    cornerSign.resize(3 * nf);
    auto startSums = [&] {
        firstSign.assign(nv, 0);
        seen.assign(nv, 0);
        denseSign.assign(nv, 0);
        m_dense.assign(nv * m_sumLanes, 0.0f);
        m_other.clear();
        m_otherOf.assign(nv, UINT32_MAX);
    };
    const size_t lanes = m_sumLanes;
    auto otherSlot = [&](uint32_t g) -> float* {
        uint32_t& m = m_otherOf[g];
        if (m == UINT32_MAX) {
            m = uint32_t(m_other.size() / lanes);
            m_other.resize(m_other.size() + lanes, 0.0f);
        }
        return m_other.data() + size_t(m) * lanes;
    };
    auto addCorners = [&](const TangentFaceFrame* frameOf, bool mappedOnly) {
        const uint32_t* const groupOf = group.data();
        int8_t* const cornerSignOf = cornerSign.data();
        int8_t* const firstSignOf = firstSign.data();
        uint8_t* const seenOf = seen.data();
        int8_t* const denseSignOf = denseSign.data();
        float* const denseOf = m_dense.data();
        for (size_t f = 0; f < nf; ++f) {
            const uint32_t* corner = mesh.corners + f * mesh.faceStride;
            const TangentFaceFrame frame = frameOf ? frameOf[f] : faceFrame(corner);
            if (mappedOnly && frame.sign == 0)
                return false;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t v = corner[k];
                int s = frame.sign;
                if (mappedOnly) {
                    if (firstSignOf[v] == 0)
                        firstSignOf[v] = int8_t(s);
                } else if (s == 0) {
                    s = firstSignOf[v] != 0 ? firstSignOf[v] : 1;
                }
                cornerSignOf[3 * f + k] = int8_t(s);
                seenOf[v] |= s > 0 ? 1 : 2;
                const uint32_t g = groupOf[v];
                if (denseSignOf[g] == 0)
                    denseSignOf[g] = int8_t(s);
                AddTangentLanes(denseSignOf[g] == s ? denseOf + size_t(g) * lanes : otherSlot(g), frame.v, lanes);
            }
        }
        return true;
    };
    // Each vertex its own group and every face mapped (the usual case): a vertex's first handedness
    // is its dense sum's, and it has a second one only where the other sum was made.
    auto addOwnCorners = [&] {
        int8_t* const cornerSignOf = cornerSign.data();
        int8_t* const firstSignOf = firstSign.data();
        float* const denseOf = m_dense.data();
        for (size_t f = 0; f < nf; ++f) {
            const uint32_t* corner = mesh.corners + f * mesh.faceStride;
            const TangentFaceFrame frame = faceFrame(corner);
            const int s = frame.sign;
            if (s == 0)
                return false;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t v = corner[k];
                if (firstSignOf[v] == 0)
                    firstSignOf[v] = int8_t(s);
                cornerSignOf[3 * f + k] = int8_t(s);
                AddTangentLanes(firstSignOf[v] == s ? denseOf + size_t(v) * lanes : otherSlot(v), frame.v, lanes);
            }
        }
        for (size_t v = 0; v < nv; ++v) {
            const int first = firstSignOf[v];
            denseSign[v] = int8_t(first);
            if (first != 0)
                seen[v] = uint8_t((first > 0 ? 1 : 2) | (m_otherOf[v] != UINT32_MAX ? (first > 0 ? 2 : 1) : 0));
        }
        return true;
    };
    // Every face mapped: each corner's handedness is its face's, known at once, so frames and sums are
    // one pass. A face without a mapping starts the sums again in two passes.
    startSums();
    if (!(options.respectSplits ? addOwnCorners() : addCorners(nullptr, true))) {
        startSums();
        std::vector<TangentFaceFrame> frames(nf);
        for (size_t f = 0; f < nf; ++f) {
            const uint32_t* corner = mesh.corners + f * mesh.faceStride;
            frames[f] = faceFrame(corner);
            const int s = frames[f].sign;
            if (s != 0)
                for (int k = 0; k < 3; ++k)
                    if (firstSign[corner[k]] == 0)
                        firstSign[corner[k]] = int8_t(s);
        }
        addCorners(frames.data(), false);
    }

    // Output numbering: input order, the first handedness before the second.
    m_outPlus.assign(nv, UINT32_MAX);
    m_outMinus.assign(nv, UINT32_MAX);
    m_mapping.clear();
    m_mapping.reserve(nv);
    m_outSign.clear();
    m_outSign.reserve(nv);
    for (size_t v = 0; v < nv; ++v) {
        const int primary = firstSign[v] != 0 ? firstSign[v] : 1;
        const uint8_t primaryBit = primary > 0 ? 1 : 2;
        if (seen[v] == 0 || (seen[v] & primaryBit)) {
            (primary > 0 ? m_outPlus : m_outMinus)[v] = uint32_t(m_mapping.size());
            m_mapping.push_back(uint32_t(v));
            m_outSign.push_back(int8_t(primary));
        }
        if (seen[v] & (primaryBit ^ 3u)) {
            (primary > 0 ? m_outMinus : m_outPlus)[v] = uint32_t(m_mapping.size());
            m_mapping.push_back(uint32_t(v));
            m_outSign.push_back(int8_t(-primary));
        }
    }
    const int8_t* const signOf = cornerSign.data();
    const uint32_t* const plusOf = m_outPlus.data();
    const uint32_t* const minusOf = m_outMinus.data();
    for (size_t f = 0; f < nf; ++f) {
        uint32_t* corner = mesh.corners + f * mesh.faceStride;
        for (size_t k = 0; k < 3; ++k)
            corner[k] = (signOf[3 * f + k] > 0 ? plusOf : minusOf)[corner[k]];
    }
    return true;
}

void TangentFrameBuilder::Write(float* normals, size_t normalStride, float* tangents, size_t tangentStride,
                                float* binormals, size_t binormalStride) const
{
    // Blocks of vertices one step at a time (normals, tangents, binormals): the square roots and
    // divisions of one step do not wait on each other.
    constexpr size_t kBlock = 32;
    const float* sums[kBlock];
    Vector3 unitNormals[kBlock], unitTangents[kBlock];
    for (size_t first = 0; first < m_mapping.size(); first += kBlock) {
        const size_t count = std::min(kBlock, m_mapping.size() - first);
        for (size_t i = 0; i < count; ++i) {
            const size_t o = first + i;
            const uint32_t g = m_group[m_mapping[o]];
            sums[i] = SumOf(g, m_outSign[o]);
            float* const normalOut = normals + o * normalStride;
            Vector3 normal(normalOut[0], normalOut[1], normalOut[2]);
            if (m_computeNormals) {
                // Every face of the shared group counts, whatever its handedness.
                normal = TangentLanes(SumOf(g, 1) + 8) + TangentLanes(SumOf(g, -1) + 8);
                normal.NormalizeSafe();
                normalOut[0] = normal.x, normalOut[1] = normal.y, normalOut[2] = normal.z;
            }
            Vector3 n = normal;
            if (n.GetSquaredLength() < 1e-12f)
                n = Vector3(0.0f, 1.0f, 0.0f);
            else
                n.Normalize();
            unitNormals[i] = n;
        }
        for (size_t i = 0; i < count; ++i) {
            const Vector3& n = unitNormals[i];
            const Vector3 st = TangentLanes(sums[i]);
            Vector3 t = st - n * n.Dot(st);
            if (t.NormalizeGetLength() <= 1e-6f)
                t = AnyPerpendicular(n);
            unitTangents[i] = t;
        }
        for (size_t i = 0; i < count; ++i) {
            const size_t o = first + i;
            const int sign = m_outSign[o];
            const Vector3& n = unitNormals[i];
            const Vector3& t = unitTangents[i];
            const Vector3 sb = TangentLanes(sums[i] + 4);
            Vector3 b = sb - n * n.Dot(sb) - t * t.Dot(sb);
            if (b.NormalizeGetLength() <= 1e-6f || (b.Dot(n.Cross(t)) < 0.0f) != (sign < 0))
                b = n.Cross(t) * float(sign);
            float* const tangentOut = tangents + o * tangentStride;
            float* const binormalOut = binormals + o * binormalStride;
            tangentOut[0] = t.x, tangentOut[1] = t.y, tangentOut[2] = t.z;
            binormalOut[0] = b.x, binormalOut[1] = b.y, binormalOut[2] = b.z;
        }
    }
}

static_assert(sizeof(TangentVertex) == 14 * sizeof(float) && offsetof(TangentVertex, normal) == 3 * sizeof(float) &&
                  offsetof(TangentVertex, s) == 6 * sizeof(float) && offsetof(TangentVertex, t) == 7 * sizeof(float) &&
                  offsetof(TangentVertex, tangent) == 8 * sizeof(float) &&
                  offsetof(TangentVertex, binormal) == 11 * sizeof(float),
              "a tangent vertex is read and written as 14 floats");

bool BuildTangentFrames(std::vector<TangentVertex>& vertices, std::vector<uint32_t>& indices,
                        std::vector<uint32_t>& mapping, const TangentFrameOptions& options)
{
    if (indices.size() % 3 != 0 || vertices.empty())
        return false;
    // Kept by the thread from call to call: a mesh exporter builds many meshes one after the other,
    // and fresh pages for each cost more than the work on them.
    thread_local TangentFrameBuilder builder;
    thread_local std::vector<TangentVertex> out;
    TangentFrameBuilder::MeshView view;
    float* const first = &vertices[0].position.x;
    view.positions = first;
    view.normals = first + 3;
    view.uvs = first + 6;
    view.positionStride = view.normalStride = view.uvStride = 14;
    view.vertexCount = vertices.size();
    view.corners = indices.data();
    view.faceStride = 3;
    view.faceCount = indices.size() / 3;
    if (!builder.Build(view, options))
        return false;
    const std::vector<uint32_t>& from = builder.Mapping();
    out.resize(from.size());
    for (size_t o = 0; o < from.size(); ++o)
        out[o] = vertices[from[o]];
    float* const written = &out[0].position.x;
    builder.Write(written + 3, 14, written + 8, 14, written + 11, 14);
    // The caller's old array becomes the next call's scratch.
    vertices.swap(out);
    mapping = from;
    return true;
}

} // namespace Zint
