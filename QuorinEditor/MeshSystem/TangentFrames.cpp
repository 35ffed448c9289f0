#include "MeshSystem/TangentFrames.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Zint {

namespace {

struct FaceFrame {
    Vector3 normal;    // area weighted
    Vector3 tangent;   // along increasing s
    Vector3 binormal;  // along increasing t
    int sign = 0;      // handedness of the mapping; 0 when the mapping is degenerate
};

FaceFrame MakeFaceFrame(const TangentVertex& a, const TangentVertex& b, const TangentVertex& c)
{
    FaceFrame f;
    f.normal = (c.position - a.position).Cross(b.position - a.position);
    const Vector3 e1 = b.position - a.position, e2 = c.position - a.position;
    const float du1 = b.s - a.s, dv1 = b.t - a.t, du2 = c.s - a.s, dv2 = c.t - a.t;
    const float det = du1 * dv2 - du2 * dv1;
    if (!(std::fabs(det) > 1e-20f) || !std::isfinite(det))
        return f;
    const float inv = 1.0f / det;
    f.tangent = (e1 * dv2 - e2 * dv1) * inv;
    f.binormal = (e2 * du1 - e1 * du2) * inv;
    const float h = f.binormal.Dot(f.normal.Cross(f.tangent));
    f.sign = h < 0.0f ? -1 : h > 0.0f ? 1 : 0;
    return f;
}

uint32_t Bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return v == 0.0f ? 0u : u;   // -0 and +0 are one position
}

struct SharedKey {
    uint32_t w[5];
    bool operator==(const SharedKey& o) const { return std::memcmp(w, o.w, sizeof(w)) == 0; }
};
struct SharedKeyHash {
    size_t operator()(const SharedKey& k) const
    {
        size_t h = 1469598103934665603ull;
        for (uint32_t v : k.w)
            h = (h ^ v) * 1099511628211ull;
        return h;
    }
};

Vector3 AnyPerpendicular(const Vector3& n)
{
    const Vector3 axis = std::fabs(n.x) < 0.9f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
    Vector3 t = axis - n * n.Dot(axis);
    t.NormalizeSafe();
    return t;
}

} // namespace

