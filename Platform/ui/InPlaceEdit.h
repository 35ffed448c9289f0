#pragma once
// The in-place editors of the property grid: small windows over one grid cell while the user edits
// it. CInPlaceEdit is a text edit, CInPlaceButton a text edit with a push button at its right end,
// CInPlaceSpin a numeric edit with a CNumSpinCtrl, and CInPlaceList a drop-down list of choices (with
// CComboEdit as the edit part of an editable list).
//
// Each editor is opened with Open, which creates its window at once and focuses it; it belongs to
// nobody and deletes itself after its window is destroyed. An edit ends by losing the focus: a key
// that ends it (Enter, Tab, Escape, and the arrow and page keys when they end edits) is remembered
// and the focus goes to the parent, and on the loss of focus the editor sends its parent one
// WM_NOTIFY GVN_ENDLABELEDIT with a GridDispInfo (row, column, the text and the ending key, 0 when
// the focus was simply lost), then closes. Escape puts the initial text back first. An editor whose
// parent is being destroyed closes without a notification.
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/NumSpinCtrl.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Zint {

inline constexpr int32_t GVN_ENDLABELEDIT = -106;
inline constexpr uint32_t GVIF_TEXT = 0x1;
inline constexpr uint32_t GVIF_PARAM = 0x4;
// The first character of an edit that a mouse click started.
inline constexpr uint32_t kFirstCharMouseClick = 1;
// A background colour that stands for the system window colour.
inline constexpr uint32_t kSystemWindowColor = 0xFF000000;

// The end-of-edit notification.
struct GridDispInfo : gui::NotifyHeader {
    int row = -1, column = -1;
    uint32_t mask = GVIF_TEXT | GVIF_PARAM;
    int64_t param = 0;   // the key that ended the edit, 0 when the focus was lost
    std::string text;
};

// What every editor is made with.
struct InPlaceArgs {
    gui::Window* parent = nullptr;   // the grid
    gui::Rect rect;                  // the cell, in the parent's client coordinates
    uint32_t style = 0;              // added to the editor's own styles
    uint32_t id = 0;
    int row = -1, column = -1;
    std::string text;                // the cell's text when the edit began
    uint32_t firstChar = kFirstCharMouseClick;   // the key that started it
};

class CInPlaceEdit : public gui::Edit {
public:
    // Null when the window could not be made (then nothing shows and nothing is sent).
    static CInPlaceEdit* Open(const InPlaceArgs& args, bool bordered);

    int GetRow() const { return m_Row; }
    int GetColumn() const { return m_Column; }
    const std::string& GetInitialText() const { return m_InitialText; }
    uint32_t GetEndKey() const { return m_EndKey; }
    bool ArrowsEndEdit() const { return m_ExitOnArrows; }
    // Ends the edit as the key would (0: as a loss of focus).
    void EndEdit(uint32_t key = 0);
    // The editor's own push button or spin lost the focus: to anything outside the editor, that
    // ends the edit.
    void ChildLostFocus(gui::Window* next);

    bool WantsAllKeys() const override { return true; }
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) override;
    void OnSysKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override {}
    void OnKillFocus(gui::Window* next) override;
    void PostNcDestroy() override { delete this; }

protected:
    explicit CInPlaceEdit(const InPlaceArgs& args);
    // Creates the edit window over the cell (with its border when asked) and focuses it.
    bool CreateEdit(const InPlaceArgs& args, uint32_t extraStyle);
    // The first character: caret placement, selection or a typed character.
    void ApplyFirstChar(uint32_t firstChar);
    // A loss of focus to this window does not end the edit (the button's own push button).
    virtual bool KeepsFocusWith(gui::Window* next) const { (void)next; return false; }
    // Characters the kind refuses never reach the text.
    virtual bool AcceptsChar(uint32_t ch) const { (void)ch; return true; }
    // Grows to the right while the text does not fit, up to the parent's right edge.
    void FitText();
    void SendEndNotification();

    std::string m_InitialText;
    int m_Row, m_Column;
    uint32_t m_EndKey = 0;
    bool m_ExitOnArrows;
    gui::Rect m_Rect;
    bool m_Ending = false;
};

// A control inside an editor that tells the editor when it loses the focus.
template <class Control>
class InPlacePart : public Control {
public:
    void OnKillFocus(gui::Window* next) override
    {
        Control::OnKillFocus(next);
        if (auto* editor = dynamic_cast<CInPlaceEdit*>(this->GetParent()))
            editor->ChildLostFocus(next);
    }
};

