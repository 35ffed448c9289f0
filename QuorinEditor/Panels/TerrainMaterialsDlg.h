// The modal "Terrain Materials" dialog (dialog 232): steps through the terrain's materials (the
// combinations of layers its faces use), shows the previews of their two layers and edits their type
// name, detailed-shadow flag, detail map scale and specular colour, power and gloss directly in the
// terrain's records (there is no undo for them). The type name comes from the surface material list:
// the ids of the "SurfaceMaterial" blocks of the script g_surfacesdesc names, loaded once for the run.
#pragma once

#include "Shell/BitmapStatic.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/NumSpinCtrl.h"

#include <string>
#include <vector>

namespace Zint {

// The surface material names in file order; loaded on first use.
const std::vector<std::string>& GetSurfaceMaterials();
// (Re)loads the list; a script that does not load leaves it empty with a warning.
void LoadSurfaceMaterials();

class TerrainMaterialsDlg : public gui::Dialog {
public:
    enum : uint32_t {
        kLayer1 = 1084, kLayer2 = 1086, kCount = 1085, kIndex = 1005, kIndexSpin = 1034, kType = 1087,
        kSelect = 1006, kEdit = 1007, kRefresh = 1008, kDetailedShadow = 1009, kDetailScale = 1010,
        kSpecular = 1011, kPower = 1020, kPowerSpin = 10001, kGloss = 1021, kGlossSpin = 10009,
    };
    static constexpr int kTypeNameLength = 63;

    explicit TerrainMaterialsDlg(gui::Window* parent);

    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    // The shown material, -1 without materials.
    int CurrentMaterial() const;
    void ShowMaterial(int index);
    CNumSpinCtrl& GetMaterialSpin() { return m_MaterialSpin; }

private:
    void SetTypeName(const std::string& name);

    CNumSpinCtrl m_MaterialSpin, m_PowerSpin, m_GlossSpin;
    CBitmapStatic m_Layer1, m_Layer2;
    gui::ColorButton m_ColorButton;
    bool m_Filling = false;
};

} // namespace Zint
