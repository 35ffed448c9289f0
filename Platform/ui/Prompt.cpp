/*
 * Sends modal requests to the prompter in force and applies rules to the answers that a prompter
 * need not know. SetPrompter switches the prompter and also hooks the platform's message boxes,
 * which come back through HookBridge to the same prompter. MessageBox, RunFileDialog, ChooseColor
 * and BrowseForFolder each build a request, ask GetPrompter and then check or trim what came back.
 * The installed prompter and the hook state are plain globals without a lock.
 */
#include "Platform/ui/Prompt.h"

#include "Platform/ui/FileFilter.h"
#include "Platform/win32/HostFile.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace Zint::gui {

int HeadlessPrompter::MessageBox(const MessageBoxRequest& r) {
    if (m_out)
        *m_out << r.caption << " " << r.text << "\n";
    else
        std::fprintf(stderr, "%s %s\n", r.caption.c_str(), r.text.c_str());
    return DefaultButton(r.style);
}

namespace {

// The platform's message-box hook, answered by the prompter in force.
class HookBridge final : public IMessageBoxHandler {
public:
    int Show(void* owner, const char* text, const char* caption, unsigned style) override {
        // A std::string must not be built from a null pointer, so null text or caption becomes
        // empty.
        MessageBoxRequest r{text ? text : "", caption ? caption : "", style, nullptr};
        (void)owner; // the hook's owner is not one of our windows
        return GetPrompter().MessageBox(r);
    }
    void Beep(unsigned type) override { GetPrompter().Beep(type); }
};

// Kept until the process ends, for message boxes of static objects going away.
HeadlessPrompter& Default() {
    static auto* p = new HeadlessPrompter;
    return *p;
}
HookBridge& Bridge() {
    static auto* b = new HookBridge;
    return *b;
}
IPrompter* g_prompter = nullptr;
IMessageBoxHandler* g_hookBefore = nullptr;
bool g_hooked = false;

} // namespace

IPrompter& GetPrompter() { return g_prompter ? *g_prompter : Default(); }

IPrompter* SetPrompter(IPrompter* prompter) {
    IPrompter* prev = g_prompter;
    g_prompter = prompter;
    // The earlier hook is saved only on the change from no prompter to one. Replacing one prompter
    // by another leaves the hook alone, since the bridge asks GetPrompter at each call; saving
    // again would store the bridge as its own predecessor.
    if (prompter && !g_hooked) {
        g_hookBefore = SetMessageBoxHandler(&Bridge());
        g_hooked = true;
    } else if (!prompter && g_hooked) {
        SetMessageBoxHandler(g_hookBefore);
        g_hookBefore = nullptr;
        g_hooked = false;
    }
    return prev;
}

std::vector<int> MessageBoxButtons(unsigned style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int DefaultButton(unsigned style) {
    const auto buttons = MessageBoxButtons(style);
    // The default-button bits hold a zero-based index: MB_YESNO | MB_DEFBUTTON2 gives 0x100 >> 8 =
    // 1, so IDNO. An index beyond the offered buttons falls back to the first.
    const size_t which = (style & MB_DEFMASK) >> 8;
    return which < buttons.size() ? buttons[which] : buttons.front();
}

int CancelButton(unsigned style) {
    const auto buttons = MessageBoxButtons(style);
    // The order is a preference: MB_YESNOCANCEL gives IDCANCEL, MB_YESNO gives IDNO,
    // MB_ABORTRETRYIGNORE gives IDIGNORE. A plain MB_OK box has none of them and gives its last
    // button, IDOK.
    for (int b : {IDCANCEL, IDNO, IDIGNORE})
        for (int x : buttons)
            if (x == b) return b;
    return buttons.back();
}

const char* ButtonName(int id) {
    switch (id) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDABORT: return "abort";
    case IDRETRY: return "retry";
    case IDIGNORE: return "ignore";
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return "";
    }
}

int ButtonFromName(std::string_view name) {
    std::string lower;
    // Only ASCII letters are folded, so the result does not depend on the locale.
    for (char c : name) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
        if (lower == ButtonName(id)) return id;
    return -1;
}

int MessageBox(std::string_view text, std::string_view caption, unsigned style, Window* owner) {
    MessageBoxRequest r{std::string(text), std::string(caption), style, owner};
    const int answer = GetPrompter().MessageBox(r);
    // An answer the box does not offer counts as its cancel.
    for (int b : MessageBoxButtons(style))
        if (b == answer) return answer;
    return CancelButton(style);
}

bool RunFileDialog(FileDialogRequest& request) {
    request.paths.clear();
    if (!GetPrompter().FileDialog(request)) {
        request.paths.clear();
        return false;
    }
    std::vector<std::string> out;
    for (const std::string& p : request.paths) {
        if (p.empty()) continue;
        out.push_back(ApplyDefaultExtension(p, request.defaultExt));
        // Without OFN_ALLOWMULTISELECT the first non-empty path wins and the rest are dropped.
        if (!(request.flags & OFN_ALLOWMULTISELECT)) break;
    }
    request.paths = std::move(out);
    if (request.paths.empty()) return false;
    for (const std::string& p : request.paths) {
        const bool exists = HostFileExists(p.c_str());
        if (request.open && (request.flags & OFN_FILEMUSTEXIST) && !exists) {
            MessageBox(p + "\nFile not found.\nCheck the file name and try again.", request.title.empty() ? "Open" : request.title,
                       MB_OK | MB_ICONWARNING);
            request.paths.clear();
            return false;
        }
        // An answer other than IDYES clears the paths, so the caller sees the same result as for
        // Cancel.
        if (!request.open && (request.flags & OFN_OVERWRITEPROMPT) && exists &&
            MessageBox(p + " already exists.\nDo you want to replace it?", request.title.empty() ? "Save As" : request.title,
                       MB_YESNO | MB_ICONWARNING) != IDYES) {
            request.paths.clear();
            return false;
        }
    }
    return true;
}

bool ChooseColor(uint32_t& color, Window* owner) {
    ColorRequest r{color & 0xFFFFFF, owner};
    if (!GetPrompter().ChooseColor(r)) return false;
    color = r.color & 0xFFFFFF;
    return true;
}

std::string BrowseForFolder(std::string_view title, std::string_view initialPath, uint32_t flags) {
    FolderRequest r{std::string(title), std::string(initialPath), flags, {}};
    if (!GetPrompter().PickFolder(r)) return {};
    // A path that is not a directory counts as Cancel here.
    if ((flags & BIF_RETURNONLYFSDIRS) && !r.path.empty() && !HostIsDirectory(r.path.c_str())) return {};
    return r.path;
}

} // namespace Zint::gui
