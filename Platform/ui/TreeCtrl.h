#pragma once
// Tree control: items with a text, a normal and a selected image, item data and states (selected,
// drop-highlighted, expanded, a state image such as a check box) under their parents in order, a caret item, rows of the visible items
// from a first visible one, hit tests, and the keys and mouse as the desktop's tree takes them, told
// to the parent in notifications. A derived control sees its own notifications first
// (OnReflectNotify), and may keep one from its parent.
//
// Handles are serial numbers that are never reused: a handle of a deleted item names nothing.
#include "Platform/ui/CommonControls.h"
#include "Platform/ui/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Zint {

using HTREEITEM = uint32_t;
inline constexpr HTREEITEM TVI_ROOT = 0xFFFF0000u;
inline constexpr HTREEITEM TVI_FIRST = 0xFFFF0001u;
inline constexpr HTREEITEM TVI_LAST = 0xFFFF0002u;

inline constexpr uint32_t TVS_HASBUTTONS = 0x0001;
inline constexpr uint32_t TVS_HASLINES = 0x0002;
inline constexpr uint32_t TVS_LINESATROOT = 0x0004;
inline constexpr uint32_t TVS_EDITLABELS = 0x0008;
inline constexpr uint32_t TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020;

inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_CUT = 0x0004;
inline constexpr uint32_t TVIS_DROPHILITED = 0x0008;
inline constexpr uint32_t TVIS_BOLD = 0x0010;
inline constexpr uint32_t TVIS_EXPANDED = 0x0020;
// The state image of an item, by its place in the state images (0 none; check boxes: 1 unchecked,
// 2 checked). It is drawn left of the item's icon.
inline constexpr uint32_t TVIS_STATEIMAGEMASK = 0xF000;
constexpr uint32_t INDEXTOSTATEIMAGEMASK(uint32_t index) { return index << 12; }

inline constexpr uint32_t TVE_COLLAPSE = 0x0001;
inline constexpr uint32_t TVE_EXPAND = 0x0002;
inline constexpr uint32_t TVE_TOGGLE = 0x0003;

inline constexpr uint32_t TVGN_ROOT = 0x0000;
inline constexpr uint32_t TVGN_NEXT = 0x0001;
inline constexpr uint32_t TVGN_PREVIOUS = 0x0002;
inline constexpr uint32_t TVGN_PARENT = 0x0003;
inline constexpr uint32_t TVGN_CHILD = 0x0004;
inline constexpr uint32_t TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr uint32_t TVGN_NEXTVISIBLE = 0x0006;
inline constexpr uint32_t TVGN_PREVIOUSVISIBLE = 0x0007;
inline constexpr uint32_t TVGN_DROPHILITE = 0x0008;
inline constexpr uint32_t TVGN_CARET = 0x0009;
inline constexpr uint32_t TVGN_LASTVISIBLE = 0x000A;

inline constexpr uint32_t TVHT_NOWHERE = 0x0001;
inline constexpr uint32_t TVHT_ONITEMICON = 0x0002;
inline constexpr uint32_t TVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t TVHT_ONITEMINDENT = 0x0008;
inline constexpr uint32_t TVHT_ONITEMBUTTON = 0x0010;
inline constexpr uint32_t TVHT_ONITEMRIGHT = 0x0020;
inline constexpr uint32_t TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr uint32_t TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr uint32_t TVHT_ABOVE = 0x0100;
inline constexpr uint32_t TVHT_BELOW = 0x0200;
inline constexpr uint32_t TVHT_TORIGHT = 0x0400;
inline constexpr uint32_t TVHT_TOLEFT = 0x0800;

inline constexpr uint32_t TVC_UNKNOWN = 0x0000;
inline constexpr uint32_t TVC_BYMOUSE = 0x0001;
inline constexpr uint32_t TVC_BYKEYBOARD = 0x0002;

inline constexpr int TVSIL_NORMAL = 0;

inline constexpr int32_t TVN_SELCHANGING = -401;
inline constexpr int32_t TVN_SELCHANGED = -402;
inline constexpr int32_t TVN_ITEMEXPANDING = -405;
inline constexpr int32_t TVN_ITEMEXPANDED = -406;
inline constexpr int32_t TVN_BEGINDRAG = -407;
inline constexpr int32_t TVN_BEGINRDRAG = -408;
inline constexpr int32_t TVN_DELETEITEM = -409;
inline constexpr int32_t TVN_KEYDOWN = -412;

} // namespace Zint

