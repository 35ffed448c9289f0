/*
 * Runs a single-document application. The command line, the File commands and the recent files all
 * lead to the template's OpenDocumentFile, which makes the document, frame and view on first use
 * and reuses them afterwards. Settings and the recent list are kept in the application profile.
 * While Run is active, the event loop calls back into the App when idle to refresh the main
 * frame's command UI.
 */
#include "Platform/ui/App.h"
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/Document.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Dialog.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/Profile.h"

#include <algorithm>

namespace Zint::gui {

namespace {
App* g_app = nullptr;
constexpr const char* kRecentSection = "Recent File List";
} // namespace

void RecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    // Removing the path before inserting it keeps entries unique. With size 4 and A B C D listed,
    // adding C gives C A B D, and adding E gives E A B C.
    m_files.erase(std::remove(m_files.begin(), m_files.end(), path), m_files.end());
    m_files.insert(m_files.begin(), path);
    if (static_cast<int>(m_files.size()) > m_size) m_files.resize(static_cast<size_t>(m_size));
}

void RecentFileList::Remove(int index) {
    if (index >= 0 && index < static_cast<int>(m_files.size())) m_files.erase(m_files.begin() + index);
}

void RecentFileList::ReadList() {
    m_files.clear();
    for (int i = 0; i < m_size; ++i) {
        const std::string p = GetAppProfile().GetString(kRecentSection, "File" + std::to_string(i + 1));
        // Empty entries are skipped and a repeated path keeps its first place, so the list has no
        // gaps even when the profile does.
        if (!p.empty() && std::find(m_files.begin(), m_files.end(), p) == m_files.end()) m_files.push_back(p);
    }
}

bool RecentFileList::WriteList() const {
    Profile& p = GetAppProfile();
    ProfileBatch batch(p);
    bool ok = true;
    for (int i = 0; i < m_size; ++i) {
        const std::string key = "File" + std::to_string(i + 1);
        // The write stands before the &&, so an earlier failure doesn't stop the later slots.
        // Slots past the end of the list are passed null.
        ok = p.WriteString(kRecentSection, key, i < static_cast<int>(m_files.size()) ? m_files[static_cast<size_t>(i)].c_str() : nullptr) && ok;
    }
    // End comes first so that the batch is ended even when a write has failed.
    return batch.End() && ok;
}

SingleDocTemplate::SingleDocTemplate(uint32_t resourceId, DocFactory doc, FrameFactory frame, ViewFactory view)
    : m_resourceId(resourceId), m_makeDoc(std::move(doc)), m_makeFrame(std::move(frame)), m_makeView(std::move(view)) {}

SingleDocTemplate::~SingleDocTemplate() { CloseAll(); }

// The window is destroyed while view and document still exist, as its closing messages may reach
// them. The document goes last because the view is attached to it. A second call finds nothing
// left to do.
void SingleDocTemplate::CloseAll() {
    if (m_frame && m_frame->IsWindow()) m_frame->DestroyWindow();
    m_view.reset();
    m_frame.reset();
    m_doc.reset();
}

std::string SingleDocTemplate::GetDocString(DocStringIndex index) const {
    return GetResources().Strings().Part(m_resourceId, static_cast<int>(index));
}

std::string SingleDocTemplate::GetFilter() const {
    std::string filter;
    const std::string name = GetDocString(filterName), ext = GetDocString(filterExt);
    if (!name.empty() && !ext.empty()) filter += name + "|*" + ext + "|";
    return filter + "All Files (*.*)|*.*||";
}

bool SingleDocTemplate::CreateObjects() {
    // Existing objects are never rebuilt here; the call then only reports whether the frame still
    // has its window.
    if (m_doc) return m_frame && m_frame->IsWindow();
    m_doc = m_makeDoc ? m_makeDoc() : std::make_unique<Document>();
    m_frame = m_makeFrame ? m_makeFrame() : std::make_unique<FrameWnd>();
    m_view = m_makeView ? m_makeView() : std::make_unique<View>();
    m_doc->SetDocTemplate(this);
    if (!m_frame->LoadFrame(m_resourceId)) {
        CloseAll();
        return false;
    }
    // The frame's window must exist by now: it gives the view its size and is its parent.
    const Rect client = m_frame->GetClientRect();
    if (!m_view->Create("View", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, client, m_frame.get(),
                        AFX_IDW_PANE_FIRST)) {
        CloseAll();
        return false;
    }
    m_doc->AddView(m_view.get());
    m_frame->SetActiveView(m_view.get());
    m_frame->RecalcLayout();
    // Fills the main window only when none is set, so a frame chosen elsewhere stays.
    if (App* app = App::Get(); app && !app->m_pMainWnd) app->m_pMainWnd = m_frame.get();
    Dialog::SetDefaultOwner(m_frame.get());
    return true;
}

