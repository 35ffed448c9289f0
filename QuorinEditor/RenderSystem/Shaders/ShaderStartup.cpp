/*
 * Registers three condition masks in the shared table, then resolves the path held by g_shaders
 * and returns the effect loader's verdict on it.
 */
#include "RenderSystem/Shaders/ShaderStartup.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/String.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

namespace Zint {

bool LoadStartupShaders()
{
    struct Mask {
        const char* name;
        uint32_t mask;
    };
    static const Mask masks[] = {{"SHADER_PLANTS", 0x10000}, {"SHADER_LOD", 0x20000}, {"SHADER_LIGHTMAP", 0x40000}};
    // Names already in the table are skipped, so a repeated call takes no further table slots.
    for (const Mask& m : masks)
        if (!Shader::FindShaderConditionMask(m.name))
            Shader::RegisterShaderConditionMask(m.name, m.mask);
    String path;
    ResolvePathToString(g_shaders.GetString(), path);
    return Shader::Effect::LoadShaderList(path.GetText(), "shaders");
}

} // namespace Zint
