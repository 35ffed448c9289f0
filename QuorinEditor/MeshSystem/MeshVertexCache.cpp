/*
 * Reorders triangles so that consecutive ones share recently used vertices, and measures how well
 * an order does. The ordering first counts the faces of each vertex and builds one adjacency list,
 * then repeatedly emits a face, moves its vertices to the front of a simulated cache and rescores
 * what was touched. The next face is the best one around those vertices, or the first face left
 * when there is none. The measuring function is independent and simply plays an index list through
 * a least-recently-used cache.
 */
#include "MeshSystem/MeshVertexCache.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

constexpr int kCacheSize = 32;
constexpr float kLastFaceScore = 0.75f;
constexpr float kCacheDecayPower = 1.5f;
constexpr float kValenceBoostScale = 2.0f;
constexpr float kValenceBoostPower = 0.5f;

// The faces still to be drawn for a vertex are the first `remaining` entries of its part of the
// adjacency list. A cachePos of -1 means the vertex is not in the simulated cache.
struct VertexState {
    uint32_t firstFace = 0;  // into the adjacency list
    uint32_t remaining = 0;  // faces not yet emitted
    int cachePos = -1;
    float score = 0.0f;
};

constexpr uint32_t kValenceTable = 64;

// The score parts by cache position and by remaining valence, computed once.
struct ScoreTables {
    float cache[kCacheSize];
    float valence[kValenceTable];
    ScoreTables()
    {
        // The three vertices of the last face get the same flat 0.75, whatever their order.
        // Position 3 scores 1.0 and the value falls to about 0.006 at position 31.
        for (int i = 0; i < kCacheSize; ++i)
            cache[i] = i < 3 ? kLastFaceScore
                             : std::pow(1.0f - float(i - 3) / float(kCacheSize - 3), kCacheDecayPower);
        // Set by hand because zero to a negative power is infinite. The other entries favour
        // vertices with few faces left: 2.0 for one face, 1.0 for four.
        valence[0] = 0.0f;
        for (uint32_t i = 1; i < kValenceTable; ++i)
            valence[i] = kValenceBoostScale * std::pow(float(i), -kValenceBoostPower);
    }
};

// A vertex at cache position 0 with four faces left scores 0.75 + 1.0 = 1.75. One with no faces
// left gets -1 and does not reach the tables.
float VertexScore(const VertexState& v, const ScoreTables& t)
{
    if (v.remaining == 0)
        return -1.0f;
    const float cache = v.cachePos >= 0 ? t.cache[v.cachePos] : 0.0f;
    const float valence = v.remaining < kValenceTable
                              ? t.valence[v.remaining]
                              : kValenceBoostScale * std::pow(float(v.remaining), -kValenceBoostPower);
    return cache + valence;
}

} // namespace

