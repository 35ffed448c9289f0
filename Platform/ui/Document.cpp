/*
 * Handles a document's life from new or open through save to close, and keeps the list of its
 * views. Loading and saving both run Serialize with an Archive, whose failed flag decides the
 * outcome; derived classes supply Serialize and DeleteContents. The save commands and SaveModified
 * end in DoSave, which settles the path, calls OnSaveDocument and only then adopts the path. Views
 * are not owned: AddView and RemoveView keep the list and each view's back pointer in step.
 */
#include "Platform/ui/Document.h"

#include "Platform/ui/App.h"
#include "Platform/ui/FileFilter.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/View.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>

namespace Zint::gui {

namespace {
std::string AppTitle() { return App::Get() ? App::Get()->GetAppName() : std::string(); }
} // namespace

Document::Document() {
    MapCommand(ID_FILE_SAVE, [this] { DoFileSave(); });
    // The empty path makes DoSave ask for a name even when the document has one.
    MapCommand(ID_FILE_SAVE_AS, [this] { DoSave({}, true); });
}

Document::~Document() {
    // Views may outlive the document, so their pointers to it are cleared.
    for (View* v : m_views) v->SetDocument(nullptr);
}

void Document::SetTitle(std::string_view title) {
    m_title = std::string(title);
    for (View* v : m_views)
        if (auto* f = dynamic_cast<FrameWnd*>(v->GetTopLevel())) f->UpdateFrameTitle();
}

void Document::SetPathName(const std::string& path, bool addToRecent) {
    m_path = path;
    SetTitle(std::string(FileNamePart(path)));
    if (addToRecent && App::Get()) App::Get()->AddToRecentFileList(path);
}

bool Document::OnNewDocument() {
    DeleteContents();
    // Without a path, the next save asks for one.
    m_path.clear();
    SetModifiedFlag(false);
    SetTitle("Untitled");
    return true;
}

bool Document::OnOpenDocument(const std::string& path) {
    // Checked before DeleteContents, so a wrong path leaves the current document intact.
    if (!HostFileExists(path.c_str())) {
        MessageBox(path + "\nCannot find this file.\nPlease verify that the correct path and file name are given.", AppTitle(),
                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    DeleteContents();
    SetModifiedFlag(true); // dirty while loading
    Archive ar(path, false);
    Serialize(ar);
    SetModifiedFlag(false);
    return !ar.Failed();
}

bool Document::OnSaveDocument(const std::string& path) {
    Archive ar(path, true);
    Serialize(ar);
    // The modified flag stays set after a failure, so SaveModified will still ask.
    if (ar.Failed()) return false;
    SetModifiedFlag(false);
    return true;
}

void Document::OnCloseDocument() {
    DeleteContents();
    SetModifiedFlag(false);
}

bool Document::SaveModified() {
    if (!IsModified()) return true;
    std::string name = m_path.empty() ? m_title : std::string(FileNamePart(m_path));
    if (name.empty()) name = "Untitled";
    switch (MessageBox("Save changes to " + name + "?", AppTitle(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    // Cancelling the file dialog or failing to save also returns false, which keeps the document
    // open.
    case IDYES: return DoFileSave();
    case IDNO: return true;
    default: return false;
    }
}

bool Document::DoFileSave() { return DoSave(m_path, true); }

bool Document::DoSave(const std::string& path, bool replace) {
    std::string target = path;
    if (target.empty()) {
        FileDialogRequest r;
        r.open = false;
        r.title = "Save As";
        r.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
        if (m_template) {
            r.filter = m_template->GetFilter();
            r.defaultExt = m_template->GetDocString(SingleDocTemplate::filterExt);
        }
        r.initialPath = m_title;
        if (!RunFileDialog(r)) return false;
        target = r.paths.front();
    }
    // Made absolute so that the stored path and the recent file entry do not depend on the current
    // directory.
    target = HostFullPath(target);
    if (!OnSaveDocument(target)) return false;
    if (replace) SetPathName(target);
    return true;
}

void Document::AddView(View* view) {
    // Null and views already in the list are ignored, so UpdateAllViews reaches a view once.
    if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
    m_views.push_back(view);
    view->SetDocument(this);
}

void Document::RemoveView(View* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    // A view that has since been given to another document keeps that link.
    if (view && view->GetDocument() == this) view->SetDocument(nullptr);
}

void Document::UpdateAllViews(View* sender, int64_t hint) {
    // Walks a copy, because OnUpdate may add or remove views and so invalidate iterators into
    // m_views. A null sender updates them all.
    for (View* v : std::vector<View*>(m_views))
        if (v != sender) v->OnUpdate(sender, hint);
}

} // namespace Zint::gui
