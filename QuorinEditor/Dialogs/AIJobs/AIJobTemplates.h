// The templates of the actor and AI job dialogs and of the action list dialog, registered once on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_CASCADE_JOBS = 287;
inline constexpr uint32_t IDD_EDIT_ACTION_LIST = 313;

void RegisterAIJobTemplates();

} // namespace Zint
