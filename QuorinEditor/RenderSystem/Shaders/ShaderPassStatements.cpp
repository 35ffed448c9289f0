// The statements of "pass" blocks: device states, texture bindings, shader constants (fixed, per draw
// and light bindings), the pass's shaders with their variant keys, and the pass flags.
#include "RenderSystem/Shaders/ShaderParser.h"

#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "RenderSystem/Shaders/ShaderDescKeywords.h"
#include "RenderSystem/Shaders/ShaderDescValues.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderPass.h"

#include <cstring>

namespace Zint::Shader {

namespace {

// Registers and register counts end up in uint8_t fields, which hold no more than this.
constexpr int kMaxRegister = 255;

// A string, a name or a value of another type counts as 0; an int is converted, so 3 becomes 3.0.
float ValueAsFloat(const FXParam& p)
{
    return p.Type == VP_FLOAT ? p.ValueF : p.Type == VP_INT ? float(p.ValueI) : 0.0f;
}

// Keeps the bit pattern instead of converting the number, since states and literals travel in
// integer fields: 1.0f becomes 0x3F800000. Copying with memcpy avoids the undefined behaviour of
// reading a float through an int pointer.
int32_t FloatBits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Relies on the light sources being the last values of ParamSource (7 to 10); a source added after
// them would count as a light too.
bool IsLight(uint8_t type) { return type >= Pass::DSTATE_PARAM_LIGHT_POSITION; }

} // namespace

// Rejects a known name whose index does not fit its kind: a texture without an index and a render
// state with one both become PASS_UNKNOWN. The handlers of indexed kinds can therefore dereference
// the index unchecked.
PassStatementKind Parser::StatementKind(const char* name, bool indexed, const StateName** state)
{
    const PassStatementKind kind = ClassifyPassStatement(name, state);
    // Indexed statements are the stage and sampler states, textures and constants; the others take none.
    const bool wantsIndex = kind == PASS_STAGE_STATE || kind == PASS_SAMPLER_STATE || kind == PASS_TEXTURE ||
                            kind == PASS_PIXEL_CONSTANT || kind == PASS_VERTEX_CONSTANT;
    return wantsIndex == indexed ? kind : PASS_UNKNOWN;
}

// Picks the handler for one statement by its kind. An unknown name is reported and dropped, and a
// statement without values is dropped silently, so the handlers can read params[0].
void Parser::PassStatement(const char* first, const int* index, const FXParam* params, int count)
{
    if (!ZINT_CHECK_TEXT(m_Pass, "m_Pass"))
        return;
    const StateName* state = nullptr;
    const PassStatementKind kind = StatementKind(first, index != nullptr, &state);
    if (kind == PASS_UNKNOWN) {
        ReportError("ShaderParser (%s) failed to initialize state (%s)..", FileName(), first);
        return;
    }
    if (count < 1)
        return;
    switch (kind) {
    case PASS_RENDER_STATE:
    case PASS_STAGE_STATE:
    case PASS_SAMPLER_STATE:
        DeviceState(kind, state, index, params, count);
        break;
    case PASS_TEXTURE:
        TextureStatement(index, params, count);
        break;
    case PASS_PIXEL_CONSTANT:
    case PASS_VERTEX_CONSTANT:
        ConstantStatement(kind == PASS_PIXEL_CONSTANT, index, params, count);
        break;
    case PASS_PIXEL_SHADER:
    case PASS_VERTEX_SHADER:
        ShaderStatement(kind == PASS_PIXEL_SHADER, params, count);
        break;
    case PASS_MULTIPLE_LIGHTS:
        // SetFlags only adds bits, so a zero here does not undo an earlier statement that set the
        // flag.
        if (DescValueAsInt(params[0]))
            m_Pass->SetFlags(Pass::PASS_MULTIPLE_LIGHTS);
        break;
    case PASS_SKIP_LIGHTS: {
        const int v = DescValueAsInt(params[0]);
        // Clamped before the cast to 16 bits: -1 gives 0 and 70000 gives 65535, where a bare cast
        // would wrap to 4464.
        m_Pass->SetSkipLights(uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v));
        break;
    }
    case PASS_MULTIPLE_LIGHTS_STATES:
        // The test is reversed because the flag means the opposite of the statement: zero sets it,
        // and any other value leaves the flags alone.
        if (!DescValueAsInt(params[0]))
            m_Pass->SetFlags(Pass::PASS_NO_MULTIPLE_LIGHTS_STATES);
        break;
    case PASS_USE_LIGHT_COLOR0:
        if (DescValueAsInt(params[0]))
            m_Pass->SetFlags(Pass::PASS_USE_LIGHT_COLOR0);
        break;
    default:
        break;
    }
}

