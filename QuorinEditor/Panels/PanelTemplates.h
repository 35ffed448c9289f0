// The dialog templates of the command panel's framework pages: the property page (159), the
// object-create page (203) and the objects tab (156). Registered once, on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_OBJECTS_TAB = 156;
inline constexpr uint32_t IDD_PROPERTY_ROLLOUT = 159;
inline constexpr uint32_t IDD_OBJ_CREATE_ROLLOUT = 203;

void RegisterPanelTemplates();

} // namespace Zint
