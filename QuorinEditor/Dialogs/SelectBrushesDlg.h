// "Select brushes..." (dialog 278): the filter of "Select by model name.." (Alt+B): a model name and
// switches. "Select Hidden", "Select by VisArea", "Select Zero ViewDist" and the volume stay for the run
// of the editor; "Physicable" starts off at every opening.
#pragma once

#include "Platform/ui/Dialog.h"

#include <string>
#include <vector>

namespace Zint {

class ObjectClass;
class World;

class SelectBrushesDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kModelName = 1106, kPhysicable = 1107, kDoors = 1108, kSelectHidden = 1109, kByVisArea = 1110,
        kZeroViewDist = 1111, kVolume = 1005,
    };
    struct Kept {
        int selectHidden = 0, byVisArea = 0, zeroViewDist = 0;
        float volume = 0.0f;
    };
    static Kept& Shared();

    explicit SelectBrushesDialog(gui::Window* parent);
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnDestroy() override;

    std::string m_ModelName;
    int m_Physicable = 0;
    int m_Doors = 0;
    Kept m_Kept = Shared();
};

// The brushes the filter takes, in list order.
std::vector<ObjectClass*> FindBrushesByModel(World& world, const SelectBrushesDialog& filter);
// The command: the dialog (with the single selected brush's model), then the brushes it takes replace
// the selection.
void RunSelectBrushesByModel(World& world);

} // namespace Zint
