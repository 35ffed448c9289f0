/*
 * Runs two modal pickers, one for anchor types and one for AI jobs, that pair a list with a child
 * page for editing the chosen entry's parameters. SetCurrent copies the caller's choice in before
 * DoModal, OnInitDialog selects it and shows its values, and a new selection replaces the set with
 * the declaration's initial values. The child page edits the picker's own set through a raw
 * pointer, so the set must outlive the page. The choosers installed at the end copy the result
 * back to the caller after OK.
 */
#include "Dialogs/SelectAIParamsDlg.h"

#include "Dialogs/AIJobs/ExportIdleDialog.h"
#include "Dialogs/AIToolTemplates.h"

#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIJobManager.h"
#include "World/Objects/ActorObject.h"
#include "World/Databases/TemplateParamsGrid.h"
#include "World/Objects/PropertyGridRows.h"
#include "World/Objects/TagPoints/PropertyRows.h"

namespace Zint {

namespace {

constexpr uint32_t kGridImages = 160;
constexpr int kPanelTop = 25;
constexpr int kJobPanelRightGap = 15;

// The page's own callback: edits stay in the set, nothing else hears of them.
void KeepInSet(TemplateParams&, ITemplateManager::Declaration&, void*) {}

// The window goes first, then the object, whose destructor unhooks the parameter set. An empty
// pointer is fine.
void DropPanel(std::unique_ptr<JobParamsDlg>& panel)
{
    if (panel && panel->IsWindow())
        panel->DestroyWindow();
    panel.reset();
}

// A new page over the set, or null when there is nothing to show or it could not be made.
std::unique_ptr<JobParamsDlg> MakePanel(const ITemplateManager* declaration, TemplateParams& params, gui::Window* parent)
{
    // An empty set yields no page, so the callers must fill it before they ask for one.
    if (!declaration || params.IsEmpty())
        return nullptr;
    auto panel = std::make_unique<JobParamsDlg>(declaration, &params, parent);
    if (!panel->Create(IDD_JOB_PARAMS, parent))
        return nullptr;
    return panel;
}

} // namespace

// The change callback stays behind because its user pointer is the page, which does not outlive
// the picker.
void CopyChosenParams(const TemplateParams& from, TemplateParams& to)
{
    to.m_Params = from.m_Params;
    to.m_Signature = from.m_Signature;
    to.m_TemplateName = from.m_TemplateName;
}

// ---- JobParamsDlg ----

JobParamsDlg::JobParamsDlg(const ITemplateManager* manager, TemplateParams* params, gui::Window* parent)
    : gui::Dialog(IDD_JOB_PARAMS, parent), m_Manager(manager), m_Params(params)
{
    RegisterAIToolTemplates();
}

JobParamsDlg::~JobParamsDlg()
{
    // The callback is removed only if it is still the page's own function, so one installed by
    // somebody else survives. The test does not tell two pages over the same set apart.
    if (m_Params && m_Params->m_ChangeCallback == &KeepInSet)
        m_Params->SetChangeCallback(nullptr, nullptr);
}

bool JobParamsDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const gui::Rect client = GetClientRect();
    const gui::Rect inner{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3};
    // A grid that cannot be created leaves the page empty, but the dialog still opens.
    if (!m_Grid.Create(inner, this, kGridId, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP))
        return true;
    if (m_Params && m_Manager) {
        m_Params->SetChangeCallback(&KeepInSet, this);
        PropertyRowList rows;
        FillTemplateParamRows(*m_Manager, rows, *m_Params);
        m_Grid.SetChangeCallback([this](CPropertyCtrl& ctrl, DeclProperty& record) {
            // A false return means the edit's row needs showing again, so ShowKeptChoice gets the
            // same record together with the set.
            if (!OnTemplateParamRowChanged(*m_Params, RowOfRecord(record)))
                ShowKeptChoice(ctrl, record, *m_Params);
        });
        AddRowsToGrid(rows, m_Grid);
        // The rows must already be in the grid, since this walks the grid's own records to give
        // the button rows their browse action. A null from BrowseTemplateParam becomes nullopt,
        // and a choice is copied into a string.
        for (int c = 0; c < m_Grid.GetCategoryCount(); ++c)
            for (DeclProperty& record : m_Grid.GetCategory(c)->records)
                if (record.type == PROP_BUTTON)
                    record.browse = [this](CPropertyCtrl&, DeclProperty& r) -> std::optional<std::string> {
                        const char* chosen = BrowseTemplateParam(*m_Manager, *m_Params, RowOfRecord(r));
                        return chosen ? std::optional<std::string>(chosen) : std::nullopt;
                    };
    }
    m_Grid.LoadImageList(kGridImages);
    m_Grid.SetColumnWidth(0, 30);
    m_Grid.SetColumnWidth(1, 83);
    // The last column takes the rest of the width: with 300 inside, 300 - 121 = 179, and 30 + 83 +
    // 179 = 292 leaves 8 spare.
    m_Grid.SetColumnWidth(2, inner.Width() - 121);
    m_Grid.SetCellColor(0xFFFFFF);
    m_Grid.SetBackgroundColor(0xE0FFFF);
    m_Grid.Populate();
    return true;
}

