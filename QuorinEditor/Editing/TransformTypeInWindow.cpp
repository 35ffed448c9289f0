/*
 * Builds the dialog's controls and carries events between them and the type-in, which holds the
 * values. Edit changes, spin notifications and Enter go into the type-in, and Refresh then copies
 * its texts and enabled state back. m_Updating marks changes the window makes itself, so that
 * their EN_CHANGE is not taken for user input, and m_Writing names the edit a spin is filling at
 * that moment. Field numbers 0 to 5 tie the edit ids, the spin ids and the m_Spins array together.
 */
#include "Editing/TransformTypeInWindow.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

namespace Zint {

namespace {
constexpr int kSpinWidth = 11;
constexpr uint32_t kEditStyle = 0x10080;   // tab stop, scrolls sideways
constexpr uint32_t kNoId = 0xFFFF;
} // namespace

void TransformTypeInWindow::RegisterTemplate()
{
    if (gui::FindDialogTemplate(kTemplateId))
        return;
    using gui::ControlKind;
    gui::DialogTemplate t;
    t.id = kTemplateId;
    t.caption = "Transform:";
    t.rect = gui::Rect{0, 0, 197, 69};
    t.style = WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    t.Add(kNoId, ControlKind::GroupBox, "Absolute:World", gui::Rect{4, 2, 96, 66});
    t.Add(kNoId, ControlKind::GroupBox, "Offset:World", gui::Rect{101, 2, 193, 66});
    static const char* const kAxes[3] = {"X:", "Y:", "Z:"};
    for (int i = 0; i < 3; ++i) {
        // Rows start at y 14, 31 and 48. Each edit ends 18 units short of its group box's right
        // edge, which leaves room for the spin that OnInitDialog puts there.
        const int y = 14 + 17 * i;
        t.Add(kNoId, ControlKind::Label, kAxes[i], gui::Rect{10, y + 2, 20, y + 10});
        t.Add(kFirstEdit + uint32_t(i), ControlKind::Edit, "", gui::Rect{22, y, 78, y + 12}, kEditStyle);
        t.Add(kFirstOffsetLabel + uint32_t(i), ControlKind::Label, kAxes[i], gui::Rect{107, y + 2, 117, y + 10});
        t.Add(kFirstEdit + 3 + uint32_t(i), ControlKind::Edit, "", gui::Rect{119, y, 175, y + 12}, kEditStyle);
    }
    gui::RegisterDialogTemplate(std::move(t));
}

TransformTypeInWindow::TransformTypeInWindow(TransformTypeIn& typeIn, gui::Window* owner)
    : gui::Dialog(kTemplateId, owner), m_TypeIn(typeIn)
{
    RegisterTemplate();
}

int TransformTypeInWindow::FieldOf(uint32_t id, uint32_t first)
{
    // With first 1005, id 1008 gives 3, which is OFF_X, and id 1011 gives -1.
    return id >= first && id < first + TransformTypeIn::FIELD_COUNT ? int(id - first) : -1;
}

gui::Edit* TransformTypeInWindow::FieldEdit(int field) const
{
    return GetControl<gui::Edit>(kFirstEdit + uint32_t(field));
}

bool TransformTypeInWindow::OnInitDialog()
{
    // Must come before Refresh, which shows the texts that opening sets.
    m_TypeIn.Open();
    // A text change caused by setting up the spins must not reach the type-in as typing.
    m_Updating = true;
    for (int f = 0; f < TransformTypeIn::FIELD_COUNT; ++f) {
        gui::Edit* edit = FieldEdit(f);
        if (!edit)
            continue;
        const gui::Rect r = edit->GetWindowRectInParent();
        CNumSpinCtrl& spin = m_Spins[f];
        spin.Create(WS_VISIBLE, gui::Rect{r.right, r.top, r.right + kSpinWidth, r.bottom}, this,
                    kFirstSpin + uint32_t(f));
        spin.SetBuddy(edit);
        spin.SetTrimTrailingZeros(true);
        spin.SetForwardButtons(true);
        spin.SetRange(TransformTypeIn::kMin, TransformTypeIn::kMax, TransformTypeIn::kStep);
    }
    if (m_TypeIn.IsPercentMode()) {
        for (TransformTypeIn::Field f : {TransformTypeIn::OFF_Y, TransformTypeIn::OFF_Z}) {
            if (gui::Edit* edit = FieldEdit(f))
                edit->ShowWindow(SW_HIDE);
            m_Spins[f].ShowWindow(SW_HIDE);
            // Label ids count from the X offset: OFF_Y gives 1040 and OFF_Z gives 1041.
            if (gui::Window* label = GetDlgItem(kFirstOffsetLabel + uint32_t(f - TransformTypeIn::OFF_X)))
                label->ShowWindow(SW_HIDE);
        }
    }
    if (gui::Window* label = GetDlgItem(kFirstOffsetLabel))
        label->SetWindowText(m_TypeIn.GetLabel(TransformTypeIn::OFF_X));
    m_Updating = false;
    Refresh();
    int left = 0, top = 0;
    if (TransformTypeIn::GetRememberedPosition(left, top)) {
        const gui::Rect r = GetWindowRectInParent();
        // Only the corner is restored; the size stays as the template made it.
        MoveWindow(gui::Rect{left, top, left + r.Width(), top + r.Height()});
    }
    return true;
}

void TransformTypeInWindow::Refresh()
{
    if (!IsWindow())
        return;
    // The flag does not nest: it is false when Refresh returns, so a caller that needs it set must
    // not call Refresh halfway.
    m_Updating = true;
    const bool enabled = m_TypeIn.IsInputEnabled();
    for (int f = 0; f < TransformTypeIn::FIELD_COUNT; ++f) {
        gui::Edit* edit = FieldEdit(f);
        if (!edit)
            continue;
        const auto field = TransformTypeIn::Field(f);
        // The edit a spin is writing is left alone, since the spin is still busy with it. Equal
        // texts are skipped, so an unchanged edit is not reset.
        if (f != m_Writing && edit->GetWindowText() != m_TypeIn.GetText(field))
            edit->SetWindowText(m_TypeIn.GetText(field));
        edit->EnableWindow(enabled);
        if (m_Spins[f].IsWindow())
            m_Spins[f].EnableWindow(enabled);
    }
    m_Updating = false;
}

bool TransformTypeInWindow::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word of wParam is the control id, the high word the notification code.
    const int field = FieldOf(gui::LoWord(wParam), kFirstEdit);
    if (field >= 0 && gui::HiWord(wParam) == EN_CHANGE) {
        // Swallows the echo of a text set by the window itself; passing it on would feed the
        // type-in its own output.
        if (m_Updating)
            return true;
        const auto f = TransformTypeIn::Field(field);
        CNumSpinCtrl& spin = m_Spins[field];
        if (spin.IsWriting()) {
            // A spinner step: the spin wrote its edit.
            m_Writing = field;
            m_TypeIn.SpinnerStep(f, float(spin.GetValue()));
            // One step can change other fields as well, so all of them are shown again while
            // m_Writing still protects this one.
            Refresh();
            m_Writing = -1;
        } else if (gui::Edit* edit = FieldEdit(field)) {
            // Typing acts on Enter only.
            m_TypeIn.TypeText(f, edit->GetWindowText());
        }
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

bool TransformTypeInWindow::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    const int field = FieldOf(header.idFrom, kFirstSpin);
    if (field < 0)
        return gui::Dialog::OnNotify(wParam, header, result);
    const auto f = TransformTypeIn::Field(field);
    if (header.code == NSN_LBUTTONDOWN) {
        // A press the type-in consumes (it set the field itself) goes no further.
        result = m_TypeIn.SpinnerPress(f) ? 0 : 1;
        // The press may have changed texts in the type-in, so the edits are updated before the
        // spin goes on.
        Refresh();
        return true;
    }
    if (header.code == NSN_LBUTTONUP) {
        m_TypeIn.SpinnerRelease(f);
        Refresh();
        result = 0;
        return true;
    }
    return gui::Dialog::OnNotify(wParam, header, result);
}

void TransformTypeInWindow::OnOK()
{
    gui::Window* focus = gui::Window::GetFocus();
    // Enter counts only when the focus is in one of the six edits directly under this window.
    // Elsewhere it does nothing, and the dialog stays open because the base OnOK is not called.
    const int field = focus && focus->GetParent() == this ? FieldOf(focus->GetDlgCtrlID(), kFirstEdit) : -1;
    if (field < 0)
        return;
    // Hands over the text as it stands in the edit, so that Enter works on exactly what the user
    // sees.
    if (gui::Edit* edit = FieldEdit(field))
        m_TypeIn.TypeText(TransformTypeIn::Field(field), edit->GetWindowText());
    m_TypeIn.Enter(TransformTypeIn::Field(field));
    Refresh();
    if (gui::Edit* edit = FieldEdit(field))
        edit->SetSel(0, 0);
}

void TransformTypeInWindow::OnCancel()
{
    // The place has to be read while the window still exists. It is in the same parent coordinates
    // that OnInitDialog passes to MoveWindow.
    const gui::Rect r = GetWindowRectInParent();
    m_TypeIn.Close(r.left, r.top);
    DestroyWindow();
}

bool TransformTypeInWindow::PreTranslateMessage(gui::Message& msg)
{
    // Keys that reach the window itself, not one of its fields.
    if (msg.window == GetId()) {
        // Returning true drops the message before it is dispatched. Messages for the edits have
        // another window id and go to the base unfiltered.
        if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)
            if (!TransformTypeIn::IsKeyAllowed(uint32_t(msg.wParam)))
                return true;
        if (msg.message == WM_CHAR && !TransformTypeIn::IsCharAllowed(uint32_t(msg.wParam)))
            return true;
    }
    return gui::Dialog::PreTranslateMessage(msg);
}

} // namespace Zint
