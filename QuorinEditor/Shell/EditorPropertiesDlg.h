// The editor properties dialog of File > Properties: one "General" tab whose page is a property grid of
// the editor's folders and settings. Every row edits its console variable at once; there is no OK or
// Cancel step, and what start-up reads (folders, sound engine and device, multisampling) takes effect at
// the next start.
#pragma once

#include "Platform/ui/Dialog.h"
#include "Platform/ui/PropertyGrid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class World;

// The page of the "General" tab (dialog 141): the grid (id 10000) and its rows.
class EditorPropDirs : public gui::Dialog {
public:
    static constexpr uint32_t kTemplateId = 141;
    static constexpr uint32_t kGridId = 10000;

    // `world`: the level whose sounds follow "SoundEnabled" (may be null).
    explicit EditorPropDirs(World* world) : gui::Dialog(kTemplateId), m_World(world) {}
    bool OnInitDialog() override;
    // Declares the rows, each filled from its variable.
    virtual void FillPropertyList(CDeclPropertyList& list);
    // A row's accepted edit into its variable.
    void OnPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record);

    CPropertyCtrl& GetGrid() { return m_Grid; }

    // A choice of the "SoundDevice" row and the g_sounddevice value it sets.
    struct SoundDeviceChoice {
        std::string label;
        int value = 0;
    };
    const std::vector<SoundDeviceChoice>& GetSoundDevices() const { return m_SoundDevices; }

private:
    World* m_World;
    CPropertyCtrl m_Grid;
    std::vector<SoundDeviceChoice> m_SoundDevices;   // the row's choices, in row order
};

// The dialog (140, "Editor properties:"): a "&Close" button and the tab control 1000.
class EditorProperties : public gui::Dialog {
public:
    static constexpr uint32_t kTemplateId = 140;
    static constexpr uint32_t kTabId = 1000;

    explicit EditorProperties(World* world, gui::Window* parent = nullptr)
        : gui::Dialog(kTemplateId, parent), m_World(world)
    {
    }
    bool OnInitDialog() override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;
    void OnDestroy() override;

    // The page of the selected tab, or null.
    EditorPropDirs* GetPage() const { return m_Page.get(); }

private:
    void OnTabChanging();
    void OnTabChanged();

    World* m_World;
    std::unique_ptr<EditorPropDirs> m_Page;
};

} // namespace Zint
