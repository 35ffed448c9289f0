// The names of the brush property table: what scripts and the "Brush Params" page call each row id.
// WorldBrush::FindProperty is the way back from a name (case ignored).
#pragma once

namespace Zint {

// The row's name; empty text for ids without a name (3 to 5, 8 to 10, 24, 25, 43 and past 60).
const char* GetBrushPropertyName(int id);

} // namespace Zint
