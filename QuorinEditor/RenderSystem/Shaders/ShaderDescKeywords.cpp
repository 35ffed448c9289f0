/*
 * Turns the words of a shader description into numbers: D3D9 states and their values, block kinds,
 * condition masks, feature bits, shader versions and constant slots. Each vocabulary is a static
 * table. Render state names, render state values and texture stage values go through a
 * sixteen-bucket hash built on first use, while the other lists are searched linearly. State names
 * and state values are looked up separately, so the caller has to pick the value lookup that
 * belongs to the kind of state it found.
 */
#include "RenderSystem/Shaders/ShaderDescKeywords.h"

#include "Kernel/TextHelpers.h"
#include "Platform/d3d9/device/D3D9Types.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace Zint::Shader {
namespace {

// A word and the number it stands for, used for enum values, slots and flag bits alike.
struct NamedValue {
    const char* name;
    int value;
};

// Expands RS_I(ZENABLE) to {"ZENABLE", D3DRS_ZENABLE, STATE_INT}, so the accepted word and the
// constant cannot drift apart.
#define RS_I(n) {#n, D3DRS_##n, STATE_INT}
#define RS_F(n) {#n, D3DRS_##n, STATE_FLOAT}
#define RS_C(n) {#n, D3DRS_##n, STATE_COLOR}

// The type tag matters because D3D9 takes a render state as a DWORD: a float state such as
// FOGSTART has to be passed as the bits of the float, not as a converted integer.
const StateName kRenderStates[] = {
    RS_I(ZENABLE), RS_I(FILLMODE), RS_I(SHADEMODE), RS_I(ZWRITEENABLE), RS_I(ALPHATESTENABLE),
    RS_I(LASTPIXEL), RS_I(SRCBLEND), RS_I(DESTBLEND), RS_I(CULLMODE), RS_I(ZFUNC), RS_I(ALPHAREF),
    RS_I(ALPHAFUNC), RS_I(DITHERENABLE), RS_I(ALPHABLENDENABLE), RS_I(FOGENABLE), RS_I(SPECULARENABLE),
    RS_C(FOGCOLOR), RS_I(FOGTABLEMODE), RS_F(FOGSTART), RS_F(FOGEND), RS_F(FOGDENSITY),
    RS_I(RANGEFOGENABLE), RS_I(STENCILENABLE), RS_I(STENCILFAIL), RS_I(STENCILZFAIL), RS_I(STENCILPASS),
    RS_I(STENCILFUNC), RS_I(STENCILREF), RS_I(STENCILMASK), RS_I(STENCILWRITEMASK), RS_C(TEXTUREFACTOR),
    RS_I(WRAP0), RS_I(WRAP1), RS_I(WRAP2), RS_I(WRAP3), RS_I(WRAP4), RS_I(WRAP5), RS_I(WRAP6), RS_I(WRAP7),
    RS_I(WRAP8), RS_I(WRAP9), RS_I(WRAP10), RS_I(WRAP11), RS_I(WRAP12), RS_I(WRAP13), RS_I(WRAP14),
    RS_I(WRAP15), RS_I(CLIPPING), RS_I(LIGHTING), RS_C(AMBIENT), RS_I(FOGVERTEXMODE), RS_I(COLORVERTEX),
    RS_I(LOCALVIEWER), RS_I(NORMALIZENORMALS), RS_I(DIFFUSEMATERIALSOURCE), RS_I(SPECULARMATERIALSOURCE),
    RS_I(AMBIENTMATERIALSOURCE), RS_I(EMISSIVEMATERIALSOURCE), RS_I(VERTEXBLEND), RS_I(CLIPPLANEENABLE),
    RS_F(POINTSIZE), RS_F(POINTSIZE_MIN), RS_I(POINTSPRITEENABLE), RS_I(POINTSCALEENABLE),
    RS_F(POINTSCALE_A), RS_F(POINTSCALE_B), RS_F(POINTSCALE_C), RS_I(MULTISAMPLEANTIALIAS),
    RS_I(MULTISAMPLEMASK), RS_I(PATCHEDGESTYLE), RS_I(DEBUGMONITORTOKEN), RS_F(POINTSIZE_MAX),
    RS_I(INDEXEDVERTEXBLENDENABLE), RS_I(COLORWRITEENABLE), RS_F(TWEENFACTOR), RS_I(BLENDOP),
    RS_I(POSITIONDEGREE), RS_I(NORMALDEGREE), RS_I(SCISSORTESTENABLE), RS_F(SLOPESCALEDEPTHBIAS),
    RS_I(ANTIALIASEDLINEENABLE), RS_F(MINTESSELLATIONLEVEL), RS_F(MAXTESSELLATIONLEVEL),
    RS_F(ADAPTIVETESS_X), RS_F(ADAPTIVETESS_Y), RS_F(ADAPTIVETESS_Z), RS_F(ADAPTIVETESS_W),
    RS_I(ENABLEADAPTIVETESSELLATION), RS_I(TWOSIDEDSTENCILMODE), RS_I(CCW_STENCILFAIL),
    RS_I(CCW_STENCILZFAIL), RS_I(CCW_STENCILPASS), RS_I(CCW_STENCILFUNC), RS_I(COLORWRITEENABLE1),
    RS_I(COLORWRITEENABLE2), RS_I(COLORWRITEENABLE3), RS_C(BLENDFACTOR), RS_I(SRGBWRITEENABLE),
    RS_F(DEPTHBIAS), RS_I(SEPARATEALPHABLENDENABLE), RS_I(SRCBLENDALPHA), RS_I(DESTBLENDALPHA),
    RS_I(BLENDOPALPHA),
};
#undef RS_I
#undef RS_F
#undef RS_C

// Stage states have their own numbering, which overlaps the render states: D3DTSS_BUMPENVMAT00 and
// D3DRS_ZENABLE are both 7. A number found here is meaningful only for a texture stage.
const StateName kTextureStageStates[] = {
    {"COLOROP", D3DTSS_COLOROP, STATE_INT},
    {"COLORARG1", D3DTSS_COLORARG1, STATE_INT},
    {"COLORARG2", D3DTSS_COLORARG2, STATE_INT},
    {"ALPHAOP", D3DTSS_ALPHAOP, STATE_INT},
    {"ALPHAARG1", D3DTSS_ALPHAARG1, STATE_INT},
    {"ALPHAARG2", D3DTSS_ALPHAARG2, STATE_INT},
    {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00, STATE_FLOAT},
    {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01, STATE_FLOAT},
    {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10, STATE_FLOAT},
    {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11, STATE_FLOAT},
    {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX, STATE_INT},
    {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE, STATE_FLOAT},
    {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET, STATE_FLOAT},
    {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS, STATE_INT},
    {"COLORARG0", D3DTSS_COLORARG0, STATE_INT},
    {"ALPHAARG0", D3DTSS_ALPHAARG0, STATE_INT},
    {"RESULTARG", D3DTSS_RESULTARG, STATE_INT},
    {"CONSTANT", D3DTSS_CONSTANT, STATE_COLOR},
};

const StateName kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, STATE_INT},
    {"ADDRESSV", D3DSAMP_ADDRESSV, STATE_INT},
    {"ADDRESSW", D3DSAMP_ADDRESSW, STATE_INT},
    {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, STATE_COLOR},
    {"MAGFILTER", D3DSAMP_MAGFILTER, STATE_INT},
    {"MINFILTER", D3DSAMP_MINFILTER, STATE_INT},
    {"MIPFILTER", D3DSAMP_MIPFILTER, STATE_INT},
    {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, STATE_INT},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, STATE_INT},
    {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, STATE_INT},
    {"SRGBTEXTURE", D3DSAMP_SRGBTEXTURE, STATE_INT},
    {"ELEMENTINDEX", D3DSAMP_ELEMENTINDEX, STATE_INT},
    {"DMAPOFFSET", D3DSAMP_DMAPOFFSET, STATE_INT},
};