// ---- SelectAIAnchorDlg ----

SelectAIAnchorDlg::SelectAIAnchorDlg(gui::Window* parent) : gui::Dialog(IDD_SELECT_AI_ANCHOR, parent)
{
    RegisterAIToolTemplates();
    MapNotify(kList, LBN_SELCHANGE, [this] { OnSelChangeList(); });
}

// The page is dropped while m_Params is still alive, because the page's destructor reaches into
// that set.
SelectAIAnchorDlg::~SelectAIAnchorDlg() { DropPanel(m_Panel); }

// Must come before DoModal, as OnInitDialog reads both values to select the row and fill the page.
void SelectAIAnchorDlg::SetCurrent(uint32_t anchorId, const TemplateParams& params)
{
    m_AnchorId = anchorId;
    CopyChosenParams(params, m_Params);
}

bool SelectAIAnchorDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    auto* list = GetControl<gui::ListBox>(kList);
    AIAnchorManager* types = AIAnchorManager::Get();
    SetDlgItemText(kDescription, "");
    if (!list || !types)
        return true;
    // Each row carries its anchor id as item data, so the id stays with the name wherever the list
    // places it.
    for (int i = 0; i < types->GetNumAnchors(); ++i)
        list->SetItemData(list->AddString(types->GetAnchorName(i)), types->GetAnchorId(i));
    // Id 0 stands for no anchor and selects nothing.
    const int index = m_AnchorId != 0 ? types->FindAnchorIndex(m_AnchorId) : -1;
    if (index >= 0) {
        list->SetCurSel(list->FindString(-1, types->GetAnchorName(index)));
        SetDlgItemText(kDescription, types->GetAnchorDescription(index));
        // No InitParams here, so the page shows the values given to SetCurrent.
        ShowParams(types->GetAnchorParams(index));
    }
    return true;
}

// Switching types discards the edited values. A type without a declaration still updates the id
// and the description, but it has no page and its set stays empty.
void SelectAIAnchorDlg::OnSelChangeList()
{
    m_Params.Clear();
    auto* list = GetControl<gui::ListBox>(kList);
    AIAnchorManager* types = AIAnchorManager::Get();
    const int sel = list ? list->GetCurSel() : -1;
    if (sel < 0 || !types)
        return DropPanel(m_Panel);
    const std::string name = list->GetText(sel);
    const ITemplateManager* declaration = types->GetAnchorParamsByName(name.c_str());
    const int index = types->FindAnchorByName(name.c_str());
    m_AnchorId = index >= 0 ? types->GetAnchorId(index) : 0;
    SetDlgItemText(kDescription, index >= 0 ? types->GetAnchorDescription(index) : "");
    if (!declaration)
        return DropPanel(m_Panel);
    // The initial values must be in the set before ShowParams, since MakePanel refuses an empty
    // one.
    declaration->InitParams(m_Params);
    ShowParams(declaration);
}

void SelectAIAnchorDlg::ShowParams(const ITemplateManager* declaration)
{
    // The old page has to go before the new one is made. Its destructor compares just the callback
    // function, so run later it would unhook the new page from the shared set.
    DropPanel(m_Panel);
    m_Panel = MakePanel(declaration, m_Params, this);
    gui::Window* placeholder = GetDlgItem(kPlaceholder);
    if (!m_Panel || !placeholder)
        return;
    // The placeholder gives the left edge and the size, while the top is fixed at kPanelTop.
    const gui::Rect at = placeholder->GetWindowRectInParent();
    m_Panel->MoveWindow(gui::Rect::FromSize(at.left, kPanelTop, at.Width(), at.Height()));
    m_Panel->ShowWindow(SW_SHOW);
    placeholder->ShowWindow(SW_HIDE);
}