void Parser::DeviceState(PassStatementKind kind, const StateName* state, const int* index, const FXParam* params,
                         int count)
{
    const uint32_t stage = index ? uint32_t(*index) : 0;
    if (index && (*index < 0 || *index >= 0xFFFF)) {
        ReportError("ShaderParser (%s) -> Invalid index for state (%s[%d])..", FileName(), state->name, *index);
        return;
    }
    if (params[0].Type == VP_NAME) {
        ParamRef r;
        if (!ResolveReference(params[0].ValueS, r)) {
            ReportError("ShaderParser (%s) -> Unknown dynamic state param (%s)..", FileName(), params[0].ValueS);
            return;
        }
        // Only an int parameter can feed a device state.
        if (!ZINT_CHECK_TEXT(r.Kind == REF_INT, "type==SHADERPARAM_INT"))
            return;
        DynamicState ds;
        ds.Kind = kind == PASS_RENDER_STATE ? DynamicState::RENDER_STATE
                  : kind == PASS_STAGE_STATE ? DynamicState::STAGE_STATE
                                              : DynamicState::SAMPLER_STATE;
        ds.ParamType[0] = Pass::DSTATE_PARAM_INT;
        ds.Index[0] = r.Index;
        ds.Index[1] = int32_t(state->type);
        ds.Index[2] = int32_t(stage);
        // A device state takes one value, so only the first component of the reference counts;
        // without components it is element 0.
        ds.Component[0] = uint16_t(r.NumComponents ? r.Components[0] : 0);
        m_Pass->AddDynamicState(ds);
        return;
    }
    uint32_t value = 0;
    // A colour is packed from two or more values; a single one falls through to the last branch
    // and is taken as an integer. Float states store the bits of the float, so 0.5 becomes
    // 0x3F000000.
    if (state->kind == STATE_COLOR && count >= 2)
        value = PackDescColor(params, count);
    else if (state->kind == STATE_FLOAT)
        value = uint32_t(FloatBits(ValueAsFloat(params[0])));
    else
        value = uint32_t(DescValueAsInt(params[0]));
    if (kind == PASS_RENDER_STATE)
        m_Pass->AddRenderState(state->type, value, true);
    else if (kind == PASS_STAGE_STATE)
        m_Pass->AddTextureStageState(stage, state->type, value, true);
    else
        m_Pass->AddSamplerState(stage, state->type, value, true);
}

void Parser::TextureStatement(const int* index, const FXParam* params, int)
{
    if (!m_Params)
        return;
    const int stage = *index;
    if (stage < 0 || stage > 7)
        ReportError("ShaderParser (%s) -> Invalid index for texture[%d], max allowed 0..%d", FileName(), stage, 7);
    int handle = -1;
    const FXParam& p = params[0];
    // Only a name can yield a handle; a string or a number keeps -1 and is reported below.
    if (p.Type == VP_NAME && p.ValueS)
        handle = m_Params->FindTextureIndex(p.ValueS);
    if (handle < 0) {
        if (p.Type == VP_NAME || p.Type == VP_STRING)
            ReportError("ShaderParser (%s) -> Invalid texture index parameter '%s'..", FileName(),
                        p.ValueS ? p.ValueS : "");
        else
            ReportError("ShaderParser (%s) -> Invalid texture index parameter %d", FileName(), DescValueAsInt(p));
    }
    // A handle that was not found is still bound, as 0xFFFF for no texture. Negative stages stop
    // here, before the cast to unsigned.
    if (stage >= 0)
        m_Pass->AddTexture(uint32_t(stage), handle < 0 ? 0xFFFFu : uint32_t(handle));
}