std::vector<uint32_t> VertexCacheFaceOrder(const uint16_t* faces, size_t faceCount, size_t vertexCount)
{
    static const ScoreTables tables;
    std::vector<uint32_t> order;
    order.reserve(faceCount);
    std::vector<uint32_t> bad;
    std::vector<uint8_t> good(faceCount, 1);
    std::vector<VertexState> verts(vertexCount);
    for (size_t f = 0; f < faceCount; ++f) {
        const uint16_t* t = faces + f * 3;
        // Such a face must be left out before counting, since its indices would reach outside
        // verts.
        if (t[0] >= vertexCount || t[1] >= vertexCount || t[2] >= vertexCount) {
            good[f] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            ++verts[t[c]].remaining;
    }
    // Adjacency: the faces of every vertex, one entry per corner.
    uint32_t offset = 0;
    // Running sum of the counts: vertices with 2, 3 and 1 faces start at 0, 2 and 5, and the list
    // needs 6 entries.
    for (VertexState& v : verts) {
        v.firstFace = offset;
        offset += v.remaining;
    }
    std::vector<uint32_t> adjacency(offset);
    std::vector<uint32_t> fill(vertexCount, 0);
    for (size_t f = 0; f < faceCount; ++f) {
        if (!good[f])
            continue;
        for (int c = 0; c < 3; ++c) {
            const uint16_t v = faces[f * 3 + c];
            adjacency[verts[v].firstFace + fill[v]++] = uint32_t(f);
        }
    }
    for (VertexState& v : verts)
        v.score = VertexScore(v, tables);
    std::vector<float> faceScore(faceCount, 0.0f);
    std::vector<uint8_t> emitted(faceCount, 0);
    for (size_t f = 0; f < faceCount; ++f) {
        if (!good[f]) {
            // Marked as emitted so the scan for a leftover face passes over it; it is appended at
            // the end instead.
            emitted[f] = 1;
            bad.push_back(uint32_t(f));
            continue;
        }
        const uint16_t* t = faces + f * 3;
        faceScore[f] = verts[t[0]].score + verts[t[1]].score + verts[t[2]].score;
    }

    int cache[kCacheSize + 3];
    int cacheCount = 0;
    size_t scan = 0;  // faces before this one are all emitted
    long best = -1;
    while (true) {
        // True on the first round and whenever the vertices just touched have no faces left.
        if (best < 0) {
            // No candidate next to the cache: the first face left, which keeps this linear.
            while (scan < faceCount && emitted[scan])
                ++scan;
            if (scan == faceCount)
                break;
            best = long(scan);
        }
        const uint16_t* t = faces + size_t(best) * 3;
        order.push_back(uint32_t(best));
        emitted[size_t(best)] = 1;

        // The face's vertices move to the front of the cache; the others shift back.
        int next[kCacheSize + 3];
        int nextCount = 0;
        for (int c = 0; c < 3; ++c) {
            bool dup = false;
            for (int k = 0; k < nextCount; ++k)
                dup = dup || next[k] == t[c];
            if (!dup)
                next[nextCount++] = t[c];
            // One fewer face left on this vertex: take the face out of its list.
            VertexState& v = verts[t[c]];
            uint32_t* list = adjacency.data() + v.firstFace;
            for (uint32_t k = 0; k < v.remaining; ++k)
                if (list[k] == uint32_t(best)) {
                    // Swapping with the last live entry and shrinking the count keeps the live
                    // faces together at the front. A face that repeats a vertex has one entry per
                    // corner, and each corner's pass removes one.
                    std::swap(list[k], list[v.remaining - 1]);
                    --v.remaining;
                    break;
                }
        }
        // At most 3 new and 32 old vertices come together here, which is why both arrays have
        // three extra places.
        for (int k = 0; k < cacheCount; ++k) {
            const int v = cache[k];
            if (std::find(next, next + nextCount, v) == next + nextCount)
                next[nextCount++] = v;
        }
        // Vertices pushed out of the cache lose their position.
        for (int k = kCacheSize; k < nextCount; ++k)
            verts[size_t(next[k])].cachePos = -1;
        cacheCount = std::min(nextCount, kCacheSize);
        std::copy(next, next + cacheCount, cache);

        // Rescore the vertices touched and their faces; the best of those is the next candidate.
        for (int k = 0; k < nextCount; ++k) {
            VertexState& v = verts[size_t(next[k])];
            // Vertices just pushed out are rescored too, so their faces lose the cache bonus but
            // still compete in this round.
            v.cachePos = k < kCacheSize ? k : -1;
            v.score = VertexScore(v, tables);
        }
        best = -1;
        float bestScore = -1e30f;
        for (int k = 0; k < nextCount; ++k) {
            const VertexState& v = verts[size_t(next[k])];
            for (uint32_t a = 0; a < v.remaining; ++a) {
                const uint32_t f = adjacency[v.firstFace + a];
                const uint16_t* ft = faces + size_t(f) * 3;
                // Summed afresh because any corner's score may have changed above. On equal scores
                // the face found first stays.
                faceScore[f] = verts[ft[0]].score + verts[ft[1]].score + verts[ft[2]].score;
                if (faceScore[f] > bestScore) {
                    bestScore = faceScore[f];
                    best = long(f);
                }
            }
        }
    }
    order.insert(order.end(), bad.begin(), bad.end());
    return order;
}

// Faces 0,1,2 and 2,1,3 miss four times in a large enough cache, which gives 4 / 2 = 2.0. No faces
// or no cache gives 0.
float AverageCacheMissRatio(const uint16_t* faces, size_t faceCount, int cacheSize)
{
    if (faceCount == 0 || cacheSize <= 0)
        return 0.0f;
    std::vector<uint16_t> cache;
    size_t misses = 0;
    for (size_t i = 0; i < faceCount * 3; ++i) {
        auto it = std::find(cache.begin(), cache.end(), faces[i]);
        if (it != cache.end()) {
            // A hit is taken out and put back at the front, so the last entry is always the one
            // unused for longest.
            cache.erase(it);
        } else {
            ++misses;
            if (int(cache.size()) == cacheSize)
                cache.pop_back();
        }
        cache.insert(cache.begin(), faces[i]);
    }
    return float(misses) / float(faceCount);
}

} // namespace Zint