namespace Zint::gui {

class ImageList;

struct TVITEM {
    HTREEITEM hItem = 0;
    uint32_t state = 0;
    uint64_t lParam = 0;
};

// Selection changes, expansion and the begin of drags.
struct NMTREEVIEW : NotifyHeader {
    uint32_t action = 0;
    TVITEM itemOld, itemNew;
    Point ptDrag;
};

struct NMTVKEYDOWN : NotifyHeader {
    uint16_t wVKey = 0;
    uint32_t flags = 0;
};

// The picture that follows the pointer during a drag: the item's image and text. One drag runs at a
// time; Current() tells front ends and tests what is shown where.
class DragImage {
public:
    DragImage(std::string text, int image) : m_text(std::move(text)), m_image(image) {}
    ~DragImage();
    const std::string& Text() const { return m_text; }
    int Image() const { return m_image; }

    // Starts this image's drag with the hot spot inside the image.
    bool BeginDrag(int index, Point hotspot);
    // Shows the image at a screen point over `lock` (the window drawn over).
    static bool DragEnter(Window* lock, Point screen);
    static bool DragMove(Point screen);
    static bool DragShowNolock(bool show);
    static bool DragLeave(Window* lock);
    static void EndDrag();

    static const DragImage* Current();
    Point Hotspot() const { return m_hotspot; }
    Point Position() const { return m_position; }
    bool Shown() const { return m_shown; }

private:
    std::string m_text;
    int m_image;
    Point m_hotspot, m_position;
    bool m_shown = false;
};

class TreeCtrl : public Window {
public:
    static constexpr int kItemHeight = 16;
    static constexpr int kIndent = 19;
    static constexpr int kCharWidth = 7;
    static constexpr int kIconWidth = 16;
    static constexpr int kIconGap = 3;
    static constexpr int kStateIconWidth = 16;

    // The parts of a visible item's row from the left, in client coordinates: the indent (whose
    // last column holds the button), the state icon (empty without a state image), the icon (empty
    // without an image list) and the text.
    struct ItemParts {
        int indentRight = 0;
        Rect stateIcon, icon, text;
    };

    TreeCtrl();
    ~TreeCtrl() override;

    bool Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id);

    HTREEITEM InsertItem(std::string_view text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(std::string_view text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
        return InsertItem(text, 0, 0, parent, after);
    }
    // Deletes the item with everything below it; a caret inside moves to the next sibling, else the
    // parent, else the previous sibling.
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems();
    int GetCount() const { return static_cast<int>(m_nodes.size()); }
    bool IsItem(HTREEITEM item) const { return Find(item) != nullptr; }

    HTREEITEM GetRootItem() const { return m_first; }
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetNextItem(HTREEITEM item, uint32_t code) const;
    // Visible items: every ancestor is expanded. In row order, from the top of the tree.
    HTREEITEM GetFirstVisibleItem() const;
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const;
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const;
    HTREEITEM GetLastVisibleItem() const;
    bool IsVisibleItem(HTREEITEM item) const;
    int GetDepth(HTREEITEM item) const;

    HTREEITEM GetSelectedItem() const { return m_caret; }
    HTREEITEM GetDropHilightItem() const { return m_dropTarget; }
    // The caret, with TVN_SELCHANGING (a non-zero answer keeps the old one) and TVN_SELCHANGED.
    bool SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    bool SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
    bool SelectSetFirstVisible(HTREEITEM item) { return Select(item, TVGN_FIRSTVISIBLE); }
    bool Select(HTREEITEM item, uint32_t code);
    // The caret change of a user action (`action` TVC_BYMOUSE or TVC_BYKEYBOARD).
    bool SelectCaret(HTREEITEM item, uint32_t action);
    // The user's double click on an item: it becomes the caret, NM_DBLCLK goes to the parent, and an
    // unanswered one toggles the item open or shut.
    void DoubleClickItem(HTREEITEM item);

    std::string GetItemText(HTREEITEM item) const;
    bool SetItemText(HTREEITEM item, std::string_view text);
    bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    bool SetItemImage(HTREEITEM item, int image, int selectedImage);
    uint64_t GetItemData(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, uint64_t data);
    uint32_t GetItemState(HTREEITEM item, uint32_t mask) const;
    bool SetItemState(HTREEITEM item, uint32_t state, uint32_t mask);
    bool ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != 0; }
    // TVN_ITEMEXPANDING (a non-zero answer refuses), the change, TVN_ITEMEXPANDED. A collapse that
    // hides the caret makes the collapsed item the caret.
    bool Expand(HTREEITEM item, uint32_t code);
    // Expands the ancestors and scrolls the item into the rows shown.
    bool EnsureVisible(HTREEITEM item);

