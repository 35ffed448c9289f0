// "Cameras:": the level's cinematic cameras, renamed ("Edit"), loaded from camera files ("Insert"),
// removed ("Remove") and redrawn ("Reload"). Changes act on the World at once and are not undoable.
#pragma once

#include "Platform/ui/Dialog.h"

#include <cstdint>

namespace Zint {

class CinematicCamera;
class World;

class ManageCameraDlg : public gui::Dialog {
public:
    enum : uint32_t { kList = 1030, kEdit = 1006, kInsert = 1013, kRemove = 1014, kReload = 1007 };

    ManageCameraDlg(World& world, gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    void EditSelected();
    void InsertFromFile();
    void RemoveSelected();

private:
    CinematicCamera* SelectedCamera(int* row) const;
    World& m_World;
};

} // namespace Zint
