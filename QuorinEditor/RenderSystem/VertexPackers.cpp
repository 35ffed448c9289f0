// The vertex packers: per-attribute source arrays interleaved into the layout of one vertex format.
#include "Kernel/Report.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderableBuffer.h"

#include <cstring>
#include <string>
#include <vector>

namespace Zint {

namespace {

// Negative, so that these constants cannot be mistaken for an index into m_Sources.
enum : int { K_ONE = -1, K_ZERO = -2 };

// One field of a packed vertex: `words` 32-bit values from element i of source `kind` (an element of
// `stride` words, starting at word `first`), or a constant.
struct Field {
    int kind;
    int stride;
    int first;
    int words;
};

// WI and W(n) share one source of 7 words per vertex: the weights start at word 0 and the packed
// blend indices sit in word 6. ONE and ZERO read no source, so their stride is 0.
constexpr Field P{SRC_POSITION, 3, 0, 3}, N{SRC_NORMAL, 3, 0, 3}, C{SRC_COLOR, 1, 0, 1}, T0{SRC_TEXCOORD0, 2, 0, 2},
    T1{SRC_TEXCOORD1, 2, 0, 2}, T2{SRC_TEXCOORD2, 2, 0, 2}, TAN{SRC_TANGENT, 4, 0, 4}, BI{SRC_BLENDINDICES, 1, 0, 1},
    WI{SRC_WEIGHTS, 7, 6, 1}, ONE{K_ONE, 0, 0, 1}, ZERO{K_ZERO, 0, 0, 1};
constexpr Field W(int n) { return Field{SRC_WEIGHTS, 7, 0, n}; }

// Indexed by format id; an empty entry or an id past the end gives null. Field order must match
// the vertex declaration: format 6 writes 3 + 1 + 1 + 1 + 2 = 8 words, its 32 bytes, where ONE
// supplies the w of the four-float position and ZERO the second colour.
const std::vector<Field>* Layout(int format)
{
    static const std::vector<Field> layouts[] = {
        {},
        {P, N, T0},
        {P, C, T0},
        {P, N, T0, T1},
        {P, N, T0, T1, T2},
        {P, C, T0, T1},
        {P, ONE, C, ZERO, T0},
        {}, {}, {}, {},
        {P, N, T0, WI, W(4)},
        {},
        {P, N, T0, WI, W(2)},
        {P, N, T0, BI},
        {P, N, T0, T1, BI},
        {},
        {P, N, TAN, T0},
        {P, N, TAN, T0, T1},
        {P, N, TAN, T0, WI, W(2)},
        {P, N, TAN, T0, WI, W(3)},
    };
    if (format < 1 || format >= int(std::size(layouts)) || layouts[format].empty())
        return nullptr;
    return &layouts[format];
}

const char* SourceName(int kind)
{
    switch (kind) {
    case SRC_POSITION: return "m_PositionSource";
    case SRC_NORMAL: return "m_NormalsSource";
    case SRC_COLOR: return "m_ColorSource";
    case SRC_WEIGHTS: return "m_VertexWeightsSource";
    case SRC_TEXCOORD0: return "m_TexCoordSource[0]";
    case SRC_TEXCOORD1: return "m_TexCoordSource[1]";
    case SRC_TEXCOORD2: return "m_TexCoordSource[2]";
    case SRC_BLENDINDICES: return "m_BlendIndicesSource";
    case SRC_TANGENT: return "m_Tangents";
    default: return "";
    }
}

} // namespace

void VertexSources::Clear()
{
    for (const void*& s : m_Sources)
        s = nullptr;
}

// Only the pointer is kept, so the array must stay alive until the vertices are packed. A kind out
// of range is ignored.
void VertexSources::SetSource(int kind, const void* data)
{
    if (kind >= 0 && kind < SRC_COUNT)
        m_Sources[kind] = data;
}

bool PackVertices(const VertexSources& sources, int format, int vertexSize, int count, void* dst)
{
    if (count <= 0 || !dst)
        return true;
    // A raw source is already in the final layout and wins over the others: 100 vertices of 32
    // bytes are copied as one 3200-byte block, whatever the format id.
    if (sources.m_Sources[SRC_RAW]) {
        std::memcpy(dst, sources.m_Sources[SRC_RAW], size_t(count) * size_t(vertexSize));
        return true;
    }
    const std::vector<Field>* layout = Layout(format);
    if (!layout) {
        ZINT_ASSERT_TEXT(false, "0 && \"Not implemented\"");
        return false;
    }
    std::string required;
    bool missing = false;
    for (const Field& f : *layout) {
        // Constants need no source, and WI is skipped because the W(n) that follows it already
        // names the weights.
        if (f.kind < 0 || (f.kind == SRC_WEIGHTS && f.first == 6))
            continue;
        if (!required.empty())
            required += " && ";
        required += SourceName(f.kind);
        missing |= sources.m_Sources[f.kind] == nullptr;
    }
    // A missing source is reported and its fields are written as zeros.
    if (missing)
        ZINT_ASSERT_TEXT(false, required.c_str());
    auto* out = static_cast<uint32_t*>(dst);
    const uint32_t one = 0x3F800000u; // 1.0f
    for (int i = 0; i < count; ++i) {
        for (const Field& f : *layout) {
            if (f.kind == K_ONE || f.kind == K_ZERO) {
                *out++ = f.kind == K_ONE ? one : 0u;
                continue;
            }
            const auto* src = static_cast<const uint32_t*>(sources.m_Sources[f.kind]);
            // Strides count 32-bit words: for vertex 2, WI reads word 2 * 7 + 6 = 20.
            if (src)
                std::memcpy(out, src + size_t(i) * size_t(f.stride) + size_t(f.first), size_t(f.words) * 4);
            else
                std::memset(out, 0, size_t(f.words) * 4);
            // This path does not consult vertexSize, so a layout's words must add up to it or
            // later vertices would drift.
            out += f.words;
        }
    }
    return true;
}

bool VertexSources::FillBubble(VertexBubble* bubble, int format, int count) const
{
    if (!ZINT_CHECK(bubble))
        return false;
    uint8_t* p = bubble->GetVertexPool()->Lock(bubble);
    if (!p)
        return false;
    const bool ok = PackVertices(*this, format, bubble->GetVertexSize(), count, p);
    // Unlocked whatever the packing returned, so an unsupported format does not leave the pool
    // locked.
    bubble->GetVertexPool()->Unlock(bubble);
    return ok;
}

} // namespace Zint
