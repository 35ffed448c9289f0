// Small helpers the plug-in's option dialogs share: check boxes by id and enabling a control.
#pragma once

#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Styles.h"

namespace Zint::Loamcraft {

inline bool IsChecked(const gui::Dialog& d, uint32_t id)
{
    const auto* b = d.GetControl<gui::Button>(id);
    return b && b->GetCheck() == BST_CHECKED;
}

inline void SetChecked(gui::Dialog& d, uint32_t id, bool on)
{
    if (auto* b = d.GetControl<gui::Button>(id))
        b->SetCheck(on ? BST_CHECKED : 0);
}

inline void EnableItem(gui::Dialog& d, uint32_t id, bool on)
{
    if (gui::Window* w = d.GetDlgItem(id))
        w->EnableWindow(on);
}

}  // namespace Zint::Loamcraft
