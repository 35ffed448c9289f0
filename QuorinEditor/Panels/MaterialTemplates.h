// The dialog templates of the material editor window, its two rollouts and its dialogs, registered
// once on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_MATERIAL_EDITOR = 282;
inline constexpr uint32_t IDD_MATERIAL_TEXTURES = 283;
inline constexpr uint32_t IDD_MATERIAL_PARAMS = 284;
inline constexpr uint32_t IDD_MATERIAL_TEXTURE_PROPS = 285;
inline constexpr uint32_t IDD_MATERIAL_ANIMATION = 306;

// The skin and mip spinners beside their edits.
inline constexpr uint32_t IDC_MATERIAL_SPIN = 1034;

void RegisterMaterialTemplates();

} // namespace Zint
