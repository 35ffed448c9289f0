// The AI navigation kinds the World makes by class ID.
#pragma once

namespace Zint {

// Registers the object factory of the AI area (class 11); the level's "AIAR" chunk is read through it.
void RegisterAIKinds();

} // namespace Zint