// The edit with a push button; the button's callback gives a text for the whole edit (or nothing).
class CInPlaceButton : public CInPlaceEdit {
public:
    static constexpr uint32_t kButtonId = 50000;
    using ButtonCallback = std::function<std::optional<std::string>()>;

    static CInPlaceButton* Open(const InPlaceArgs& args, uint32_t background, std::string_view caption,
                                ButtonCallback callback);
    gui::Button& GetButton() { return m_Button; }
    uint32_t GetBackground() const { return m_Background; }
    // The push button's click: the callback's text replaces the edit text, the focus comes back.
    void PressButton();

    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnSize(uint32_t type, int cx, int cy) override;

protected:
    CInPlaceButton(const InPlaceArgs& args, uint32_t background, ButtonCallback callback);
    bool KeepsFocusWith(gui::Window* next) const override { return next == &m_Button; }

private:
    void PlaceButton();
    InPlacePart<gui::Button> m_Button;
    int m_CaptionWidth = -1;
    uint32_t m_Background;
    ButtonCallback m_Callback;
};

// The spin editor's parameters: the grid's spin cells give them; without them the range is 0 to 1000
// in steps of 0.01.
struct InPlaceSpinParams {
    double minimum = 0.0, maximum = 0.0, step = 0.0;
    bool integers = false;
    CNumSpinCtrl::Callback callback;   // null: the steps only change the text
    uint32_t id = 0;
    bool reportPressRelease = false;
};

class CInPlaceSpin : public CInPlaceEdit {
public:
    static constexpr uint32_t kSpinId = 50000;
    static CInPlaceSpin* Open(const InPlaceArgs& args, uint32_t background, int spinWidth,
                              const InPlaceSpinParams* params);
    CNumSpinCtrl& GetSpin() { return m_Spin; }
    uint32_t GetBackground() const { return m_Background; }

    void OnSize(uint32_t type, int cx, int cy) override;

protected:
    CInPlaceSpin(const InPlaceArgs& args, uint32_t background);
    bool KeepsFocusWith(gui::Window* next) const override { return next == &m_Spin; }
    bool AcceptsChar(uint32_t ch) const override;

private:
    InPlacePart<CNumSpinCtrl> m_Spin;
    int m_SpinWidth = 12;
    uint32_t m_Background;
};

class CInPlaceList;

// The edit part of an editable in-place list: it passes Ctrl with an arrow or page key and the
// releases of Tab, Enter and Escape on to the list, and ends the list's edit when it loses the
// focus to anything but the list.
class CComboEdit : public gui::Edit {
public:
    static constexpr uint32_t kEditId = 1001;
    bool WantsAllKeys() const override { return true; }
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) override;
    void OnSysKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override {}
    void OnKillFocus(gui::Window* next) override;
};

class CInPlaceList : public gui::ComboBox {
public:
    static constexpr int kMaxVisibleItems = 15;
    // The list's face is drawn in `faceColor`, its dropped list in `listBackground`.
    static CInPlaceList* Open(const InPlaceArgs& args, const std::vector<std::string>& choices, uint32_t faceColor,
                              uint32_t listBackground);

    int GetRow() const { return m_Row; }
    int GetColumn() const { return m_Column; }
    const std::string& GetInitialText() const { return m_InitialText; }
    uint32_t GetEndKey() const { return m_EndKey; }
    int GetVisibleItems() const { return m_VisibleItems; }
    int GetDroppedWidth() const { return m_DroppedWidth; }
    uint32_t GetFaceColor() const { return m_FaceColor; }
    uint32_t GetListBackground() const { return m_ListBackground; }
    CComboEdit* GetEdit() { return m_Edit.IsWindow() ? &m_Edit : nullptr; }
    void EndEdit(uint32_t key = 0);

    // The user's choice from the list ends the edit.
    void SelectByUser(int index) override;
    bool WantsAllKeys() const override { return true; }
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) override;
    void OnKillFocus(gui::Window* next) override;
    void OnClose() override;
    void PostNcDestroy() override { delete this; }

private:
    friend class CComboEdit;
    CInPlaceList(const InPlaceArgs& args, uint32_t faceColor, uint32_t listBackground);
    bool IsDropDownList() const;
    // The edit has gone (or goes): tell the parent once.
    void Finish();

    CComboEdit m_Edit;
    int m_VisibleItems = 0;
    std::string m_InitialText;
    int m_Row, m_Column;
    uint32_t m_EndKey = 0;
    bool m_ExitOnArrows = false;
    int m_DroppedWidth = 0;
    uint32_t m_FaceColor, m_ListBackground;
    bool m_Ending = false;
};

// True while the window or one of its ancestors is being destroyed.
bool IsGoingAway(const gui::Window* window);

} // namespace Zint
