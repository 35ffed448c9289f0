#pragma once
// The document of a single-document program: its file path and title, the modified flag, open and
// save through an archive that names the file and the direction, and the question whether to save
// the changes before it is closed.
#include "Platform/ui/CommandTarget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::gui {

class FrameWnd;
class SingleDocTemplate;
class View;

// What Serialize works with: the file's path and the direction. The document reads or writes the
// file itself; a failed load or save is marked so the framework does not take it for done.
class Archive {
public:
    Archive(std::string path, bool storing) : m_path(std::move(path)), m_storing(storing) {}
    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }
    const std::string& GetFilePath() const { return m_path; }
    void SetFailed() { m_failed = true; }
    bool Failed() const { return m_failed; }

private:
    std::string m_path;
    bool m_storing;
    bool m_failed = false;
};

class Document : public CommandTarget {
public:
    Document();
    ~Document() override;

    virtual bool OnNewDocument();
    // Loads the file (a missing file is reported and refused); true when the document is open.
    virtual bool OnOpenDocument(const std::string& path);
    // Once an open succeeded and the document has its path and title (questions about the load are
    // asked here, not in the middle of it).
    virtual void OnDocumentOpened() {}
    virtual bool OnSaveDocument(const std::string& path);
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    virtual void Serialize(Archive& ar) {}

    virtual bool IsModified() { return m_modified; }
    virtual void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    const std::string& GetTitle() const { return m_title; }
    virtual void SetTitle(std::string_view title);
    const std::string& GetPathName() const { return m_path; }
    // Sets the path, the title (its file name) and adds it to the recent files.
    virtual void SetPathName(const std::string& path, bool addToRecent = true);

    // Asks "Save changes to <name>?" (Yes, No, Cancel) when modified; false means keep it open.
    virtual bool SaveModified();
    virtual bool CanCloseFrame(FrameWnd* frame) { return SaveModified(); }
    // Saves to the path, or asks for one first; false when cancelled or failed.
    bool DoFileSave();
    // `path` empty asks through the save dialog. With `replace` the document takes the new path.
    bool DoSave(const std::string& path, bool replace = true);

    void AddView(View* view);
    void RemoveView(View* view);
    View* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
    const std::vector<View*>& GetViews() const { return m_views; }
    void UpdateAllViews(View* sender, int64_t hint = 0);
    SingleDocTemplate* GetDocTemplate() const { return m_template; }
    void SetDocTemplate(SingleDocTemplate* t) { m_template = t; }

private:
    std::string m_title;
    std::string m_path;
    bool m_modified = false;
    std::vector<View*> m_views;
    SingleDocTemplate* m_template = nullptr;
};

} // namespace Zint::gui
