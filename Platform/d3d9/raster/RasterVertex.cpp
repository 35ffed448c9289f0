// The rasteriser's vertex stage: fetch by the declaration, pre-transformed positions, the fixed-function
// transform and ambient lighting, and the inputs and outputs of an interpreted vertex shader.
#include "Platform/d3d9/raster/RasterVertex.h"

#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <algorithm>

#include <cmath>
#include <cstring>

namespace Zint::D3D9::Raster {

namespace {

using Unaligned::Load;

// Up to four components of an element; absent ones default to (0, 0, 0, 1).
void ReadElement(BYTE type, const uint8_t* p, float out[4])
{
    // The defaults come first, then each case overwrites only what its type stores; the wider
    // types read their upper components and fall through to the narrower ones. The caller must
    // have checked the range with At.
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    switch (type) {
    case D3DDECLTYPE_FLOAT4: out[3] = Load<float>(p + 12); [[fallthrough]];
    case D3DDECLTYPE_FLOAT3: out[2] = Load<float>(p + 8); [[fallthrough]];
    case D3DDECLTYPE_FLOAT2: out[1] = Load<float>(p + 4); [[fallthrough]];
    case D3DDECLTYPE_FLOAT1: out[0] = Load<float>(p); break;
    case D3DDECLTYPE_D3DCOLOR: {
        uint32_t c = Load<uint32_t>(p);
        // The colour is stored as ARGB but comes out as r, g, b, a, the order the attributes use.
        out[0] = float((c >> 16) & 0xFF) / 255.0f, out[1] = float((c >> 8) & 0xFF) / 255.0f;
        out[2] = float(c & 0xFF) / 255.0f, out[3] = float(c >> 24) / 255.0f;
        break;
    }
    case D3DDECLTYPE_UBYTE4:
        // Kept as whole numbers from 0 to 255; only the N variant below scales to 0..1.
        for (int i = 0; i < 4; ++i)
            out[i] = float(p[i]);
        break;
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i)
            out[i] = float(p[i]) / 255.0f;
        break;
    case D3DDECLTYPE_SHORT4: out[2] = Load<int16_t>(p + 4), out[3] = Load<int16_t>(p + 6); [[fallthrough]];
    case D3DDECLTYPE_SHORT2: out[0] = Load<int16_t>(p), out[1] = Load<int16_t>(p + 2); break;
    case D3DDECLTYPE_SHORT4N:
        // -32768 / 32767 falls slightly below -1, so the max brings the lowest value back to
        // exactly -1.
        out[2] = std::max(-1.0f, Load<int16_t>(p + 4) / 32767.0f), out[3] = std::max(-1.0f, Load<int16_t>(p + 6) / 32767.0f);
        [[fallthrough]];
    case D3DDECLTYPE_SHORT2N:
        out[0] = std::max(-1.0f, Load<int16_t>(p) / 32767.0f), out[1] = std::max(-1.0f, Load<int16_t>(p + 2) / 32767.0f);
        break;
    case D3DDECLTYPE_USHORT4N: out[2] = Load<uint16_t>(p + 4) / 65535.0f, out[3] = Load<uint16_t>(p + 6) / 65535.0f; [[fallthrough]];
    case D3DDECLTYPE_USHORT2N: out[0] = Load<uint16_t>(p) / 65535.0f, out[1] = Load<uint16_t>(p + 2) / 65535.0f; break;
    case D3DDECLTYPE_UDEC3: {
        uint32_t v = Load<uint32_t>(p);
        // Three unsigned 10-bit fields from the low bits up, left unscaled from 0 to 1023.
        out[0] = float(v & 1023), out[1] = float((v >> 10) & 1023), out[2] = float((v >> 20) & 1023);
        break;
    }
    case D3DDECLTYPE_DEC3N: {
        uint32_t v = Load<uint32_t>(p);
        for (int i = 0; i < 3; ++i) {
            int s = int((v >> (10 * i)) & 1023);
            // Extends the sign of a 10-bit field: 1023 becomes -1 and gives about -0.002, while
            // 512 becomes -512, which the max below holds at -1.
            if (s & 512)
                s -= 1024;
            out[i] = std::max(-1.0f, float(s) / 511.0f);
        }
        break;
    }
    case D3DDECLTYPE_FLOAT16_4: out[2] = HalfToFloat(Load<uint16_t>(p + 4)), out[3] = HalfToFloat(Load<uint16_t>(p + 6)); [[fallthrough]];
    case D3DDECLTYPE_FLOAT16_2: out[0] = HalfToFloat(Load<uint16_t>(p)), out[1] = HalfToFloat(Load<uint16_t>(p + 2)); break;
    default: break;
    }
}

UINT ElementBytes(BYTE type)
{
    // Indexed by the D3DDECLTYPE value, so the order matters; FLOAT3 is type 2 and takes 12 bytes.
    // The sizes must cover what ReadElement reads, since At checks the range with them.
    static const UINT bytes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    // A size of 0 marks a type that cannot be read; the constructor and SetupShader skip such
    // elements.
    return type < 17 ? bytes[type] : 0;
}

// Multiplies v as a row vector on the left of m. out must not be the same array as v, whose
// components are still read after the first result is stored.
void Multiply(const float v[4], const D3DMATRIX& m, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
}

D3DMATRIX Product(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    // Each row of a goes through b, so a vector times the product equals the vector times a, then
    // times b: the left matrix acts first.
    for (int i = 0; i < 4; ++i)
        Multiply(a.m[i], b, r.m[i]);
    return r;
}

} // namespace

