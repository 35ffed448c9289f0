/*
 * Shows the progress of a long job and notes when the user asks to stop. The constructor registers
 * the template, creates the window and disables the owner; the destructor undoes the last two.
 * Each status or progress call runs the event loop until idle, which is when a click on Stop can
 * reach OnCommand and set m_Stop. The job has to poll IsStopRequested itself.
 */
#include "World/Tools/LightmapProgressDialog.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Styles.h"

#include <algorithm>

namespace Zint {

void LightmapProgressDialog::RegisterTemplate()
{
    if (gui::FindDialogTemplate(kTemplateId))
        return;
    using gui::ControlKind;
    gui::DialogTemplate t;
    t.id = kTemplateId;
    t.caption = "Progress";
    t.rect = gui::Rect{0, 0, 220, 62};
    t.style = WS_CAPTION | WS_VISIBLE;
    t.Add(kStatusId, ControlKind::Label, "", gui::Rect{7, 7, 213, 17});
    t.Add(kProgressId, ControlKind::Progress, "", gui::Rect{7, 21, 213, 31});
    t.Add(kStopId, ControlKind::PushButton, "Stop", gui::Rect{85, 40, 135, 54});
    gui::RegisterDialogTemplate(std::move(t));
}

LightmapProgressDialog::LightmapProgressDialog() : gui::Dialog(kTemplateId, nullptr)
{
    RegisterTemplate();
    Create();
    // Modal while it lasts: the owner takes no input until the task ends.
    m_Owner = gui::Dialog::GetDefaultOwner();
    // Only an owner disabled here is remembered. One that was already disabled is dropped, so the
    // destructor does not enable it on someone else's behalf.
    if (m_Owner && m_Owner->IsWindow() && m_Owner->IsWindowEnabled())
        m_Owner->EnableWindow(false);
    else
        m_Owner = nullptr;
}

LightmapProgressDialog::~LightmapProgressDialog()
{
    if (m_Owner && m_Owner->IsWindow())
        m_Owner->EnableWindow(true);
    if (IsWindow())
        DestroyWindow();
}

void LightmapProgressDialog::Pump() { gui::EventLoop::Get().RunUntilIdle(); }

void LightmapProgressDialog::SetStatusText(const char* text)
{
    SetDlgItemText(kStatusId, text ? text : "");
    Pump();
}

void LightmapProgressDialog::SetProgress(float percent)
{
    // Fractions are cut off, so 99.9 shows as 99.
    if (auto* bar = GetControl<gui::ProgressBar>(kProgressId))
        bar->SetPos(int(std::clamp(percent, 0.0f, 100.0f)));
    Pump();
}

void LightmapProgressDialog::SetRowCaption(int row, const char* text)
{
    if (row >= 1 && row <= kRows)
        m_Captions[row - 1] = text ? text : "";
}

void LightmapProgressDialog::SetRowValue(int row, const char* text)
{
    if (row >= 1 && row <= kRows)
        m_Values[row - 1] = text ? text : "";
}

bool LightmapProgressDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word holds the control's id; the high word is masked off before comparing.
    if ((wParam & 0xFFFF) == kStopId) {
        m_Stop = true;
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

} // namespace Zint
