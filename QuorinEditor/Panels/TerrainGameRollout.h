// The Terrain tab's "Export Properties" page (a property page): the landscape and vegetation files of
// the terrain's game export, typed or browsed ("..."), kept in the terrain record. ExportTerrainDlg
// ("Export Terrain:", dialog 217) asks for the landscape build options before the terrain's export.
#pragma once

#include "Panels/PropertyRollout.h"

#include "Platform/ui/Dialog.h"

#include <string>

namespace Zint {

// A browsed path relative to the game folder (g_gamedir) when it lies inside it, compared without
// regard to case; otherwise the whole path.
std::string GameRelativePath(const std::string& path, const std::string& gameDir);

class TerrainGameRollout : public PropertyRollout {
public:
    enum : int { kTerrain = 0, kVegetation = 1 };
    void FillProperties(CPropertyCtrl& ctrl) override;
    static void OnPropertyChanged(DeclProperty& record);
};

class ExportTerrainDlg : public gui::Dialog {
public:
    enum : uint32_t { kMinLeafTriangles = 1005, kNumLods = 1006, kOptimize = 1007, kMinTriangles = 1008, kLodFactor = 1009 };

    explicit ExportTerrainDlg(gui::Window* parent);
    bool OnInitDialog() override;
    void OnOK() override;

    int m_MinLeafTriangles = 1000;
    int m_NumLods = 0;
    int m_MinTriangleCount = 50;
    float m_LodFactor = 0.5f;
    bool m_Optimize = false;
};

} // namespace Zint
