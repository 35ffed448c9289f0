/*
 * Collects one pass's device settings, prepares them ahead of drawing, and sends them to Direct3D
 * 9 in three steps: core, material and object. The Add and Set methods only store entries and
 * raise bits in m_Flags; Compile reads those bits, sorts the lists by scope, creates the shaders
 * and records the fixed states into a state block. Sorting leaves running end indices, so Apply,
 * ApplyMaterial and ApplyObject each walk one contiguous range of the same arrays. Compile must
 * therefore run after changes and before Apply. Parameter values are looked up in the common
 * parameters at apply time, so a changed value needs no recompile.
 */
#include "RenderSystem/Shaders/ShaderPass.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/TextureArray.h"

#include <algorithm>
#include <cstring>

namespace Zint::Shader {

namespace {

// Lengths, in floats, of the arrays given to ApplyMaterial and ApplyObject: 4 and 8 registers of
// four floats. Reads are bounded by these numbers and not by the caller's real size, so a non-null
// array must be at least this long.
constexpr int kMaterialFloats = 16;
constexpr int kObjectFloats = 32;

// Takes the pointer by reference so that it can be cleared after the release; a second call then
// finds null and does nothing.
template <class Shader>
void ReleaseShader(Shader*& shader)
{
    if (shader)
        shader->Release();
    shader = nullptr;
}

// Reinterprets the bits instead of converting the number: 0x3F800000 gives 1.0f. memcpy does this
// without breaking the aliasing rules.
float AsFloat(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A state belongs to the latest step whose data it needs. One object component decides at once,
// while a material component is only remembered, because an object component may still follow:
// float, material, object gives SCOPE_OBJECT.
Pass::Scope ScopeOf(const DynamicState& ds)
{
    bool material = false;
    for (uint8_t t : ds.ParamType) {
        if (t == Pass::DSTATE_PARAM_OBJECT)
            return Pass::SCOPE_OBJECT;
        material |= t == Pass::DSTATE_PARAM_MATERIAL;
    }
    return material ? Pass::SCOPE_MATERIAL : Pass::SCOPE_CORE;
}

// The scope comes from the slot of the sampler's texture parameter. A handle outside the table
// counts as core, and BindTexture later skips it.
Pass::Scope ScopeOf(const TextureBinding& binding)
{
    const Parameters& params = GetCommonParameters();
    if (binding.SamplerHandle >= params.m_Textures.size())
        return Pass::SCOPE_CORE;
    const uint16_t slot = params.m_Textures[binding.SamplerHandle].SlotId;
    return slot == SLOT_MATERIAL ? Pass::SCOPE_MATERIAL : slot == SLOT_OBJECT ? Pass::SCOPE_OBJECT : Pass::SCOPE_CORE;
}

// An index outside the table reads as 0, so a state bound to such a parameter is still set, with
// the value 0.
int IntParameter(int32_t index)
{
    const Parameters& params = GetCommonParameters();
    return index >= 0 && size_t(index) < params.m_Ints.size() ? params.m_Ints[size_t(index)].Value : 0;
}

} // namespace

Pass::Pass() = default;

Pass::~Pass()
{
    ReleaseStateBlock();
    ReleaseShaders();
}

void Pass::ReleaseShaders()
{
    ReleaseShader(m_pPixelShader);
    ReleaseShader(m_pVertexShader);
}

void Pass::ReleaseStateBlock()
{
    if (m_pStateBlock)
        m_pStateBlock->Release();
    m_pStateBlock = nullptr;
}

// With replace, the first entry for the state is overwritten in place; without it, or when none is
// found, the entry is appended. Duplicates are recorded in list order, so the last one takes
// effect.
void Pass::AddRenderState(uint32_t state, uint32_t value, bool replace)
{
    if (replace)
        for (StateValue& s : m_RenderStates)
            if (s.State == state) {
                s.Value = value;
                m_Flags |= PASS_RECORD_STATES;
                return;
            }
    m_RenderStates.push_back({state, value});
    m_Flags |= PASS_RECORD_STATES;
}

namespace {
void AddStageValue(std::vector<Pass::StageValue>& list, uint32_t stage, uint32_t type, uint32_t value, bool replace)
{
    // Stage and type are narrowed to 16 bits when stored, so larger numbers are refused here
    // instead of being cut to a different stage or type.
    if (!ZINT_CHECK_TEXT(type < 0xFFFF && stage < 0xFFFF, "t < 0xFFFF"))
        return;
    if (replace)
        for (Pass::StageValue& s : list)
            if (s.Stage == stage && s.Type == type) {
                s.Value = value;
                return;
            }
    list.push_back({uint16_t(stage), uint16_t(type), value});
}
} // namespace

void Pass::AddTextureStageState(uint32_t stage, uint32_t type, uint32_t value, bool replace)
{
    AddStageValue(m_StageStates, stage, type, value, replace);
    m_Flags |= PASS_RECORD_STATES;
}

void Pass::AddSamplerState(uint32_t sampler, uint32_t type, uint32_t value, bool replace)
{
    AddStageValue(m_SamplerStates, sampler, type, value, replace);
    m_Flags |= PASS_RECORD_STATES;
}

// Appends without looking for an earlier entry for the same register. Recording follows list
// order, so of two values for one register the later one stays. The last field marks the pixel
// stage, 0 being the vertex stage.
void Pass::AddPixelShaderConstant(uint32_t reg, float x, float y, float z, float w)
{
    if (!ZINT_CHECK_TEXT(reg < 0xFFFF, "register<0xFFFF"))
        return;
    m_Constants.push_back({{x, y, z, w}, uint16_t(reg), 1});
    m_Flags |= PASS_RECORD_STATES;
}

void Pass::AddVertexShaderConstant(uint32_t reg, float x, float y, float z, float w)
{
    if (!ZINT_CHECK_TEXT(reg < 0xFFFF, "register<0xFFFF"))
        return;
    m_Constants.push_back({{x, y, z, w}, uint16_t(reg), 0});
    m_Flags |= PASS_RECORD_STATES;
}

// Only notes what to create; the shader in use stays until Compile sees the flag. A null name is
// stored as empty, which makes Compile leave the pointer null. The version matters in Apply, where
// NO_SHADER means that the pass does not touch the pixel shader.
void Pass::SetPixelShader(const char* name, uint32_t version, const PixelShaderKey* key)
{
    m_PixelName = name ? name : "";
    m_PixelVersion = version;
    m_PixelKey = key ? *key : 0;
    m_Flags |= PASS_CREATE_PIXEL_SHADER;
}

void Pass::SetVertexShader(const char* name, uint32_t version, const VertexShaderKey* key)
{
    m_VertexName = name ? name : "";
    m_VertexVersion = version;
    m_VertexKey = key ? *key : VertexShaderKey{};
    m_Flags |= PASS_CREATE_VERTEX_SHADER;
}

bool Pass::AddTexture(uint32_t stage, uint32_t samplerHandle)
{
    if (!ZINT_CHECK_TEXT(stage < uint32_t(MAX_SAMPLER_COUNT), "sampler<MAX_SAMPLER_COUNT"))
        return false;
    // Handles that do not fit in 16 bits become 0xFFFF instead of wrapping: 0x10002 would
    // otherwise turn into the valid-looking handle 2.
    const uint16_t handle = samplerHandle >= 0x10000 ? 0xFFFF : uint16_t(samplerHandle);
    // A stage has at most one binding, so a second call for it swaps the handle. This comes before
    // the capacity check because a replacement needs no free entry. The flag is still needed,
    // since the new sampler may belong to another scope.
    for (int i = 0; i < m_NumTextures; ++i)
        if (m_Textures[i].Stage == stage) {
            m_Textures[i].SamplerHandle = handle;
            m_Flags |= PASS_TEXTURES_CHANGED;
            return true;
        }
    if (!ZINT_CHECK_TEXT(m_NumTextures < MAX_TEXTURE_STAGE, "m_NumTextures<MAX_TEXTURE_STAGE"))
        return false;
    m_Textures[m_NumTextures++] = {uint16_t(stage), handle};
    m_Flags |= PASS_TEXTURES_CHANGED;
    return true;
}

bool Pass::AddDynamicState(const DynamicState& state)
{
    if (!ZINT_CHECK_TEXT(m_DynamicStates.size() < size_t(MAX_DYNAMIC_STATES), "m_DynamicStates.size()<0xFFFF"))
        return false;
    m_DynamicStates.push_back(state);
    m_Flags |= PASS_DYNAMIC_CHANGED;
    return true;
}

bool Pass::AddLightBinding(const LightBinding& binding)
{
    if (!ZINT_CHECK_TEXT(m_Lights.size() < size_t(MAX_LIGHT_BINDINGS), "nbLights<255"))
        return false;
    if (!ZINT_CHECK_TEXT(binding.KindGroup <= 63, "0"))
        return false;
    m_Lights.push_back(binding);
    m_Flags |= PASS_LIGHTS_CHANGED;
    return true;
}

// Gives the end index of one group's range in the sorted light list, with vertex groups in entries
// 0 to 3 and pixel groups in 4 to 7. The value is current only after SortLightBindings has run; a
// group outside 0 to 3 gives 0.
uint8_t Pass::GetLightEnd(int pixel, int group) const
{
    if (group < 0 || group > 3)
        return 0;
    return m_LightEnd[(pixel ? 4 : 0) + group];
}

void Pass::SortDynamicStates()
{
    m_Flags &= ~uint32_t(PASS_DYNAMIC_CHANGED);
    // The sort is stable so that states within one scope keep the order in which they were added,
    // which decides the result when two of them write the same target.
    std::stable_sort(m_DynamicStates.begin(), m_DynamicStates.end(),
                     [](const DynamicState& a, const DynamicState& b) { return ScopeOf(a) < ScopeOf(b); });
    uint16_t count[3] = {};
    for (const DynamicState& ds : m_DynamicStates)
        ++count[ScopeOf(ds)];
    // Running ends, each one also the start of the next scope. With 2 core, 0 material and 3
    // object states they are 2, 2 and 5: the material range is empty and the object range is 2 to
    // 5. This relies on the scopes being numbered 0, 1, 2 in that order.
    m_DynamicEnd[SCOPE_CORE] = count[0];
    m_DynamicEnd[SCOPE_MATERIAL] = uint16_t(count[0] + count[1]);
    m_DynamicEnd[SCOPE_OBJECT] = uint16_t(count[0] + count[1] + count[2]);
}

void Pass::SortLightBindings()
{
    m_Flags &= ~uint32_t(PASS_LIGHTS_CHANGED);
    // Cleared before the early return, so that a pass without lights reports empty ranges.
    std::memset(m_LightEnd, 0, sizeof m_LightEnd);
    if (m_Lights.empty()) {
        m_Flags &= ~uint32_t(PASS_HAS_LIGHTS | PASS_HAS_LIGHT_GROUP3);
        return;
    }
    m_Flags |= PASS_HAS_LIGHTS;
    // Vertex bindings sort before pixel bindings, then by group, which gives eight keys. Group()
    // has to stay within 0 to 3, or the key would run past the count array below.
    auto order = [](const LightBinding& l) { return (l.IsPixel() ? 4 : 0) + l.Group(); };
    std::stable_sort(m_Lights.begin(), m_Lights.end(),
                     [&](const LightBinding& a, const LightBinding& b) { return order(a) < order(b); });
    int count[8] = {};
    bool group3 = false;
    for (const LightBinding& l : m_Lights) {
        ++count[order(l)];
        group3 |= l.Group() == 3;
    }
    if (group3)
        m_Flags |= PASS_HAS_LIGHT_GROUP3;
    else
        m_Flags &= ~uint32_t(PASS_HAS_LIGHT_GROUP3);
    // Turns the counts into running ends. Counts 2,0,1,0,0,1,0,0 become 2,2,3,3,3,4,4,4, so vertex
    // group 2 covers entry 2 alone. The ends are stored in bytes, so MAX_LIGHT_BINDINGS must not
    // allow more than 255 bindings.
    int end = 0;
    for (int i = 0; i < 8; ++i) {
        end += count[i];
        m_LightEnd[i] = uint8_t(end);
    }
}

// Splits the bindings by scope in the same way as SortDynamicStates. The split uses the slot each
// sampler has in the common parameters at this moment; a later change of slot does not move a
// binding by itself.
void Pass::SortTextures()
{
    m_Flags &= ~uint32_t(PASS_TEXTURES_CHANGED);
    std::stable_sort(m_Textures, m_Textures + m_NumTextures,
                     [](const TextureBinding& a, const TextureBinding& b) { return ScopeOf(a) < ScopeOf(b); });
    uint16_t count[3] = {};
    for (int i = 0; i < m_NumTextures; ++i)
        ++count[ScopeOf(m_Textures[i])];
    m_TextureEnd[SCOPE_CORE] = count[0];
    m_TextureEnd[SCOPE_MATERIAL] = uint16_t(count[0] + count[1]);
    m_TextureEnd[SCOPE_OBJECT] = uint16_t(count[0] + count[1] + count[2]);
}

// Does only the work whose flags are set, so calling it again without changes is cheap. Without a
// device it returns false and keeps the flags, leaving the work for a later call.
bool Pass::Compile()
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs ? rs->GetDevice() : nullptr;
    if (!device)
        return false;
    // Both flags are read before sorting because the sort methods clear them, and the scope test
    // below still needs to know whether either list changed.
    const bool dynamic = m_Flags & PASS_DYNAMIC_CHANGED;
    const bool textures = m_Flags & PASS_TEXTURES_CHANGED;
    if (dynamic)
        SortDynamicStates();
    if (m_Flags & PASS_LIGHTS_CHANGED)
        SortLightBindings();
    if (textures)
        SortTextures();
    if (dynamic || textures) {
        // A scope is in use when its range is not empty, that is, when its end lies beyond the
        // previous scope's end in either list. Both lists are tested even if just one changed,
        // since the flags describe them together.
        const bool material = m_TextureEnd[SCOPE_MATERIAL] > m_TextureEnd[SCOPE_CORE] ||
                              m_DynamicEnd[SCOPE_MATERIAL] > m_DynamicEnd[SCOPE_CORE];
        const bool object = m_TextureEnd[SCOPE_OBJECT] > m_TextureEnd[SCOPE_MATERIAL] ||
                            m_DynamicEnd[SCOPE_OBJECT] > m_DynamicEnd[SCOPE_MATERIAL];
        m_Flags = material ? m_Flags | PASS_HAS_MATERIAL_SCOPE : m_Flags & ~uint32_t(PASS_HAS_MATERIAL_SCOPE);
        m_Flags = object ? m_Flags | PASS_HAS_OBJECT_SCOPE : m_Flags & ~uint32_t(PASS_HAS_OBJECT_SCOPE);
    }
    if (m_Flags & PASS_CREATE_PIXEL_SHADER) {
        // Cleared before the creation, so a null result stays as it is until SetPixelShader asks
        // again. The old shader is released first, which also leaves the pointer null when the
        // name is empty.
        m_Flags &= ~uint32_t(PASS_CREATE_PIXEL_SHADER);
        ReleaseShader(m_pPixelShader);
        if (!m_PixelName.IsEmpty())
            m_pPixelShader = rs->CreatePixelShader(m_PixelName.GetText(), &m_PixelKey);
    }
    if (m_Flags & PASS_CREATE_VERTEX_SHADER) {
        m_Flags &= ~uint32_t(PASS_CREATE_VERTEX_SHADER);
        ReleaseShader(m_pVertexShader);
        if (!m_VertexName.IsEmpty())
            m_pVertexShader = rs->CreateVertexShader(m_VertexName.GetText(), &m_VertexKey);
    }
    if (m_Flags & PASS_RECORD_STATES)
        return RecordStateBlock();
    return true;
}

// Between BeginStateBlock and EndStateBlock Direct3D 9 stores the state calls in the block instead
// of carrying them out, so recording does not disturb the current device state. The caller must
// have made sure that the server and its device exist.
bool Pass::RecordStateBlock()
{
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    ReleaseStateBlock();
    // Cleared up front, so a failed recording is not repeated on each Apply; the pass then runs
    // without a block until something sets the flag again.
    m_Flags &= ~uint32_t(PASS_RECORD_STATES);
    HRESULT hr = device->BeginStateBlock();
    if (FAILED(hr)) {
        LogPrint("WARNING: Failed to begin recording state block, code(0x%X)", unsigned(hr));
        return false;
    }
    // A refused state is logged and skipped. Returning here would leave the device in recording
    // mode, because EndStateBlock would not be reached.
    for (const StateValue& s : m_RenderStates)
        if (FAILED(hr = device->SetRenderState(D3DRENDERSTATETYPE(s.State), s.Value)))
            LogPrint("WARNING: Failed to set render state %d, value(%d), code(0x%X)", int(s.State), int(s.Value),
                     unsigned(hr));
    const D3DCAPS9& caps = g_pRenderSg->GetDeviceCaps();
    // Direct3D 9 packs a shader version as a type word in the upper half, then major and minor
    // bytes, so these ask for pixel shader 1.1 and vertex shader 1.0 or higher. Constants for a
    // stage the device lacks are left out of the block.
    const bool pixel = caps.PixelShaderVersion >= 0xFFFF0101;
    const bool vertex = caps.VertexShaderVersion >= 0xFFFE0100;
    for (const FixedConstant& c : m_Constants) {
        if (c.Pixel && pixel)
            device->SetPixelShaderConstantF(c.Register, c.Value, 1);
        else if (!c.Pixel && vertex)
            device->SetVertexShaderConstantF(c.Register, c.Value, 1);
    }
    for (const StageValue& s : m_SamplerStates)
        if (FAILED(hr = device->SetSamplerState(s.Stage, D3DSAMPLERSTATETYPE(s.Type), s.Value)))
            LogPrint("WARNING: Failed to set sampler state, stage(%d), state(%d), value(%d), code(0x%X)", int(s.Stage),
                     int(s.Type), int(s.Value), unsigned(hr));
    for (const StageValue& s : m_StageStates)
        if (FAILED(hr = device->SetTextureStageState(s.Stage, D3DTEXTURESTAGESTATETYPE(s.Type), s.Value)))
            LogPrint("WARNING: Failed to set texture stage state, stage(%d), state(%d), value(%d),code(0x%X)",
                     int(s.Stage), int(s.Type), int(s.Value), unsigned(hr));
    IDirect3DStateBlock9* block = nullptr;
    hr = device->EndStateBlock(&block);
    if (FAILED(hr)) {
        LogPrint("WARNING: Failed to end recording state block, code(0x%X)", unsigned(hr));
        if (block)
            block->Release();
        return false;
    }
    m_pStateBlock = block;
    return true;
}

void Pass::SyncServerCache()
{
    // The server caches these three states; the block has just set them behind its back. Values
    // other than 0 and 1 (ZENABLE's USEW) are not cached.
    RenderServer* rs = g_pRenderSg;
    // Walks the list in recorded order, so with duplicates the cache ends on the same value as the
    // device: ZENABLE 1 followed by 0 leaves it off.
    for (const StateValue& s : m_RenderStates) {
        if (s.Value > 1)
            continue;
        if (s.State == D3DRS_LIGHTING)
            rs->SetLighting(s.Value != 0);
        else if (s.State == D3DRS_ZENABLE)
            rs->SetZEnable(s.Value != 0);
        else if (s.State == D3DRS_ZWRITEENABLE)
            rs->SetZWrite(s.Value != 0);
    }
}

// Direct3D 9 requires state blocks to be released before a device reset. The recorded lists are
// kept and the flag is set, so the next Compile builds the block again; the shaders are not
// touched here.
void Pass::ReleaseDevice()
{
    ReleaseStateBlock();
    m_Flags |= PASS_RECORD_STATES;
}

// A null source clears the texture of the stage, while a handle outside the table leaves the stage
// as it was. The sampler is sent only when the stage does not already have it assigned.
void Pass::BindTexture(const TextureBinding& binding, TextureArray* source)
{
    RenderServer* rs = g_pRenderSg;
    if (!ZINT_CHECK_TEXT(binding.Stage < MAX_SAMPLER_COUNT, "sampler<MAX_SAMPLER_COUNT"))
        return;
    const Parameters& params = GetCommonParameters();
    if (binding.SamplerHandle >= params.m_Textures.size())
        return;
    const TextureParam& p = params.m_Textures[binding.SamplerHandle];
    if (rs->GetSamplerAssignment(binding.Stage) != p.SamplerIndex)
        rs->SetSampler(binding.Stage, p.SamplerIndex);
    rs->SetTexture(binding.Stage, source ? source->GetTexture(p.TextureIndex) : nullptr);
}

// Uploads one shader constant state in one of two ways. With a swizzle, four components are
// gathered from separate sources into a single register; without one, whole registers are copied
// straight from the vector, array, material or object data.
void Pass::ApplyConstant(const DynamicState& ds, const float* constants, Scope scope)
{
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    const Parameters& params = GetCommonParameters();
    auto upload = [&](const float* data, UINT count) {
        if (ds.Kind == DynamicState::PIXEL_CONSTANT)
            device->SetPixelShaderConstantF(ds.Register, data, count);
        else
            device->SetVertexShaderConstantF(ds.Register, data, count);
    };
    const int constantFloats = scope == SCOPE_MATERIAL ? kMaterialFloats : scope == SCOPE_OBJECT ? kObjectFloats : 0;
    if (ds.Swizzle) {
        // Starts at zero, so a component whose index, position or source data is not available is
        // uploaded as 0 and the register is still written.
        float v[4] = {};
        for (int i = 0; i < 4; ++i) {
            const int32_t index = ds.Index[i];
            const uint16_t c = ds.Component[i];
            switch (ds.ParamType[i]) {
            case DSTATE_PARAM_FLOAT:
                if (index >= 0 && size_t(index) < params.m_Floats.size())
                    v[i] = params.m_Floats[size_t(index)].Value;
                break;
            case DSTATE_PARAM_VECTOR:
                if (index >= 0 && size_t(index) < params.m_Vectors.size() && c < 4)
                    v[i] = params.m_Vectors[size_t(index)].Value[c];
                break;
            case DSTATE_PARAM_ARRAY:
                if (index >= 0 && size_t(index) < params.m_Arrays.size()) {
                    const ArrayParam& a = params.m_Arrays[size_t(index)];
                    if (a.Data && c < a.Count)
                        v[i] = a.Data[c];
                }
                break;
            case DSTATE_PARAM_CONST:
                // For a literal, Index holds the bits of the float itself and not a position in a
                // table.
                v[i] = AsFloat(index);
                break;
            case DSTATE_PARAM_MATERIAL:
                if (scope == SCOPE_MATERIAL && constants && c < kMaterialFloats)
                    v[i] = constants[c];
                break;
            case DSTATE_PARAM_OBJECT:
                if (scope == SCOPE_OBJECT && constants && c < kObjectFloats)
                    v[i] = constants[c];
                break;
            default:
                break;
            }
        }
        upload(v, 1);
        return;
    }
    if (scope != SCOPE_CORE) {
        // Whole registers of the material's or the object's constants.
        const int first = ds.Component[0];
        // Cuts the request to the whole registers left after the first float. For a material with
        // first 8 and RegisterCount 4 this is (16 - 8) / 4, so 2 registers are sent. A start
        // beyond the end gives zero or less, which the next test drops.
        const int count = std::min<int>(ds.RegisterCount, (constantFloats - first) / 4);
        if (constants && count > 0)
            upload(constants + first, UINT(count));
        return;
    }
    if (ds.ParamType[0] == DSTATE_PARAM_VECTOR) {
        if (ds.Index[0] >= 0 && size_t(ds.Index[0]) < params.m_Vectors.size())
            upload(params.m_Vectors[size_t(ds.Index[0])].Value, 1);
        return;
    }
    if (!ZINT_CHECK_TEXT(ds.ParamType[0] == DSTATE_PARAM_ARRAY, "ds.ParamType[0]==DSTATE_PARAM_ARRAY"))
        return;
    if (ds.Index[0] < 0 || size_t(ds.Index[0]) >= params.m_Arrays.size())
        return;
    const ArrayParam& a = params.m_Arrays[size_t(ds.Index[0])];
    // Only whole registers inside the array's data are uploaded.
    const int count = a.Data ? std::min<int>(ds.RegisterCount, (a.Count - int(ds.Component[0])) / 4) : 0;
    if (count > 0)
        upload(a.Data + ds.Component[0], UINT(count));
}

// Sets up the part of the pass that needs neither material nor object data. The fixed states come
// first and the dynamic ones last, so a parameter-driven value replaces a recorded one for the
// same state.
void Pass::Apply()
{
    RenderServer* rs = g_pRenderSg;
    if (!rs || !rs->GetDevice())
        return;
    // Compile is expected to have run already, hence the assertion; compiling here is the
    // fallback. Only unrecorded fixed states trigger it, so changes to textures, lights or shaders
    // alone need an explicit Compile.
    if (m_Flags & PASS_RECORD_STATES) {
        ZINT_ASSERT_TEXT(false, "0");
        Compile();
    }
    // A null shader pointer is still passed on when the version is not NO_SHADER; with NO_SHADER
    // the shader set earlier stays in place.
    if (m_PixelVersion != NO_SHADER)
        rs->SetPixelShader(m_pPixelShader);
    if (m_VertexVersion != NO_SHADER)
        rs->SetVertexShader(m_pVertexShader);
    if (m_pStateBlock) {
        m_pStateBlock->Apply();
        SyncServerCache();
    }
    Parameters& params = GetCommonParameters();
    for (int i = 0; i < m_TextureEnd[SCOPE_CORE]; ++i) {
        const TextureBinding& b = m_Textures[i];
        TextureArray* source = nullptr;
        if (b.SamplerHandle < params.m_Textures.size()) {
            const uint16_t slot = params.m_Textures[b.SamplerHandle].SlotId;
            // A slot outside the source table gives a null source, which makes BindTexture clear
            // the stage.
            source = slot < TEXTURE_NUMBER_SLOTS ? params.m_TextureSources[slot] : nullptr;
        }
        BindTexture(b, source);
    }
    IDirect3DDevice9* device = rs->GetDevice();
    for (int i = 0; i < m_DynamicEnd[SCOPE_CORE]; ++i) {
        const DynamicState& ds = m_DynamicStates[size_t(i)];
        switch (ds.Kind) {
        case DynamicState::RENDER_STATE:
        case DynamicState::STAGE_STATE:
        case DynamicState::SAMPLER_STATE: {
            if (!ZINT_CHECK_TEXT(ds.ParamType[0] == DSTATE_PARAM_INT, "ds.ParamType[0]==Pass::DSTATE_PARAM_INT"))
                break;
            // For these three kinds Index[0] is the integer parameter holding the value, Index[1]
            // the state to set, and Index[2] the stage or sampler, which a render state does not
            // use.
            const DWORD value = DWORD(IntParameter(ds.Index[0]));
            if (ds.Kind == DynamicState::RENDER_STATE)
                rs->SetRenderState(D3DRENDERSTATETYPE(ds.Index[1]), value);
            else if (ds.Kind == DynamicState::STAGE_STATE)
                device->SetTextureStageState(DWORD(ds.Index[2]), D3DTEXTURESTAGESTATETYPE(ds.Index[1]), value);
            else
                rs->SetSamplerState(DWORD(ds.Index[2]), D3DSAMPLERSTATETYPE(ds.Index[1]), value);
            break;
        }
        case DynamicState::PIXEL_CONSTANT:
        case DynamicState::VERTEX_CONSTANT:
            ApplyConstant(ds, nullptr, SCOPE_CORE);
            break;
        default:
            ZINT_ASSERT_TEXT(false, "0");
            break;
        }
    }
}

// Expects Apply to have run for this pass, as it adds only the material ranges. Null textures
// clear the material stages. With null constants, whole-register states are skipped, while
// swizzled ones are still uploaded with 0 in their material components.
void Pass::ApplyMaterial(const float* materialConstants, TextureArray* materialTextures)
{
    if (!g_pRenderSg || !g_pRenderSg->GetDevice())
        return;
    for (int i = m_TextureEnd[SCOPE_CORE]; i < m_TextureEnd[SCOPE_MATERIAL]; ++i)
        BindTexture(m_Textures[i], materialTextures);
    for (int i = m_DynamicEnd[SCOPE_CORE]; i < m_DynamicEnd[SCOPE_MATERIAL]; ++i) {
        const DynamicState& ds = m_DynamicStates[size_t(i)];
        if (!ZINT_CHECK_TEXT(ds.Kind == DynamicState::PIXEL_CONSTANT || ds.Kind == DynamicState::VERTEX_CONSTANT, "0"))
            continue;
        ApplyConstant(ds, materialConstants, SCOPE_MATERIAL);
    }
}

void Pass::ApplyObject(const float* objectConstants, TextureArray* objectTextures)
{
    if (!g_pRenderSg || !g_pRenderSg->GetDevice())
        return;
    // Unlike in ApplyMaterial, null textures leave the stages as they are, and null constants skip
    // the object states altogether, swizzled ones included.
    if (objectTextures)
        for (int i = m_TextureEnd[SCOPE_MATERIAL]; i < m_TextureEnd[SCOPE_OBJECT]; ++i)
            BindTexture(m_Textures[i], objectTextures);
    if (!objectConstants)
        return;
    for (int i = m_DynamicEnd[SCOPE_MATERIAL]; i < m_DynamicEnd[SCOPE_OBJECT]; ++i) {
        const DynamicState& ds = m_DynamicStates[size_t(i)];
        if (!ZINT_CHECK_TEXT(ds.Kind == DynamicState::PIXEL_CONSTANT || ds.Kind == DynamicState::VERTEX_CONSTANT, "0"))
            continue;
        ApplyConstant(ds, objectConstants, SCOPE_OBJECT);
    }
}

// Uploads light data for the groups whose bits are set in groupMask, with one stream per group. It
// reads the ranges left by SortLightBindings, so Compile must have run since the last binding was
// added.
void Pass::SetLightConstants(uint32_t groupMask, const float* const streams[4], int lightCount)
{
    IDirect3DDevice9* device = g_pRenderSg ? g_pRenderSg->GetDevice() : nullptr;
    if (!device || !streams || m_Lights.empty())
        return;
    auto uploadRange = [&](int begin, int end) {
        for (int i = begin; i < end && size_t(i) < m_Lights.size(); ++i) {
            const LightBinding& l = m_Lights[size_t(i)];
            // LightStart counts floats and LightCount counts registers of four floats, hence the
            // shift. LightStart 8 with LightCount 2 needs 8 / 4 + 2 = 4 registers, so lightCount
            // must be at least 4.
            if (!ZINT_CHECK_TEXT((l.LightStart >> 2) + l.LightCount <= lightCount,
                                 "((l.LightStart>>2)+l.LightCount) <= nbLights"))
                continue;
            const float* data = streams[l.Group()];
            if (!data)
                continue;
            if (l.IsPixel())
                device->SetPixelShaderConstantF(l.Register, data + l.LightStart, l.LightCount);
            else
                device->SetVertexShaderConstantF(l.Register, data + l.LightStart, l.LightCount);
        }
    };
    // A range starts where the one before it ends; the first has no predecessor and starts at 0.
    auto begin = [&](int slot) { return slot == 0 ? 0 : int(m_LightEnd[slot - 1]); };
    // With all four groups wanted, the vertex half and the pixel half are each one unbroken range,
    // so the group-by-group walk is not needed.
    if ((groupMask & 15) == 15) {
        uploadRange(0, m_LightEnd[3]);
        uploadRange(m_LightEnd[3], m_LightEnd[7]);
        return;
    }
    for (int group = 0; group < 4; ++group) {
        if (!(groupMask & (1u << group)))
            continue;
        uploadRange(begin(group), m_LightEnd[group]);
        uploadRange(begin(4 + group), m_LightEnd[4 + group]);
    }
}

} // namespace Zint::Shader