// One flat list serves all render states, and the lookup does not check that a value suits the
// state it is used with. Words that would collide carry a prefix: ZERO is the blend factor 1,
// STENCILOP_ZERO the stencil operation 2. Names must stay unique, as the first match wins.
const NamedValue kRenderStateValues[] = {
    {"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}, {"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}, {"ZERO", 1},
    {"ONE", 2}, {"SRCCOLOR", 3}, {"INVSRCCOLOR", 4}, {"SRCALPHA", 5}, {"INVSRCALPHA", 6},
    {"DESTALPHA", 7}, {"INVDESTALPHA", 8}, {"DESTCOLOR", 9}, {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11},
    {"BOTHSRCALPHA", 12}, {"BOTHINVSRCALPHA", 13}, {"BLENDFACTOR", 14}, {"INVBLENDFACTOR", 15},
    {"NONE", 1}, {"CULL_NONE", 1}, {"CW", 2}, {"CCW", 3}, {"NEVER", 1}, {"LESS", 2}, {"EQUAL", 3},
    {"LESSEQUAL", 4}, {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8},
    {"FOG_NONE", 0}, {"FOG_EXP", 1}, {"FOG_EXP2", 2}, {"FOG_LINEAR", 3}, {"STENCILOP_KEEP", 1},
    {"STENCILOP_ZERO", 2}, {"STENCILOP_REPLACE", 3}, {"STENCILOP_INCRSAT", 4}, {"STENCILOP_DECRSAT", 5},
    {"STENCILOP_INVERT", 6}, {"STENCILOP_INCR", 7}, {"STENCILOP_DECR", 8}, {"WRAP_U", 1}, {"WRAP_V", 2},
    {"WRAP_W", 4}, {"WRAPCOORD_0", 1}, {"WRAPCOORD_1", 2}, {"WRAPCOORD_2", 4}, {"WRAPCOORD_3", 8},
    {"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}, {"VBF_DISABLE", 0}, {"VBF_1WEIGHTS", 1},
    {"VBF_2WEIGHTS", 2}, {"VBF_3WEIGHTS", 3}, {"VBF_TWEENING", 255}, {"VBF_0WEIGHTS", 256},
    {"CLIPPLANE0", 1}, {"CLIPPLANE1", 2}, {"CLIPPLANE2", 4}, {"CLIPPLANE3", 8}, {"CLIPPLANE4", 16},
    {"CLIPPLANE5", 32}, {"DISCRETE", 0}, {"CONTINUOUS", 1}, {"ENABLE_RED", 1}, {"ENABLE_GREEN", 2},
    {"ENABLE_BLUE", 4}, {"ENABLE_ALPHA", 8}, {"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4},
    {"MAX", 5}, {"DEGREE_LINEAR", 1}, {"DEGREE_QUADRATIC", 2}, {"DEGREE_CUBIC", 3}, {"DEGREE_QUINTIC", 5},
};

// Operations, arguments and coordinate flags share this list, hence DISABLE (1) for an operation
// but TF_DISABLE (0) for a texture transform. In D3D9 COMPLEMENT and ALPHAREPLICATE are modifier
// bits on top of an argument: TEXTURE with COMPLEMENT is 2 | 16 = 18.
const NamedValue kTextureStageValues[] = {
    {"FALSE", 0}, {"TRUE", 1}, {"DISABLE", 1}, {"SELECTARG1", 2}, {"SELECTARG2", 3}, {"MODULATE", 4},
    {"MODULATE2X", 5}, {"MODULATE4X", 6}, {"ADD", 7}, {"TOP_ADD", 7}, {"ADDSIGNED", 8},
    {"ADDSIGNED2X", 9}, {"SUBTRACT", 10}, {"TOP_SUBTRACT", 10}, {"ADDSMOOTH", 11},
    {"BLENDDIFFUSEALPHA", 12}, {"BLENDTEXTUREALPHA", 13}, {"BLENDFACTORALPHA", 14},
    {"BLENDTEXTUREALPHAPM", 15}, {"BLENDCURRENTALPHA", 16}, {"PREMODULATE", 17},
    {"MODULATEALPHA_ADDCOLOR", 18}, {"MODULATECOLOR_ADDALPHA", 19}, {"MODULATEINVALPHA_ADDCOLOR", 20},
    {"MODULATEINVCOLOR_ADDALPHA", 21}, {"BUMPENVMAP", 22}, {"BUMPENVMAPLUMINANCE", 23},
    {"DOTPRODUCT3", 24}, {"MULTIPLYADD", 25}, {"LERP", 26}, {"SELECTMASK", 15}, {"DIFFUSE", 0},
    {"CURRENT", 1}, {"TEXTURE", 2}, {"TFACTOR", 3}, {"SPECULAR", 4}, {"TEMP", 5}, {"CONSTANT", 6},
    {"COMPLEMENT", 16}, {"ALPHAREPLICATE", 32}, {"PASSTHRU", 0}, {"CAMERASPACENORMAL", 0x10000},
    {"CAMERASPACEPOSITION", 0x20000}, {"CAMERASPACEREFLECTIONVECTOR", 0x30000}, {"SPHEREMAP", 0x40000},
    {"TF_DISABLE", 0}, {"COUNT1", 1}, {"COUNT2", 2}, {"COUNT3", 3}, {"COUNT4", 4}, {"PROJECTED", 0x100},
};

// NONE is 0 here, the filter value, but 1 among the render state values, where it is the cull
// mode, so the two lookups cannot stand in for each other.
const NamedValue kSamplerValues[] = {
    {"FALSE", 0}, {"TRUE", 1}, {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4},
    {"MIRRORONCE", 5}, {"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3},
    {"PYRAMIDALQUAD", 6}, {"GAUSSIANQUAD", 7}, {"CUSTOM", 255},
};

// Core maps to 0, so success has to be read from the lookup's return value, not from the slot
// number.
const NamedValue kTextureSlots[] = {{"Core", 0}, {"Material", 2}, {"Object", 3}};

// The position is the id that FindSpecialRenderState returns and GetSpecialRenderStateName takes
// back, so inserting or reordering names renumbers them.
const char* const kSpecialNames[] = {"RenderZDepth", "RenderShadowMap", "RecieveProjectedShadow",
                                     "RenderProjectedShadow", "RenderShadowMask", "RenderShadowMaskOmni",
                                     "RenderSelected"};

// FindBlendState returns the position in this list: 0, 1 or 2.
const char* const kBlendNames[] = {"AlphaTest", "AlphaBlend", "Additive"};

// Each feature is one distinct bit. No entry may be 0, because FindPixelShaderFeature returns 0
// for an unknown name.
const NamedValue kPixelFeatures[] = {
    {"specmask", 0x1}, {"ambient", 0x2}, {"diffuse", 0x4}, {"shadows", 0x8}, {"lights", 0x10},
    {"detail", 0x20}, {"lightmap", 0x40}, {"rimlight", 0x80}, {"bump", 0x100}, {"ambientcube", 0x200},
    {"specular", 0x400}, {"parallax", 0x800}, {"fog", 0x2000}, {"debugasm", 0x1000},
    {"emissive", 0x4000}, {"alphatest", 0x8000}, {"uvchannel2", 0x10000}, {"dirlight", 0x20000},
    {"projlight", 0x40000}, {"worldtsf", 0x80000}, {"shadowmask", 0x100000}, {"screenpos", 0x200000},
};

// Words shared with the pixel table have different bits, for example fog is 0x1 here and 0x2000
// there, so masks of the two kinds must not be mixed.
const NamedValue kVertexFeatures[] = {
    {"fog", 0x1}, {"ambientcube", 0x800}, {"specular", 0x8}, {"noambient", 0x400}, {"batched", 0x10},
    {"deform", 0x100}, {"intensity", 0x200}, {"lighting", 0x2}, {"vcolors", 0x4},
    {"sharmonics", 0x1000}, {"bump", 0x2000}, {"shadows", 0x4000}, {"parallax", 0x8000},
    {"projlight", 0x10000}, {"eyevector", 0x20000}, {"worldtsf", 0x40000}, {"screenpos", 0x80000},
};

// Returns a pointer into the table, or null for a null or unknown name. The array reference lets
// the compiler deduce the size, so a plain pointer cannot be passed.
template <class T, size_t N> const T* FindLinear(const T (&table)[N], const char* name)
{
    if (!name)
        return nullptr;
    for (const T& e : table)
        if (StringEqualsToUpper(e.name, name))
            return &e;
    return nullptr;
}

// value is written only on a hit, so a caller may preset a default.
template <size_t N> bool FindValue(const NamedValue (&table)[N], const char* name, int& value)
{
    const NamedValue* e = FindLinear(table, name);
    if (e)
        value = e->value;
    return e != nullptr;
}

// Sixteen buckets of table indices, each in table order.
template <class T> struct HashedTable {
    // Points into the table instead of copying it, so the table must outlive this object; the ones
    // used here are static.
    std::array<std::vector<const T*>, 16> buckets;
    template <size_t N> explicit HashedTable(const T (&table)[N])
    {
        // Filling in table order makes the first of two equal names win, as in FindLinear.
        for (const T& e : table)
            buckets[SymbolBucket(e.name)].push_back(&e);
    }
    const T* Find(const char* name) const
    {
        if (!name)
            return nullptr;
        // Searching a single bucket is enough because SymbolBucket upper-cases the letters first,
        // so spellings that differ only in case land in the same one.
        for (const T* e : buckets[SymbolBucket(name)])
            if (StringEqualsToUpper(e->name, name))
                return e;
        return nullptr;
    }
};

// Built on the first call and kept until the program ends; a function-local static is initialised
// once even when several threads arrive together.
const HashedTable<StateName>& RenderStateHash()
{
    static const HashedTable<StateName> t(kRenderStates);
    return t;
}
const HashedTable<NamedValue>& RenderValueHash()
{
    static const HashedTable<NamedValue> t(kRenderStateValues);
    return t;
}
const HashedTable<NamedValue>& StageValueHash()
{
    static const HashedTable<NamedValue> t(kTextureStageValues);
    return t;
}

} // namespace

// Adds each upper-cased character times its 1-based position and keeps the low four bits, which
// matches the sixteen buckets. For "ONE" the sum is 79 * 1 + 78 * 2 + 69 * 3 = 442, so the bucket
// is 442 & 0xF = 10. Null and empty names give 0.
uint32_t SymbolBucket(const char* name)
{
    uint32_t sum = 0;
    if (name)
        for (uint32_t pos = 1; name[pos - 1]; ++pos)
            sum += uint32_t(uint8_t(AsciiUpper(name[pos - 1]))) * pos;
    return (sum & 0xFF) & 0xF;
}

// What a word opens depends on the enclosing block. Only effect and render state blocks have inner
// blocks; any other kind gives BLOCK_NONE, which makes DescBlockStack::Begin skip the block. A
// blend block has the kind BLOCK_RENDERSTATE itself, so conditions, passes and further blends may
// nest inside it.
BlockKind FindBlockType(BlockKind current, const char* type)
{
    struct BlockType {
        const char* name;
        BlockKind kind;
    };
    static const BlockType effect[] = {
        {"sampler", BLOCK_SAMPLER}, {"renderstate", BLOCK_RENDERSTATE}, {"constant_modifier", BLOCK_MODIFIER}};
    static const BlockType state[] = {
        {"condition", BLOCK_CONDITION}, {"pass", BLOCK_PASS}, {"blend", BLOCK_RENDERSTATE}};
    const BlockType* e = nullptr;
    if (current == BLOCK_EFFECT)
        e = FindLinear(effect, type);
    else if (current == BLOCK_RENDERSTATE)
        e = FindLinear(state, type);
    return e ? e->kind : BLOCK_NONE;
}

const StateName* FindRenderStateName(const char* name) { return RenderStateHash().Find(name); }
const StateName* FindTextureStageStateName(const char* name) { return FindLinear(kTextureStageStates, name); }
const StateName* FindSamplerStateName(const char* name) { return FindLinear(kSamplerStates, name); }

bool FindRenderStateValue(const char* name, int& value)
{
    const NamedValue* e = RenderValueHash().Find(name);
    if (e)
        value = e->value;
    return e != nullptr;
}

bool FindTextureStageValue(const char* name, int& value)
{
    const NamedValue* e = StageValueHash().Find(name);
    if (e)
        value = e->value;
    return e != nullptr;
}

bool FindSamplerValue(const char* name, int& value) { return FindValue(kSamplerValues, name, value); }
bool FindTextureSlotName(const char* name, int& value) { return FindValue(kTextureSlots, name, value); }

// Gives -1 for a null or unknown name. 0 is a valid id, so callers have to test for a negative
// result.
int FindSpecialRenderState(const char* name)
{
    for (int i = 0; i < int(std::size(kSpecialNames)); ++i)
        if (name && StringEqualsToUpper(kSpecialNames[i], name))
            return i;
    return -1;
}

// Inverse of FindSpecialRenderState; ids outside the list, -1 included, give null.
const char* GetSpecialRenderStateName(int id)
{
    return id >= 0 && id < int(std::size(kSpecialNames)) ? kSpecialNames[id] : nullptr;
}

int FindBlendState(const char* name)
{
    for (int i = 0; i < int(std::size(kBlendNames)); ++i)
        if (name && StringEqualsToUpper(kBlendNames[i], name))
            return i;
    return -1;
}

// Changes just the bits of mask that belong to the keyword, so a condition can be built up with
// one call per keyword. False means the keyword is unknown and mask is unchanged.
bool ApplyConditionKeyword(const char* keyword, int value, uint32_t& mask)
{
    struct Field {
        const char* name;
        uint32_t bits; // a 4-bit field at shift, or a flag bit when shift is 32
        int shift;
    };
    // id covers the whole mask, so it overwrites whatever earlier keywords set.
    static const Field fields[] = {
        {"pointlights", 0xF, 0},           {"dirlights", 0xF0, 4},         {"projectorlights", 0xF00, 8},
        {"lightpass", 0x2000000u, 32},     {"ambientcube", 0x4000000u, 32}, {"multiplelights", 0x8000000u, 32},
        {"sharmonics", 0x10000000u, 32},   {"bump", 0x10000000u, 32},      {"detail", 0x20000000u, 32},
        {"shadowmask", 0x40000000u, 32},   {"shadows", 0x80000000u, 32},   {"id", 0xFFFFFFFFu, 0},
    };
    const Field* f = FindLinear(fields, keyword);
    if (!f)
        return false;
    // Flags are handled apart because shifting a 32-bit value by 32 is undefined; any nonzero
    // value sets the flag and 0 clears it. A field is replaced and cut to its width: dirlights
    // with 3 stores 0x30, with 17 it stores 0x110 & 0xF0 = 0x10.
    if (f->shift == 32)
        mask = value ? (mask | f->bits) : (mask & ~f->bits);
    else
        mask = (mask & ~f->bits) | ((uint32_t(value) << f->shift) & f->bits);
    return true;
}

// Unknown or null names give 0, so the result can be OR-ed into a mask without a check, but a
// misspelt word then has no effect.
uint32_t FindPixelShaderFeature(const char* name)
{
    const NamedValue* e = FindLinear(kPixelFeatures, name);
    return e ? uint32_t(e->value) : 0;
}

uint32_t FindVertexShaderFeature(const char* name)
{
    const NamedValue* e = FindLinear(kVertexFeatures, name);
    return e ? uint32_t(e->value) : 0;
}

// Takes the first range that contains v; a version in no range gives major 0 and minor 0.
void MapShaderVersion(float v, int& major, int& minor)
{
    struct Range {
        float lo, hi;
        int major, minor;
    };
    // Both bounds are exclusive and leave a margin, since a number like 1.1 has no exact float
    // form. 1.0 and 1.1 both become 1.1 and 1.6 becomes 2.0, while 1.05 and exactly 1.5 fall in no
    // range.
    static const Range ranges[] = {{0.9f, 1.01f, 1, 1}, {1.09f, 1.11f, 1, 1}, {1.19f, 1.21f, 1, 2},
                                   {1.29f, 1.31f, 1, 3}, {1.39f, 1.41f, 1, 4}, {1.5f, 2.01f, 2, 0},
                                   {2.09f, 2.11f, 2, 1}, {2.19f, 2.21f, 2, 2}, {2.9f, 3.1f, 3, 0}};
    major = minor = 0;
    for (const Range& r : ranges)
        if (v > r.lo && v < r.hi) {
            major = r.major;
            minor = r.minor;
            return;
        }
}

// Names are compared exactly, case included, and out is written only on a hit.
bool FindShaderConstant(const char* name, ConstantName& out)
{
    struct Entry {
        std::string name;
        ConstantName constant;
    };
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        auto family = [&t](const std::string& bare, const std::string& prefix, const std::string& suffix,
                           int count, ConstantGroup group) {
            // The bare name is an alias for index 0: "MaterialConstant" and "MaterialConstant_0"
            // give the same result.
            t.push_back({bare, {group, 0}});
            // The index is written as a single character, so count must not exceed 10.
            for (int i = 0; i < count; ++i)
                t.push_back({prefix + char('0' + i) + suffix, {group, i}});
        };
        family("MaterialConstant", "MaterialConstant_", "", MAX_MATERIAL_CONSTANTS, CONST_MATERIAL);
        family("ObjectConstant", "ObjectConstant_", "", MAX_OBJECT_CONSTANTS, CONST_OBJECT);
        const char* const suffixes[] = {"_Position", "_Diffuse", "_Specular", "_Attenuation"};
        // Adding i ties the group to the suffix order, so the four light groups have to be
        // consecutive in the enum and in this order. "Light3_Diffuse" gives group
        // CONST_LIGHT_POSITION + 1 and index 3; "Light_Diffuse" gives the same group and index 0.
        for (int i = 0; i < 4; ++i)
            family(std::string("Light") + suffixes[i], "Light", suffixes[i], 5,
                   ConstantGroup(CONST_LIGHT_POSITION + i));
        return t;
    }();
    if (!name)
        return false;
    for (const Entry& e : table)
        if (e.name == name) {
            out = e.constant;
            return true;
        }
    return false;
}

} // namespace Zint::Shader
