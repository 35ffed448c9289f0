// The shell in the test process with a fixture game folder (templates and models written by the
// tests) and a fresh level; helpers to run the document's commands and read their states.
#pragma once

#include "ShellFixture.h"

#include "Shell/Commands/DocumentCommands.h"
#include "Shell/EditorResources.h"

#include "Kernel/ConCommand.h"
#include "Kernel/Report.h"
#include "Platform/ui/CommandTarget.h"
#include "Platform/ui/Resources.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/tests/TemplateFolder.h"
#include "World/tests/WorldTestDoubles.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Zint::cmdtest {

class CommandsTest : public shelltest::ShellTest, public Zint::Test::TemplateFolder {
protected:
    void SetUp() override
    {
        shelltest::ShellTest::SetUp();
        ASSERT_TRUE(LoadEditorResources());
        m_log = std::make_unique<Zint::Test::LogCapture>();
        OpenFolder();
        ObjectClass::EnableNameRegistration(true);
        ASSERT_TRUE(Doc()->NewLevel("Fixture", 1000.0f, 1000.0f, -100.0f, 100.0f, 50.0f));
        ClearUndoHistory();
    }
    void TearDown() override
    {
        ClearUndoHistory();
        m_log.reset();
        library.reset();
        shelltest::ShellTest::TearDown();
        CloseFolder();
    }

    DocumentCommands& Commands() { return Doc()->GetCommands(); }
    SelectionManager& Selection() { return *GetEditorSelection(); }
    gui::CmdUI State(uint32_t id) { return gui::QueryCommandState(*Frame(), id); }
    bool Run(uint32_t id) { return Frame()->DoCommand(id); }
    // A console line through the command interpreter, as typed into the console.
    void Console(const std::string& line) { ExecuteCommand(line.c_str(), m_log.get()); }

    // A brush of a fixture model (written on first use) at a place.
    WorldBrush* PlaceBrush(const char* model, const Vector3& at)
    {
        const std::string file = std::string(model) + ".zmf";
        if (!std::filesystem::exists(dir / "Models" / file))
            WriteModel(file.c_str());
        const std::string name = "game:Models/" + file;
        ObjectClass* o = GetWorld().CreateBrush(name.c_str(), at, {1, 1, 1}, Quaternion(), 0);
        return dynamic_cast<WorldBrush*>(o);
    }
    void LoadTemplates()
    {
        library = std::make_unique<EntityTemplateLibrary>();
        library->Load();
    }
    void Select(const std::vector<ObjectClass*>& objects)
    {
        Selection().ClearSelection();
        if (!objects.empty())
            Selection().SetSelection(objects);
    }
    std::vector<ObjectClass*> Selected()
    {
        std::vector<ObjectClass*> out;
        for (int i = 0; i < Selection().GetNumSelected(); ++i)
            out.push_back(Selection().GetSelected(i));
        return out;
    }

    // What was printed since the fixture was made or the log cleared.
    bool Logged(const std::string& part) const { return m_log && m_log->Has(part); }
    const std::string& LogText() const { return m_log->m_text; }
    void ClearLog() { m_log->m_text.clear(); }

    std::unique_ptr<EntityTemplateLibrary> library;
    std::unique_ptr<Zint::Test::LogCapture> m_log;
};

} // namespace Zint::cmdtest
