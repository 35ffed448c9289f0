// The "Edit key:" dialog: the values of a working copy of a key in a list (number, value, type),
// edited in place by a double click, added, removed and converted to another type. The caller
// copies the working copy back into the key after OK.
#pragma once

#include "ZintScript/Script.h"

#include "Platform/ui/Dialog.h"

namespace Zint::gui {
class ListCtrl;
}

namespace Zint::ZintScript {

class EditKey : public gui::Dialog {
public:
    explicit EditKey(gui::Window* parent = nullptr);
    // The working copy, filled by the caller before DoModal.
    ScriptKey m_key;

    // What the buttons and a double click do, on the selected row.
    void EditSelected();
    void AddValue();
    void RemoveSelected();
    void ChangeSelectedType();

protected:
    bool OnInitDialog() override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;

private:
    gui::ListCtrl* List() const;
    int SelectedRow() const;
    ScriptValue* ValueOfRow(int row) const;
    void ShowRow(int row, const ScriptValue& value);
};

// The dialogs that edit one value in place ("Change bool:", or "Change string:" titled "Edit
// string:", "Input float:", "Edit token:" or "Input int: "). True when a value was stored. Values of
// other codes have nothing to edit.
bool EditValueInPlace(ScriptValue& value, gui::Window* parent);

} // namespace Zint::ZintScript
