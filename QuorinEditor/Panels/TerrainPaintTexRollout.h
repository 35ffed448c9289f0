// The "Paint" page of the Terrain tab's Texture section (dialog 148): paints the layer selected in the
// texture list into one of the faces' two texture channels under a circular brush, or relaxes the
// texture coordinates of a channel. "Paint" puts the editor's terrain face control (texture painting)
// or its brush control (the relax brush) on the view. Painting can make new terrain materials; the
// texture list's material count follows each stroke, and its undo and redo.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Editing/TerrainToolControl.h"

#include "Undo/UndoInterface.h"

namespace Zint {

struct TexturePaintSettings {
    float Size = 25.0f;
    int Channel = 0;                 // 0..1
    bool ShowSelectedFaces = true;   // set again by every page set-up
    bool AssignChannelColor = true;
    bool Relax = false;              // cleared by every page set-up
};
TexturePaintSettings& GetTexturePaintSettings();

// Stamped into the paint strokes: after their undo or redo the texture list shows the terrain's
// material count.
class TexturePaintUndoListener : public IUndoListener {
public:
    void OnUndo(IUndoInterface* record) override;
    void OnRedo(IUndoInterface* record) override;
};
TexturePaintUndoListener& GetTexturePaintUndoListener();

class TerrainPaintTexRollout : public RolloutPanel, public ITerrainToolClient {
public:
    enum : uint32_t {
        kChannel = 1018, kChannelSpin = 1034, kShowChannel = 1011, kSizeSlider = 1017, kSizeEdit = 1019,
        kPaint = 1008, kShowFaces = 1012, kAssignColor = 1013, kRelax = 1222,
    };

    TerrainPaintTexRollout();
    ~TerrainPaintTexRollout() override;
    static TerrainPaintTexRollout* Get();

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;

    // The texture list's selection changed: none stops the tool and disables "Paint".
    void OnTextureSelected(int index);
    bool IsToolRunning() const;
    void SetToolActive(bool on);

    void OnToolKeyDown(uint32_t key) override;
    void OnToolKeyUp(uint32_t key) override;
    void OnToolApplied() override;
    void OnToolDetached() override;

private:
    void StartTool();
    void StopTool();
    void ApplySettings();
    void SetSize(float size);

    bool m_Filling = false;
    bool m_SliderFeedback = false;
    bool m_Switching = false;
    bool m_RelaxRunning = false;
    size_t m_MaterialCount = 0;
};

} // namespace Zint