int AttributeMap::Find(uint8_t usage, uint8_t index) const
{
    // The first matching entry wins, and -1 means that no output has this usage and index.
    for (int i = 0; i < count; ++i)
        if (entries[i].usage == usage && entries[i].index == index)
            return entries[i].slot;
    return -1;
}

VertexProgram::~VertexProgram() = default;

// Settles once per draw where inputs lie and which path Run takes: pre-transformed, shader or
// fixed function. The state pointer is kept for ShaderEnvironment, so the state must outlive this
// object.
VertexProgram::VertexProgram(const ResolvedDraw& draw, bool wide) : m_wide(wide), m_state(draw.state)
{
    const DeviceState& s = *draw.state;
    auto addOutput = [&](uint8_t usage, uint8_t index, int slot) {
        if (m_outputs.count < 16 && slot >= 0)
            m_outputs.entries[m_outputs.count++] = {usage, index, int8_t(slot)};
    };
    for (UINT i = 0; i < draw.elementCount; ++i) {
        const D3DVERTEXELEMENT9& e = draw.elements[i];
        // An element without stream data or with an unreadable type counts as absent, so its
        // attribute gets Run's default.
        if (e.Stream >= D3DMAXSTREAMS || !draw.streams[e.Stream].data || ElementBytes(e.Type) == 0)
            continue;
        Input* slot = nullptr;
        switch (e.Usage) {
        // A pre-transformed position uses the same input as an ordinary one; only the flag tells
        // Run to leave out the transform.
        case D3DDECLUSAGE_POSITIONT: m_positionT = true; [[fallthrough]];
        case D3DDECLUSAGE_POSITION: slot = e.UsageIndex == 0 ? &m_position : nullptr; break;
        case D3DDECLUSAGE_COLOR: slot = e.UsageIndex < 2 ? &m_color[e.UsageIndex] : nullptr; break;
        case D3DDECLUSAGE_TEXCOORD: slot = e.UsageIndex < 8 ? &m_uv[e.UsageIndex] : nullptr; break;
        case D3DDECLUSAGE_BLENDWEIGHT: slot = e.UsageIndex == 0 ? &m_weights : nullptr; break;
        case D3DDECLUSAGE_BLENDINDICES: slot = e.UsageIndex == 0 ? &m_indices : nullptr; break;
        default: break;
        }
        // When two elements name the same input, the later one wins here, whereas SetupShader
        // takes the first match.
        if (slot)
            *slot = Input{true, e.Stream, e.Offset, e.Type};
    }
    for (uint8_t i = 0; i < 2; ++i)
        addOutput(D3DDECLUSAGE_COLOR, i, 4 * i);
    for (uint8_t i = 0; i < 8; ++i)
        addOutput(D3DDECLUSAGE_TEXCOORD, i, kTexCoord + 4 * i);
    // The fixed paths need a position. SetupShader sets the flag to true again, because a shader
    // takes its inputs by its own declarations.
    m_valid = m_position.present;
    if (m_positionT)
        return; // pre-transformed vertices bypass any bound vertex shader
    // A null program, whether none is bound or none is returned, leads on to the fixed-function
    // setup below.
    m_vs = s.vertexShader ? InterpretedProgram(s.vertexShader) : nullptr;
    if (m_vs) {
        SetupShader(draw);
        return;
    }
    static const D3DMATRIX identity{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    auto get = [&](D3DTRANSFORMSTATETYPE t) {
        const D3DMATRIX* m = s.Transform(t);
        return m ? *m : identity;
    };
    // World acts first, then view, then projection. The product is formed once here, so Run needs
    // a single multiplication per vertex.
    m_transform = Product(Product(get(D3DTS_WORLD), get(D3DTS_VIEW)), get(D3DTS_PROJECTION));
    if (s.RenderState(D3DRS_LIGHTING)) {
        // No lights are kept by this device: lit vertices get the ambient and emissive terms.
        m_lit = true;
        Color ambient = FromArgb(s.RenderState(D3DRS_AMBIENT));
        const D3DMATERIAL9& mat = s.material;
        // Alpha comes from the material's diffuse colour, and Run uses it only if the vertex has
        // no diffuse colour of its own.
        m_litColor = {mat.Emissive.r + ambient.r * mat.Ambient.r, mat.Emissive.g + ambient.g * mat.Ambient.g,
                      mat.Emissive.b + ambient.b * mat.Ambient.b, mat.Diffuse.a};
    }
}

// Binds the shader's declared inputs to vertex elements and its output registers to attribute
// slots. In m_outSlot the first number is the slot, with -2 for the position and -1 for an output
// that is dropped; the second is how many components to copy.
void VertexProgram::SetupShader(const ResolvedDraw& draw)
{
    const DeviceState& s = *draw.state;
    const Vm::ShaderProgram& p = *m_vs;
    m_valid = true;
    // Discards the fixed-function list the constructor made, so that Find sees only what this
    // shader puts out.
    m_outputs.count = 0;
    // Inputs by declared usage.
    for (const Vm::Declaration& d : p.declarations) {
        if (d.type == kRegInput && d.index < 16) {
            for (UINT i = 0; i < draw.elementCount; ++i) {
                const D3DVERTEXELEMENT9& e = draw.elements[i];
                // Usage and index must both match. A register without a match stays absent and
                // reads zero when the shader runs.
                if (e.Usage == d.usage && e.UsageIndex == d.usageIndex && e.Stream < D3DMAXSTREAMS &&
                    draw.streams[e.Stream].data && ElementBytes(e.Type)) {
                    m_vsInputs[d.index] = Input{true, e.Stream, e.Offset, e.Type};
                    break;
                }
            }
        } else if (d.type == kRegSampler && d.index < 4) {
            const int slot = SamplerSlot(D3DVERTEXTEXTURESAMPLER0 + d.index);
            m_vsLevels[d.index] = LevelsOf(s.textures[slot], SurfaceView{});
            // The setup points into m_vsLevels of this same object, so a plain copy of the object
            // would still sample through the old one's levels.
            m_vsSamplers[d.index] = SetupSampler(s, slot, &m_vsLevels[d.index]);
        }
    }
    m_fourAtOnce = Vm::LanesIndependent(p);
    m_vsConstants = std::make_unique<Vm::Constants>();
    m_vsConstants->Load(p, s.vsConstF, DeviceState::kVertexConstants, s.vsConstI, s.vsConstB);
    // Output registers to attribute slots.
    for (auto& o : m_outSlot)
        o[0] = -1, o[1] = 0;
    // The wide layout has room for eight sets of four floats. The narrow one keeps two floats each
    // of the first three, so set 2 goes to kUv + 4 and set 3 is dropped.
    auto texSlot = [&](int n) { return m_wide ? kTexCoord + 4 * n : n < 3 ? kUv + 2 * n : -1; };
    auto texCount = [&] { return int8_t(m_wide ? 4 : 2); };
    auto addOutput = [&](uint8_t usage, uint8_t index, int slot) {
        if (m_outputs.count < 16 && slot >= 0)
            m_outputs.entries[m_outputs.count++] = {usage, index, int8_t(slot)};
    };
    // Before version 3 the outputs have fixed registers: 0 is the position, 1 the fog, 3 and 4 the
    // colours, 5 to 12 the texture coordinates. Register 2 stays dropped.
    if (p.major < 3) {
        m_outSlot[0][0] = -2;
        m_outSlot[1][0] = int8_t(m_wide ? kFog : -1), m_outSlot[1][1] = 1;
        for (int i = 0; i < 2; ++i)
            m_outSlot[3 + i][0] = int8_t(4 * i), m_outSlot[3 + i][1] = 4;
        for (int i = 0; i < 8; ++i)
            m_outSlot[5 + i][0] = int8_t(texSlot(i)), m_outSlot[5 + i][1] = texCount();
        for (uint8_t i = 0; i < 2; ++i)
            addOutput(D3DDECLUSAGE_COLOR, i, 4 * i);
        for (uint8_t i = 0; i < 8; ++i)
            addOutput(D3DDECLUSAGE_TEXCOORD, i, kTexCoord + 4 * i);
        addOutput(D3DDECLUSAGE_FOG, 0, kFog);
        return;
    }
    // The sets taken by real texture coordinates are collected in a pass of their own first.
    // Otherwise an output of another usage declared earlier could be given a set that a later
    // texcoord needs.
    bool texUsed[8] = {};
    for (const Vm::Declaration& d : p.declarations)
        if (d.type == kRegTexCrdOut && d.usage == D3DDECLUSAGE_TEXCOORD && d.usageIndex < 8)
            texUsed[d.usageIndex] = true;
    for (const Vm::Declaration& d : p.declarations) {
        if (d.type != kRegTexCrdOut || d.index >= 16)
            continue;
        int8_t* o = m_outSlot[d.index];
        if (d.usage == D3DDECLUSAGE_POSITION && d.usageIndex == 0) {
            o[0] = -2;
            continue;
        }
        int slot = -1, count = 4;
        // The two colours take slots 0 to 7, which RunShader and RunFour rely on to tell a colour
        // by its slot.
        if (d.usage == D3DDECLUSAGE_COLOR && d.usageIndex < 2) {
            slot = 4 * d.usageIndex;
        } else if (d.usage == D3DDECLUSAGE_TEXCOORD && d.usageIndex < 8) {
            slot = texSlot(d.usageIndex), count = texCount();
        } else if (d.usage == D3DDECLUSAGE_FOG) {
            slot = m_wide ? kFog : -1, count = 1;
        } else if (d.usage != D3DDECLUSAGE_PSIZE && m_wide) {
            // Other usages travel in a texture coordinate set no texcoord output takes.
            for (int n = 7; n >= 0 && slot < 0; --n)
                if (!texUsed[n])
                    texUsed[n] = true, slot = kTexCoord + 4 * n;
        }
        // With TEXCOORD0 and a normal in the wide layout, the normal travels in set 7 and is found
        // again by its usage through m_outputs. Once all eight sets are taken the slot stays -1:
        // the output is dropped and addOutput lists nothing.
        o[0] = int8_t(slot), o[1] = int8_t(count);
        addOutput(d.usage, d.usageIndex, slot);
    }
}

Vm::State& VertexProgram::ClearedState(std::unique_ptr<Vm::State>& scratch) const
{
    // Allocated on the thread's first vertex and used again afterwards, so what earlier vertices
    // left must be cleared below. The input registers are not cleared here; RunShader and RunFour
    // fill or zero them.
    if (!scratch)
        scratch = std::make_unique<Vm::State>();
    Vm::State& st = *scratch;
    // The temporaries the code names and the outputs read after it start at zero; nothing reads the others.
    std::memset(st.r, 0, sizeof(Vm::Reg) * size_t(std::clamp(m_vs->temps, 0, 32)));
    // The position's mark is -2, so its register is cleared along with the ordinary outputs.
    for (int r = 0; r < 16; ++r)
        if (m_outSlot[r][0] != -1)
            std::memset(&st.o[r], 0, sizeof(Vm::Reg));
    // a0 and p0 read before the code writes them read zero, whichever vertex ran before on this thread.
    std::memset(&st.a0, 0, sizeof(Vm::Reg));
    std::memset(&st.p0, 0, sizeof(Vm::Reg));
    return st;
}

Vm::Environment VertexProgram::ShaderEnvironment() const
{
    Vm::Environment env;
    // The environment borrows pointers from this object and the device state, so it is good only
    // while both live.
    env.constants = m_vsConstants.get();
    env.samplers = m_vsSamplers;
    // Matches the limit of 4 on sampler registers in SetupShader.
    env.samplerCount = 4;
    env.stageStates = m_state->stageStates;
    return env;
}

bool VertexProgram::RunShader(const ResolvedDraw& draw, UINT vertex, ClipVertex& out) const
{
    // One register file per thread: chunks of a draw run their vertices on several threads at once.
    thread_local std::unique_ptr<Vm::State> scratch;
    Vm::State& st = ClearedState(scratch);
    // One vertex runs in lane 0 alone, hence the index 0 at the end of each register access here.
    st.active = 1;
    for (int r = 0; r < 16; ++r) {
        if (!m_vsInputs[r].present) {
            if (m_vs->inputsRead & (1u << r))
                std::memset(&st.v[r], 0, sizeof(Vm::Reg)); // an input the declaration does not feed reads zero
            continue;
        }
        const uint8_t* q = At(draw, m_vsInputs[r], vertex);
        // An input that ends past its stream fails the whole vertex before the shader runs, unlike
        // Run, where only the position does so.
        if (!q)
            return false;
        float v[4];
        ReadElement(m_vsInputs[r].type, q, v);
        for (int c = 0; c < 4; ++c)
            st.v[r].v[c][0] = v[c];
    }
    Vm::Execute(*m_vs, ShaderEnvironment(), st);
    // Attributes the shader does not put out must read zero rather than whatever out held before.
    std::memset(out.attr, 0, sizeof(float) * size_t(AttributeCount()));
    for (int r = 0; r < 16; ++r) {
        const int slot = m_outSlot[r][0];
        if (slot == -2) {
            for (int c = 0; c < 4; ++c)
                out.pos[c] = st.o[r].v[c][0];
        } else if (slot >= 0) {
            // Slots below 8 are the two colours. Shaders before version 3 have them clamped to
            // 0..1; from version 3 on they pass unchanged.
            const bool colour = slot < 8 && m_vs->major < 3;
            for (int c = 0; c < m_outSlot[r][1]; ++c) {
                float x = st.o[r].v[c][0];
                out.attr[slot + c] = colour ? std::clamp(x, 0.0f, 1.0f) : x;
            }
        }
    }
    return true;
}

// Does what RunShader does for up to four vertices, one per lane. A vertex whose inputs run past a
// stream gets ok false and its entry in out is left alone, while the others still run.
void VertexProgram::RunFour(const ResolvedDraw& draw, const UINT* vertex, int count, ClipVertex* out, bool* ok) const
{
    thread_local std::unique_ptr<Vm::State> scratch;
    Vm::State& st = ClearedState(scratch);
    uint8_t active = 0;
    for (int l = 0; l < count; ++l) {
        ok[l] = true;
        for (int r = 0; r < 16 && ok[l]; ++r) {
            if (!m_vsInputs[r].present)
                continue;
            const uint8_t* q = At(draw, m_vsInputs[r], vertex[l]);
            if (!q) {
                // Some registers of this lane may already be filled, but its active bit stays
                // clear and its results are skipped below.
                ok[l] = false;
                break;
            }
            float v[4];
            ReadElement(m_vsInputs[r].type, q, v);
            for (int c = 0; c < 4; ++c)
                st.v[r].v[c][l] = v[c];
        }
        if (ok[l])
            active |= uint8_t(1u << l);
    }
    // Zeroes inputs the declaration does not feed, for all lanes at once, so it is done once
    // outside the loop over vertices.
    for (int r = 0; r < 16; ++r)
        if (!m_vsInputs[r].present && (m_vs->inputsRead & (1u << r)))
            std::memset(&st.v[r], 0, sizeof(Vm::Reg));
    st.active = active;
    Vm::Environment env = ShaderEnvironment();
    env.laneWrites = true;
    // If no vertex could be read there is nothing to run, and the loop below skips each of them.
    if (active)
        Vm::Execute(*m_vs, env, st);
    for (int l = 0; l < count; ++l) {
        if (!ok[l])
            continue;
        ClipVertex& o = out[l];
        std::memset(o.attr, 0, sizeof(float) * size_t(AttributeCount()));
        for (int r = 0; r < 16; ++r) {
            const int slot = m_outSlot[r][0];
            if (slot == -2) {
                for (int c = 0; c < 4; ++c)
                    o.pos[c] = st.o[r].v[c][l];
            } else if (slot >= 0) {
                const bool colour = slot < 8 && m_vs->major < 3;
                for (int c = 0; c < m_outSlot[r][1]; ++c) {
                    float x = st.o[r].v[c][l];
                    o.attr[slot + c] = colour ? std::clamp(x, 0.0f, 1.0f) : x;
                }
            }
        }
    }
}

const uint8_t* VertexProgram::At(const ResolvedDraw& draw, const Input& in, UINT vertex) const
{
    const StreamView& sv = draw.streams[in.stream];
    // Summed in 64 bits because vertex times stride can pass 32: vertex 0x10000000 with a stride
    // of 32 gives 2^33, which would wrap to 0.
    uint64_t at = uint64_t(sv.offset) + uint64_t(vertex) * sv.stride + in.offset;
    // The whole element must fit. With stride 20, offset 12, 8 bytes and a size of 100, vertex 4
    // ends exactly at 100 and is read, while vertex 5 gives null.
    if (at + ElementBytes(in.type) > sv.size)
        return nullptr;
    return sv.data + at;
}

bool VertexProgram::Run(const ResolvedDraw& draw, UINT vertex, ClipVertex& out) const
{
    // draw must have the streams the constructor saw, since the inputs keep only stream numbers
    // and offsets.
    if (m_vs)
        return RunShader(draw, vertex, out);
    float pos[4];
    const uint8_t* p = At(draw, m_position, vertex);
    // Only a position out of range fails the vertex on this path; the other inputs fall back to
    // their defaults.
    if (!p)
        return false;
    ReadElement(m_position.type, p, pos);
    float tmp[4];
    auto read = [&](const Input& in, float def0, float def3) {
        // These defaults hold when the element is absent or out of range. Once it is read,
        // ReadElement's own apply: a FLOAT2 coordinate gives (u, v, 0, 1), a missing one all
        // zeros.
        tmp[0] = tmp[1] = tmp[2] = def0;
        tmp[3] = def3;
        if (!in.present)
            return false;
        const uint8_t* q = At(draw, in, vertex);
        if (!q)
            return false;
        ReadElement(in.type, q, tmp);
        return true;
    };
    float* a = out.attr;
    // A missing diffuse colour is opaque white and a missing specular one is zero, so neither
    // changes a colour it multiplies or is added to.
    read(m_color[0], 1, 1);
    std::memcpy(a + kDiffuse, tmp, 16);
    read(m_color[1], 0, 0);
    std::memcpy(a + kSpecular, tmp, 16);
    if (m_wide) {
        for (int i = 0; i < 8; ++i) {
            read(m_uv[i], 0, 0);
            std::memcpy(a + kTexCoord + 4 * i, tmp, 16);
        }
        a[kFog] = 0;
    } else {
        // The narrow layout carries only u and v of the first three sets.
        for (int i = 0; i < 3; ++i) {
            read(m_uv[i], 0, 0);
            a[kUv + 2 * i] = tmp[0];
            a[kUv + 2 * i + 1] = tmp[1];
        }
    }
    if (m_positionT) {
        // All four components pass as stored, w included, with neither transform nor lighting.
        std::memcpy(out.pos, pos, 16);
        return true;
    }
    // Set to 1 even if the element stores a fourth component, so the translation in the matrix
    // applies in full.
    pos[3] = 1;
    Multiply(pos, m_transform, out.pos);
    if (m_lit) {
        // Lighting replaces only the diffuse r, g and b; alpha stays the vertex's own where it has
        // a diffuse colour, and specular is left as read.
        a[kDiffuse] = m_litColor.r, a[kDiffuse + 1] = m_litColor.g, a[kDiffuse + 2] = m_litColor.b;
        if (!m_color[0].present)
            a[kDiffuse + 3] = m_litColor.a;
    }
    return true;
}

} // namespace Zint::D3D9::Raster
