// The templates of the actor and AI job dialogs, the action list dialog, the equipment pack editor and
// the animation utility, registered once on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_CASCADE_JOBS = 287;
inline constexpr uint32_t IDD_EDIT_ACTION_LIST = 313;
inline constexpr uint32_t IDD_EDIT_EQUIPMENT_PACK = 200;
inline constexpr uint32_t IDD_EQUIP_PACK_INVENTORY = 254;
inline constexpr uint32_t IDD_BACKPACK = 255;
inline constexpr uint32_t IDD_ANIMATION_UTIL = 279;

void RegisterAIJobTemplates();

} // namespace Zint
