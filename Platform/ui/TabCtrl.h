#pragma once
// Tab control: tabs with text, image index and a parameter; the user's change asks the parent first
// (TCN_SELCHANGING, a non-zero answer keeps the tab) and then tells it (TCN_SELCHANGE).
#include "Platform/ui/Window.h"

#include <vector>

namespace Zint::gui {

class ImageList;

class TabCtrl : public Window {
public:
    struct Item {
        std::string text;
        int image = -1;
        uint64_t param = 0;
    };

    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);
    int InsertItem(int index, std::string_view text, int image = -1, uint64_t param = 0);
    bool DeleteItem(int index);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const Item* GetItem(int index) const;
    int GetCurSel() const { return m_sel; }
    // Without notifications; returns the previous tab or -1.
    int SetCurSel(int index);
    void SetImageList(ImageList* images) { m_images = images; }
    ImageList* GetImageList() const { return m_images; }
    void SetMinTabWidth(int width) { m_minTabWidth = width; }
    void SetPadding(Size padding) { m_padding = padding; }
    Size GetPadding() const { return m_padding; }

    // `larger` false: the display area inside a window rectangle; true: the window rectangle
    // around a display area.
    void AdjustRect(bool larger, Rect& rect) const;

    // The user picks a tab.
    void SelectByUser(int index);

    static constexpr int kTabRowHeight = 24;
    static constexpr int kBorder = 4;

private:
    std::vector<Item> m_items;
    int m_sel = -1;
    ImageList* m_images = nullptr;
    int m_minTabWidth = 0;
    Size m_padding{6, 3};
};

} // namespace Zint::gui
