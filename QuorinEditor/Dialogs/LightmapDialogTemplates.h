// The dialog templates of the lightmap compiler's dialogs and pages: the compiler dialog, its six
// pages, the lightmap properties and the ambient cube page; registered once on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_LIGHTMAP_RENDER = 223;
inline constexpr uint32_t IDD_LM_INDIRECT = 224;
inline constexpr uint32_t IDD_LM_DIRECT = 225;
inline constexpr uint32_t IDD_LM_GLOBAL = 226;
inline constexpr uint32_t IDD_LIGHTMAP_PROPERTIES = 227;
inline constexpr uint32_t IDD_LM_TERRAIN = 231;
inline constexpr uint32_t IDD_LM_OCCLUSION = 263;
inline constexpr uint32_t IDD_AMBIENT_CUBE_PAGE = 265;
inline constexpr uint32_t IDD_LM_GLOBAL2 = 315;

// Spin controls beside numeric edits take the edit's id plus this.
inline constexpr uint32_t kLightmapSpinIdOffset = 3000;

void RegisterLightmapDialogTemplates();

} // namespace Zint
