// The editor shell in the test process: the application with the editor's document template, its
// main frame, 3D view (with the render server on the software device) and level document, driven
// headless through the UI layer's test fixture and its scripted prompter.
#pragma once

#include "SampleLevel.h"
#include "Shell/EditorApp.h"
#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"
#include "Shell/QuorinDoc.h"

#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/testing/UiTest.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UIServer.h"
#include "World/World.h"

#include <memory>
#include <string>

namespace Zint::shelltest {

class ShellTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        gui::uitest::UiTest::SetUp();
        // The log device behind the console bar writes to a file of this test.
        OpenLogFile((TempDir() + "/editor.log").c_str());
        // The sample level first: its writer makes a World of its own, which must be gone before
        // the document's World becomes the current one.
        m_samplePath = TempDir() + "/Sample.qlp";
        std::string error;
        ASSERT_TRUE(WriteSampleLevel(m_samplePath, error)) << error;
        BeforeStart();
        m_app = std::make_unique<gui::App>("QuorinEditor");
        m_app->AddDocTemplate(MakeEditorDocTemplate());
        gui::App::CommandLineInfo info;
        ASSERT_TRUE(m_app->ProcessShellCommand(info));
        ASSERT_NE(Frame(), nullptr);
        ASSERT_NE(View(), nullptr);
        ASSERT_NE(Doc(), nullptr);
    }
    void TearDown() override
    {
        if (gui::SingleDocTemplate* t = m_app ? m_app->GetDocTemplate() : nullptr)
            t->CloseAll();
        m_app.reset();
        // One render server per run of the editor: the next test's view makes its own.
        if (g_pRenderSg)
            g_pRenderSg->Release();
        gui::uitest::UiTest::TearDown();
    }

    // Before the application and its frame are made (a profile of the test's own, for one).
    virtual void BeforeStart() {}

    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(m_app->GetMainWnd()); }
    CQuorinView* View() const { return dynamic_cast<CQuorinView*>(m_app->GetDocTemplate()->GetView()); }
    CQuorinDoc* Doc() const { return dynamic_cast<CQuorinDoc*>(m_app->GetDocTemplate()->GetDocument()); }
    World& GetWorld() const { return Doc()->GetWorld(); }
    gui::App& App() { return *m_app; }
    // The sample level, written for this test.
    const std::string& SampleLevel() const { return m_samplePath; }

    // The overlay server the view draws its texts with (the frame deletes it when it goes).
    static void MakeOverlay()
    {
        if (!ui::g_sgUI) {
            ui::g_sgUI = new ui::Server();
            ui::g_sgUI->Init();
            ui::g_sgUI->CreateFont("Tahoma", 8, 0, 256, 128);
        }
    }

private:
    std::unique_ptr<gui::App> m_app;
    std::string m_samplePath;
};

} // namespace Zint::shelltest
