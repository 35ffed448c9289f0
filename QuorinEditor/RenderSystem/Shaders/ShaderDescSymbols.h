#pragma once
// What a statement of a shader description file is, and how its bare words resolve to numbers, by the
// block the statement stands in.

#include "RenderSystem/Shaders/ShaderDescKeywords.h"

namespace Zint::Shader {

enum PassStatementKind : uint8_t {
    PASS_UNKNOWN = 0,
    PASS_RENDER_STATE,
    PASS_STAGE_STATE,
    PASS_SAMPLER_STATE,
    PASS_TEXTURE,
    PASS_PIXEL_CONSTANT,
    PASS_VERTEX_CONSTANT,
    PASS_PIXEL_SHADER,
    PASS_VERTEX_SHADER,
    PASS_MULTIPLE_LIGHTS,
    PASS_SKIP_LIGHTS,
    PASS_USE_LIGHT_COLOR0,
    PASS_MULTIPLE_LIGHTS_STATES,
};

// The kind of a pass-level statement name (any index written after it is not part of name); state
// receives the device state for the three state kinds, else null. Null state is allowed.
PassStatementKind ClassifyPassStatement(const char* name, const StateName** state = nullptr);

// Resolves the bare word name written in a statement whose first word is context, inside a block of
// kind kind. False (value unchanged) when the word means nothing there; a null context (an index
// expression) resolves nothing.
bool ResolveDescSymbol(BlockKind kind, const char* context, const char* name, int& value);

} // namespace Zint::Shader
