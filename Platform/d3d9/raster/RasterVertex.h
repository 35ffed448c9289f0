// The rasteriser's vertex stage, set up once per draw.
#pragma once

#include "Platform/d3d9/raster/RasterInternal.h"

namespace Zint::D3D9::Raster {

// Attributes a vertex carries to the pixels, in this order.
inline constexpr int kDiffuse = 0, kSpecular = 4, kUv = 8, kAttributes = 14;

struct ClipVertex {
    float pos[4]; // clip space; screen x, y, z and 1/w for pre-transformed vertices
    float attr[kAttributes];
};

class VertexProgram {
public:
    explicit VertexProgram(const ResolvedDraw& draw);
    // False when the draw has no position, or the vertex lies outside its stream.
    bool Valid() const { return m_valid; }
    bool PreTransformed() const { return m_positionT; }
    // A shader is bound: the pixel stage runs the approximation.
    bool Shaded() const { return m_shader; }
    bool Lightmapped() const { return m_lightmap; }
    bool Run(const ResolvedDraw& draw, UINT vertex, ClipVertex& out) const;

private:
    struct Input {
        bool present = false;
        WORD stream = 0;
        WORD offset = 0;
        BYTE type = 0;
    };
    const uint8_t* At(const ResolvedDraw& draw, const Input& in, UINT vertex) const;

    Input m_position, m_color[2], m_uv[3], m_weights, m_indices;
    bool m_valid = false;
    bool m_positionT = false;
    bool m_shader = false;
    bool m_lightmap = false;
    bool m_lit = false;
    Color m_litColor;
    int m_wvp = 0;
    int m_bones = -1;
    const float (*m_constants)[4] = nullptr;
    D3DMATRIX m_transform{};
};

} // namespace Zint::D3D9::Raster
