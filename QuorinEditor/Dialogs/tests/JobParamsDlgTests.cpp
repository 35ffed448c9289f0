// The job parameters page of the AI job picker over a job's declarations: each kind of parameter
// edited through the grid and read back from the picker's set, and values outside a declaration refused.
#include "Dialogs/AIToolTemplates.h"
#include "Dialogs/SelectAIParamsDlg.h"

#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Platform/ui/testing/UiTest.h"
#include "Platform/win32/MessageBox.h"
#include "World/AI/AIJobManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace Zint {
namespace {

using Decl = ITemplateManager::Declaration;

// A job with a parameter of every kind the page shows, and one hidden.
std::string PatrolJob()
{
    // Each key gives a parameter its default value. A ui_decl block of the same name refines how
    // it is edited, and keys without one take their kind from the value: Loop from a bool, Path
    // from a string.
    VScriptSave root;
    root.InitRoot();
    VScriptSave* job = root.AddBlock("Job", "AI_JOB_PATROL");
    job->AddKey("Speed")->AddFloat(1.0f);
    job->AddKey("Laps")->AddInt(2);
    job->AddKey("Loop")->AddBool(true);
    job->AddKey("Path")->AddString("path01");
    // Mode and Stance store the index of an option, not its text: in "walk|run|fly" the value 2
    // means "fly".
    job->AddKey("Mode")->AddInt(0);
    job->AddKey("Stance")->AddInt(0);
    job->AddKey("Model")->AddString("door.zmf");
    job->AddKey("Follow")->AddString("");
    // Three integers under one key make a colour and three floats, as in Offset, make a vector.
    VScriptSaveKey* tint = job->AddKey("Tint");
    for (int c : {255, 0, 16})
        tint->AddInt(c);
    VScriptSaveKey* offset = job->AddKey("Offset");
    for (float f : {0.0f, 1.0f, 0.0f})
        offset->AddFloat(f);
    job->AddKey("Secret")->AddInt(3);
    VScriptSave* ui = job->AddBlock("ui_decl", "Speed");
    // The ranges are written as floats even for the integer Laps. They give the limits the refusal
    // test expects: 0 to 10 for Speed and 1 to 5 for Laps.
    ui->AddKey("RangeStart")->AddFloat(0.0f);
    ui->AddKey("RangeEnd")->AddFloat(10.0f);
    ui = job->AddBlock("ui_decl", "Laps");
    ui->AddKey("RangeStart")->AddFloat(1.0f);
    ui->AddKey("RangeEnd")->AddFloat(5.0f);
    job->AddBlock("ui_decl", "Mode")->AddKey("TextSelect")->AddString("walk|run|fly");
    job->AddBlock("ui_decl", "Stance")->AddKey("TextSelectString")->AddString("stand|crouch");
    job->AddBlock("ui_decl", "Model")->AddKey("File")->AddString("zmf");
    job->AddBlock("ui_decl", "Follow")->AddKey("ObjectName")->AddString("Actor");
    job->AddBlock("ui_decl", "Secret")->AddKey("Hidden")->AddBool(true);
    return root.ToBytes();
}

// A parameter's value as text, by its kind.
std::string ValueText(const Decl& p)
{
    char text[96];
    switch (p.Decl) {
    case ITemplateManager::T_FLOAT: std::snprintf(text, sizeof text, "%g", double(p.GetFloat(0))); return text;
    case ITemplateManager::T_VECTOR:
        std::snprintf(text, sizeof text, "%g %g %g", double(p.GetFloat(0)), double(p.GetFloat(1)), double(p.GetFloat(2)));
        return text;
    // The colour is packed in one number with red highest, so 16,32,64 prints as "102040".
    case ITemplateManager::T_COLOR: std::snprintf(text, sizeof text, "%06X", p.value[0]); return text;
    case ITemplateManager::T_INT:
    case ITemplateManager::T_BOOL:
    case ITemplateManager::T_TEXTSELECT:
    case ITemplateManager::T_TEXTSELECTSTRING: return std::to_string(p.GetInt());
    // The remaining kinds, such as strings, files and object names, keep their value as text.
    default: return p.text;
    }
}

std::vector<std::string> Values(const TemplateParams& params)
{
    std::vector<std::string> out;
    // The set's own order is kept, so comparing two of these lists also catches a parameter that
    // was added, dropped or moved.
    for (const Decl& p : params.m_Params)
        out.push_back(std::string(p.name.GetText()) + "=" + ValueText(p));
    return out;
}

gui::PropertyGrid* GridOf(JobParamsDlg* page)
{
    return page ? gui::uitest::FindControlAs<gui::PropertyGrid>(*page, JobParamsDlg::kGridId) : nullptr;
}

// SetUp goes from bytes to m_File, from there to m_Jobs, and then lets the job fill m_Defaults,
// the set each run starts from. Pick runs the dialog once and returns the resulting set.
class JobParamsTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        const std::string bytes = PatrolJob();
        ASSERT_TRUE(m_File.ReadBytes(bytes.data(), bytes.size(), "AIJob.zintvs"));
        ASSERT_TRUE(m_Jobs.LoadFromBlock(m_File));
        m_Jobs.FindJob("AI_JOB_PATROL")->InitParams(m_Defaults);
    }
    // The picker opened on the patrol job with the set; `edit` works on its page's grid, then the
    // button closes it. The picker's set after the run.
    TemplateParams Pick(const TemplateParams& params, const std::function<void(gui::PropertyGrid&)>& edit, int button)
    {
        SelectAIJobDlg dlg(nullptr);
        dlg.SetCurrent("AI_JOB_PATROL", params);
        // The answer reaches the page through `dlg`, captured by reference, which is valid because
        // DoModal runs inside this function. The grid exists while the dialog is open, so the edit
        // has to happen here.
        Answers().AnswerDialog(IDD_SELECT_AI_JOB, [&](gui::Dialog&) {
            gui::PropertyGrid* grid = GridOf(dlg.GetPanel());
            EXPECT_NE(grid, nullptr);
            if (grid)
                edit(*grid);
            return button;
        });
        EXPECT_EQ(dlg.DoModal(), button);
        EXPECT_EQ(dlg.GetJobName(), "AI_JOB_PATROL");
        // Read after the dialog has closed, when the page has handed over its values.
        return dlg.GetParams();
    }
    static std::string Value(const TemplateParams& params, const char* name)
    {
        const Decl* p = params.FindParam(name);
        return p ? ValueText(*p) : "(none)";
    }

    VScript m_File;
    AIJobManager m_Jobs;
    TemplateParams m_Defaults;
};

