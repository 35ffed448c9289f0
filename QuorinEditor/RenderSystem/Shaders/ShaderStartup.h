// Start-up of the shader system: the effect hooks of the render server and the shader list.
#pragma once

namespace Zint {

// Registers the condition masks "SHADER_PLANTS", "SHADER_LOD" and "SHADER_LIGHTMAP" (once) and loads the
// shader list named by the console variable g_shaders (block "shaders"). False when the list does not
// load; the caller shows "Failed to load shader desc" and goes on.
bool LoadStartupShaders();

} // namespace Zint
