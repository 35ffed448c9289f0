// The templates of the actor and AI job dialogs, registered once on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_CASCADE_JOBS = 287;

void RegisterAIJobTemplates();

} // namespace Zint
