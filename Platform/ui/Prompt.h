#pragma once
// Every modal element (message box, file chooser, folder picker, popup menu, rubber band, modal
// dialog) goes through the prompter installed here, so each can be answered by a script, a terminal
// or a window toolkit. Installing a prompter also routes the platform's message-box hook to it.
#include "Platform/ui/Geometry.h"
#include "Platform/win32/MessageBox.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Zint::gui {

class Dialog;
class Menu;
class Window;

// Button sets, default buttons and answers beyond the ones the message-box hook names.
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;
inline constexpr unsigned MB_TASKMODAL = 0x2000;
inline constexpr unsigned MB_TOPMOST = 0x40000;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;

// File dialog flags.
inline constexpr uint32_t OFN_READONLY = 0x1;
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x4;
inline constexpr uint32_t OFN_NOCHANGEDIR = 0x8;
inline constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x800;
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;
inline constexpr uint32_t OFN_CREATEPROMPT = 0x2000;
inline constexpr uint32_t OFN_NONETWORKBUTTON = 0x20000;
inline constexpr uint32_t OFN_EXPLORER = 0x80000;

// Folder picker flags.
inline constexpr uint32_t BIF_RETURNONLYFSDIRS = 0x1;
inline constexpr uint32_t BIF_RETURNFSANCESTORS = 0x8;

// Popup menu flags.
inline constexpr uint32_t TPM_LEFTALIGN = 0x0;
inline constexpr uint32_t TPM_RIGHTBUTTON = 0x2;
inline constexpr uint32_t TPM_NONOTIFY = 0x80;
inline constexpr uint32_t TPM_RETURNCMD = 0x100;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned style = MB_OK;
    Window* owner = nullptr;
};

// The buttons a style offers, in order, and the ones Enter and Escape stand for.
std::vector<int> MessageBoxButtons(unsigned style);
int DefaultButton(unsigned style);
int CancelButton(unsigned style);
// "ok", "yes", ... for a button id, and back (-1 for an unknown name).
const char* ButtonName(int id);
int ButtonFromName(std::string_view name);

struct FileDialogRequest {
    bool open = true;
    std::string title;
    std::string filter;       // "Quorin Project (*.qlp)|*.qlp|All Files (*.*)|*.*||"
    std::string defaultExt;   // without the dot
    std::string initialPath;  // initial file name or folder
    uint32_t flags = 0;
    // Answer.
    std::vector<std::string> paths;
    int filterIndex = 1;
};

struct FolderRequest {
    std::string title;
    std::string initialPath;
    uint32_t flags = 0;
    std::string path; // answer
};

struct PopupRequest {
    const Menu* menu = nullptr; // a popup whose items are in their updated state
    Point screenPoint;
    uint32_t flags = 0;
    Window* owner = nullptr;
};

// The colour dialog, fully open with solid colours only.
struct ColorRequest {
    uint32_t color = 0;   // red in the low byte, then green, blue; the start and the answer
    Window* owner = nullptr;
};

struct RubberBandRequest {
    Window* window = nullptr;
    Point start;          // client coordinates of the window
    bool allowInvert = true;
    Rect result;          // answer, client coordinates
};

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // Returns one of the style's buttons.
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    // Fills `paths` and returns true, or returns false for Cancel.
    virtual bool FileDialog(FileDialogRequest& request) = 0;
    virtual bool PickFolder(FolderRequest& request) = 0;
    // The chosen command id, 0 when dismissed.
    virtual uint32_t TrackPopupMenu(const PopupRequest& request) = 0;
    // False when the drag was cancelled.
    virtual bool TrackRubberBand(RubberBandRequest& request) = 0;
    // Sets the chosen colour and returns true, or returns false for Cancel (the default).
    virtual bool ChooseColor(ColorRequest& request) { (void)request; return false; }
    // A modal dialog has been initialised and its loop is about to run; the prompter may answer it
    // (set fields, press a button) or leave it to the input.
    virtual void DialogShown(Dialog& dialog) = 0;
    // A beep of the platform hook.
    virtual void Beep(unsigned type) {}
};

// Answers every element without a user: message boxes are printed (caption, a blank, text) to the
// stream, standard error when none, and take their default button; every other element is cancelled
// and dialogs are left to their own loop. The default prompter is one of these.
class HeadlessPrompter : public IPrompter {
public:
    explicit HeadlessPrompter(std::ostream* out = nullptr) : m_out(out) {}
    int MessageBox(const MessageBoxRequest& request) override;
    bool FileDialog(FileDialogRequest&) override { return false; }
    bool PickFolder(FolderRequest&) override { return false; }
    uint32_t TrackPopupMenu(const PopupRequest&) override { return 0; }
    bool TrackRubberBand(RubberBandRequest&) override { return false; }
    void DialogShown(Dialog&) override {}

private:
    std::ostream* m_out;
};

// The prompter in force: the installed one, or a headless default that prints message boxes to
// standard error, answers them with their default button and cancels every other element.
IPrompter& GetPrompter();
// Installs a prompter (null: the default) and routes the platform's message-box hook to it.
// Returns the previous one (null for the default).
IPrompter* SetPrompter(IPrompter* prompter);

// The calls the tools make.
int MessageBox(std::string_view text, std::string_view caption, unsigned style = MB_OK, Window* owner = nullptr);
// Runs a file dialog and applies the rules of its flags to the answer: the default extension, the
// file-must-exist rule (a missing file is reported and the dialog cancelled) and the overwrite
// question. True with at least one path.
bool RunFileDialog(FileDialogRequest& request);
// The colour dialog on `color`; true with the chosen colour in it.
bool ChooseColor(uint32_t& color, Window* owner = nullptr);
// The chosen folder, or empty text for Cancel.
std::string BrowseForFolder(std::string_view title, std::string_view initialPath = {}, uint32_t flags = BIF_RETURNONLYFSDIRS);

} // namespace Zint::gui
