/*
 * Runs a modal dialog over the idle jobs of the one selected actor. OnInitDialog collects the jobs
 * into m_Jobs, the command handlers change that list in memory, and OnOK hands it to
 * StoreActorIdleJobs. List positions in the combo box double as indices into m_Jobs, so a handler
 * that changes the list or the actor ends in ShowJobs, which rebuilds the controls from that
 * state. A job counts as default when IsIdleJobOfActor matches it to the actor; no flag is kept.
 * Editing parameters needs a callback, set beforehand through SetAIJobSelector.
 */
#include "Dialogs/AIJobs/ExportIdleDialog.h"

#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"

#include "Kernel/Report.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/win32/MessageBox.h"
#include "World/AI/AIJobManager.h"
#include "World/Objects/ActorObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "math/Quaternion.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace Zint {

namespace {

// Placeholder name of the entry OnInitDialog makes from the actor's own job; OnChangeId refuses it
// as a new name.
constexpr const char* kChangeIdName = "<change id>";

// A function-local static is built on first use, so the selector can be set even during static
// initialisation elsewhere. Until then it is empty, which keeps the edit button disabled.
AIJobSelector& Selector()
{
    static AIJobSelector s_selector;
    return s_selector;
}

// Null without a world, with no or several objects selected, or when the single selected object is
// not an actor; the dialog then opens with its job controls disabled.
ActorObject* SelectedActor()
{
    if (!g_WorldSg)
        return nullptr;
    ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    return selection.GetNumSelected() == 1 ? dynamic_cast<ActorObject*>(selection.GetSelected(0)) : nullptr;
}

// The default for b lets a format with one placeholder work, since snprintf ignores surplus
// arguments. Results longer than 511 characters are cut.
std::string Format(const char* format, const char* a, const char* b = "")
{
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

void SetAIJobSelector(AIJobSelector selector) { Selector() = std::move(selector); }

CExportIdleDialog::CExportIdleDialog(gui::Window* parent) : gui::Dialog(IDD_CASCADE_JOBS, parent)
{
    // Cheap to repeat for each dialog, as it returns early once the templates are installed.
    RegisterAIJobTemplates();
    // Selected() is read before ShowJobs clears the list, so the user's choice survives the
    // refill. No command is mapped for kUpdate: its value 1 is IDOK, which OnOK serves.
    MapNotify(kJobs, CBN_SELCHANGE, [this] { ShowJobs(Selected()); });
    MapCommand(kEditJob, [this] { OnEditJob(); });
    MapCommand(kNewJob, [this] { OnNewJob(); });
    MapCommand(kSetDefault, [this] { OnSetDefault(); });
    MapCommand(kChangeId, [this] { OnChangeId(); });
    MapCommand(kRemoveJob, [this] { OnRemoveJob(); });
    MapCommand(kLuaExport, [this] { OnLuaExport(); });
}

bool CExportIdleDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_CurrentActor = SelectedActor();
    m_Jobs.clear();
    if (m_CurrentActor) {
        m_Jobs = CollectActorIdleJobs(m_CurrentActor, false);
        bool hasDefault = false;
        for (const IdleJob& job : m_Jobs)
            hasDefault = hasDefault || IsIdleJobOfActor(m_CurrentActor, job);
        // The actor has a job that matches none of the collected ones. An extra entry is built
        // from its job name, parameters, position and look direction, so that the current job can
        // be seen and renamed too.
        if (!hasDefault && !m_CurrentActor->GetJobName().IsEmpty()) {
            IdleJob mirror;
            mirror.name = kChangeIdName;
            mirror.jobName = m_CurrentActor->GetJobName().GetText();
            mirror.params = m_CurrentActor->GetJobParams();
            m_CurrentActor->GetPosition(&mirror.position);
            mirror.direction = m_CurrentActor->GetLookDirection();
            m_Jobs.push_back(std::move(mirror));
        }
    }
    ShowJobs();
    return true;
}

// Gives -1 for a missing control, no selection or an index beyond m_Jobs, so callers need only
// test for a negative value. The combo box must stay unsorted, or its positions would no longer
// match m_Jobs.
int CExportIdleDialog::Selected() const
{
    auto* list = GetControl<gui::ComboBox>(kJobs);
    const int sel = list ? list->GetCurSel() : -1;
    return sel >= 0 && sel < int(m_Jobs.size()) ? sel : -1;
}

// Accepts any index, including the -1 of Selected(), and compares afresh on each call, so the
// answer changes as soon as the actor's job does. Several entries may match.
bool CExportIdleDialog::IsDefault(int i) const
{
    return m_CurrentActor && i >= 0 && i < int(m_Jobs.size()) && IsIdleJobOfActor(m_CurrentActor, m_Jobs[size_t(i)]);
}

// Both 0 and 0xFFFFFFFF count as no id. Without a usable id ShowJobs keeps storing, choosing,
// editing, renaming and removing disabled.
bool CExportIdleDialog::UsableId() const
{
    const uint32_t id = m_CurrentActor ? m_CurrentActor->GetUniqueId() : 0;
    return id != 0 && id != 0xFFFFFFFFu;
}

void CExportIdleDialog::Enable(uint32_t id, bool on)
{
    if (gui::Window* w = GetDlgItem(id))
        w->EnableWindow(on);
}

void CExportIdleDialog::ShowError(const std::string& text)
{
    MessageBoxA(GetSafeHwnd(), text.c_str(), "Error", MB_ICONERROR);
}

void CExportIdleDialog::ShowJobs(int select)
{
    auto* list = GetControl<gui::ComboBox>(kJobs);
    if (!list)
        return;
    list->ResetContent();
    SetDlgItemText(kJobName, "");
    // Everything starts disabled and is enabled again step by step, so each early return below
    // leaves the remaining buttons off.
    for (uint32_t id : {kEditJob, kNewJob, kSetDefault, kChangeId, kRemoveJob, kLuaExport, kUpdate, kJobs})
        Enable(id, false);
    if (!m_CurrentActor)
        return;
    const bool usable = UsableId();
    Enable(kUpdate, usable);
    Enable(kJobs, usable);
    Enable(kNewJob, true);
    // The suffix goes only into the displayed text; the name in m_Jobs stays plain, which the
    // duplicate checks rely on.
    for (size_t i = 0; i < m_Jobs.size(); ++i)
        list->AddString(m_Jobs[i].name + (IsDefault(int(i)) ? " [default]" : ""));
    // With three jobs of which the second matches the actor, a select of -1 becomes 1. If none
    // matches it stays -1, and only the controls enabled so far remain usable.
    if (select < 0)
        for (size_t i = 0; i < m_Jobs.size() && select < 0; ++i)
            if (IsDefault(int(i)))
                select = int(i);
    if (select < 0 || select >= int(m_Jobs.size()))
        return;
    list->SetCurSel(select);
    SetDlgItemText(kJobName, m_Jobs[size_t(select)].jobName);
    Enable(kLuaExport, true);
    Enable(kChangeId, usable);
    Enable(kEditJob, usable && bool(Selector()));
    const bool isDefault = IsDefault(select);
    // The default job can be neither set again nor removed; the handlers repeat both checks
    // themselves.
    Enable(kSetDefault, !isDefault);
    Enable(kRemoveJob, usable && !isDefault);
}

void CExportIdleDialog::OnChangeId()
{
    const int sel = Selected();
    if (sel < 0)
        return;
    std::string name = m_Jobs[size_t(sel)].name;
    if (!AskString("Change job uid", name, this))
        return;
    if (name.empty())
        return ShowError("Empty job id");
    if (name == kChangeIdName)
        return ShowError("Bad job id");
    // The entry itself is skipped, so confirming its unchanged name is not reported as a
    // duplicate.
    for (size_t i = 0; i < m_Jobs.size(); ++i)
        if (int(i) != sel && m_Jobs[i].name == name)
            return ShowError("Duplicated unique id of this job");
    m_Jobs[size_t(sel)].name = name;
    ShowJobs(sel);
}

void CExportIdleDialog::OnNewJob()
{
    if (!ZINT_CHECK_TEXT(m_CurrentActor != nullptr, "m_CurrentActor != NULL"))
        return;
    std::string name;
    if (!AskString("Set new job uid", name, this))
        return;
    if (name.empty())
        return ShowError("Error: Bad uid");
    for (const IdleJob& job : m_Jobs)
        if (job.name == name)
            return ShowError("Error: Duplicated unique id of this job");
    AIJobManager* jobs = AIJobManager::Get();
    if (!jobs || jobs->GetNumJobs() == 0)
        return ShowError("Error: There are no actual jobs at job manager");
    // A new job starts from the first job the manager lists, with that template's initial
    // parameters and the actor's present position and look direction. All checks come before the
    // push_back, so a failure leaves m_Jobs untouched.
    const ITemplateManager* manager = jobs->FindJob(jobs->GetJobName(0));
    if (!manager)
        return ShowError(Format("Error: Can't get template manager for %s", jobs->GetJobName(0)));
    IdleJob job;
    job.name = name;
    job.jobName = jobs->GetJobName(0);
    manager->InitParams(job.params);
    m_CurrentActor->GetPosition(&job.position);
    job.direction = m_CurrentActor->GetLookDirection();
    m_Jobs.push_back(std::move(job));
    ShowJobs(int(m_Jobs.size()) - 1);
}

void CExportIdleDialog::OnEditJob()
{
    const int sel = Selected();
    if (sel < 0 || !Selector())
        return;
    // The selector works on a copy, so the result can be compared with the stored job; without a
    // difference nothing changes.
    IdleJob copy = m_Jobs[size_t(sel)];
    Selector()(copy.jobName, copy.params);
    if (SameIdleJob(copy, m_Jobs[size_t(sel)]))
        return;
    if (!IsDefault(sel)) {
        m_Jobs[size_t(sel)] = std::move(copy);
        return ShowJobs(sel);
    }
    // An edited default job is added as a new entry and the original stays, so the actor's current
    // job keeps its place in the list. Editing "guard" in a list of three gives "guard (copy #3)".
    char name[512];
    std::snprintf(name, sizeof name, "%s (copy #%d)", copy.name.c_str(), int(m_Jobs.size()));
    copy.name = name;
    m_Jobs.push_back(std::move(copy));
    ShowJobs(int(m_Jobs.size()) - 1);
}

void CExportIdleDialog::OnSetDefault()
{
    const int sel = Selected();
    if (sel < 0 || IsDefault(sel))
        return;
    const IdleJob& job = m_Jobs[size_t(sel)];
    m_CurrentActor->SetJobName(job.jobName.c_str());
    m_CurrentActor->GetJobParams() = job.params;
    m_CurrentActor->SetPosition(&job.position);
    // Turns the direction's x and z into an angle about the Y axis from 0 to 2π, measured from -z;
    // the height part is ignored. Direction (0, 0, -1) gives 0. Direction (1, 0, 0) gives t = π/2,
    // which is positive, so a = 2π - π/2 = 3π/2.
    const float t = std::atan2(job.direction.x, -job.direction.z);
    const float a = t <= 0.0f ? -t : 2.0f * std::numbers::pi_v<float> - t;
    const Quaternion rotation = Quaternion::FromAxisAngle(a, Vector3{0, 1, 0});
    m_CurrentActor->SetRotation(&rotation);
    ShowJobs(sel);
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
    RedrawEditorView();
}

void CExportIdleDialog::OnRemoveJob()
{
    const int sel = Selected();
    if (sel < 0)
        return;
    if (IsDefault(sel)) {
        LogPrint("Error: Can't remove default job");
        return;
    }
    m_Jobs.erase(m_Jobs.begin() + sel);
    // The removed index is no longer meaningful, so the selection falls back to the first default
    // job.
    ShowJobs();
}

// Writes one SetValue line per parameter, chosen by its declared type, then always the position
// and direction. Floats get three decimals, so 1.5 becomes 1.500, and a text selection is written
// as its number. Each line is cut at 1023 characters.
std::string CExportIdleDialog::LuaExportText(const IdleJob& job)
{
    std::string text = "local properties = Level.CreateCustomParams();\r\n\r\n";
    char line[1024];
    for (const ITemplateManager::Declaration& p : job.params.m_Params) {
        const char* name = p.name.GetText();
        switch (p.Decl) {
        case ITemplateManager::T_FLOAT:
            std::snprintf(line, sizeof line, "Level.SetValue(properties, \"%s\", %3.3f);", name, double(p.GetFloat(0)));
            break;
        case ITemplateManager::T_INT:
        case ITemplateManager::T_TEXTSELECT:
            std::snprintf(line, sizeof line, "Level.SetValue(properties, \"%s\", %d);", name, p.GetInt());
            break;
        case ITemplateManager::T_BOOL:
            std::snprintf(line, sizeof line, "Level.SetValue(properties, \"%s\", %s);", name, p.value[0] ? "true" : "false");
            break;
        case ITemplateManager::T_STRING:
        case ITemplateManager::T_FILE:
        case ITemplateManager::T_OBJECTNAME:
            std::snprintf(line, sizeof line, "Level.SetValue(properties, \"%s\", '%s');", name, p.text.c_str());
            break;
        case ITemplateManager::T_TEXTSELECTSTRING:
            std::snprintf(line, sizeof line, "Level.SetValue(properties, \"%s\", %s);", name,
                          GetSelectListItem(p.text, p.GetInt()).c_str());
            break;
        default:
            LogPrint("Can't export %s", name);
            // This continues the for loop and so skips the append below; a break would add the
            // previous parameter's line a second time.
            continue;
        }
        text += line;
        text += "\r\n";
    }
    std::snprintf(line, sizeof line, "Level.SetValue(properties, \"Position\", %3.3f, %3.3f, %3.3f);\r\n",
                  double(job.position.x), double(job.position.y), double(job.position.z));
    text += line;
    std::snprintf(line, sizeof line, "Level.SetValue(properties, \"Direction\", %3.3f, %3.3f, %3.3f);\r\n",
                  double(job.direction.x), double(job.direction.y), double(job.direction.z));
    text += line;
    return text;
}

void CExportIdleDialog::OnLuaExport()
{
    const int sel = Selected();
    if (sel < 0) {
        LogPrint("Error: Can't export - bad selection");
        return;
    }
    const std::string text = LuaExportText(m_Jobs[size_t(sel)]);
    CTextOutputDialog dlg("Lua export result:", text.c_str(), this);
    dlg.DoModal();
}

bool CExportIdleDialog::StoreJobs(std::string& error) { return StoreActorIdleJobs(m_CurrentActor, m_Jobs, error); }

void CExportIdleDialog::OnOK()
{
    std::string error;
    // EndDialog is reached only after a successful store, so on an error m_Jobs keeps the user's
    // changes for another try.
    if (!StoreJobs(error)) {
        LogPrint("%s", error.c_str());
        ShowError(error);
        return;
    }
    EndDialog(IDOK);
}

void RunCascadeJobManager()
{
    CExportIdleDialog dlg(nullptr);
    dlg.DoModal();
}

} // namespace Zint
