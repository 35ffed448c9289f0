// A template parameter set on a property page: its rows (grouped by the template each parameter comes
// from, the owner's custom rows after the common ones) and the edits taken back from them.
#pragma once

#include "World/Objects/TemplateParams.h"

namespace Zint {

class PropertyRowList;
struct PropertyRow;

// Refreshes the set first when its signature is not the manager's. Row ids are parameter indices;
// rows of the custom params carry ICustomParams::kCustomRow.
void FillTemplateParamRows(const ITemplateManager& manager, PropertyRowList& rows, TemplateParams& params);
// Copies an edited row into its parameter, then calls the set's change callback (or applies the change
// to the selected entities) and tells the custom params. Custom rows go to the custom params. False
// for a row that names no parameter.
bool OnTemplateParamRowChanged(TemplateParams& params, const PropertyRow& row);

// 0x00RRGGBB and the grid's 0x00BBGGRR, both ways.
uint32_t SwapRedBlue(uint32_t color);

} // namespace Zint
