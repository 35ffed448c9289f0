#pragma once
// The application: command line, profile and recent files, the single-document template that makes
// the frame, document and view, the idle handler and the run loop.
#include "Platform/ui/CommandTarget.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint::gui {

class Document;
class FrameWnd;
class View;

class RecentFileList {
public:
    explicit RecentFileList(int size = 4) : m_size(size < 1 ? 1 : (size > 16 ? 16 : size)) {}
    int Size() const { return m_size; }
    // Puts the path first (moving it when listed); the oldest falls off.
    void Add(const std::string& path);
    void Remove(int index);
    const std::vector<std::string>& Files() const { return m_files; }
    // Section "Recent File List", entries "File1" and on.
    void ReadList();
    bool WriteList() const;

private:
    int m_size;
    std::vector<std::string> m_files;
};

class SingleDocTemplate {
public:
    using DocFactory = std::function<std::unique_ptr<Document>()>;
    using FrameFactory = std::function<std::unique_ptr<FrameWnd>()>;
    using ViewFactory = std::function<std::unique_ptr<View>()>;

    // The resource string of `resourceId` holds "title\ndocName\nfileNewName\nfilter\n.ext\ntypeId\ntypeName".
    SingleDocTemplate(uint32_t resourceId, DocFactory doc, FrameFactory frame, ViewFactory view);
    ~SingleDocTemplate();

    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
    std::string GetDocString(DocStringIndex index) const;
    // "Quorin Project (*.qlp)|*.qlp|All Files (*.*)|*.*||"
    std::string GetFilter() const;

    // Empty path: a new document. The first call makes the frame, view and document; later ones
    // reuse them after the save question. Null when cancelled or the file did not open.
    Document* OpenDocumentFile(const std::string& path, bool makeVisible = true);
    Document* GetDocument() const { return m_doc.get(); }
    FrameWnd* GetFrame() const { return m_frame.get(); }
    View* GetView() const { return m_view.get(); }
    uint32_t GetResourceId() const { return m_resourceId; }
    // The frame's window is gone: the objects go too.
    void CloseAll();

private:
    bool CreateObjects();
    uint32_t m_resourceId;
    DocFactory m_makeDoc;
    FrameFactory m_makeFrame;
    ViewFactory m_makeView;
    std::unique_ptr<Document> m_doc;
    std::unique_ptr<View> m_view;
    std::unique_ptr<FrameWnd> m_frame;
};

class App : public CommandTarget {
public:
    explicit App(std::string_view appName);
    ~App() override;
    static App* Get();

    const std::string& GetAppName() const { return m_appName; }

    struct CommandLineInfo {
        enum Shell { FileNew, FileOpen, FileNothing };
        Shell shell = FileNew;
        std::string fileName;
        std::vector<std::string> args; // everything after the program path
    };
    // The first argument that is not a switch ("/x" or "-x") is the file to open.
    static CommandLineInfo ParseCommandLine(int argc, const char* const* argv);
    bool ProcessShellCommand(const CommandLineInfo& info);

    // The profile: key and application name give the file (see Profile.h).
    bool SetRegistryKey(std::string_view key);
    std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view def = {}) const;
    bool WriteProfileString(std::string_view section, std::string_view entry, const char* value);
    int GetProfileInt(std::string_view section, std::string_view entry, int def) const;
    bool WriteProfileInt(std::string_view section, std::string_view entry, int value);
    void LoadStdProfileSettings(int recentCount = 4);
    bool SaveStdProfileSettings();
    RecentFileList& GetRecentFiles() { return m_recent; }
    virtual void AddToRecentFileList(const std::string& path);

    void AddDocTemplate(std::unique_ptr<SingleDocTemplate> t);
    SingleDocTemplate* GetDocTemplate() const { return m_template.get(); }
    Document* OpenDocumentFile(const std::string& path);

    FrameWnd* m_pMainWnd = nullptr;
    FrameWnd* GetMainWnd() const { return m_pMainWnd; }

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return m_exitCode; }
    // Count 0 updates the frame's bars; the base asks for no more idle calls after that.
    virtual bool OnIdle(long count);
    // The event loop with this application's idle handler, until the main frame has closed.
    virtual int Run();
    // InitInstance, Run, ExitInstance.
    int RunApplication();

    // Standard commands.
    virtual void OnFileNew();
    virtual void OnFileOpen();
    virtual void OnOpenRecentFile(uint32_t id);
    virtual void OnAppExit();
    // Closes the main frame as the user would, with `button` as the answer to its save question
    // (and to any other message box on the way).
    void CloseMainWindowAnswering(int button);

protected:
    int m_exitCode = 0;

private:
    std::string m_appName;
    RecentFileList m_recent{4};
    std::unique_ptr<SingleDocTemplate> m_template;
};

} // namespace Zint::gui
