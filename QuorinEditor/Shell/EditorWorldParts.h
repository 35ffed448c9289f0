// The World's parts as the editor makes them: the selection manager, the render views and the camera
// controller of the World folder; the kinds of later subsystems are added by one override each. Also
// the camera controller seen as a viewport controller, the view's default one.
#pragma once

#include "Editing/FreezeHideTools.h"
#include "Editing/ViewControl.h"
#include "World/CameraCtrl.h"
#include "World/WorldParts.h"

namespace Zint {

class EditorWorldParts : public IWorldParts {
public:
    std::unique_ptr<IRenderView> CreateView() override;
    std::unique_ptr<ICameraCtrl> CreateCameraCtrl() override;
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override;
    std::unique_ptr<ITerrain> CreateTerrain() override;
    std::unique_ptr<IVegetation> CreateVegetation() override;
    std::unique_ptr<ObjectClass> CreateBrushObject() override;
    std::unique_ptr<IWorldTool> CreateHideTool() override { return std::make_unique<HideTool>(); }
    std::unique_ptr<IWorldTool> CreateFreezeTool() override { return std::make_unique<FreezeTool>(); }
    std::unique_ptr<ICinematicCamera> CreateCinematicCamera() override;
    std::unique_ptr<IAIGenerationManager> CreateAIGenerationManager() override;
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override;
};

// The placed-object kinds made through the class factories and the brushes' custom parameter kinds, and
// the trigger script library; once, at start-up, before scripting starts.
void RegisterEditorObjectKinds();

// The parts the editor's World is made with (one object for the program).
IWorldParts& GetEditorWorldParts();

// The World's camera controller driven by the editor view: input, its timer and redraws go through
// the view host. Does nothing while the World has no camera controller of the World folder's kind.
class CameraViewControl : public IViewControl, public ICameraInput {
public:
    void OnMouseMove(uint32_t flags, const gui::Point& p) override;
    void OnRButtonDown(uint32_t flags, const gui::Point& p) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& p) override;
    void OnMButtonDown(uint32_t flags, const gui::Point& p) override;
    void OnMButtonUp(uint32_t flags, const gui::Point& p) override;
    void OnKeyDown(uint32_t key, uint32_t flags) override;
    void OnKeyUp(uint32_t key, uint32_t flags) override;
    void OnTimer(float seconds) override;
    void OnMouseWheel(uint32_t flags, int delta, const gui::Point& p) override;

    bool IsKeyDown(uint32_t virtualKey) override;
    bool IsAltKeyDown() override;
    bool StartTimer(float period) override { return IViewControl::StartTimer(period); }
    void StopTimer() override { IViewControl::StopTimer(); }
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void Redraw() override;

private:
    CameraCtrl* Ctrl();
};

// The one adapter of the World's camera controller.
CameraViewControl& GetCameraViewControl();

} // namespace Zint
