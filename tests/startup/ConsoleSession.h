// Console lines fed one at a time through the console front end, each taken when the loop has nothing
// else to do (messages and the paints they caused are handled before the next line), as the headless
// editor reads them.
#pragma once

#include "ShellFixture.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Shell/ConsoleBar.h"
#include "Shell/MainFrame.h"

#include "Editing/TransformGizmos.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Visibility/Camera.h"
#include "World/RenderView.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

namespace Zint::shelltest {

class ConsoleSession : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The fixture's sample has no model files: its load warnings would open their dialog, which
        // would take the session's (still empty) input and close the editor.
        m_showWarnings = e_showwarnings.GetBool();
        e_showwarnings.SetBool(false);
        m_frontEnd = std::make_unique<gui::ConsoleFrontEnd>(m_in, m_out);
        PrepareFrontEnd(*m_frontEnd);
        m_frontEnd->Install();
    }
    void TearDown() override
    {
        m_frontEnd.reset();
        e_showwarnings.SetBool(m_showWarnings);
        ShellTest::TearDown();
    }
    // Before the front end is installed: handlers of a session of its own.
    virtual void PrepareFrontEnd(gui::ConsoleFrontEnd&) {}
    // "con" lines go to the console bar, as the headless editor sends them (to the console while there
    // is no bar).
    void SendConsoleLinesToTheBar(gui::ConsoleFrontEnd& frontEnd)
    {
        gui::ConsoleFrontEnd::Handlers handlers;
        handlers.consoleLine = [this](std::string_view line) {
            const std::string text(line);
            if (Frame() && Frame()->GetConsoleUI()->IsWindow())
                Frame()->GetConsoleUI()->EnterLine(text);
            else
                ExecuteCommand(text.c_str(), GetOutputDevice());
        };
        frontEnd.SetHandlers(std::move(handlers));
    }

    void Line(const std::string& line)
    {
        EXPECT_TRUE(m_frontEnd->ExecuteLine(line)) << line << ": " << m_out.str();
        RunUntilIdle();
    }
    static std::string At(const char* verb, gui::Point p)
    {
        return std::string(verb) + " " + std::to_string(p.x) + " " + std::to_string(p.y);
    }
    // The input after the next line: what a modal dialog that line opens reads, as the lines after
    // it in a console file.
    void InputAfterNextLine(const std::string& lines)
    {
        m_in.clear();
        m_in.str(lines);
    }
    // What the front end has printed so far (answered prompts, dumps, errors).
    std::string Output() const { return m_out.str(); }
    Camera& ActiveCamera() { return *GetWorld().GetActiveView()->GetCamera(); }
    // The pixel of a world point in the active view, through its camera.
    gui::Point ScreenOf(const Vector3& point)
    {
        float x = 0, y = 0;
        EXPECT_TRUE(ProjectToScreen(ActiveCamera().GetViewProjectionMatrix(), point, x, y));
        const gui::Rect client = View()->GetClientRect();
        return {int(std::lround((x + 1.0f) * 0.5f * float(client.Width()))),
                int(std::lround((1.0f - y) * 0.5f * float(client.Height())))};
    }

    // The sample level in a 640 by 400 view from the top, centred on the origin, with an empty history.
    void OpenSampleInTopView()
    {
        ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
        View()->MoveWindow(gui::Rect::FromSize(0, 0, 640, 400));
        Line("cmd 32844");
        auto* top = dynamic_cast<RenderView*>(GetWorld().GetActiveView());
        ASSERT_NE(top, nullptr);
        ASSERT_STREQ(top->GetName(), "Top");
        top->GetCamera()->SetPosition(Vector3(0.0f, top->GetCamera()->GetPosition().y, 0.0f));
        ClearUndoHistory();
    }

private:
    std::istringstream m_in;
    std::ostringstream m_out;
    std::unique_ptr<gui::ConsoleFrontEnd> m_frontEnd;
    bool m_showWarnings = true;
};

} // namespace Zint::shelltest