TEST_F(JobParamsTest, EveryKindOfParameterReachesTheSetOnOk)
{
    struct Case {
        const char* edit;
        const char* name;
        const char* value;
    } cases[] = {
        {"Speed=2.5", "Speed", "2.5"},
        {"Laps=4", "Laps", "4"},
        {"Loop=0", "Loop", "0"},
        {"Path=path02", "Path", "path02"},
        {"Mode=fly", "Mode", "2"},
        {"Stance=crouch", "Stance", "1"},
        {"Model=models/gate.zmf", "Model", "models/gate.zmf"},
        {"Follow=GD02", "Follow", "GD02"},
        {"Tint=16,32,64", "Tint", "102040"},
        {"Offset=1 2 3", "Offset", "1 2 3"},
    };
    // Each case starts again from the defaults, so edits do not pile up.
    for (const Case& c : cases) {
        std::vector<std::string> expected = Values(m_Defaults);
        for (std::string& v : expected)
            if (v.rfind(std::string(c.name) + "=", 0) == 0)
                v = std::string(c.name) + "=" + c.value;
        const TemplateParams picked = Pick(m_Defaults, [&](gui::PropertyGrid& grid) { grid.SetWindowText(c.edit); }, IDOK);
        // The whole set is compared, which shows that the edit changed its own parameter and left
        // the others alone.
        EXPECT_EQ(Values(picked), expected) << c.edit;
        EXPECT_EQ(Values(m_Defaults).size(), expected.size());
    }
}

TEST_F(JobParamsTest, ValuesOutsideTheDeclarationAreRefused)
{
    struct Case {
        const char* edit;
        const char* name;
        const char* value;   // what the set holds after OK
        const char* shown;   // what the grid shows after the edit
    } cases[] = {
        {"Speed=25", "Speed", "10", "10"},
        {"Speed=-3", "Speed", "0", "0"},
        {"Laps=99", "Laps", "5", "5"},
        {"Laps=0", "Laps", "1", "1"},
        {"Mode=swim", "Mode", "1", "run"},   // not an option: the choice made before stays
    };
    TemplateParams start = m_Defaults;
    // Mode starts at 1 ("run") instead of its default 0, so keeping the earlier choice can be told
    // from falling back to the first option.
    start.FindParam("Mode")->value[0] = 1;
    for (const Case& c : cases) {
        std::string shown;
        const TemplateParams picked = Pick(
            start,
            [&](gui::PropertyGrid& grid) {
                grid.SetWindowText(c.edit);
                // The cell is read while the dialog is still open. If the row is not found the
                // text stays empty and the check below fails.
                if (const gui::GridCell* cell = grid.Cell(grid.FindRow(c.name), 2))
                    shown = cell->text;
            },
            IDOK);
        // Numbers past a limit take the nearest limit: Speed 25 becomes 10, and Laps 0 becomes 1.
        EXPECT_EQ(Value(picked, c.name), c.value) << c.edit;
        EXPECT_EQ(shown, c.shown) << c.edit;
    }
}

} // namespace
} // namespace Zint
