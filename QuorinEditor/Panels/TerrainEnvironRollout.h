// The Terrain tab's "Environment" page (dialog 146): the terrain's fog colour, range and factor, and
// the World's sun direction taken from a chosen tag point ("Pick SunLight"); and the "Ocean" property
// page: the World's ocean parameters row by row, the derived wave constants computed again after
// every change.
#pragma once

#include "Panels/PropertyRollout.h"

#include <functional>
#include <vector>

namespace Zint {

class ObjectClass;

class TerrainEnvironRollout : public RolloutPanel {
public:
    enum : uint32_t { kFogColor = 1006, kFogStart = 1005, kFogEnd = 1018, kFogFactor = 1019, kPickSunLight = 1007 };

    // Runs the object chooser on the level's tag points (hidden and frozen ones too); the chosen
    // objects, none for Cancel. The default offers their names in a list.
    using TagPointChooser = std::function<std::vector<ObjectClass*>()>;
    static void SetTagPointChooser(TagPointChooser chooser);

    TerrainEnvironRollout();

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void PickSunLight();

private:
    bool m_Filling = false;
};

class OceanRollout : public PropertyRollout {
public:
    void FillProperties(CPropertyCtrl& ctrl) override;
    // Stores a row's value into the World's ocean parameters and computes the derived constants.
    static void OnPropertyChanged(const DeclProperty& record);
    // The parameter a row id sets, -1 for none.
    static int ParameterOfRow(int id);
};

} // namespace Zint