// ---- SelectAIJobDlg ----

SelectAIJobDlg::SelectAIJobDlg(gui::Window* parent) : gui::Dialog(IDD_SELECT_AI_JOB, parent)
{
    RegisterAIToolTemplates();
    MapNotify(kList, LBN_SELCHANGE, [this] { OnSelChangeList(); });
}

SelectAIJobDlg::~SelectAIJobDlg() { DropPanel(m_Panel); }

void SelectAIJobDlg::SetCurrent(const std::string& jobName, const TemplateParams& params)
{
    m_JobName = jobName;
    CopyChosenParams(params, m_Params);
}

bool SelectAIJobDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    auto* list = GetControl<gui::ListBox>(kList);
    AIJobManager* jobs = AIJobManager::Get();
    if (!list || !jobs)
        return true;
    for (int i = 0; i < jobs->GetNumJobs(); ++i)
        list->AddString(jobs->GetJobName(i));
    // An empty job name opens the picker with no selection and no page.
    if (!m_JobName.empty()) {
        list->SetCurSel(list->FindString(-1, m_JobName));
        ShowParams(jobs->FindJob(m_JobName.c_str()));
    }
    return true;
}

void SelectAIJobDlg::OnSelChangeList()
{
    m_Params.Clear();
    auto* list = GetControl<gui::ListBox>(kList);
    AIJobManager* jobs = AIJobManager::Get();
    const int sel = list ? list->GetCurSel() : -1;
    if (sel < 0 || !jobs)
        return DropPanel(m_Panel);
    // The name is taken even when FindJob returns null; the set is then empty and the page goes
    // away.
    m_JobName = list->GetText(sel);
    const ITemplateManager* declaration = jobs->FindJob(m_JobName.c_str());
    if (!declaration)
        return DropPanel(m_Panel);
    declaration->InitParams(m_Params);
    ShowParams(declaration);
}

void SelectAIJobDlg::ShowParams(const ITemplateManager* declaration)
{
    DropPanel(m_Panel);
    m_Panel = MakePanel(declaration, m_Params, this);
    if (!m_Panel)
        return;
    const gui::Rect own = m_Panel->GetWindowRectInParent();
    const gui::Rect client = GetClientRect();
    // The page keeps its own size and sits against the right edge: a 500 wide client and a 200
    // wide page give a left edge of 500 - 15 - 200 = 285.
    m_Panel->MoveWindow(gui::Rect::FromSize(client.right - kJobPanelRightGap - own.Width(), kPanelTop, own.Width(), own.Height()));
    m_Panel->ShowWindow(SW_SHOW);
}

// ---- the buttons that open them ----

namespace {

// The job picker over a job and its parameters; both change only on OK.
bool ChooseJob(std::string& jobName, TemplateParams& params)
{
    SelectAIJobDlg dlg(nullptr);
    dlg.SetCurrent(jobName, params);
    if (dlg.DoModal() != IDOK)
        return false;
    jobName = dlg.GetJobName();
    CopyChosenParams(dlg.GetParams(), params);
    return true;
}

} // namespace

void InstallAISelectDialogs()
{
    // This selector has no result to return, so ChooseJob's answer is dropped; after Cancel the
    // caller simply finds its values unchanged.
    SetAIJobSelector([](std::string& jobName, TemplateParams& params) { ChooseJob(jobName, params); });
    SetActorJobChooser(&ChooseJob);
    SetAnchorActionChooser([](uint32_t& action, TemplateParams& params) {
        SelectAIAnchorDlg dlg(nullptr);
        dlg.SetCurrent(action, params);
        // Returning before the copies keeps the action and its parameters as they were on Cancel.
        if (dlg.DoModal() != IDOK)
            return false;
        action = dlg.GetAnchorId();
        CopyChosenParams(dlg.GetParams(), params);
        return true;
    });
}

} // namespace Zint
