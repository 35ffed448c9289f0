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
        std::vector<int8_t> firstSign, cornerSign;
        std::vector<uint8_t> seen;
        std::vector<Sum> sumPlus, sumMinus;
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
    // shared group and handedness gather in corner order; a group's sum of the second handedness is
    // made when a corner first needs it (most groups have none).
    std::vector<int8_t>& firstSign = scratch.firstSign;
    std::vector<int8_t>& cornerSign = scratch.cornerSign;
    std::vector<uint8_t>& seen = scratch.seen;   // bit 0: +1 seen, bit 1: -1 seen
    std::vector<Sum>& sumPlus = scratch.sumPlus;
    std::vector<Sum>& sumMinus = scratch.sumMinus;
    std::vector<uint32_t>& minusOf = scratch.minusOf;   // by group, UINT32_MAX: no sum yet
    cornerSign.resize(indices.size());
    auto startSums = [&] {
        firstSign.assign(nv, 0);
        seen.assign(nv, 0);
        sumPlus.assign(nv, Sum{});
        sumMinus.clear();
        minusOf.assign(nv, UINT32_MAX);
    };
    auto addCorner = [&](size_t c, int s, const FaceFrame& frame) {
        const uint32_t v = indices[c];
        cornerSign[c] = int8_t(s);
        seen[v] |= s > 0 ? 1 : 2;
        Sum* sum = &sumPlus[group[v]];
        if (s < 0) {
            uint32_t& m = minusOf[group[v]];
            if (m == UINT32_MAX) {
                m = uint32_t(sumMinus.size());
                sumMinus.emplace_back();
            }
            sum = &sumMinus[m];
        }
        sum->n += frame.normal;
        sum->t += frame.tangent;
        sum->b += frame.binormal;
    };
    // Every face mapped (the usual case): each corner's handedness is its face's, known at once, so
    // frames and sums are one pass. A face without a mapping starts the sums again in two passes.
    startSums();
    bool unmapped = false;
    for (size_t f = 0; f < nf && !unmapped; ++f) {
        const uint32_t* corner = &indices[3 * f];
        const FaceFrame frame = MakeFaceFrame(vertices[corner[0]], vertices[corner[1]], vertices[corner[2]]);
        if (frame.sign == 0) {
            unmapped = true;
            break;
        }
        for (int k = 0; k < 3; ++k) {
            if (firstSign[corner[k]] == 0)
                firstSign[corner[k]] = int8_t(frame.sign);
            addCorner(3 * f + size_t(k), frame.sign, frame);
        }
    }
    if (unmapped) {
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
        for (size_t f = 0; f < nf; ++f) {
            for (size_t c = 3 * f; c < 3 * f + 3; ++c) {
                int s = frames[f].sign;
                if (s == 0)
                    s = firstSign[indices[c]] != 0 ? firstSign[indices[c]] : 1;
                addCorner(c, s, frames[f]);
            }
        }
    }
    const Sum noSum{};
    auto minusSum = [&](uint32_t g) -> const Sum& { return minusOf[g] == UINT32_MAX ? noSum : sumMinus[minusOf[g]]; };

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
            const Sum& s = sign > 0 ? sumPlus[group[v]] : minusSum(group[v]);
            TangentVertex r = vertices[v];
            if (options.computeNormals) {
                // Every face of the shared group counts, whatever its handedness.
                r.normal = sumPlus[group[v]].n + minusSum(group[v]).n;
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

    for (size_t c = 0; c < indices.size(); ++c)
        indices[c] = (cornerSign[c] > 0 ? outPlus : outMinus)[indices[c]];
    // The caller's old arrays become the next call's scratch.
    vertices.swap(out);
    mapping.swap(newMapping);
    return true;
}

} // namespace Zint
