#pragma once
// List box: single, multiple (LBS_MULTIPLESEL) or extended (LBS_EXTENDEDSEL) selection, or none
// (LBS_NOSEL); sorted (LBS_SORT) without regard to case; item data; a top index; owner drawing
// through a delegate. The user's clicks notify LBN_SELCHANGE and LBN_DBLCLK when LBS_NOTIFY is set.
#include "Platform/ui/ItemList.h"
#include "Platform/ui/Window.h"

#include <functional>
#include <vector>

namespace Zint::gui {

struct ListDrawItem {
    int index = -1;
    Rect rect;
    bool selected = false;
    bool focused = false;
    const std::string* text = nullptr;
    uint64_t data = 0;
};

class ListBox : public Window {
public:
    using DrawDelegate = std::function<void(const ListDrawItem&)>;

    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    int OnCreate() override;

    int AddString(std::string_view text);
    int InsertString(int index, std::string_view text);
    int DeleteString(int index); // items left, or LB_ERR
    void ResetContent();
    int GetCount() const { return m_items.Count(); }
    std::string GetText(int index) const;
    int GetTextLen(int index) const;
    bool SetItemData(int index, uint64_t data);
    uint64_t GetItemData(int index) const;
    int FindString(int start, std::string_view prefix) const { return m_items.FindPrefix(start, prefix); }
    int FindStringExact(int start, std::string_view text) const { return m_items.FindExact(start, text); }
    int SelectString(int start, std::string_view prefix);

    bool IsMultiSelect() const;
    // Single selection.
    int GetCurSel() const;
    int SetCurSel(int index);
    // Multiple selection: -1 for every item.
    bool SetSel(int index, bool select = true);
    bool GetSel(int index) const;
    int GetSelCount() const;
    std::vector<int> GetSelItems() const;
    int GetCaretIndex() const { return m_caret; }

    int GetTopIndex() const { return m_top; }
    // Clamped so that the last page stays full; returns LB_ERR for an index out of range.
    int SetTopIndex(int index);
    int GetItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height) { m_itemHeight = height < 1 ? 1 : height; }
    int VisibleRows() const;
    // Row under a client point, or -1.
    int ItemFromPoint(Point p) const;
    Rect GetItemRect(int index) const;

    void SetDrawDelegate(DrawDelegate draw) { m_draw = std::move(draw); }
    // Calls the delegate for every visible row (the paint of an owner-drawn box).
    void DrawItems();
    void OnPaint() override { DrawItems(); }

    // What the user does: `flags` carry MK_CONTROL and MK_SHIFT for extended selection.
    void ClickItem(int index, uint32_t flags = 0);
    void DoubleClickItem(int index);
    void OnLButtonDown(uint32_t flags, Point p) override;
    void OnLButtonDblClk(uint32_t flags, Point p) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

private:
    void Notify(uint32_t code);
    ItemList m_items;
    int m_caret = -1;
    int m_anchor = -1;
    int m_top = 0;
    int m_itemHeight = 16;
    DrawDelegate m_draw;
};

} // namespace Zint::gui
