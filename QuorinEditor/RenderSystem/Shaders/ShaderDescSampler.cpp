/*
 * Fills a SamplerDeclaration one statement at a time and converts the result for the render
 * server. ApplySamplerStatement returns its errors as text instead of logging them, so reporting
 * is left to the caller. A Texture statement sets either the file or the packed slot reference,
 * while filter and address names go through a table of member pointers. Describe carries over only
 * filters and address modes, so the texture has to be read from the declaration itself.
 */
#include "RenderSystem/Shaders/ShaderDescSampler.h"

#include "Kernel/TextHelpers.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderDescValues.h"

#include <cstdio>

namespace Zint::Shader {

// Assigning a fresh object brings back every default, so nothing carries over from the sampler
// declared before. The name must not point into this object's own strings, because they are
// replaced before it is read.
void SamplerDeclaration::Reset(const char* name)
{
    *this = SamplerDeclaration{};
    Name = name ? name : "";
}

Zint::SamplerDesc SamplerDeclaration::Describe() const
{
    Zint::SamplerDesc d;
    // A filter that was never set still holds 255 and arrives as 255. Higher bits are dropped, so
    // a stored 0x0102 becomes 2.
    d.magFilter = uint8_t(MagFilter & 0xFF);
    d.minFilter = uint8_t(MinFilter & 0xFF);
    d.mipFilter = uint8_t(MipFilter & 0xFF);
    d.addressU = uint8_t(AddressU & 0xFF);
    d.addressV = uint8_t(AddressV & 0xFF);
    d.addressW = uint8_t(AddressW & 0xFF);
    return d;
}

std::string ApplySamplerStatement(SamplerDeclaration& s, const char* fileName, const char* first, const FXParam* params,
                                  int count)
{
    char msg[768];
    const char* file = fileName ? fileName : "";
    if (!first)
        return {};
    if (StringEqualsNoCase(first, "Texture")) {
        if (params && count > 0 && params[0].Type == VP_STRING) {
            std::string name;
            if (!DescFileName(params[0], name)) {
                std::snprintf(msg, sizeof msg, "ShaderParser (%s) -> Texture file name too long for sampler %s",
                              file, s.Name.c_str());
                return msg;
            }
            s.File = name;
            return {};
        }
        // Without labels the reference is slot 2, index 0. Unlabelled values are skipped, and if a
        // label is repeated the last one counts.
        int slot = 2, index = 0;
        for (int i = 0; params && i < count; ++i) {
            if (!params[i].Label)
                continue;
            if (StringEqualsNoCase(params[i].Label, "slot"))
                slot = DescValueAsInt(params[i]);
            else if (StringEqualsNoCase(params[i].Label, "index"))
                index = DescValueAsInt(params[i]);
        }
        if (slot < 0 || slot > 3) {
            std::snprintf(msg, sizeof msg, "ShaderParser (%s) -> Invalid slot number %d for sampler %s", file, slot,
                          s.Name.c_str());
            return msg;
        }
        if (index < 0 || index > 7) {
            std::snprintf(msg, sizeof msg, "ShaderParser (%s) -> Invalid texture index %d for sampler %s", file,
                          index, s.Name.c_str());
            return msg;
        }
        // Slot 3 with index 5 packs to 0x50003. The range checks above keep the result
        // non-negative, so it cannot be mistaken for the -1 that means no texture.
        s.TextureRef = index << 16 | slot;
        return {};
    }
    struct Field {
        const char* name;
        int16_t SamplerDeclaration::*member;
    };
    static const Field fields[] = {
        {"MinFilter", &SamplerDeclaration::MinFilter}, {"MagFilter", &SamplerDeclaration::MagFilter},
        {"MipFilter", &SamplerDeclaration::MipFilter}, {"AddressU", &SamplerDeclaration::AddressU},
        {"AddressV", &SamplerDeclaration::AddressV},   {"AddressW", &SamplerDeclaration::AddressW},
    };
    for (const Field& f : fields) {
        if (!StringEqualsNoCase(first, f.name))
            continue;
        const bool isInt = params && count > 0 && params[0].Type == VP_INT;
        // Stored before the type is judged: a float 2.7 leaves 2 in the field and still returns
        // the error below, and a missing value stores 0.
        s.*f.member = int16_t(params && count > 0 ? DescValueAsInt(params[0]) & 0xFFFF : 0);
        if (isInt)
            return {};
        std::snprintf(msg, sizeof msg, "ShaderParser (%s) -> Invalid parameter for sampler state (%s->%s)..", file,
                      s.Name.c_str(), first);
        return msg;
    }
    std::snprintf(msg, sizeof msg, "ShaderParser (%s) -> Unknown sampler state parameter (%s->%s)..", file,
                  s.Name.c_str(), first);
    return msg;
}

} // namespace Zint::Shader
