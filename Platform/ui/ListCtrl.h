#pragma once
// List view in report form: columns with a heading, a width and an alignment, rows of cell texts and
// cell images (indices into the small image list) with item data, selected and focused states (one
// row at a time with LVS_SINGLESEL). The user's clicks and double clicks on rows select them and
// notify the parent (NM_CLICK, NM_DBLCLK) with the row and the column clicked.
#include "Platform/ui/CommonControls.h"
#include "Platform/ui/Window.h"

#include <string>
#include <vector>

namespace Zint {

inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x0001;
inline constexpr uint32_t LVS_EX_SUBITEMIMAGES = 0x0002;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;

inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

inline constexpr uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr uint32_t LVIS_SELECTED = 0x0002;

inline constexpr uint32_t LVNI_ALL = 0x0000;
inline constexpr uint32_t LVNI_FOCUSED = 0x0001;
inline constexpr uint32_t LVNI_SELECTED = 0x0002;

inline constexpr int LVSIL_SMALL = 1;

} // namespace Zint

namespace Zint::gui {

class ImageList;

class ListCtrl : public Window {
public:
    static constexpr int kHeaderHeight = 20;
    static constexpr int kRowHeight = 16;

    struct Column {
        std::string heading;
        int format = LVCFMT_LEFT;
        int width = 0;
    };

    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);

    int InsertColumn(int index, std::string_view heading, int format = LVCFMT_LEFT, int width = -1);
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    const Column* GetColumn(int index) const;
    bool SetColumnWidth(int index, int width);

    // Inserts a row at `index` (clamped to the end); returns its index.
    int InsertItem(int index, std::string_view text);
    bool DeleteItem(int index);
    bool DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    bool SetItemText(int index, int subItem, std::string_view text);
    std::string GetItemText(int index, int subItem) const;
    // A cell's image, an index into the small image list; -1 (the default) shows none.
    bool SetItemImage(int index, int subItem, int image);
    int GetItemImage(int index, int subItem) const;
    // Not owned.
    ImageList* SetImageList(ImageList* images, int which = LVSIL_SMALL);
    ImageList* GetImageList(int which = LVSIL_SMALL) const { return which == LVSIL_SMALL ? m_images : nullptr; }
    bool SetItemData(int index, uint64_t data);
    uint64_t GetItemData(int index) const;
    uint32_t GetItemState(int index, uint32_t mask) const;
    bool SetItemState(int index, uint32_t state, uint32_t mask);
    // The next row after `start` (-1 from the first) with the state flags of `flags`.
    int GetNextItem(int start, uint32_t flags) const;
    int GetSelectedCount() const;
    uint32_t GetExtendedStyle() const { return m_exStyle; }
    void SetExtendedStyle(uint32_t style) { m_exStyle = style; Changed(); }

    // Row under a client point, or -1.
    int HitTest(Point p) const;
    // The column under a client point (by the columns' widths), or -1 right of the last one; the
    // click notices carry it as iSubItem.
    int ColumnAt(Point p) const;

    // What the user does: a click on the row's cell of that column.
    void ClickItem(int index, uint32_t keyFlags = 0, int subItem = 0);
    void DoubleClickItem(int index, int subItem = 0);
    void OnLButtonDown(uint32_t flags, Point p) override;
    void OnLButtonDblClk(uint32_t flags, Point p) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

    uint64_t GetChangeCount() const { return m_changes; }

private:
    struct Row {
        std::vector<std::string> cells;
        std::vector<int> images;
        uint64_t data = 0;
        uint32_t state = 0;
    };
    void SelectOnly(int index);
    void NotifyRow(int32_t code, int index, uint32_t keyFlags, int subItem);
    void Changed() { ++m_changes; Invalidate(false); }
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    uint32_t m_exStyle = 0;
    uint64_t m_changes = 0;
    ImageList* m_images = nullptr;
};

// The window class "SysListView32" for dialog templates.
void RegisterListCtrlClass();

} // namespace Zint::gui