Document* SingleDocTemplate::OpenDocumentFile(const std::string& name, bool makeVisible) {
    // The document keeps a full path: a relative one would be read against other folders later.
    const std::string path = HostFullPath(name);
    // Must be read before CreateObjects, which sets m_doc.
    const bool first = !m_doc;
    // The save question comes before anything changes, so a cancel leaves the current document as
    // it was.
    if (!first && !m_doc->SaveModified()) return nullptr;
    if (!CreateObjects()) return nullptr;
    if (path.empty()) {
        if (!m_doc->OnNewDocument()) return nullptr;
    } else {
        if (!m_doc->OnOpenDocument(path)) {
            // A new document stays behind a failed first open so that the frame is usable.
            if (first) m_doc->OnNewDocument();
            return nullptr;
        }
        // The path is set only after the open has succeeded.
        m_doc->SetPathName(path);
    }
    // The view gets its initial update once; documents loaded later reach it as an ordinary update
    // of all views.
    if (first) m_view->OnInitialUpdate();
    else m_doc->UpdateAllViews(nullptr);
    m_frame->UpdateFrameTitle();
    if (makeVisible && !(m_frame->GetStyle() & WS_VISIBLE)) m_frame->ShowWindow(SW_SHOW);
    // Comes last, when path, views and title already belong to the opened file.
    if (!path.empty()) m_doc->OnDocumentOpened();
    return m_doc.get();
}

// The handlers capture this, so they are valid only as long as this object stays where it is.
App::App(std::string_view appName) : m_appName(appName) {
    g_app = this;
    MapCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    MapCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    MapCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](uint32_t id) { OnOpenRecentFile(id); });
    MapUpdateRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](CmdUI& ui) {
        const size_t i = ui.GetID() - ID_FILE_MRU_FILE1;
        ui.Enable(i < m_recent.Files().size());
        // The & makes the digit the menu mnemonic: the third file shows as "&3 " and its path.
        if (i < m_recent.Files().size()) ui.SetText("&" + std::to_string(i + 1) + " " + m_recent.Files()[i]);
    });
    MapCommand(ID_APP_EXIT, [this] { OnAppExit(); });
}

App::~App() {
    // The template goes first, while App::Get() still answers, since closing its frame can call
    // back into the application.
    m_template.reset();
    // A later App may have taken the pointer over; then it is left alone.
    if (g_app == this) g_app = nullptr;
}

App* App::Get() { return g_app; }

// Every argument lands in args, the file name included. For "-x a.txt b.txt" the file is a.txt,
// and b.txt is found only in args.
App::CommandLineInfo App::ParseCommandLine(int argc, const char* const* argv) {
    CommandLineInfo info;
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i]) continue;
        const std::string a = argv[i];
        info.args.push_back(a);
        if (info.fileName.empty() && !a.empty() && a[0] != '-' && a[0] != '/') {
            info.fileName = a;
            info.shell = CommandLineInfo::FileOpen;
        }
    }
    return info;
}

bool App::ProcessShellCommand(const CommandLineInfo& info) {
    switch (info.shell) {
    case CommandLineInfo::FileNew: return m_template && m_template->OpenDocumentFile({}) != nullptr;
    case CommandLineInfo::FileOpen:
        if (!m_template) return false;
        if (m_template->OpenDocumentFile(info.fileName)) return true;
        // The frame stays up with a new document when the named file fails.
        return m_template->GetFrame() != nullptr;
    case CommandLineInfo::FileNothing: return true;
    }
    return false;
}

