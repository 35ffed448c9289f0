// The script editor in the test process: its application with the main frame, the document and the
// tree view, driven headless through the UI layer's test fixture, with a profile folder of its own.
#pragma once

#include "TestDocuments.h"

#include "ZintScript/MainFrame.h"
#include "ZintScript/ScriptApp.h"
#include "ZintScript/ScriptConsole.h"
#include "ZintScript/ScriptDoc.h"
#include "ZintScript/ScriptView.h"

#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/testing/UiTest.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace Zint::ZintScript::Test {

// Over the headless fixture, or over one that puts the window front end on top of it.
template <class Base> class ScriptAppTestOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        setenv("XDG_CONFIG_HOME", (this->TempDir() + "/config").c_str(), 1);
        static char name[] = "ZintScript";
        char* argv[] = {name, nullptr};
        m_app = std::make_unique<CZintScriptApp>(1, argv);
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_NE(View(), nullptr);
        ASSERT_TRUE(View()->HasTree());
    }
    void TearDown() override {
        if (gui::SingleDocTemplate* t = m_app ? m_app->GetDocTemplate() : nullptr) t->CloseAll();
        m_app.reset();
        Base::TearDown();
    }

    CZintScriptApp& App() { return *m_app; }
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(m_app->GetMainWnd()); }
    CScriptDoc* Doc() const { return dynamic_cast<CScriptDoc*>(m_app->GetDocTemplate()->GetDocument()); }
    CScriptView* View() const { return dynamic_cast<CScriptView*>(m_app->GetDocTemplate()->GetView()); }
    CTreeCtrlEx& Tree() const { return View()->GetTree(); }
    Script& Root() const { return *Doc()->GetRoot(); }

    // The document's tree replaced by `script` and shown.
    void Show(std::unique_ptr<Script> script) {
        Root().TakeContents(*script);
        View()->RebuildTree();
    }
    HTREEITEM Item(std::string_view path) const { return FindScriptItem(*View(), path); }
    std::string TreeText() const {
        std::ostringstream out;
        PrintScriptTree(*View(), out);
        return out.str();
    }
    void Command(uint32_t id) {
        Frame()->PostMessage(0x0111 /* WM_COMMAND */, id, 0);
        this->RunUntilIdle();
    }
    std::string Path(const std::string& name) const { return this->TempDir() + "/" + name; }

    // Runs console lines through the front end, as the program reads them, until nothing more can
    // happen; the output of the lines.
    std::string Session(const std::string& lines) {
        std::istringstream in(lines);
        std::ostringstream out;
        {
            gui::ConsoleFrontEnd frontEnd(in, out);
            SetScriptConsoleHandlers(frontEnd, out);
            frontEnd.Install();
            m_app->Run();
            frontEnd.Uninstall();
        }
        gui::EventLoop::Get().ClearQuit();
        return out.str();
    }

private:
    std::unique_ptr<CZintScriptApp> m_app;
};

using ScriptAppTest = ScriptAppTestOn<gui::uitest::UiTest>;

} // namespace Zint::ZintScript::Test