bool BuildTangentFrames(std::vector<TangentVertex>& vertices, std::vector<uint32_t>& indices,
                        std::vector<uint32_t>& mapping, const TangentFrameOptions& options)
{
    const size_t nv = vertices.size();
    if (indices.size() % 3 != 0 || nv == 0)
        return false;
    for (uint32_t i : indices)
        if (i >= nv)
            return false;
    const size_t nf = indices.size() / 3;

    struct Sum {
        Vector3 n, t, b;
    };
    // The working arrays are kept by the thread from call to call: a mesh exporter builds many meshes
    // one after the other, and fresh pages for each cost more than the work on them.
    struct Scratch {
        std::vector<uint32_t> group, outPlus, outMinus, newMapping, minusOf;
        std::vector<FaceFrame> frames;
        std::vector<int8_t> firstSign, cornerSign, denseSign;
        std::vector<uint8_t> seen;
        std::vector<Sum> dense, other;
        std::vector<TangentVertex> out;
        std::vector<SharedKey> keys;
        std::vector<uint32_t> table;
    };
    thread_local Scratch scratch;
    std::vector<uint32_t>& group = scratch.group;
    group.resize(nv);
    if (options.respectSplits) {
        for (size_t i = 0; i < nv; ++i)
            group[i] = uint32_t(i);
    } else {
        // Each vertex joins the first vertex of its key: an open-addressed table of first indices.
        std::vector<SharedKey>& keys = scratch.keys;
        keys.resize(nv);
        size_t capacity = 16;
        while (capacity < 2 * nv)
            capacity <<= 1;
        std::vector<uint32_t>& table = scratch.table;
        table.assign(capacity, UINT32_MAX);
        const SharedKeyHash hash;
        for (size_t i = 0; i < nv; ++i) {
            const TangentVertex& v = vertices[i];
            keys[i] = SharedKey{{Bits(v.position.x), Bits(v.position.y), Bits(v.position.z), Bits(v.s), Bits(v.t)}};
            for (size_t slot = hash(keys[i]) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
                const uint32_t e = table[slot];
                if (e == UINT32_MAX) {
                    table[slot] = uint32_t(i);
                    group[i] = uint32_t(i);
                    break;
                }
                if (keys[e] == keys[i]) {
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
    std::vector<int8_t>& firstSign = scratch.firstSign;
    std::vector<int8_t>& cornerSign = scratch.cornerSign;
    std::vector<uint8_t>& seen = scratch.seen;   // bit 0: +1 seen, bit 1: -1 seen
    std::vector<int8_t>& denseSign = scratch.denseSign;   // by group, 0 until a corner comes
    std::vector<Sum>& dense = scratch.dense;
    std::vector<Sum>& other = scratch.other;
    std::vector<uint32_t>& otherOf = scratch.minusOf;   // by group, UINT32_MAX: no sum yet
    cornerSign.resize(indices.size());
    auto startSums = [&] {
        firstSign.assign(nv, 0);
        seen.assign(nv, 0);
        denseSign.assign(nv, 0);
        dense.assign(nv, Sum{});
        other.clear();
        otherOf.assign(nv, UINT32_MAX);
    };
    auto otherSlot = [&](uint32_t g) -> Sum& {
        uint32_t& m = otherOf[g];
        if (m == UINT32_MAX) {
            m = uint32_t(other.size());
            other.emplace_back();
        }
        return other[m];
    };
    auto addCorners = [&](size_t firstFace, size_t endFace, const FaceFrame* frameOf, bool mappedOnly) {
        const uint32_t* const cornerVertex = indices.data();
        const uint32_t* const groupOf = group.data();
        int8_t* const cornerSignOf = cornerSign.data();
        int8_t* const firstSignOf = firstSign.data();
        uint8_t* const seenOf = seen.data();
        int8_t* const denseSignOf = denseSign.data();
        Sum* const denseOf = dense.data();
        for (size_t f = firstFace; f < endFace; ++f) {
            const uint32_t* corner = cornerVertex + 3 * f;
            const FaceFrame frame = frameOf ? frameOf[f]
                                            : MakeFaceFrame(vertices[corner[0]], vertices[corner[1]], vertices[corner[2]]);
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
                Sum& sum = denseSignOf[g] == s ? denseOf[g] : otherSlot(g);
                sum.n += frame.normal;
                sum.t += frame.tangent;
                sum.b += frame.binormal;
            }
        }
        return true;
    };
    // Every face mapped (the usual case): each corner's handedness is its face's, known at once, so
    // frames and sums are one pass. A face without a mapping starts the sums again in two passes.
    startSums();
    if (!addCorners(0, nf, nullptr, true)) {
        startSums();
        std::vector<FaceFrame>& frames = scratch.frames;
        frames.resize(nf);
        for (size_t f = 0; f < nf; ++f) {
            const uint32_t* corner = &indices[3 * f];
            frames[f] = MakeFaceFrame(vertices[corner[0]], vertices[corner[1]], vertices[corner[2]]);
            const int s = frames[f].sign;
            if (s != 0)
                for (int k = 0; k < 3; ++k)
                    if (firstSign[corner[k]] == 0)
                        firstSign[corner[k]] = int8_t(s);
        }
        addCorners(0, nf, frames.data(), false);
    }
    const Sum noSum{};
    auto sumOf = [&](uint32_t g, int sign) -> const Sum& {
        if (denseSign[g] == 0 || denseSign[g] == sign)
            return dense[g];
        return otherOf[g] == UINT32_MAX ? noSum : other[otherOf[g]];
    };

    // Output numbering: input order, the first handedness before the second.
    std::vector<uint32_t>& outPlus = scratch.outPlus;
    std::vector<uint32_t>& outMinus = scratch.outMinus;
    outPlus.assign(nv, UINT32_MAX);
    outMinus.assign(nv, UINT32_MAX);
    std::vector<uint32_t>& newMapping = scratch.newMapping;
    newMapping.clear();
    newMapping.reserve(nv);
    for (size_t v = 0; v < nv; ++v) {
        const int primary = firstSign[v] != 0 ? firstSign[v] : 1;
        const uint8_t primaryBit = primary > 0 ? 1 : 2;
        if (seen[v] == 0 || (seen[v] & primaryBit)) {
            (primary > 0 ? outPlus : outMinus)[v] = uint32_t(newMapping.size());
            newMapping.push_back(uint32_t(v));
        }
        if (seen[v] & (primaryBit ^ 3u)) {
            (primary > 0 ? outMinus : outPlus)[v] = uint32_t(newMapping.size());
            newMapping.push_back(uint32_t(v));
        }
    }

    std::vector<TangentVertex>& out = scratch.out;
    out.resize(newMapping.size());
    for (size_t v = 0; v < nv; ++v)
        for (int pass = 0; pass < 2; ++pass) {
            const int sign = pass == 0 ? 1 : -1;
            const uint32_t o = (sign > 0 ? outPlus : outMinus)[v];
            if (o == UINT32_MAX)
                continue;
            const Sum& s = sumOf(group[v], sign);
            TangentVertex r = vertices[v];
            if (options.computeNormals) {
                // Every face of the shared group counts, whatever its handedness.
                r.normal = sumOf(group[v], 1).n + sumOf(group[v], -1).n;
                r.normal.NormalizeSafe();
            }
            Vector3 n = r.normal;
            if (n.GetSquaredLength() < 1e-12f)
                n = Vector3(0.0f, 1.0f, 0.0f);
            else
                n.Normalize();
            const Vector3 st = s.t, sb = s.b;
            Vector3 t = st - n * n.Dot(st);
            if (t.NormalizeGetLength() <= 1e-6f)
                t = AnyPerpendicular(n);
            Vector3 b = sb - n * n.Dot(sb) - t * t.Dot(sb);
            if (b.NormalizeGetLength() <= 1e-6f || (b.Dot(n.Cross(t)) < 0.0f) != (sign < 0))
                b = n.Cross(t) * float(sign);
            r.tangent = t;
            r.binormal = b;
            out[o] = r;
        }

    {
        uint32_t* const index = indices.data();
        const int8_t* const signOf = cornerSign.data();
        const uint32_t* const plusOf = outPlus.data();
        const uint32_t* const minusOf = outMinus.data();
        for (size_t c = 0, n = indices.size(); c < n; ++c)
            index[c] = (signOf[c] > 0 ? plusOf : minusOf)[index[c]];
    }
    // The caller's old arrays become the next call's scratch.
    vertices.swap(out);
    mapping.swap(newMapping);
    return true;
}

} // namespace Zint