    // The item's row (whole width) or its text, in client coordinates; false when it is not visible.
    bool GetItemRect(HTREEITEM item, Rect* rect, bool textOnly) const;
    bool GetItemParts(HTREEITEM item, ItemParts& parts) const;
    // The place of the item's state image (0 when it has none).
    int GetItemStateImage(HTREEITEM item) const { return static_cast<int>(GetItemState(item, TVIS_STATEIMAGEMASK) >> 12); }
    HTREEITEM HitTest(Point p, uint32_t* flags = nullptr) const;
    // Rows that fit the client area.
    int GetVisibleCount() const;
    // Index of the first row shown.
    int GetTopIndex() const { return m_top; }

    ImageList* SetImageList(ImageList* images, int which = TVSIL_NORMAL);
    ImageList* GetImageList(int which = TVSIL_NORMAL) const { return m_images; }
    std::unique_ptr<DragImage> CreateDragImage(HTREEITEM item) const;

    // The tree's own handling of the user's input.
    void OnLButtonDown(uint32_t flags, Point p) override;
    void OnLButtonUp(uint32_t flags, Point p) override;
    void OnLButtonDblClk(uint32_t flags, Point p) override;
    void OnRButtonDown(uint32_t flags, Point p) override;
    void OnRButtonUp(uint32_t flags, Point p) override;
    void OnMouseMove(uint32_t flags, Point p) override;
    bool OnMouseWheel(uint32_t flags, int16_t delta, Point p) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnSetFocus(Window* old) override;
    void OnKillFocus(Window* next) override;
    void OnSize(uint32_t type, int cx, int cy) override;

    // Changes of what is shown (texts, states, items), counted for front ends that redraw.
    uint64_t GetChangeCount() const { return m_changes; }

protected:
    // A notification of this control, before its parent gets it: true keeps it from the parent,
    // with `result` as the answer.
    virtual bool OnReflectNotify(NotifyHeader& header, int64_t& result) { return false; }
    // Sends a notification: first to OnReflectNotify, then to the parent.
    int64_t Notify(int32_t code, NotifyHeader& header);
    int64_t NotifySimple(int32_t code);
    TVITEM ItemInfo(HTREEITEM item) const;
    void Changed() { ++m_changes; Invalidate(false); }

private:
    struct Node {
        std::string text;
        int image = 0, selectedImage = 0;
        uint64_t data = 0;
        uint32_t state = 0;
        HTREEITEM parent = 0, first = 0, last = 0, prev = 0, next = 0;
    };
    Node* Find(HTREEITEM item);
    const Node* Find(HTREEITEM item) const;
    HTREEITEM LastVisibleBelow(HTREEITEM item) const;
    // Row of a visible item from the top of the tree, or -1.
    int RowOf(HTREEITEM item) const;
    HTREEITEM ItemAtRow(int row) const;
    int VisibleRows() const;
    void ClampTop();
    void Unlink(HTREEITEM item);
    void Erase(HTREEITEM item);
    bool IsAncestor(HTREEITEM ancestor, HTREEITEM item) const;
    void KeySelect(HTREEITEM item);

    std::unordered_map<HTREEITEM, Node> m_nodes;
    HTREEITEM m_first = 0, m_last = 0;
    HTREEITEM m_caret = 0, m_dropTarget = 0;
    HTREEITEM m_nextId = 1;
    int m_top = 0;
    ImageList* m_images = nullptr;
    // The item pressed with the left or right button, and where.
    HTREEITEM m_pressed = 0;
    Point m_pressPoint;
    bool m_dragStarted = false;
    HTREEITEM m_rightPressed = 0;
    uint64_t m_changes = 0;
};

// The window class "SysTreeView32" for dialog templates.
void RegisterTreeCtrlClass();

} // namespace Zint::gui
