/*
 * Decides what a statement name means and which table its bare words are looked up in.
 * ClassifyPassStatement tries a fixed keyword list and then the device state tables.
 * ResolveDescSymbol picks by block kind first and, for pass-like blocks, by the class of the
 * statement's first word, so one word can give different numbers in different statements. Neither
 * function keeps state between calls.
 */
#include "RenderSystem/Shaders/ShaderDescSymbols.h"

#include "Kernel/TextHelpers.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

namespace Zint::Shader {

PassStatementKind ClassifyPassStatement(const char* name, const StateName** state)
{
    struct Named {
        const char* name;
        PassStatementKind kind;
    };
    static const Named named[] = {
        {"Texture", PASS_TEXTURE},
        {"PixelShaderConstant", PASS_PIXEL_CONSTANT},
        {"VertexShaderConstant", PASS_VERTEX_CONSTANT},
        {"PixelShader", PASS_PIXEL_SHADER},
        {"VertexShader", PASS_VERTEX_SHADER},
        {"MultipleLights", PASS_MULTIPLE_LIGHTS},
        {"SkipLights", PASS_SKIP_LIGHTS},
        {"UseLightColor0", PASS_USE_LIGHT_COLOR0},
        {"MultipleLightsStates", PASS_MULTIPLE_LIGHTS_STATES},
    };
    // Cleared before any return, so a keyword match or a null name cannot leave a stale pointer
    // with the caller.
    if (state)
        *state = nullptr;
    if (!name)
        return PASS_UNKNOWN;
    // Keywords are tried before the state tables, so they win over a state of the same name.
    for (const Named& n : named)
        if (StringEqualsToUpper(n.name, name))
            return n.kind;
    const StateName* s = nullptr;
    PassStatementKind kind = PASS_UNKNOWN;
    // The order settles a name found in more than one table: render state first, then texture
    // stage, then sampler.
    if ((s = FindRenderStateName(name)))
        kind = PASS_RENDER_STATE;
    else if ((s = FindTextureStageStateName(name)))
        kind = PASS_STAGE_STATE;
    else if ((s = FindSamplerStateName(name)))
        kind = PASS_SAMPLER_STATE;
    if (state)
        *state = s;
    return kind;
}

bool ResolveDescSymbol(BlockKind kind, const char* context, const char* name, int& value)
{
    if (!context || !name)
        return false;
    switch (kind) {
    case BLOCK_EFFECT: {
        if (!StringEqualsToUpper(context, "shader"))
            return false;
        // In an effect block only the "shader" statement has symbols, and they are condition
        // names. A zero mask means the name is unknown, so value stays untouched.
        const uint32_t mask = FindShaderConditionMask(name);
        if (!mask)
            return false;
        value = int(mask);
        return true;
    }
    case BLOCK_SAMPLER:
        if (StringEqualsToUpper(context, "Texture"))
            return FindTextureSlotName(name, value);
        return FindSamplerValue(name, value);
    case BLOCK_RENDERSTATE:
    case BLOCK_CONDITION:
    case BLOCK_PASS:
    case BLOCK_MODIFIER:
        // These four block kinds share one rule: the statement is classified as at pass level, and
        // its class selects the table.
        switch (ClassifyPassStatement(context)) {
        case PASS_STAGE_STATE:
            return FindTextureStageValue(name, value);
        case PASS_SAMPLER_STATE:
            return FindSamplerValue(name, value);
        case PASS_TEXTURE:
        case PASS_SKIP_LIGHTS:
            return false;
        case PASS_PIXEL_CONSTANT:
        case PASS_VERTEX_CONSTANT:
        case PASS_PIXEL_SHADER:
        case PASS_VERTEX_SHADER:
            // "null" is the only word with a number here and gives 0. Any other word is refused.
            if (!StringEqualsToUpper(name, "null"))
                return false;
            value = 0;
            return true;
        case PASS_MULTIPLE_LIGHTS:
        case PASS_USE_LIGHT_COLOR0:
        case PASS_MULTIPLE_LIGHTS_STATES:
            if (StringEqualsToUpper(name, "false"))
                value = 0;
            else if (StringEqualsToUpper(name, "true"))
                value = 1;
            else
                return false;
            return true;
        // Covers unknown statements as well as render states, so the words of an unrecognised name
        // are still tried as render-state values.
        default:
            return FindRenderStateValue(name, value);
        }
    default:
        return false;
    }
}

} // namespace Zint::Shader
