#pragma once
// Dialogs built from templates: modal (DoModal runs a nested loop until EndDialog, the owner
// disabled meanwhile) or modeless (Create; the window lives until destroyed, and an auto-deleting
// dialog deletes itself after its window has gone). Enter presses the default button, Escape
// cancels, Tab moves the focus.
#include "Platform/ui/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zint::gui {

class DataExchange;
struct DialogTemplate;

class Dialog : public Window {
public:
    explicit Dialog(uint32_t templateId = 0, Window* parent = nullptr);
    ~Dialog() override;

    // The template's id, and a template given directly (it is copied).
    uint32_t GetTemplateId() const { return m_templateId; }
    void SetTemplate(const DialogTemplate& tmpl);

    // -1 when the template is missing or the creation failed; else the EndDialog result.
    int DoModal();
    // Modeless. Uses the constructor's template and parent when given none.
    bool Create(uint32_t templateId = 0, Window* parent = nullptr);
    void EndDialog(int result);
    bool IsModal() const { return m_modal; }
    bool HasEnded() const { return m_ended; }
    int GetResult() const { return m_result; }
    // Heap dialogs that delete themselves once their window is destroyed.
    void SetAutoDelete(bool on = true) { m_autoDelete = on; }

    // Data exchange between the fields of a derived dialog and its controls.
    bool UpdateData(bool saveAndValidate = true);

    // The user presses a button (as a click would, for buttons of the template and IDOK/IDCANCEL).
    void PressButton(uint32_t id);
    template <class T> T* GetControl(uint32_t id) const { return dynamic_cast<T*>(GetDlgItem(id)); }
    // Replaces the template's control `id` by `control` (a member of the derived dialog) with the
    // same class, text, style and place; false when there is no such control.
    bool SubclassDlgItem(uint32_t id, Window& control);
    // The default owner of dialogs without a parent (the main frame).
    static void SetDefaultOwner(Window* owner);
    static Window* GetDefaultOwner();

    // Hooks.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(DataExchange& dx) {}
    // The tooltip of the control `controlId`; none by default.
    virtual std::optional<std::string> GetToolTipText(uint32_t controlId) const { return std::nullopt; }

    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool PreTranslateMessage(Message& msg) override;
    void OnClose() override { OnCancel(); }
    void PostNcDestroy() override;

protected:
    Window* m_pParentWnd = nullptr;

private:
    bool Build(Window* owner);
    void MoveFocus(bool backwards);
    uint32_t m_templateId;
    std::unique_ptr<DialogTemplate> m_ownTemplate;
    std::vector<std::unique_ptr<Window>> m_controls;
    bool m_modal = false;
    bool m_ended = false;
    bool m_autoDelete = false;
    int m_result = 0;
};

// Data exchange: each call moves one value into its control, or out of it when saving.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool save) : m_dialog(dialog), m_bSaveAndValidate(save) {}
    Dialog& GetDialog() { return m_dialog; }
    bool Saving() const { return m_bSaveAndValidate; }
    // A failed check shows its message box and stops the exchange.
    void Fail(uint32_t controlId, std::string_view message);
    bool Failed() const { return m_failed; }

private:
    Dialog& m_dialog;
    bool m_bSaveAndValidate;
    bool m_failed = false;
};

void DDX_Text(DataExchange& dx, uint32_t id, std::string& value);
void DDX_Text(DataExchange& dx, uint32_t id, int& value);
void DDX_Text(DataExchange& dx, uint32_t id, float& value);
void DDX_Check(DataExchange& dx, uint32_t id, int& value);
void DDX_CBIndex(DataExchange& dx, uint32_t id, int& index);
void DDX_CBString(DataExchange& dx, uint32_t id, std::string& value);
void DDX_LBIndex(DataExchange& dx, uint32_t id, int& index);

// The rubber band of a mouse drag (modal until the button is released; through the prompter).
class RectTracker {
public:
    // True when the user dragged a rectangle of at least 3 x 3 pixels; `m_rect` holds it in the
    // window's client coordinates, normalised unless inversion is allowed.
    bool TrackRubberBand(Window* window, Point start, bool allowInvert = true);
    Rect m_rect;
    static constexpr int kMinSize = 3;
};

} // namespace Zint::gui
