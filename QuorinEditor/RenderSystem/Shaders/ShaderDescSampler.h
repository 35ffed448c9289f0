#pragma once
// The sampler being declared by a "sampler" block of a shader description, and its statements.

#include "Kernel/FXParam.h"

#include <cstdint>
#include <string>

namespace Zint {
struct SamplerDesc;
}

namespace Zint::Shader {

struct SamplerDeclaration {
    std::string Name;
    std::string File;        // a constant texture's file, or empty
    int32_t TextureRef = -1; // index << 16 | slot, -1 for none
    int16_t MinFilter = 255, MagFilter = 255, MipFilter = 255; // 255: not set
    int16_t AddressU = 1, AddressV = 1, AddressW = 1;           // wrap

    void Reset(const char* name);
    bool HasTexture() const { return !File.empty() || TextureRef != -1; }
    // The render server's description: each filter and address mode's low byte.
    Zint::SamplerDesc Describe() const;
};

// Applies one sampler-level statement. Returns the error text to report ("" when none); an invalid slot
// or index leaves the texture reference as it was, a non-int filter or address value is stored truncated,
// an unknown statement changes nothing.
std::string ApplySamplerStatement(SamplerDeclaration& sampler, const char* fileName, const char* first,
                                  const FXParam* params, int count);

} // namespace Zint::Shader
