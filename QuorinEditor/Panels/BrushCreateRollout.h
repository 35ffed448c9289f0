// The "Create brush" page: a model chosen in the prefab tree is painted into the level. A double click
// on a model starts BrushPaintControl, which moves a translucent preview brush under the mouse; each
// left click places a brush of the model at the preview's transform as one "Create Brush" step. The
// tool ends on a right click (within 2 pixels), Escape, another tool taking the view, another model
// double-clicked or the page going; the preview always leaves the level then, placed brushes stay.
#pragma once

#include "Panels/BrowseRollouts.h"

#include "Editing/PaintControls.h"
#include "World/Scripting/WorldScript.h"

#include <memory>
#include <string>

namespace Zint {

class BrushCreateRollout;
class WorldBrush;

// The creation of a painted brush: undo takes it out of the level, redo puts it back, and the record
// deletes it when the history drops it while it is out.
class CreateBrushUndo : public CreateObjectUndo {
public:
    using CreateObjectUndo::CreateObjectUndo;
    const char* GetName() override { return "Create Brush"; }
};

class BrushPaintControl : public ObjectPaintControl {
public:
    static constexpr uint32_t kPreviewColor = 0x3CFFFF00;   // yellow at alpha 60

    explicit BrushPaintControl(BrushCreateRollout& page);
    ~BrushPaintControl() override;

    // The preview brush of the model, put on the view; false (nothing kept) when the model does not load.
    bool Begin(const std::string& model);
    // Swaps the preview's model (a model that does not load keeps the old one).
    void ChangeModel(const std::string& model);
    WorldBrush* GetPreview() const { return m_Preview; }

    void OnPickRayChanged() override;
    void GetPlacementExtents(Vector3& halfExtents, float& groundOffset) override;
    void SetPlacement(const Vector3& position, const Quaternion& rotation) override;
    void Cancel() override;
    // A brush of the preview's model at its transform, named from the model, as one "Create Brush"
    // step; "WARNING: Failed to create new brush" and no step when it cannot be made.
    void PlaceObject() override;
    void RenderPreview(RenderServer* server) override;

private:
    void DropPreview();

    BrushCreateRollout& m_Page;
    WorldBrush* m_Preview = nullptr;   // owned; in the level while painting
};

class BrushCreateRollout : public PrefabBrowseRollout {
public:
    BrushCreateRollout() = default;
    ~BrushCreateRollout() override;

    // Starts painting the model (a path relative to the models folder); false when it does not load.
    bool StartPainting(const std::string& model);
    void EndPainting();
    BrushPaintControl* GetPaintControl() const { return m_PaintCtrl.get(); }

    void OnRolloutRemoved() override;
    void OnTreeRebuilt() override;
    void OnPrefabActivated(PrefabFolder* folder, int file) override;
    void OnPrefabSelected(PrefabFolder* folder, int file) override;

    // The folder that was selected when the page last went, for the whole run.
    static std::string& LastPrefabPath();

private:
    std::unique_ptr<BrushPaintControl> m_PaintCtrl;
};

} // namespace Zint