// Labelled values give the register count and source offset. If no value is a name, the numbers
// become fixed constants; otherwise up to four slots are collected, offset into their source
// arrays, and stored as a light binding or a dynamic state.
void Parser::ConstantStatement(bool pixel, const int* index, const FXParam* params, int count)
{
    const int reg = *index;
    int registers = 1, constantIndex = 0;
    bool hasWord = false;
    for (int i = 0; i < count; ++i) {
        const FXParam& p = params[i];
        if (p.Label) {
            if (StringEquals(p.Label, "count"))
                registers = DescValueAsInt(p);
            else if (StringEquals(p.Label, "index"))
                constantIndex = DescValueAsInt(p);
        } else {
            hasWord |= p.Type == VP_NAME;
        }
    }
    // Registers and counts are below 256, and so is the last register written.
    if (!ZINT_CHECK_TEXT(registers >= 0 && registers <= kMaxRegister, "cc<=255") ||
        !ZINT_CHECK_TEXT(reg >= 0 && reg <= kMaxRegister, "index<=255") ||
        !ZINT_CHECK_TEXT(reg + registers <= kMaxRegister + 1, "index+cc<=256"))
        return;

    if (!hasWord) {
        // Missing values stay 0 and those past the fourth are ignored, so 1, 2 writes (1, 2, 0,
        // 0). Each register of the count gets the same four floats: register 5 with a count of 3
        // fills 5, 6 and 7.
        float v[4] = {};
        int filled = 0;
        for (int i = 0; i < count && filled < 4; ++i)
            if (!params[i].Label)
                v[filled++] = ValueAsFloat(params[i]);
        for (int r = reg; r < reg + registers; ++r) {
            if (pixel)
                m_Pass->AddPixelShaderConstant(uint32_t(r), v[0], v[1], v[2], v[3]);
            else
                m_Pass->AddVertexShaderConstant(uint32_t(r), v[0], v[1], v[2], v[3]);
        }
        return;
    }

    DynamicState ds;
    int filled = 0;
    auto fill = [&](uint8_t type, int32_t idx, int component) {
        ds.ParamType[filled] = type;
        ds.Index[filled] = idx;
        ds.Component[filled] = uint16_t(component);
        ++filled;
    };
    for (int i = 0; i < count && filled < 4; ++i) {
        const FXParam& p = params[i];
        if (p.Label)
            continue;
        if (p.Type == VP_FLOAT || p.Type == VP_INT) {
            fill(Pass::DSTATE_PARAM_CONST, FloatBits(ValueAsFloat(p)), 0);
            continue;
        }
        if (p.Type != VP_NAME)
            continue;
        ParamRef r;
        if (!ResolveReference(p.ValueS, r)) {
            ReportError("ShaderParser (%s) -> Unknown constant parameter specified (%s)..", FileName(), p.ValueS);
            continue;
        }
        if (r.Kind == REF_INT)
            ReportError("ShaderParser (%s) -> Int not supported for shader constants (%s)..", FileName(), p.ValueS);
        // Listed components take one slot each, a plain float takes one, and a whole vector takes
        // four, cut off when the slots run out: after one literal, only its first three components
        // fit. The kind is stored unchanged as the source, so the reference kinds must have the
        // same values as ParamSource.
        if (r.NumComponents)
            for (int c = 0; c < r.NumComponents && filled < 4; ++c)
                fill(uint8_t(r.Kind), r.Index, r.Components[c]);
        else if (r.Kind == REF_FLOAT)
            fill(uint8_t(r.Kind), r.Index, 0);
        else
            for (int c = 0; c < 4 && filled < 4; ++c)
                fill(uint8_t(r.Kind), r.Index, c);
    }
    if (!ZINT_CHECK_TEXT(filled > 0, "numUnknown<4"))
        return;
    // Unused slots become literal 0, so a lone float parameter f gives (f, 0, 0, 0).
    while (filled < 4)
        fill(Pass::DSTATE_PARAM_CONST, 0, 0);

    // A register is composed unless its four slots are components 0, 1, 2, 3 of one source. A
    // whole vector passes; the order 1, 0, 2, 3 does not, and scalars or literals always count as
    // composed. This must be decided before the offsets below change the components.
    bool composed = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t t = ds.ParamType[i];
        composed |= ds.Component[i] != i || ds.Index[i] != ds.Index[0] || t != ds.ParamType[0] ||
                    t == Pass::DSTATE_PARAM_FLOAT || t == Pass::DSTATE_PARAM_INT || t == Pass::DSTATE_PARAM_CONST;
    }
    bool light = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t t = ds.ParamType[i];
        int component = ds.Component[i];
        // Offsets move by whole registers of four floats. Component 3 of material constant 1 with
        // an index of 2 becomes 3 + 8 + 4 = 15, the last float of register 3.
        if (constantIndex && (t == Pass::DSTATE_PARAM_ARRAY || t == Pass::DSTATE_PARAM_MATERIAL ||
                              t == Pass::DSTATE_PARAM_OBJECT || IsLight(t)))
            component += 4 * constantIndex;
        if (t == Pass::DSTATE_PARAM_MATERIAL || t == Pass::DSTATE_PARAM_OBJECT) {
            const int limit = t == Pass::DSTATE_PARAM_MATERIAL ? MAX_MATERIAL_CONSTANTS : MAX_OBJECT_CONSTANTS;
            component += ds.Index[i] * 4;
            if (component < 0 || component >= limit * 4) {
                ReportError("ShaderParser (%s) -> Invalid index (%d of %d) for parameter { %s }..", FileName(),
                            component / 4, limit, JoinStatementValues(params, count).c_str());
                return;
            }
        } else if (IsLight(t)) {
            component += ds.Index[i] * 4;
            light = true;
        }
        // The component is stored in 16 bits, so a negative or larger sum would wrap to another
        // float.
        if (component < 0 || component > 0xFFFF)
            return;
        ds.Component[i] = uint16_t(component);
    }
    if (light) {
        // The binding is built from the first slot alone, and that slot's source selects the
        // kGroup entry; a source that is no light would index outside the table.
        if (!ZINT_CHECK_TEXT(IsLight(ds.ParamType[0]), "0"))
            return;
        if (composed)
            ReportError("ShaderParser (%s) -> Light constants can't be swizzled { %s } ..", FileName(),
                        JoinStatementValues(params, count).c_str());
        if (!ZINT_CHECK_TEXT(ds.Component[0] < 255, "ds.Index[0]<255"))
            return;
        static const uint8_t kGroup[] = {0, 1, 3, 2}; // position, diffuse, specular, attenuation
        LightBinding l;
        l.Register = uint8_t(reg);
        l.LightCount = uint8_t(registers);
        l.LightStart = uint8_t(ds.Component[0]);
        // The group goes into the high four bits and the shader kind into the low ones: a specular
        // colour for a pixel shader gives 3 << 4 | 1 = 0x31.
        l.KindGroup = uint8_t(kGroup[ds.ParamType[0] - Pass::DSTATE_PARAM_LIGHT_POSITION] << 4 | (pixel ? 1 : 0));
        m_Pass->AddLightBinding(l);
        return;
    }
    ds.Kind = pixel ? DynamicState::PIXEL_CONSTANT : DynamicState::VERTEX_CONSTANT;
    ds.RegisterCount = uint8_t(registers);
    ds.Register = uint8_t(reg);
    ds.Swizzle = composed ? 1 : 0;
    m_Pass->AddDynamicState(ds);
}

