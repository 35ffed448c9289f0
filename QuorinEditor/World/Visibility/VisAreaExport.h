// The mission export of the visibility areas beside each area's own record.
#pragma once

#include <vector>

namespace Zint {

class IExporter;
class SolidBsp;
class VisAreaObject;
struct VisAreaParamRecord;

// The tree's game record: the version, then each array with its count.
void ExportSolidBsp(const SolidBsp& tree, IExporter& exporter);
// Gives each area of an exported layer, in order, its export index when its world-space tree builds,
// gathering the custom parameters; the others keep -1. Returns the number prepared.
int PrepareAreasForExport(const std::vector<VisAreaObject*>& areas, std::vector<VisAreaParamRecord>& strings,
                          std::vector<VisAreaParamRecord>& numbers);
// The "VACP" chunk of the gathered parameters; nothing when both lists are empty.
void WriteAreaParamsChunk(IExporter& exporter, const std::vector<VisAreaParamRecord>& strings,
                          const std::vector<VisAreaParamRecord>& numbers);

}  // namespace Zint
