// The "Lightmap Compiler" dialog (template 223): the compiler's settings pages stacked in a rollout
// container above "Render" and "Cancel". The caller sets the flags, the title and its extra pages
// before DoModal; the extra pages come before the standard ones ("Global Parameters", "Direct
// Illumination", "Indirect Illumination") unless marked to come after. When the window goes every
// attached page writes its controls into the settings (after Render and after Cancel alike) and is
// freed; a page that fails to attach is freed at once, neither shown nor committed.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Platform/ui/Dialog.h"
#include "Platform/ui/RolloutContainer.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

class LightmapRenderDlg : public gui::Dialog {
public:
    static constexpr uint32_t kContainerId = 1000;

    // Initialises the renderer's settings when they are not yet.
    explicit LightmapRenderDlg(gui::Window* parent = nullptr);
    ~LightmapRenderDlg() override;

    void AddRollout(std::string title, std::unique_ptr<RolloutPanel> page, bool after);

    bool OnInitDialog() override;
    void OnDestroy() override;

    // The attached pages while the dialog is open.
    const RolloutList& GetPages() const { return m_Pages; }

    bool m_AllowGI = true;
    bool m_ShowIndirect = true;
    bool m_ShowDirect = true;
    bool m_ShowGlobal = true;
    std::string m_Title;

private:
    struct ExtraRollout {
        std::string title;
        std::unique_ptr<RolloutPanel> page;
        bool after = false;
    };
    void AttachExtras(bool after);

    gui::RolloutContainer m_Container;
    RolloutList m_Pages;
    std::vector<ExtraRollout> m_ExtraRollouts;
};

// Shows the compiler dialog the way the command sets it up: true when it ended with Render, and the
// command then bakes. 32884 shows nothing (and is false) without a selected brush.
bool ShowLightmapCompilerDialog(unsigned commandId);

} // namespace Zint
