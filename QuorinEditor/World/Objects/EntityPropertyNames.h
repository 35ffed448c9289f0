// The entity's own property rows (ids 0 to 11): what scripts and the "Entity Params" page call them and
// the property-grid type of each. Template parameters are reached by their own names.
#pragma once

namespace Zint {

// The row's name; empty text outside 0 to 11.
const char* GetEntityPropertyName(int id);
// The id of a name (case ignored); -1 for other names.
int FindEntityPropertyIndex(const char* name);
// The grid type code of the row (1 bool, 2 string, 3 int, 4 float); -1 outside 0 to 11.
int GetEntityPropertyType(int id);

} // namespace Zint
