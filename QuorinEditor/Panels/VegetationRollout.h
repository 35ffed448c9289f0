// The "Vegetation" page of the Terrain tab (dialog 205): the tree of plant categories and objects
// with their shown and hidden check states, new categories, objects added from model files, clones
// and deletions, export and import of vegetation files (".qvg"), the brush radius and "Paint
// Objects" that starts the paint tool, the brightness of instances, and the counters of objects and
// instances. While the page exists the view selects and transforms vegetation instances (the
// vegetation view control); deleting an object or a category is one undo step.
#pragma once

#include "Panels/RolloutPanel.h"
#include "Panels/TerrainPanelTemplates.h"
#include "World/Vegetation/VegetationEditUndo.h"

#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/TreeCtrl.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class VegetationPaintCtrl;
class VegetationViewCtrl;

class VegetationRollout final : public RolloutPanel, public IVegetationEditor {
public:
    enum : uint32_t {
        kNewCategory = 1007, kAddObject = 1006, kCloneObject = 1013, kDelete = 1014, kExport = 1010,
        kImport = 1011, kRadius = 1017, kPaint = 1008, kBrightnessAdd = 1012, kBrightnessReset = 1015,
        kBrightnessLight = 1016, kTotalObjects = 1049, kTotalInstances = 1050, kCurrentInstances = 1051,
        kTree = 1042, kGridId = 10000,
    };
    // Property row ids.
    enum : int {
        kRowSize = 0, kRowSizeRandom = 1, kRowWindForce = 2, kRowBendForce = 3, kRowDensity = 4, kRowCastShadow = 5,
        kRowRecvShadow = 6, kRowCastLightmap = 7, kRowAlphaBlend = 8, kRowPhysCollide = 9, kRowSlopeMin = 11,
        kRowSlopeMax = 12, kRowElevationOffset = 13, kRowAngleRandom = 14, kRowElevationMin = 15,
        kRowElevationMax = 16, kRowPlaneAlign = 17, kRowViewDist = 18, kRowLodDist = 20, kRowSprites = 21,
        kRowGenerateGI = 22, kRowGrassLayer = 23, kRowBrightness = 24, kRowReflection = 25, kRowAmbient = 26,
        kRowTwoSided = 27, kRowUseSpecular = 28, kRowSpecular = 29, kRowLod0 = 30, kRowLod1 = 31,
    };
    // Tree check states (state image 1 unchecked, 2 checked) in the item state's image bits.
    static constexpr uint32_t kStateMask = TVIS_STATEIMAGEMASK, kUnchecked = INDEXTOSTATEIMAGEMASK(1),
                              kChecked = INDEXTOSTATEIMAGEMASK(2);

    VegetationRollout();
    ~VegetationRollout() override;
    static VegetationRollout* Get();

    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;
    // The six tool buttons' tooltips by control id; other controls have none.
    std::optional<std::string> GetToolTipText(uint32_t controlId) const override;

    void FillTree();
    void UpdateCounters();
    void AddToInstanceCounts(int n);
    void EnableBrightnessButtons(bool on);
    void StartPainting();
    void StopPainting();
    // The paint tool's deactivation: painting stops once the view's handler has returned.
    void QueueStopPainting();
    // The tree's check box of an item was clicked: the shown states of its objects and the boxes
    // of the item, its category or its objects follow (the tree leaves its boxes to the page).
    void ToggleItemCheck(HTREEITEM item);
    void RefreshBrightnessRow();
    // The grid of the selected object's or category's settings; null when nothing is selected.
    CPropertyCtrl* GetPropertyCtrl() const { return m_PropCtrl.get(); }
    void OnPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record);

    // ---- IVegetationEditor ----
    void OnVegetationInstancesChanged() override { UpdateCounters(); }
    void OnVegetationObjectsChanged() override;

    gui::TreeCtrl* Tree() const;
    VegetationCategory* GetSelectedCategory() const { return m_SelectedCategory; }
    VegetationObject* GetSelectedObject() const { return m_SelectedObject; }
    VegetationPaintCtrl* GetPaintCtrl() const { return m_PaintCtrl.get(); }
    VegetationViewCtrl* GetViewCtrl() const { return m_ViewCtrl.get(); }
    int GetCounter(int which) const { return m_Counters[which]; }

    // The brush radius a new page starts with (the last page's).
    static int& KeptRadius();

    int64_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) override;

private:
    void OnSelectionChanged();
    void CreatePropertyCtrl();
    void BuildPropertyList(CPropertyCtrl& ctrl);
    // The objects a property change goes to: the selected category's, or the selected object.
    std::vector<VegetationObject*> Targets() const;
    void NewCategory();
    void AddObject();
    void CloneObject();
    void DeleteSelected();
    void ExportVegetation();
    void ImportVegetation();
    void ChangeBrightness(uint32_t button);
    HTREEITEM InsertObjectItem(VegetationObject* object, HTREEITEM parent);
    void RecheckCategory(HTREEITEM category);
    void ShowCounter(uint32_t id, int value);
    int SliderRadius() const;

    VegetationCategory* m_SelectedCategory = nullptr;
    VegetationObject* m_SelectedObject = nullptr;
    std::unique_ptr<VegetationPaintCtrl> m_PaintCtrl;
    std::unique_ptr<VegetationViewCtrl> m_ViewCtrl;
    std::unique_ptr<CPropertyCtrl> m_PropCtrl;
    VegetationBrightnessUndo* m_PendingBrightness = nullptr;
    int m_Counters[3] = {};
    bool m_StopQueued = false;
};

} // namespace Zint
