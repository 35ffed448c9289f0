// The dialog templates of the area pages of the command panel: the poly-shape list (187), the
// "Bsp Tree" page (191), the portal's target areas (192), the area edit page (193), the door and
// forced-object lists (234), the potentially visible set (248) and the AI area's triangles (272).
// Registered once, on first use. The control ids are those of each page's header.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_POLYSHAPE_DATA = 187;
inline constexpr uint32_t IDD_VISAREA_BSP = 191;
inline constexpr uint32_t IDD_PORTAL_AREAS = 192;
inline constexpr uint32_t IDD_AREA_EDIT = 193;
inline constexpr uint32_t IDD_VISAREA_OBJECTS = 234;
inline constexpr uint32_t IDD_VISAREA_PVS = 248;
inline constexpr uint32_t IDD_AREA_TRIANGLES = 272;

void RegisterAreaPageTemplates();

namespace gui {
class Dialog;
}
// The check box of a page (push-like or not): set, and read; a missing control reads unchecked.
void SetPageCheck(gui::Dialog& page, uint32_t id, bool on);
bool IsPageChecked(const gui::Dialog& page, uint32_t id);

} // namespace Zint