// Turns the file name, version and labelled values into a shader request for the pass. If the
// first value is not a string, the name stays empty: the pass gets no shader of that kind but
// still records the declared version.
void Parser::ShaderStatement(bool pixel, const FXParam* params, int count)
{
    std::string file;
    if (params[0].Type == VP_STRING && !ZINT_CHECK_TEXT(DescFileName(params[0], file), "strlen(param[0].ValueS) <= 256"))
        return;
    float version = 0.0f;
    PixelShaderKey pixelKey = 0;
    VertexShaderKey vertexKey;
    for (int i = 1; i < count; ++i) {
        const FXParam& p = params[i];
        if (!p.Label)
            continue;
        const int v = DescValueAsInt(p);
        if (StringEquals(p.Label, "ver")) {
            version = p.Type == VP_FLOAT || p.Type == VP_INT ? ValueAsFloat(p) : 0.0f;
        } else if (StringEquals(p.Label, "pointlights")) {
            // The top byte of a pixel key holds the light count, so 2 gives 0x02000000; the lower
            // 24 bits are kept.
            if (pixel)
                pixelKey = (pixelKey & 0x00FFFFFFu) | (uint32_t(v) & 0xFFu) << 24;
            else
                vertexKey.PointLights = v;
        } else if (!pixel && StringEquals(p.Label, "dirlights")) {
            vertexKey.DirLights = v;
        } else if (!pixel && StringEquals(p.Label, "texcoords")) {
            // Two bytes share this field, texcoords in the lowest and projector in the next: 2 and
            // 1 give 0x0102. Each mask clears just its own byte, so the labels can come in either
            // order.
            vertexKey.TexCoordsProjectors = (vertexKey.TexCoordsProjectors & ~0xFF) | (v & 0xFF);
        } else if (!pixel && StringEquals(p.Label, "projector")) {
            vertexKey.TexCoordsProjectors = (vertexKey.TexCoordsProjectors & ~0xFF00) | (v & 0xFF) << 8;
        } else if (!pixel && StringEquals(p.Label, "skin")) {
            vertexKey.Flags |= v == 2 ? 0x20 : v == 3 ? 0x40 : v == 4 ? 0x80 : 0;
        } else if (v) {
            // Remaining labels are feature switches; a nonzero value adds the feature's bits, and
            // zero clears nothing.
            if (pixel)
                pixelKey |= FindPixelShaderFeature(p.Label);
            else
                vertexKey.Flags |= int32_t(FindVertexShaderFeature(p.Label));
        }
    }
    int major = 0, minor = 0;
    MapShaderVersion(version, major, minor);
    // This is the Direct3D 9 version token, with major in the second byte and minor in the lowest:
    // pixel 2.0 is 0xFFFF0200, vertex 3.0 is 0xFFFE0300.
    const uint32_t token = (pixel ? 0xFFFF0000u : 0xFFFE0000u) + uint32_t(major) * 256 + uint32_t(minor);
    const char* name = file.empty() ? nullptr : file.c_str();
    if (pixel) {
        m_Pass->SetPixelShader(name, token, &pixelKey);
    } else {
        // Waits until the loop is done, because either light count may come from any label
        // position.
        if (vertexKey.PointLights > 0 || vertexKey.DirLights > 0)
            vertexKey.Flags |= 0x2;
        m_Pass->SetVertexShader(name, token, &vertexKey);
    }
}

} // namespace Zint::Shader
