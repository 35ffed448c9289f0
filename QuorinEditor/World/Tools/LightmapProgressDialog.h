// The long-task progress dialog of the light map: a status line, a progress bar and a Stop button, as a
// modeless dialog of the UI model. Status and progress changes let the event loop run, so the Stop
// button is seen between steps.
#pragma once

#include "Platform/ui/Dialog.h"
#include "script/ScriptProgress.h"

#include <string>

namespace Zint {

class LightmapProgressDialog : public gui::Dialog, public IScriptProgressDialog {
public:
    static constexpr uint32_t kTemplateId = 26207;
    static constexpr uint32_t kStatusId = 1001;
    static constexpr uint32_t kProgressId = 1002;
    static constexpr uint32_t kStopId = 1003;

    LightmapProgressDialog();
    ~LightmapProgressDialog() override;

    void SetStatusText(const char* text) override;
    void SetProgress(float percent) override;
    void SetRowCaption(int row, const char* text) override;
    void SetRowValue(int row, const char* text) override;
    bool IsStopRequested() const override { return m_Stop; }

    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnCancel() override { m_Stop = true; }

private:
    static void RegisterTemplate();
    void Pump();

    std::string m_Captions[kRows];
    std::string m_Values[kRows];
    gui::Window* m_Owner = nullptr;   // disabled while the dialog is up
    bool m_Stop = false;
};

} // namespace Zint
