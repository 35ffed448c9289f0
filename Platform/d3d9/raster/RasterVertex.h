// The rasteriser's vertex stage, set up once per draw.
#pragma once

#include "Platform/d3d9/raster/RasterInternal.h"
#include "Platform/d3d9/raster/ShaderVM.h"

#include <memory>

namespace Zint::D3D9::Raster {

// Attributes a vertex carries to the pixels. The fixed-function pixel stages read the narrow layout
// (diffuse, specular, three UV pairs); a pixel shader reads the wide one (two colours, eight texture
// coordinates of four components, fog).
inline constexpr int kDiffuse = 0, kSpecular = 4, kUv = 8, kNarrowAttributes = 14;
inline constexpr int kTexCoord = 8, kFog = 40, kAttributes = 44;

// Where a pixel shader input of a usage finds its attribute: the offset in the wide layout, or -1.
struct AttributeMap {
    struct Entry {
        uint8_t usage, index;
        int8_t slot;
    };
    Entry entries[16];
    int count = 0;
    int Find(uint8_t usage, uint8_t index) const;
};

struct ClipVertex {
    float pos[4]; // clip space; screen x, y, z and 1/w for pre-transformed vertices
    float attr[kAttributes];
};

class VertexProgram {
public:
    // wide: the pixels run a shader and read the wide attribute layout.
    VertexProgram(const ResolvedDraw& draw, bool wide = false);
    ~VertexProgram();
    // False when the draw has no position, or the vertex lies outside its stream.
    bool Valid() const { return m_valid; }
    bool PreTransformed() const { return m_positionT; }
    // A vertex shader is bound and runs in the interpreter.
    bool Interpreted() const { return m_vs != nullptr; }
    // Attributes each vertex fills.
    int AttributeCount() const { return m_wide ? kAttributes : kNarrowAttributes; }
    // The attributes of the vertex shader's outputs by usage (wide layout).
    const AttributeMap& Outputs() const { return m_outputs; }
    bool Run(const ResolvedDraw& draw, UINT vertex, ClipVertex& out) const;
    // The interpreted vertex shader gives each lane of a run what a run of its own gives, so vertices
    // can go four at a time through RunFour.
    bool RunsFourAtOnce() const { return m_vs && m_fourAtOnce; }
    // Runs `count` (1 to 4) vertices in one run of the shader; ok[i] as Run would return.
    void RunFour(const ResolvedDraw& draw, const UINT* vertex, int count, ClipVertex* out, bool* ok) const;

private:
    struct Input {
        bool present = false;
        WORD stream = 0;
        WORD offset = 0;
        BYTE type = 0;
    };
    const uint8_t* At(const ResolvedDraw& draw, const Input& in, UINT vertex) const;

    void SetupShader(const ResolvedDraw& draw);
    bool RunShader(const ResolvedDraw& draw, UINT vertex, ClipVertex& out) const;
    // The thread's register file of one caller, its temporaries, outputs, a0 and p0 zeroed for a run.
    Vm::State& ClearedState(std::unique_ptr<Vm::State>& scratch) const;
    Vm::Environment ShaderEnvironment() const;

    Input m_position, m_color[2], m_uv[8], m_weights, m_indices;
    bool m_wide = false;
    // The interpreted vertex shader: its inputs by register, constants, samplers and output slots.
    const Vm::ShaderProgram* m_vs = nullptr;
    Input m_vsInputs[16];
    std::unique_ptr<Vm::Constants> m_vsConstants;
    TextureLevels m_vsLevels[4];
    SamplerSetup m_vsSamplers[4];
    const DeviceState* m_state = nullptr;
    int8_t m_outSlot[16][2] = {}; // per output register: attribute offset (-1 none, -2 position) and components
    AttributeMap m_outputs;
    bool m_fourAtOnce = false;
    bool m_valid = false;
    bool m_positionT = false;
    bool m_lit = false;
    Color m_litColor;
    D3DMATRIX m_transform{};
};

} // namespace Zint::D3D9::Raster