bool App::SetRegistryKey(std::string_view key) { return Zint::SetRegistryKey(key, m_appName); }
std::string App::GetProfileString(std::string_view section, std::string_view entry, std::string_view def) const {
    return GetAppProfile().GetString(section, entry, def);
}
bool App::WriteProfileString(std::string_view section, std::string_view entry, const char* value) {
    return GetAppProfile().WriteString(section, entry, value);
}
int App::GetProfileInt(std::string_view section, std::string_view entry, int def) const { return GetAppProfile().GetInt(section, entry, def); }
bool App::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    return GetAppProfile().WriteInt(section, entry, value);
}

void App::LoadStdProfileSettings(int recentCount) {
    m_recent = RecentFileList(recentCount);
    m_recent.ReadList();
}

bool App::SaveStdProfileSettings() { return m_recent.WriteList(); }

void App::AddToRecentFileList(const std::string& path) { m_recent.Add(path); }

void App::AddDocTemplate(std::unique_ptr<SingleDocTemplate> t) { m_template = std::move(t); }

Document* App::OpenDocumentFile(const std::string& path) { return m_template ? m_template->OpenDocumentFile(path) : nullptr; }

bool App::OnIdle(long count) {
    if (count == 0) {
        // Checked on each idle round because the frame's window may already be closed while the
        // loop still runs.
        if (m_pMainWnd && m_pMainWnd->IsWindow()) m_pMainWnd->OnIdleUpdateCmdUI();
        return true;
    }
    return false;
}

int App::Run() {
    EventLoop& loop = EventLoop::Get();
    loop.SetIdleHandler([this](long count) { return OnIdle(count); });
    const int code = loop.Run();
    // The handler captures this and the loop is shared, so it is taken out before the App can go
    // away.
    loop.SetIdleHandler({});
    return code;
}

int App::RunApplication() {
    int code = 0;
    if (InitInstance()) code = Run();
    // ExitInstance runs even when InitInstance refused to start; its result counts unless Run gave
    // a non-zero code.
    const int exitCode = ExitInstance();
    return code != 0 ? code : exitCode;
}

void App::OnFileNew() {
    if (m_template) m_template->OpenDocumentFile({});
}

void App::OnFileOpen() {
    FileDialogRequest r;
    r.open = true;
    r.title = "Open";
    r.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (m_template) {
        r.filter = m_template->GetFilter();
        r.defaultExt = m_template->GetDocString(SingleDocTemplate::filterExt);
    }
    if (!RunFileDialog(r)) return;
    OpenDocumentFile(r.paths.front());
}

void App::OnOpenRecentFile(uint32_t id) {
    // An id below the first one wraps around in the unsigned subtraction and turns negative here,
    // which the range check catches.
    const int i = static_cast<int>(id - ID_FILE_MRU_FILE1);
    if (i < 0 || i >= static_cast<int>(m_recent.Files().size())) return;
    // A copy, because opening a file may reorder the list and a reference would then name another
    // entry.
    const std::string path = m_recent.Files()[static_cast<size_t>(i)];
    // A file that no longer exists leaves the list (a cancelled save question keeps it).
    if (!OpenDocumentFile(path) && !HostFileExists(path.c_str())) {
        const auto& files = m_recent.Files();
        // Searched again rather than removed by i, as the position may have changed during the
        // open.
        auto it = std::find(files.begin(), files.end(), path);
        if (it != files.end()) m_recent.Remove(static_cast<int>(it - files.begin()));
    }
}

void App::CloseMainWindowAnswering(int button) {
    if (!m_pMainWnd || !m_pMainWnd->IsWindow()) return;
    ScriptedPrompter answers;
    // Eight answers are queued so that further message boxes during the close are answered as
    // well.
    for (int i = 0; i < 8; ++i) answers.AnswerMessageBox(button);
    IPrompter* previous = SetPrompter(&answers);
    // Sent, not posted: the close has to be handled while answers is installed, and answers is a
    // local that must be replaced before it goes out of scope.
    m_pMainWnd->SendMessage(WM_CLOSE);
    SetPrompter(previous);
}

void App::OnAppExit() {
    // Posted, so the command that asked for the exit returns before the frame begins to close.
    if (m_pMainWnd && m_pMainWnd->IsWindow()) m_pMainWnd->PostMessage(WM_CLOSE);
}

} // namespace Zint::gui
