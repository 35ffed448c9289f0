#pragma once
// Combo box: a drop-down list (CBS_DROPDOWNLIST) or an editable drop-down (CBS_DROPDOWN), optionally
// sorted without regard to case (CBS_SORT). Programmatic changes do not notify; the user's selection
// sends CBN_SELCHANGE and typing into the edit part CBN_EDITCHANGE.
#include "Platform/ui/ItemList.h"
#include "Platform/ui/Window.h"

namespace Zint::gui {

class ComboBox : public Window {
public:
    // `rect` holds the closed box and the dropped list's height (its bottom).
    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    int OnCreate() override;

    int AddString(std::string_view text);
    int InsertString(int index, std::string_view text);
    // Returns the number of items left, or CB_ERR.
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const { return m_items.Count(); }
    int GetCurSel() const { return m_sel; }
    // -1 clears the selection; an index out of range clears it too and returns CB_ERR.
    int SetCurSel(int index);
    // Item text; empty (and CB_ERR from the length) for an index out of range.
    std::string GetLBText(int index) const;
    int GetLBTextLen(int index) const;
    bool SetItemData(int index, uint64_t data);
    uint64_t GetItemData(int index) const;
    // Searches after `start` (-1 from the top) and wraps around, ending with `start`; case is ignored.
    int FindString(int start, std::string_view prefix) const { return m_items.FindPrefix(start, prefix); }
    int FindStringExact(int start, std::string_view text) const { return m_items.FindExact(start, text); }
    // Selects the first item found by FindString; the selection is unchanged when none matches.
    int SelectString(int start, std::string_view prefix);

    bool IsEditable() const;
    // WS_VSCROLL belongs to the dropped list, not to the box.
    Rect GetClientRect() const override { const Rect r = GetWindowRectInParent(); return {0, 0, r.Width(), r.Height()}; }
    // The edit part's text for an editable box, the selected item's text for a list.
    std::string GetWindowText() const override;
    void SetWindowText(std::string_view text) override;

    void ShowDropDown(bool show = true);
    bool GetDroppedState() const { return m_dropped; }
    // The dropped list in screen coordinates.
    Rect GetDroppedControlRect() const;
    void SetDroppedHeight(int height) { m_listHeight = height; }

    // What the user does.
    virtual void SelectByUser(int index);
    void TypeText(std::string_view text);
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) override;

private:
    ItemList m_items;
    int m_sel = -1;
    std::string m_editText;
    bool m_dropped = false;
    int m_listHeight = 100;
};

} // namespace Zint::gui
