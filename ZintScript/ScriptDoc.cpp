/*
 * Holds the script being edited as m_root and moves it to and from files. Opening parses into a
 * fresh Script that replaces m_root only on success; saving builds all bytes in memory before the
 * target file is touched. The byte order is a property of the script, which the Format command
 * flips and a normal save follows. Import and export pick a converter by file extension and work
 * on the same m_root. Code that replaces or fills the script behind a live view has to rebuild its
 * tree, as new and import do here.
 */
#include "ZintScript/ScriptDoc.h"

#include "ZintScript/ModelScript.h"
#include "ZintScript/ScriptArchive.h"
#include "ZintScript/ScriptResources.h"
#include "ZintScript/ScriptView.h"

#include "Platform/ui/App.h"
#include "Platform/ui/FileFilter.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

namespace Zint::ZintScript {

using namespace res;

namespace {

// Documents larger than this are not scripts of this tool set.
constexpr uint64_t kMaxDocumentFile = uint64_t{1} << 30;

// Null when no application object exists, so callers that go on to the active view test it first.
gui::FrameWnd* MainFrame() {
    gui::App* app = gui::App::Get();
    return app ? app->GetMainWnd() : nullptr;
}

std::string AppTitle() { return gui::App::Get() ? gui::App::Get()->GetAppName() : std::string("ZintScript"); }

// The file's extension, without the dot.
std::string_view ExtensionOf(std::string_view path) {
    // Cutting off the folders first keeps a dot in a folder name from counting. "stone.v2.obj"
    // gives "obj"; a name without a dot gives an empty extension.
    const std::string_view name = gui::FileNamePart(path);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

} // namespace

// Writes in the order passed in, whatever the script's own setting is. Callers must be ready for
// ArchiveError.
std::string DocumentFileBytes(const Script& root, bool littleEndian) { return root.ToBytes(true, littleEndian); }

CScriptDoc::CScriptDoc() {
    MapCommand(ID_FORMAT, [this] { OnFormat(); });
    // Format alone has an update handler, because its menu item shows a check mark while the
    // script is little-endian.
    MapUpdate(ID_FORMAT, [this](gui::CmdUI& ui) { OnUpdateFormat(ui); });
    MapCommand(ID_SAVE_BIG_ENDIAN, [this] { OnSaveBigEndian(); });
    MapCommand(ID_SAVE_TEXT, [this] { OnSaveText(); });
    MapCommand(ID_IMPORT, [this] { OnImport(); });
    MapCommand(ID_EXPORT, [this] { OnExport(); });
}

CScriptDoc::~CScriptDoc() = default;

CScriptView* CScriptDoc::ActiveScriptView() const {
    gui::FrameWnd* frame = MainFrame();
    return frame ? dynamic_cast<CScriptView*>(frame->GetActiveView()) : nullptr;
}

// Asks before dropping a script with content. After any answer but Yes the old script stays and is
// shown again, and the result is still true, so callers cannot take the root to be empty.
bool CScriptDoc::OnNewDocument() {
    if (!Document::OnNewDocument()) return false;
    if (m_root && m_root->HasContent() &&
        gui::MessageBox("Reset script?", "Zint Script:", MB_YESNO | MB_ICONINFORMATION, MainFrame()) == IDYES)
        m_root.reset();
    if (!m_root) m_root = MakeRootScript();
    // A view found here also proves that there is a main frame, which is why MainFrame() can be
    // used below without a test of its own.
    CScriptView* view = ActiveScriptView();
    if (view) view->RebuildTree();
    // Once the view shows a document, a new one counts as changed (the start-up's does not).
    if (view && view->HasTree())
        if (gui::Document* doc = MainFrame()->GetActiveDocument()) doc->SetModifiedFlag(true);
    return true;
}

bool CScriptDoc::OnOpenDocument(const std::string& path) {
    // A path that does not exist is left to the base class; what follows deals with existing files
    // only.
    if (!HostFileExists(path.c_str())) return Document::OnOpenDocument(path);
    std::vector<uint8_t> bytes;
    if (!ReadHostFileBytes(path, bytes, kMaxDocumentFile)) {
        gui::MessageBox(path + "\nThe file cannot be read.", AppTitle(), MB_OK | MB_ICONEXCLAMATION, MainFrame());
        return false;
    }
    // Loaded into a separate object, so a damaged file leaves the current script and its modified
    // flag as they were.
    auto script = std::make_unique<Script>();
    try {
        ScriptArchive ar(bytes.data(), bytes.size());
        if (!script->LoadArchive(ar, true)) return false;
    } catch (const ArchiveError& e) {
        gui::MessageBox(path + "\n" + e.what(), AppTitle(), MB_OK | MB_ICONEXCLAMATION, MainFrame());
        return false;
    }
    // Reached only after a full load. The old script is destroyed here, so pointers into it are no
    // longer valid.
    m_root = std::move(script);
    SetModifiedFlag(false);
    return true;
}

// Errors are shown to the user here and also set on the archive, which is how the caller learns
// that the load or save failed.
void CScriptDoc::Serialize(gui::Archive& ar) {
    if (ar.IsLoading()) {
        // Opening goes through OnOpenDocument; a load here reads the same way.
        if (!OnOpenDocument(ar.GetFilePath())) ar.SetFailed();
        return;
    }
    if (!m_root) m_root = MakeRootScript();
    std::string bytes;
    try {
        // All bytes are produced before SafeSaveBytes is called, so a script that cannot be
        // written raises ArchiveError while the existing file is still untouched.
        bytes = DocumentFileBytes(*m_root, m_root->IsLittleEndian());
    } catch (const ArchiveError& e) {
        gui::MessageBox(ar.GetFilePath() + "\n" + e.what(), AppTitle(), MB_OK | MB_ICONEXCLAMATION, MainFrame());
        ar.SetFailed();
        return;
    }
    if (!SafeSaveBytes(ar.GetFilePath(), bytes.data(), bytes.size())) {
        gui::MessageBox(ar.GetFilePath() + "\nFailed to save the file. " + LastSaveError(), AppTitle(),
                        MB_OK | MB_ICONEXCLAMATION, MainFrame());
        ar.SetFailed();
    }
}

void CScriptDoc::OnFormat() {
    // Changes just the setting; the bytes take the new order when Serialize next writes the
    // script.
    if (m_root) m_root->SetLittleEndian(!m_root->IsLittleEndian());
}

void CScriptDoc::OnUpdateFormat(gui::CmdUI& ui) {
    if (m_root) ui.SetCheck(m_root->IsLittleEndian() ? 1 : 0);
}

// Writes a big-endian copy beside the document: the script's own byte order, the title and the
// modified flag stay as they are, so the next normal save still uses the order set by Format.
void CScriptDoc::OnSaveBigEndian() {
    if (!m_root) return;
    gui::FileDialogRequest r;
    r.open = false;
    r.title = "Save as big-endian:";
    r.defaultExt = "zintvs";
    r.filter = "Zint VScripts (*.zintvs)|*.zintvs|All files (*.*)|*.*||";
    r.flags = gui::OFN_EXPLORER | gui::OFN_HIDEREADONLY | gui::OFN_OVERWRITEPROMPT;
    if (!gui::RunFileDialog(r)) return;
    const std::string& path = r.paths.front();
    try {
        // Building the bytes may throw and saving may fail; the two paths have separate messages,
        // and success returns without one.
        const std::string bytes = DocumentFileBytes(*m_root, false);
        if (SafeSaveBytes(path, bytes.data(), bytes.size())) return;
        gui::MessageBox(path + "\nFailed to save the file. " + LastSaveError(), "Error", MB_OK | MB_ICONERROR, MainFrame());
    } catch (const ArchiveError& e) {
        gui::MessageBox(path + "\n" + e.what(), "Error", MB_OK | MB_ICONERROR, MainFrame());
    }
}

// Like the big-endian save this writes a copy in another form and leaves the document's state
// alone.
void CScriptDoc::OnSaveText() {
    if (!m_root) return;
    gui::FileDialogRequest r;
    r.open = false;
    r.title = "Save text script:";
    r.defaultExt = "zint";
    r.filter = "Zint text scripts (*.zint)|*.zint|All files (*.*)|*.*||";
    r.flags = gui::OFN_EXPLORER | gui::OFN_HIDEREADONLY | gui::OFN_OVERWRITEPROMPT;
    if (!gui::RunFileDialog(r)) return;
    if (!m_root->ExportText(r.paths.front()))
        gui::MessageBox(r.paths.front() + "\nFailed to save text script: " + LastSaveError(), "Error",
                        MB_OK | MB_ICONERROR, MainFrame());
}

void CScriptDoc::OnImport() {
    gui::FileDialogRequest r;
    r.open = true;
    r.title = "Import script:";
    r.filter = kModelFilter;
    r.flags = gui::OFN_EXPLORER | gui::OFN_NONETWORKBUTTON | gui::OFN_HIDEREADONLY | gui::OFN_PATHMUSTEXIST | gui::OFN_FILEMUSTEXIST;
    if (!gui::RunFileDialog(r)) return;
    const std::string path = r.paths.front();
    // The importer is chosen before the document is reset, so a file with an unknown extension
    // costs the user nothing.
    std::unique_ptr<IImportScript> importer = MakeScriptImporter(ExtensionOf(path));
    if (!importer) {
        gui::MessageBox("Unknown import interface", "Error", MB_OK | MB_ICONERROR, MainFrame());
        return;
    }
    // If the user declines the reset, the import goes into the script that was kept. With a tree
    // on show this also marks the document as changed, so an imported script counts as unsaved.
    OnNewDocument();
    if (importer->Import(path, m_root.get())) {
        // Titled after the file, with no path: the next save asks for a name.
        std::string title(gui::FileNamePart(path));
        // Only the last dot is replaced: "stone.v2.obj" becomes "stone.v2_obj".
        if (const size_t dot = title.rfind('.'); dot != std::string::npos) title[dot] = '_';
        SetTitle(title);
    } else {
        gui::MessageBox("Failed to import", "Error", MB_OK | MB_ICONERROR, MainFrame());
    }
    importer.reset();
    // OnNewDocument built the tree before the import added to the script, so it is built again.
    // This also happens after a failed import, so the tree shows whatever the script now holds.
    if (CScriptView* view = ActiveScriptView()) view->RebuildTree();
}

void CScriptDoc::OnExport() {
    if (!m_root) return;
    gui::FileDialogRequest r;
    r.open = false;
    r.title = "Export script:";
    r.filter = kModelFilter;
    // No overwrite question: the point is to write into an existing model file.
    r.flags = gui::OFN_EXPLORER | gui::OFN_NONETWORKBUTTON | gui::OFN_HIDEREADONLY;
    if (!gui::RunFileDialog(r)) return;
    const std::string path = r.paths.front();
    // The extension of the chosen name decides the format. An unknown or absent one ends here,
    // before the exporter could touch the file.
    std::unique_ptr<IExportScript> exporter = MakeScriptExporter(ExtensionOf(path));
    if (!exporter) {
        gui::MessageBox("Unknown export interface", "Error", MB_OK | MB_ICONERROR, MainFrame());
        return;
    }
    if (!exporter->Export(path, m_root.get())) gui::MessageBox("Failed to export", "Error", MB_OK | MB_ICONERROR, MainFrame());
}

} // namespace Zint::ZintScript
