// The transform type-in's window: dialog 169 with the absolute and offset edits, a numeric spin control
// beside each, and the type-in's behaviour (TransformTypeIn) behind them. The window only moves texts,
// presses and Enter between its controls and the type-in; the type-in object outlives it.
#pragma once

#include "Editing/TransformTypeIn.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/NumSpinCtrl.h"

namespace Zint {

class TransformTypeInWindow : public gui::Dialog {
public:
    static constexpr uint32_t kTemplateId = 169;
    static constexpr uint32_t kFirstEdit = 1005;     // absolute X, Y, Z then offset X, Y, Z
    static constexpr uint32_t kFirstSpin = 10001;    // beside them, in the same order
    static constexpr uint32_t kFirstOffsetLabel = 1039;

    explicit TransformTypeInWindow(TransformTypeIn& typeIn, gui::Window* owner = nullptr);
    // Registers dialog 169 unless a template of that id is there already.
    static void RegisterTemplate();

    // Shows the type-in's state in the controls: texts, enabled fields.
    void Refresh();
    TransformTypeIn& GetTypeIn() { return m_TypeIn; }
    CNumSpinCtrl& GetSpin(TransformTypeIn::Field field) { return m_Spins[field]; }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;
    bool PreTranslateMessage(gui::Message& msg) override;

private:
    // The field of an edit or spin control id, or -1.
    static int FieldOf(uint32_t id, uint32_t first);
    gui::Edit* FieldEdit(int field) const;

    TransformTypeIn& m_TypeIn;
    CNumSpinCtrl m_Spins[TransformTypeIn::FIELD_COUNT];
    bool m_Updating = false;
    int m_Writing = -1;   // the field whose spin writes its edit
};

} // namespace Zint
