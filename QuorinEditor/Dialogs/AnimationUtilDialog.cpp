/*
 * Drives the dialog that browses animations and applies a chosen one to the selected level objects
 * as AI jobs, anchors or patrol and alert setups. It runs modeless, following the selection
 * through a listener, or modal, to hand back an animation text. A selection change reaches
 * Refresh, which reduces the selection to a kind number, enables the fitting buttons and lists the
 * matching template's animations. Commands take the selection afresh, read the edit fields into
 * members, build parameters aside, write them to the objects and then notify. A Lua script can add
 * twelve more buttons, talking back through the AnimationUtil table.
 */
#include "Dialogs/AnimationUtilDialog.h"

#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Dialogs/EditorScripts.h"
#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"
#include "Undo/UndoInterface.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/AIJobManager.h"
#include "World/AI/WayPointObject.h"
#include "World/ObjectIdText.h"
#include "World/Objects/ActorObject.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/Scripting/WorldScript.h"
#include "World/Scripting/WorldScriptCalls.h"
#include "World/SelectionManager.h"
#include "World/World.h"
#include "script/ScriptManager.h"
#include "script/ScriptRegistrator.h"
#include "script/ScriptRunner.h"
#include "script/ScriptValue.h"
#include "script/lua/LuaAux.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace Zint {

// Set in OnInitDialog before the utility script runs, so that script functions called from there
// find a dialog. OnDestroy and the destructor clear it only while it still points to the object
// going away, so another dialog's entry is left alone.
AnimationUtilDialog* AnimationUtilDialog::s_Dialog = nullptr;

namespace {

constexpr const char* kExtHelp =
    "snd - sound name from basesoundsfx (sound command string)\n"
    "snd_index - sound index from animation ext info (number)\n"
    "lvl_obj - connected level object (object fourCC)\n"
    "await - wait time before play animation (float time)\n"
    "event - call internal animation event, based from source animation(event fourCC)\n"
    "parent - force set animation parent (anim name)\n"
    "full_anim - play full animation ignore transition optimization (true/false)";

constexpr const char* kFilters[] = {"^Custom_", "^Stand_", "^Crouch_", "_HA_", "_HG_"};
// The sort value is stored as item data because it differs from the position: "less" is the second
// entry but means sort 2. FillList reads it back through the item data.
constexpr struct {
    const char* text;
    int value;
} kSorts[] = {{"level rate", 0}, {"less", 2}, {"no sort", 1}};
constexpr int kSliderMax = 255;
// With OnTimer's scale of 0 to 4 this start position gives 63 / 255 * 4 = 0.99, about normal
// speed.
constexpr int kSliderStart = 63;

// The utility script has run once in this process.
bool s_ScriptRan = false;
// The modeless utility; its window owns it (deleted when the window goes).
AnimationUtilDialog* s_Modeless = nullptr;

// Copies the selection into a list of its own, leaving out null entries, so callers can attach
// objects or notify listeners without walking the live selection. Without a world the list is
// empty, which GetAnimSelectionKind reports as kind 0.
std::vector<ObjectClass*> CurrentSelection()
{
    std::vector<ObjectClass*> out;
    if (!g_WorldSg)
        return out;
    const ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (ObjectClass* o = selection.GetSelected(i))
            out.push_back(o);
    return out;
}

// Keeps the objects that cast to Kind, in selection order. Callers that take front() of the result
// must first have checked a selection kind that guarantees at least one such object.
template <class Kind>
std::vector<Kind*> OfKind(const std::vector<ObjectClass*>& objects)
{
    std::vector<Kind*> out;
    for (ObjectClass* o : objects)
        if (auto* k = dynamic_cast<Kind*>(o))
            out.push_back(k);
    return out;
}

// Bit 0 of the area flags marks a path. An area without it makes the whole selection kind 0.
bool IsPathArea(ObjectClass* o)
{
    auto* area = dynamic_cast<AIAreaObject*>(o);
    return area && (area->GetAreaFlags() & 0x1u) != 0;
}

// The jobs OnAddTrans can start from. "AI_JOB_CASCADE_ANIMATION_EX", which that command writes, is
// not in the set, so the command does not apply to its own result.
bool IsAnimationJob(const char* job)
{
    return StringEqualsNoCase(job, "AI_JOB_CUSTOM_ANIMATION") || StringEqualsNoCase(job, "AI_JOB_CUSTOM_ANIMATION_EX") ||
           StringEqualsNoCase(job, "AI_JOB_CASCADE_ANIMATION");
}

// While the modeless dialog is listening, this leads back into Refresh, which may refill the list
// and overwrite the name, extension and time members. Commands therefore call it last, when they
// are done with those members and with record pointers.
void Notify()
{
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
}

// New parameters of a job, or false when the job file has no such template.
bool NewJobParams(const char* job, TemplateParams& out)
{
    const AIJobManager* jobs = AIJobManager::Get();
    const ITemplateManager* manager = jobs ? jobs->FindJob(job) : nullptr;
    if (!manager) {
        LogPrint("Error: Can't identify template for job %s!", job);
        return false;
    }
    // The output is touched only once the template is known, so a failed call leaves the caller's
    // parameters as they were.
    out.Clear();
    manager->InitParams(out);
    return true;
}

// The parameters are assigned after the job name, so whatever setting the name does to them, the
// set built by the caller is the one that stays.
void WriteJob(ActorObject& actor, const char* job, const TemplateParams& params)
{
    actor.SetJobName(job);
    actor.GetJobParams() = params;
}

// A parameter the template does not declare is skipped without a message. SetFloat and SetBool do
// the same, so a caller that depends on a parameter has to look it up itself.
void SetText(TemplateParams& params, const char* name, const std::string& text)
{
    if (TemplateParams::Declaration* d = params.FindParam(name))
        d->text = text;
}

void SetFloat(TemplateParams& params, const char* name, float value)
{
    if (TemplateParams::Declaration* d = params.FindParam(name))
        d->SetFloat(0, value);
}

// A flag is stored as the integer 1 or 0 in the first value cell.
void SetBool(TemplateParams& params, const char* name, bool value)
{
    if (TemplateParams::Declaration* d = params.FindParam(name))
        d->value[0] = value ? 1u : 0u;
}

Vector3 PositionOf(const ObjectClass& o)
{
    Vector3 p{0, 0, 0};
    o.GetPosition(&p);
    return p;
}

// A waypoint at the point joined to the nearest grouped waypoint, or null when none is placed.
WayPointObject* PlaceWayPoint(const Vector3& p)
{
    // A waypoint already near the point means no new one, so repeating a command on the same spot
    // does not pile up waypoints.
    if (!g_WorldSg || HasWayPointNear(p))
        return nullptr;
    WayPointObject* nearest = FindNearestWayPoint(p, false);
    if (!nearest)
        return nullptr;
    const Vector3 at = PositionOf(*nearest);
    const float dx = at.x - p.x, dy = at.y - p.y, dz = at.z - p.z;
    // A neighbour with exactly one link, the end of a chain, gets a game id when it lies closer
    // than 20 units. For offsets 12, 0, 9 the distance is sqrt(144 + 81) = 15, so it qualifies; at
    // 20 exactly it does not.
    if (nearest->GetLinks().size() == 1 && std::sqrt(dx * dx + dy * dy + dz * dz) < 20.0f)
        nearest->AssignFreeGameUID();
    // The new waypoint takes its neighbour's group, so a neighbour without one (-1) cannot be
    // extended.
    if (nearest->GetGroupID() == -1)
        return nullptr;
    WayPointObject* made = CreateWayPoint(*g_WorldSg, p, nearest->GetGroupID());
    if (!made)
        return nullptr;
    // Links are one-sided entries, so the pair is joined by adding one to each waypoint.
    made->AddLink(nearest);
    nearest->AddLink(made);
    made->AssignFreeGameUID();
    return made;
}

// Placing the waypoint does not depend on the job having the parameter. The parameter is filled
// only when it is still empty, which keeps a return waypoint already set in a cascade job that is
// being extended.
void PlaceReturnWayPoint(ActorObject& actor, TemplateParams& params)
{
    WayPointObject* wp = PlaceWayPoint(PositionOf(actor));
    TemplateParams::Declaration* d = params.FindParam("Return place waypoint");
    if (wp && d && d->text.empty())
        d->text = UniqueIdText(*wp);
}

// Turns text into a quoted Lua literal for OnScriptButton. The text a"b\c becomes "a\"b\\c";
// without the backslashes a quote in an animation text would end the literal early and break the
// command.
std::string ScriptString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The path and the actors of a patrol: kind 26 or 90, at most one commander (an actor already on
// "AI_JOB_PATROL", who counts as an ordinary actor when no other actor is selected).
bool CollectPatrol(const std::vector<ObjectClass*>& selection, AIAreaObject*& path, std::vector<ActorObject*>& actors,
                   ActorObject*& commander)
{
    // The outputs are reset first, but a later failure can leave them partly filled, so callers
    // must go by the return value and not by the pointers.
    path = nullptr;
    commander = nullptr;
    actors.clear();
    // Kinds 26 and 90 both mean exactly one path plus actors, so path ends up with the single area
    // in the selection.
    const int kind = GetAnimSelectionKind(selection);
    if (kind != 26 && kind != 90)
        return false;
    for (ObjectClass* o : selection) {
        if (auto* area = dynamic_cast<AIAreaObject*>(o)) {
            path = area;
        } else if (auto* a = dynamic_cast<ActorObject*>(o)) {
            if (std::string(a->GetJobName().GetText()) == "AI_JOB_PATROL") {
                // Two actors already on the patrol job leave it open whom the others should
                // follow, so the selection is refused.
                if (commander)
                    return false;
                commander = a;
            } else {
                actors.push_back(a);
            }
        }
    }
    // A lone patrolling actor has nobody to lead. It moves to the ordinary actors, so that
    // OnPatrolJob gives it the path again as a plain patrol.
    if (commander && actors.empty()) {
        actors.push_back(commander);
        commander = nullptr;
    }
    return path && !actors.empty();
}

// The actors and the alert anchor (type "ALPT" or "SCAL") of kind 44 or 108.
bool CollectAlert(const std::vector<ObjectClass*>& selection, AIAnchorObject*& anchor, std::vector<ActorObject*>& actors)
{
    const int kind = GetAnimSelectionKind(selection);
    if (kind != 44 && kind != 108)
        return false;
    // Both accepted kinds contain exactly one anchor and at least one actor, so front() has an
    // element to return.
    anchor = OfKind<AIAnchorObject>(selection).front();
    actors = OfKind<ActorObject>(selection);
    return anchor->GetAction() == MakeFourCC("ALPT") || anchor->GetAction() == MakeFourCC("SCAL");
}

std::vector<ActorObject*> LevelActors()
{
    std::vector<ActorObject*> out;
    if (g_WorldSg)
        g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) {
            if (auto* a = dynamic_cast<ActorObject*>(o))
                out.push_back(a);
        });
    return out;
}

// Group 0xFF stands for no group. Group 0 does count here, although OnSetupAlert does not let a
// selected actor keep it as its own.
bool HasAlertGroup(const ActorObject& a) { return a.CanCallAlert() && a.GetAlertGroup() != 0xFF; }

// Registered by OnInitDialog with the dialog as context. The window check skips a dialog whose
// window is not there, since Refresh works on its controls.
void OnSelectionChanged(SelectionManager*, void* context)
{
    if (auto* dlg = static_cast<AnimationUtilDialog*>(context); dlg && dlg->IsWindow())
        dlg->Refresh();
}

} // namespace

// ---- selection kinds and records ----

int GetAnimSelectionKind(const std::vector<ObjectClass*>& selection)
{
    // Counts the three known sorts of object. A single object of another sort makes the whole
    // selection 0, and so does an empty selection, because no flag is set below.
    int paths = 0, anchors = 0, actors = 0;
    for (ObjectClass* o : selection) {
        if (dynamic_cast<ActorObject*>(o))
            ++actors;
        else if (dynamic_cast<AIAnchorObject*>(o))
            ++anchors;
        else if (IsPathArea(o))
            ++paths;
        else
            return 0;
    }
    // Each sort adds one flag when present and a second one when there is exactly one of it. One
    // actor gives 72 and several anchors give 4, so one actor with two anchors is 76; with a
    // single anchor (36) it is 108.
    int kind = 0;
    if (paths)
        kind |= ANIMSEL_PATHS | (paths == 1 ? ANIMSEL_ONE_PATH : 0);
    if (anchors)
        kind |= ANIMSEL_ANCHORS | (anchors == 1 ? ANIMSEL_ONE_ANCHOR : 0);
    if (actors)
        kind |= ANIMSEL_ACTORS | (actors == 1 ? ANIMSEL_ONE_ACTOR : 0);
    return kind;
}

// These strings go to the script, both as the argument of AnimationUtil.UpdateButton and as the
// result of GetSelectedInfo, so changing one changes what scripts see. Combinations without a name
// of their own, such as several paths, give an empty string.
const char* GetAnimSelectionKindName(int kind)
{
    switch (kind) {
    case 0: return "strange";
    case 4: return "anchors";
    case 8: return "actors";
    case 18: return "path";
    case 26: return "actors_and_path";
    case 36: return "anchor";
    case 44: return "actors_and_anchor";
    case 72: return "actor";
    case 76: return "actor_and_anchors";
    case 90: return "actor_and_path";
    case 108: return "actor_and_anchor";
    default: return "";
    }
}

// The names cross over here: the record's first frame becomes the still frame shown for the
// animation, while the loop's first frame becomes the start that ComputedFrame plays from.
AnimUsageRecord MakeAnimUsageRecord(const std::string& name, const AnimationRecord& record)
{
    AnimUsageRecord r;
    r.name = name;
    r.displayFrame = record.firstFrame;
    r.length = record.duration;
    r.firstFrame = record.loopFirstFrame;
    r.lastFrame = record.lastFrame;
    return r;
}

// ---- the dialog ----

AnimationUtilDialog::AnimationUtilDialog(gui::Window* parent) : gui::Dialog(IDD_ANIMATION_UTIL, parent)
{
    // Makes the job templates available before a command looks one up through AIJobManager.
    RegisterAIJobTemplates();
    MapNotify(kTemplates, CBN_SELCHANGE, [this] { OnTemplateChosen(); });
    MapNotify(kFilter, CBN_SELCHANGE, [this] { OnFilterOrSortChanged(); });
    MapNotify(kFilter, CBN_EDITCHANGE, [this] { OnFilterOrSortChanged(); });
    MapNotify(kSort, CBN_SELCHANGE, [this] { OnFilterOrSortChanged(); });
    MapNotify(kAnimations, LBN_SELCHANGE, [this] { OnAnimationChosen(); });
    MapNotify(kAnimations, LBN_DBLCLK, [this] { OnAnimationActivated(); });
    MapCommand(kExtInfo, [this] { gui::MessageBox(kExtHelp, "Ext", MB_OK, this); });
    MapCommand(kUpdateFrame, [this] { OnUpdateFrame(); });
    MapCommand(kPlay, [this] { OnPlay(); });
    MapCommand(kAnimJob, [this] { OnAnimJob(); });
    MapCommand(kAnimAnchor, [this] { OnAnimAnchor(); });
    MapCommand(kAddCascade, [this] { OnAddCascade(); });
    MapCommand(kAnchorsJob, [this] { OnAnchorsJob(); });
    MapCommand(kIdleGroup, [this] { OnIdleGroup(); });
    MapCommand(kConvAnchor, [this] { OnConvAnchor(); });
    MapCommand(kAddTrans, [this] { OnAddTrans(); });
    MapCommand(kPatrolJob, [this] { OnPatrolJob(); });
    MapCommand(kSetupAlert, [this] { OnSetupAlert(); });
    MapCommand(kFakeBot, [this] { OnFakeBot(); });
    // The button number is captured by value, so each handler keeps its own n after the loop has
    // moved on.
    for (int n = 1; n <= kScriptButtons; ++n)
        MapCommand(ScriptButtonId(n), [this, n] { OnScriptButton(n); });
}

AnimationUtilDialog::~AnimationUtilDialog()
{
    if (s_Dialog == this)
        s_Dialog = nullptr;
}

// Maps button numbers to control ids in two runs with a gap at 1140: button 8 is 1132 + 7 = 1139
// and button 9 is 1141. Numbers out of range give 0, which the script functions treat as no
// button.
uint32_t AnimationUtilDialog::ScriptButtonId(int n)
{
    if (n < 1 || n > kScriptButtons)
        return 0;
    return n <= 8 ? uint32_t(1132 + n - 1) : uint32_t(1141 + n - 9);
}

// Must be called before the dialog is opened, because OnInitDialog reads the value. Leaving free
// mode makes Refresh show this animation instead of following the selection.
void AnimationUtilDialog::SetPickValue(const std::string& text)
{
    m_PickValue = text;
    m_FreeMode = false;
}

// The form that is stored in jobs and anchors and returned to the picker: "name" alone, or
// "name:ext" when there is an extension.
std::string AnimationUtilDialog::GetAnimationText() const { return m_Ext.empty() ? m_Name : m_Name + ":" + m_Ext; }

int AnimationUtilDialog::GetSelectionKind() const { return GetAnimSelectionKind(CurrentSelection()); }

bool AnimationUtilDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_Modal = IsModal();
    s_Dialog = this;
    m_Database.FillTemplateList(m_Templates);
    // Each combo entry carries its index in m_Templates as item data, so later lookups do not rely
    // on the combo keeping the order in which entries were added.
    if (auto* combo = GetControl<gui::ComboBox>(kTemplates))
        for (size_t i = 0; i < m_Templates.size(); ++i)
            combo->SetItemData(combo->AddString(m_Templates[i]), i);
    if (auto* list = GetControl<gui::ListBox>(kAnimations))
        list->ResetContent();
    if (auto* slider = GetControl<gui::Slider>(kSpeed)) {
        slider->SetRange(0, kSliderMax);
        slider->SetPos(kSliderStart);
    }
    if (auto* sort = GetControl<gui::ComboBox>(kSort)) {
        for (const auto& s : kSorts)
            sort->SetItemData(sort->AddString(s.text), uint64_t(s.value));
        sort->SetCurSel(0);
    }
    if (auto* filter = GetControl<gui::ComboBox>(kFilter))
        for (const char* f : kFilters)
            filter->AddString(f);
    SetDlgItemText(kFps, std::to_string(m_Fps));
    // The flag is set only after a successful run, so a script that failed is tried again the next
    // time a dialog opens.
    if (!s_ScriptRan && RunEditorScriptFile(kScriptFile))
        s_ScriptRan = true;
    // Only the modeless dialog follows the selection. A modal one stays on what it was opened
    // with.
    if (auto* manager = g_WorldSg && !m_Modal ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr) {
        manager->AddListener(&OnSelectionChanged, this);
        m_Listening = true;
    }
    // Runs after the lists and the script are ready, because it fills the former and calls into
    // the latter. The pick is resolved afterwards, since Refresh empties the list when the
    // selection is of kind 0.
    Refresh();
    if (!m_PickValue.empty())
        ResolvePick();
    return true;
}

void AnimationUtilDialog::OnOK()
{
    // The texts are taken while the controls still exist; BrowseAnimation reads them from the
    // members after the window has gone.
    ReadFields();
    if (m_Modal) {
        EndDialog(IDOK);
        return;
    }
    // The window goes once the button's handler has returned.
    ShowWindow(SW_HIDE);
    PostMessage(WM_CLOSE);
}

void AnimationUtilDialog::OnCancel()
{
    if (m_Modal) {
        EndDialog(IDCANCEL);
        return;
    }
    ShowWindow(SW_HIDE);
    PostMessage(WM_CLOSE);
}

void AnimationUtilDialog::OnClose()
{
    if (m_Timer) {
        KillTimer(m_Timer);
        m_Timer = 0;
    }
    if (m_Modal)
        EndDialog(IDCANCEL);
    else
        DestroyWindow();
}

// Repeats the timer clean-up of OnClose because ShowAnimationUtility destroys the window directly,
// without passing through OnClose.
void AnimationUtilDialog::OnDestroy()
{
    if (m_Timer) {
        KillTimer(m_Timer);
        m_Timer = 0;
    }
    // The listener is removed by function alone, without a context. That fits because modal
    // dialogs do not register and ShowAnimationUtility keeps a single modeless one.
    if (auto* manager = m_Listening && g_WorldSg ? dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()) : nullptr)
        manager->RemoveListener(&OnSelectionChanged);
    m_Listening = false;
    if (s_Dialog == this)
        s_Dialog = nullptr;
    // Clearing the pointer here lets ShowAnimationUtility create a new dialog next time and makes
    // IsAnimationUtilityShown report false.
    if (s_Modeless == this)
        s_Modeless = nullptr;
    gui::Dialog::OnDestroy();
}

void AnimationUtilDialog::EnableButton(uint32_t id, bool on)
{
    if (gui::Window* w = GetDlgItem(id))
        w->EnableWindow(on);
}

// ---- the list ----

void AnimationUtilDialog::ClearFields()
{
    m_Time = 0.0f;
    m_Name.clear();
    m_Ext.clear();
    m_DisplayFrame = 0;
    ShowFields();
}

void AnimationUtilDialog::ShowFields()
{
    SetDlgItemText(kName, m_Name);
    SetDlgItemText(kExt, m_Ext);
    char time[32];
    std::snprintf(time, sizeof(time), "%g", double(m_Time));
    SetDlgItemText(kTime, time);
    SetDlgItemText(kFps, std::to_string(m_Fps));
}

// Copies the controls into the members and checks the frame rate. Name, extension and time are
// already updated when the rate is refused. Text that is not a number reads as 0, so an empty rate
// field is refused too.
bool AnimationUtilDialog::ReadFields()
{
    m_Name = GetDlgItemText(kName);
    m_Ext = GetDlgItemText(kExt);
    m_Time = float(std::atof(GetDlgItemText(kTime).c_str()));
    const long fps = std::strtol(GetDlgItemText(kFps).c_str(), nullptr, 10);
    if (fps < 1 || fps > 50) {
        gui::MessageBox("Enter an integer between 1 and 50.", "QuorinEditor:", MB_OK | MB_ICONERROR, this);
        return false;
    }
    // From here on m_Fps is between 1 and 50, which OnPlay needs because it divides by it.
    m_Fps = unsigned(fps);
    return true;
}

void AnimationUtilDialog::FillList(int templateIndex)
{
    // Listing the same template again is skipped, so a refresh does not rebuild the list or clear
    // the fields through here. OnFilterOrSortChanged gets round this by setting an index that is
    // not in use.
    if (templateIndex == m_ListedTemplate)
        return;
    auto* list = GetControl<gui::ListBox>(kAnimations);
    if (list)
        list->ResetContent();
    m_Animations.clear();
    // The fields describe an entry of the old list, so they are emptied with it. Callers that want
    // an extension shown must set it after this.
    ClearFields();
    m_ListedTemplate = templateIndex;
    // An index outside the template list, such as -1 for no template, leaves the list empty and is
    // still remembered as the listed one.
    if (templateIndex < 0 || templateIndex >= int(m_Templates.size()))
        return;
    std::string filter;
    // With an entry chosen, its list text is used, because a combo box's edit text is not yet
    // updated when CBN_SELCHANGE arrives. Without one, the filter is what the user has typed.
    if (auto* combo = GetControl<gui::ComboBox>(kFilter))
        filter = combo->GetCurSel() >= 0 ? combo->GetLBText(combo->GetCurSel()) : combo->GetWindowText();
    int sort = 0;
    if (auto* combo = GetControl<gui::ComboBox>(kSort); combo && combo->GetCurSel() >= 0)
        sort = int(combo->GetItemData(combo->GetCurSel()));
    std::vector<std::pair<std::string, AnimationRecord>> found;
    m_Database.FilterAnimations(found, m_Templates[size_t(templateIndex)].c_str(), sort, filter.c_str());
    for (const auto& [name, record] : found) {
        m_Animations.push_back(MakeAnimUsageRecord(name, record));
        // Item data links a list position to its index in m_Animations, since the two may differ
        // if the list box orders its entries. The record is added first, so its index is size - 1.
        if (list)
            list->SetItemData(list->AddString(name), m_Animations.size() - 1);
    }
}

void AnimationUtilDialog::SelectRecord(int index)
{
    if (index < 0 || index >= int(m_Animations.size())) {
        ClearFields();
        return;
    }
    const AnimUsageRecord& r = m_Animations[size_t(index)];
    m_Time = r.length;
    m_Name = r.name;
    // A record has no extension of its own. Refresh and ResolvePick rely on this order: they
    // select first, then set m_Ext and show the fields again.
    m_Ext.clear();
    m_DisplayFrame = r.displayFrame;
    ShowFields();
}

void AnimationUtilDialog::SelectPosition(int position)
{
    auto* list = GetControl<gui::ListBox>(kAnimations);
    if (!list)
        return;
    list->SetCurSel(position);
    // A negative position just removes the highlight; the fields keep their contents.
    if (position >= 0)
        SelectRecord(int(list->GetItemData(position)));
}

// Searches in two steps, from name to index in m_Animations and from index to list position
// through the item data. It returns -1 when the name is not listed, for example because the filter
// hides it.
int AnimationUtilDialog::FindNamePosition(const std::string& name) const
{
    auto* list = GetControl<gui::ListBox>(kAnimations);
    if (!list)
        return -1;
    for (size_t i = 0; i < m_Animations.size(); ++i) {
        if (m_Animations[i].name != name)
            continue;
        for (int p = 0; p < list->GetCount(); ++p)
            if (list->GetItemData(p) == i)
                return p;
        return -1;
    }
    return -1;
}

int AnimationUtilDialog::FindTemplatePosition(const std::string& name) const
{
    auto* combo = GetControl<gui::ComboBox>(kTemplates);
    const auto it = std::find(m_Templates.begin(), m_Templates.end(), name);
    if (!combo || it == m_Templates.end())
        return -1;
    const uint64_t index = uint64_t(it - m_Templates.begin());
    for (int p = 0; p < combo->GetCount(); ++p)
        if (combo->GetItemData(p) == index)
            return p;
    return -1;
}

// Shows a template by name in both the combo and the list. An unknown name clears the combo's
// selection and empties the list through index -1.
void AnimationUtilDialog::ShowTemplate(const std::string& name)
{
    auto* combo = GetControl<gui::ComboBox>(kTemplates);
    const int position = FindTemplatePosition(name);
    if (combo)
        combo->SetCurSel(position);
    FillList(position >= 0 && combo ? int(combo->GetItemData(position)) : -1);
}

// The pointer leads into m_Animations and is valid only until the list is next filled or cleared,
// which Refresh may do. The range check covers item data that does not match a record.
const AnimUsageRecord* AnimationUtilDialog::SelectedRecord() const
{
    auto* list = GetControl<gui::ListBox>(kAnimations);
    const int position = list ? list->GetCurSel() : -1;
    if (position < 0)
        return nullptr;
    const size_t index = size_t(list->GetItemData(position));
    return index < m_Animations.size() ? &m_Animations[index] : nullptr;
}

void AnimationUtilDialog::OnTemplateChosen()
{
    auto* combo = GetControl<gui::ComboBox>(kTemplates);
    const int position = combo ? combo->GetCurSel() : -1;
    FillList(position >= 0 ? int(combo->GetItemData(position)) : -1);
}

void AnimationUtilDialog::OnFilterOrSortChanged()
{
    // -2 matches neither a template nor the -1 of an empty list, so the next FillList cannot take
    // its early return and applies the new filter or sort.
    m_ListedTemplate = -2;
    Refresh();
    // Without a selection to follow, the chosen template is listed again with the new filter.
    if (m_ListedTemplate == -2)
        OnTemplateChosen();
}

void AnimationUtilDialog::OnAnimationChosen()
{
    if (m_Animations.empty())
        return;
    auto* list = GetControl<gui::ListBox>(kAnimations);
    const int position = list ? list->GetCurSel() : -1;
    SelectRecord(position >= 0 ? int(list->GetItemData(position)) : -1);
}

// Splits the pick value into template, animation and extension and shows them in that order, since
// listing and selecting both clear the extension. A value that cannot be resolved leaves the
// dialog as it is.
void AnimationUtilDialog::ResolvePick()
{
    std::string setName, animation, ext;
    if (!m_Database.ResolveAnchorAnimation(m_PickValue, setName, animation, ext))
        return;
    ShowTemplate(setName);
    SelectPosition(FindNamePosition(animation));
    m_Ext = ext;
    ShowFields();
}

// ---- refresh ----

void AnimationUtilDialog::Refresh()
{
    // All command buttons start disabled and are switched on below only for the kinds they handle,
    // so each early return leaves the remaining ones off.
    for (uint32_t id : {kUpdateFrame, kAnimJob, kAnimAnchor, kAddCascade, kAnchorsJob, kPatrolJob, kSetupAlert, kIdleGroup,
                        kFakeBot, kConvAnchor, kAddTrans})
        EnableButton(id, false);
    const std::vector<ObjectClass*> selection = CurrentSelection();
    const int kind = GetAnimSelectionKind(selection);
    if (kind == 0) {
        if (auto* list = GetControl<gui::ListBox>(kAnimations))
            list->ResetContent();
        m_Animations.clear();
        m_ListedTemplate = -1;
        ClearFields();
        UpdateScriptButtons(0);
        return;
    }
    // With a pick value set, the dialog keeps to that animation and the command buttons stay
    // disabled.
    if (!m_FreeMode) {
        if (!m_PickValue.empty())
            ResolvePick();
        return;
    }
    const std::vector<ActorObject*> actors = OfKind<ActorObject>(selection);
    if (kind == 8 || kind == 72) {
        EnableButton(kUpdateFrame, true);
        // One list can serve several actors only if they share a state machine; otherwise the
        // combo and the list are emptied.
        bool same = true;
        for (ActorObject* a : actors)
            same = same && a->GetStateMachinePath() == actors.front()->GetStateMachinePath();
        if (!same) {
            if (auto* combo = GetControl<gui::ComboBox>(kTemplates))
                combo->SetCurSel(-1);
            FillList(-1);
            return;
        }
        ShowTemplate(actors.front()->GetStateMachinePath());
        if (kind == 72) {
            AnimationUsage usage;
            // The actor's current animation is highlighted only when it belongs to the listed
            // template; a name from another set would not refer to this list.
            if (m_Database.GetActorUsage(actors.front(), usage) && usage.animation &&
                usage.set && usage.set->name == actors.front()->GetStateMachinePath()) {
                SelectPosition(FindNamePosition(usage.animation->first));
                m_Ext = usage.text;
                ShowFields();
            } else {
                SelectPosition(-1);
            }
            EnableButton(kAnimJob, true);
            EnableButton(kAnimAnchor, true);
            EnableButton(kAddCascade, true);
            EnableButton(kAddTrans, IsAnimationJob(actors.front()->GetJobName().GetText()));
        } else {
            SelectPosition(-1);
        }
        // One actor on the anchors idle job is enough to disable the button for the selection;
        // OnFakeBot also skips such actors one by one.
        bool anchorsIdle = false;
        for (ActorObject* a : actors)
            anchorsIdle = anchorsIdle || std::string(a->GetJobName().GetText()) == "AI_JOB_ANCHORS_IDLE";
        EnableButton(kFakeBot, !anchorsIdle);
    } else if (kind == 36) {
        AIAnchorObject* anchor = OfKind<AIAnchorObject>(selection).front();
        // The two anchor types whose animation settings can be turned into a scripted anchor by
        // OnConvAnchor.
        EnableButton(kConvAnchor, anchor->GetAction() == MakeFourCC("CAIR") || anchor->GetAction() == MakeFourCC("CAIS"));
        AnimationUsage usage;
        if (m_Database.GetAnchorUsage(anchor, usage) && usage.set) {
            ShowTemplate(usage.set->name);
            SelectPosition(usage.animation ? FindNamePosition(usage.animation->first) : -1);
            m_Ext = usage.text;
            ShowFields();
        } else {
            FillList(-1);
        }
        EnableButton(kAnimAnchor, true);
    } else if (kind == 76 || kind == 108) {
        EnableButton(kAnchorsJob, true);
    }
    AIAreaObject* path = nullptr;
    std::vector<ActorObject*> patrol;
    ActorObject* commander = nullptr;
    // The button asks the same function as the command, so it is enabled exactly when OnPatrolJob
    // would accept the selection. The alert button below works the same way with CollectAlert.
    EnableButton(kPatrolJob, CollectPatrol(selection, path, patrol, commander));
    AIAnchorObject* alert = nullptr;
    std::vector<ActorObject*> alerted;
    EnableButton(kSetupAlert, CollectAlert(selection, alert, alerted));
    // For a single actor, grouping is offered only while it has no idle group; for several it is
    // always offered, to bring them into one.
    EnableButton(kIdleGroup, actors.size() > 1 || (actors.size() == 1 && actors.front()->GetIdleGroup() == 0));
    UpdateScriptButtons(kind);
}

// Lets the script rename or enable its buttons for the current kind. For button 3 and one selected
// actor the text run is AnimationUtil.UpdateButton(3, "actor"). Nothing is called until the script
// file has run.
void AnimationUtilDialog::UpdateScriptButtons(int kind)
{
    if (!s_ScriptRan)
        return;
    ScriptManagerHandle sg = ScriptManager::GetSg();
    if (!sg)
        return;
    for (int n = 1; n <= kScriptButtons; ++n) {
        char text[128];
        std::snprintf(text, sizeof(text), "AnimationUtil.UpdateButton(%d, \"%s\")", n, GetAnimSelectionKindName(kind));
        sg->DoString(text);
    }
}

void AnimationUtilDialog::OnScriptButton(int n)
{
    if (!ReadFields())
        return;
    char time[32];
    std::snprintf(time, sizeof(time), "%.3f", double(m_Time));
    // Builds the call as text. With button 2, name "a", extension "b" and time 1.5 it reads
    // AnimationUtil.OnCommand(2, "a:b", 1.500).
    const std::string text =
        "AnimationUtil.OnCommand(" + std::to_string(n) + ", " + ScriptString(GetAnimationText()) + ", " + time + ")";
    if (!RunEditorScriptText(text))
        LogPrint("WARNING: Can't run script command: %d", n);
}

// ---- preview ----

int AnimationUtilDialog::ComputedFrame() const
{
    if (m_DisplayFrame == 0)
        return 0;
    if (!m_Timer)
        return m_DisplayFrame;
    const AnimUsageRecord* r = SelectedRecord();
    // The length is a divisor below, so an animation of practically no duration gives 0.
    if (!r || r->length < 1e-6f)
        return 0;
    // Wraps the play time into one loop. With length 2, frames 100 to 160 and play time 5, floor(5
    // / 2) * 2 = 4 leaves t = 1, so the frame is 100 + int(0.5 * 60) = 130.
    const float t = m_PlayTime - std::floor(m_PlayTime / r->length) * r->length;
    return r->firstFrame + int(t / r->length * float(r->lastFrame - r->firstFrame));
}

void AnimationUtilDialog::ApplyFrame()
{
    const std::vector<ObjectClass*> selection = CurrentSelection();
    const int kind = GetAnimSelectionKind(selection);
    if (kind != 8 && kind != 72)
        return;
    const std::vector<ActorObject*> actors = OfKind<ActorObject>(selection);
    // One frame number is applied to all the actors, which makes sense only if they share a state
    // machine. A mixed selection is left alone.
    for (ActorObject* a : actors)
        if (a->GetStateMachinePath() != actors.front()->GetStateMachinePath())
            return;
    const int frame = ComputedFrame();
    if (frame == 0)
        return;
    for (ActorObject* a : actors)
        a->SetAnimationFrame(uint32_t(frame));
    RedrawEditorView();
}

// Sets each actor to the frame of the animation its own settings use, not of the one highlighted
// in the list. Actors without a resolvable animation are skipped.
void AnimationUtilDialog::OnUpdateFrame()
{
    for (ActorObject* a : OfKind<ActorObject>(CurrentSelection())) {
        AnimationUsage usage;
        if (!m_Database.GetActorUsage(a, usage) || !usage.animation)
            continue;
        a->SetAnimationFrame(uint32_t(MakeAnimUsageRecord(usage.animation->first, usage.animation->second).Frame()));
    }
    Notify();
    RedrawEditorView();
}

void AnimationUtilDialog::OnPlay()
{
    auto* box = GetControl<gui::Button>(kPlay);
    const bool on = box && box->GetCheck() == BST_CHECKED;
    if (on && !m_Timer) {
        // The check also guarantees a rate of at least 1 for the division below. On failure the
        // box is unchecked again, so that it matches the stopped timer.
        if (!ReadFields()) {
            box->SetCheck(BST_UNCHECKED);
            return;
        }
        // The playback step uses its own copy of the rate, because other commands read the fields
        // again and may change m_Fps while the timer runs.
        m_PlayFps = float(m_Fps);
        // The interval is in whole milliseconds: 30 frames per second give 33, and the allowed
        // range of 1 to 50 gives 1000 down to 20.
        m_Timer = SetTimer(kPlayTimer, 1000u / m_Fps);
        m_PlayTime = 0.0f;
        if (m_Timer) {
            if (auto* slider = GetControl<gui::Slider>(kSpeed))
                slider->SetPos(kSliderStart);
            EnableButton(kFps, false);
        }
    } else if (!on && m_Timer) {
        KillTimer(m_Timer);
        m_Timer = 0;
        EnableButton(kFps, true);
    }
}

void AnimationUtilDialog::OnTimer(uint64_t id)
{
    if (id != kPlayTimer || !m_Timer)
        return;
    const auto* slider = GetControl<gui::Slider>(kSpeed);
    // Maps the slider to a speed from 0 to 4. At 63 of 255 and 25 frames per second a tick adds
    // 0.99 * 0.04, about 0.04 seconds. Without a slider or a range the speed is 1, which also
    // avoids dividing by zero.
    const float speed = slider && slider->GetRangeMax() > 0 ? float(slider->GetPos()) / float(slider->GetRangeMax()) * 4.0f : 1.0f;
    m_PlayTime += speed * (1.0f / m_PlayFps);
    ApplyFrame();
}

// When picking, a double click accepts the entry just as OK does; otherwise it shows the
// animation's frame on the selected actors.
void AnimationUtilDialog::OnAnimationActivated()
{
    if (m_PickMode) {
        OnOK();
        return;
    }
    ApplyFrame();
    Notify();
}

// ---- job commands ----

void AnimationUtilDialog::OnAnimJob()
{
    const std::vector<ObjectClass*> selection = CurrentSelection();
    // The command works on a single actor with an animation highlighted in the list. The fields
    // are read last in the test, since a refused rate opens a message box.
    auto* actor = selection.size() == 1 ? dynamic_cast<ActorObject*>(selection.front()) : nullptr;
    if (!actor || !SelectedRecord() || !ReadFields())
        return;
    TemplateParams params;
    if (!NewJobParams("AI_JOB_CUSTOM_ANIMATION", params))
        return;
    SetText(params, "Animation name", GetAnimationText());
    PlaceReturnWayPoint(*actor, params);
    WriteJob(*actor, "AI_JOB_CUSTOM_ANIMATION", params);
    Notify();
}

// Appends the current animation to the actor's cascade job. An actor already on that job keeps its
// parameters and gains an entry; for another job a fresh set is started and the first slot is
// filled.
void AnimationUtilDialog::OnAddCascade()
{
    const std::vector<ObjectClass*> selection = CurrentSelection();
    auto* actor = selection.size() == 1 ? dynamic_cast<ActorObject*>(selection.front()) : nullptr;
    if (!actor || !SelectedRecord() || !ReadFields())
        return;
    TemplateParams params;
    if (std::string(actor->GetJobName().GetText()) == "AI_JOB_CASCADE_ANIMATION")
        params = actor->GetJobParams();
    else if (!NewJobParams("AI_JOB_CASCADE_ANIMATION", params))
        return;
    TemplateParams::Declaration* name = nullptr;
    TemplateParams::Declaration* time = nullptr;
    // Looks for the first slot without a name. Slot 1 has no number in its parameter names, later
    // ones use "#2" and so on. With "Animation name" and "Animation name #2" filled, the loop
    // stops at 3 and writes to "Animation name #3" and "Time #3".
    for (int i = 1; i <= 9; ++i) {
        char nameText[32] = "Animation name", timeText[32] = "Time";
        if (i > 1) {
            std::snprintf(nameText, sizeof(nameText), "Animation name #%d", i);
            std::snprintf(timeText, sizeof(timeText), "Time #%d", i);
        }
        name = params.FindParam(nameText);
        if (!name)
            return;   // a slot the job does not have: nothing changes
        time = params.FindParam(timeText);
        if (!time || name->text.empty())
            break;
    }
    // The loop also stops when a slot has a name but no time parameter. Nothing has been written
    // to the actor yet, so returning leaves its job unchanged.
    if (!name || !time)
        return;
    name->text = GetAnimationText();
    time->SetFloat(0, m_Time);
    PlaceReturnWayPoint(*actor, params);
    WriteJob(*actor, "AI_JOB_CASCADE_ANIMATION", params);
    Notify();
}

// Puts the current animation in front of those the actor's job already has and switches to the
// extended cascade job. The old animations move up one slot to make room for it.
void AnimationUtilDialog::OnAddTrans()
{
    const std::vector<ObjectClass*> selection = CurrentSelection();
    if (GetAnimSelectionKind(selection) != 72)
        return;
    ActorObject* actor = OfKind<ActorObject>(selection).front();
    if (!IsAnimationJob(actor->GetJobName().GetText()) || !ReadFields())
        return;
    TemplateParams params;
    if (!NewJobParams("AI_JOB_CASCADE_ANIMATION_EX", params))
        return;
    // This refers to the actor's own parameters, which WriteJob replaces at the end, so whatever
    // is needed from them has to be copied before that.
    const TemplateParams& old = actor->GetJobParams();
    // Settings shared by both jobs are carried over when name and declaration agree, because the
    // raw value cells are copied and must mean the same on both sides.
    for (TemplateParams::Declaration& d : params.m_Params)
        if (const TemplateParams::Declaration* from = old.FindParam(d.name.GetText()); from && from->Decl == d.Decl) {
            std::copy(std::begin(from->value), std::end(from->value), std::begin(d.value));
            d.text = from->text;
        }
    SetBool(params, "Transition cascade anim", true);
    // Old entries are collected before the slots are rewritten. Empty names are left out and a
    // time that is missing or not positive becomes -1.
    std::vector<std::pair<std::string, float>> entries;
    for (int i = 1; i <= 10; ++i) {
        char nameText[32] = "Animation name", timeText[32] = "Time";
        if (i > 1) {
            std::snprintf(nameText, sizeof(nameText), "Animation name #%d", i);
            std::snprintf(timeText, sizeof(timeText), "Time #%d", i);
        }
        const TemplateParams::Declaration* name = old.FindParam(nameText);
        if (!name)
            break;
        if (name->text.empty())
            continue;
        const TemplateParams::Declaration* time = old.FindParam(timeText);
        entries.emplace_back(name->text, time && time->GetFloat() > 0.0f ? time->GetFloat() : -1.0f);
    }
    SetText(params, "Animation name", GetAnimationText());
    SetFloat(params, "Time", m_Time);
    // Entry j goes to slot j + 2, as slot 1 holds the new animation. Old names A, empty, C
    // therefore end up as A in slot 2 and C in slot 3. An entry whose slot the job does not have
    // is left out.
    for (size_t j = 0; j < entries.size(); ++j) {
        char nameText[32], timeText[32];
        std::snprintf(nameText, sizeof(nameText), "Animation name #%d", int(j) + 2);
        std::snprintf(timeText, sizeof(timeText), "Time #%d", int(j) + 2);
        TemplateParams::Declaration* name = params.FindParam(nameText);
        TemplateParams::Declaration* time = params.FindParam(timeText);
        if (!name || !time)
            continue;
        name->text = entries[j].first;
        time->SetFloat(0, entries[j].second);
    }
    WriteJob(*actor, "AI_JOB_CASCADE_ANIMATION_EX", params);
    Notify();
}

// Brings the selected actors into one idle group, where 0 means no group. If those with a group
// agree, the rest join it: 0, 5, 0 becomes 5 for all. If none has one or they disagree, an unused
// number is taken.
void AnimationUtilDialog::OnIdleGroup()
{
    const std::vector<ActorObject*> actors = OfKind<ActorObject>(CurrentSelection());
    if (actors.empty())
        return;
    int group = 0;
    bool differ = false;
    for (ActorObject* a : actors) {
        const int g = a->GetIdleGroup();
        LogPrint("Idle group: %d", g);
        if (g == 0)
            continue;
        if (group != 0 && g != group) {
            differ = true;
            break;
        }
        group = g;
    }
    if (group == 0 || differ) {
        // Collects the numbers used by actors anywhere in the level, the selected ones included,
        // and takes the lowest free one from 1 to 254. With 1, 3 and 5 in use the result is 2. If
        // none is free, nothing is changed.
        std::set<int> taken;
        for (ActorObject* a : LevelActors())
            taken.insert(a->GetIdleGroup());
        group = 0;
        for (int g = 1; g <= 254 && group == 0; ++g)
            if (!taken.count(g))
                group = g;
        if (group == 0)
            return;
    }
    for (ActorObject* a : actors) {
        a->SetIdleGroup(group);
        a->SetShowIdleGroup(true);
    }
    RedrawEditorView();
    Notify();
}

void AnimationUtilDialog::OnAnchorsJob()
{
    const std::vector<ObjectClass*> selection = CurrentSelection();
    const int kind = GetAnimSelectionKind(selection);
    ZINT_ASSERT_TEXT(kind == 76 || kind == 108, "kind == 76 || kind == 108");
    if (kind != 76 && kind != 108)
        return;
    ActorObject* actor = OfKind<ActorObject>(selection).front();
    const std::vector<AIAnchorObject*> anchors = OfKind<AIAnchorObject>(selection);
    // The actor and its anchors must share a group number. The first mismatch ends the command
    // before anything is written.
    for (AIAnchorObject* anchor : anchors)
        if (anchor->GetUseGroup() != actor->GetIdleGroup()) {
            LogPrint("Error: Bad idle group can't setup anchor %s to actor %s", anchor->GetName(), actor->GetName());
            return;
        }
    // Up to five anchors use the plain job; from six on the extended one is chosen.
    const char* job = anchors.size() < 6 ? "AI_JOB_ANCHORS_IDLE" : "AI_JOB_IDLE_EX";
    const AIJobManager* jobs = AIJobManager::Get();
    const ITemplateManager* manager = jobs ? jobs->FindJob(job) : nullptr;
    if (!manager) {
        LogPrint("Error: Can't find template manager for job %s", job);
        return;
    }
    TemplateParams params;
    manager->InitParams(params);
    if (std::string(job) == "AI_JOB_IDLE_EX") {
        for (const char* name : {"Can Patrol Point", "Can Smoke", "Can Speak", "Return spawn place", "Restore spawn direction",
                                 "Can idle animation"})
            SetBool(params, name, false);
        SetFloat(params, "Use anchor interval", 0.0f);
    }
    // Anchors fill "AnchorQueue0", "AnchorQueue1" and so on in selection order, stored by unique
    // id. The parameters are still a local copy, so running out of slots or meeting an anchor
    // without an id leaves the actor's job untouched.
    for (size_t k = 0; k < anchors.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof(name), "AnchorQueue%d", int(k));
        TemplateParams::Declaration* d = params.FindParam(name);
        if (!d) {
            LogPrint("Error: Too many anchors for this job. Try to use another job");
            return;
        }
        const std::string id = UniqueIdText(*anchors[k]);
        if (id.empty()) {
            LogPrint("Error: Bad unique id for anchor %s", anchors[k]->GetName());
            return;
        }
        d->text = id;
    }
    WriteJob(*actor, job, params);
    actor->SetShowIdleGroup(true);
    RedrawEditorView();
    Notify();
}

// Turns the anchor into a "CAIR" anchor that plays the current animation. It uses m_Name, m_Ext
// and m_Time, so ReadFields must have run before. All checks come before the first write, so a
// false result means the anchor was not changed.
bool AnimationUtilDialog::ConvertAnchor(AIAnchorObject& anchor)
{
    AIAnchorManager* types = AIAnchorManager::Get();
    const int type = types ? types->FindAnchorIndex(MakeFourCC("CAIR")) : -1;
    const ITemplateManager* manager = type >= 0 ? types->GetAnchorParams(type) : nullptr;
    if (!SelectedRecord() || !manager)
        return false;
    TemplateParams params;
    manager->InitParams(params);
    TemplateParams::Declaration* name = params.FindParam("Animation Name");
    TemplateParams::Declaration* time = params.FindParam("Use time");
    if (!name || !time)
        return false;
    name->text = GetAnimationText();
    time->SetFloat(0, m_Time);
    anchor.OnCloned();   // a fresh anchor id
    anchor.SetAction(MakeFourCC("CAIR"));
    anchor.GetParams() = params;
    // An anchor that already has a waypoint keeps it; otherwise one is placed at its position if a
    // neighbour allows it.
    if (!anchor.GetWayPoint())
        if (WayPointObject* wp = PlaceWayPoint(PositionOf(anchor)))
            anchor.SetWayPoint(wp);
    return true;
}

// A selected anchor is converted in place. For a selected actor a new anchor is created at its
// position and rotation, attached to the world and then converted.
void AnimationUtilDialog::OnAnimAnchor()
{
    const std::vector<ObjectClass*> selection = CurrentSelection();
    if (selection.size() != 1 || GetAnimSelectionKind(selection) == 0 || !ReadFields())
        return;
    if (auto* anchor = dynamic_cast<AIAnchorObject*>(selection.front())) {
        if (!ConvertAnchor(*anchor))
            LogPrint("Can't setup custom animation anchor");
    } else if (auto* actor = dynamic_cast<ActorObject*>(selection.front()); actor && g_WorldSg) {
        std::unique_ptr<TagPointObject> made = TagPointObject::Create(TAGPOINT_CLASSID_AIANCHOR);
        auto* anchor = dynamic_cast<AIAnchorObject*>(made.get());
        if (!anchor) {
            LogPrint("WARNING: Failed to create anchor point");
            Notify();
            return;
        }
        if (!anchor->LoadEditorModel()) {
            LogPrint("WARNING: Failed to initialize anchor object");
            Notify();
            return;
        }
        const Vector3 at = PositionOf(*actor);
        Quaternion rotation;
        actor->GetRotation(&rotation);
        anchor->SetPosition(&at);
        anchor->SetRotation(&rotation);
        if (!g_WorldSg->AttachObject(anchor)) {
            Notify();
            return;
        }
        // Until the attach succeeds the unique_ptr owns the anchor and the early returns free it.
        // After that the world holds it, so the pointer has to let go.
        made.release();
        anchor->SetMadeName("AIAnchor");
        if (!ConvertAnchor(*anchor)) {
            // The unique_ptr no longer owns the anchor, so it is taken out of the world first and
            // then deleted by hand.
            g_WorldSg->DetachObject(anchor);
            delete anchor;
            LogPrint("Can't setup custom animation anchor");
        } else {
            ResetRotationToYaw(*anchor);
            // Undo is recorded only once the conversion has worked, so no undo step refers to an
            // anchor that was deleted again.
            CreateObjectUndo::PushNew(anchor);
            // Written after ConvertAnchor, which replaces the whole parameter set and would
            // discard an earlier value.
            if (TemplateParams::Declaration* d = anchor->GetParams().FindParam("Use Group"))
                d->value[0] = uint32_t(actor->GetIdleGroup());
            RedrawEditorView();
        }
    }
    Notify();
}

// Changes a single animation anchor into a scripted "SCTI" anchor, carrying over its time, group,
// teleport waypoint and animation name.
void AnimationUtilDialog::OnConvAnchor()
{
    const std::vector<ObjectClass*> selection = CurrentSelection();
    if (GetAnimSelectionKind(selection) != 36)
        return;
    AIAnchorObject* anchor = OfKind<AIAnchorObject>(selection).front();
    AIAnchorManager* types = AIAnchorManager::Get();
    const int type = types ? types->FindAnchorIndex(MakeFourCC("SCTI")) : -1;
    const ITemplateManager* manager = type >= 0 ? types->GetAnchorParams(type) : nullptr;
    if (!manager)
        return;
    TemplateParams params;
    manager->InitParams(params);
    // A reference to the anchor's current parameters, which are overwritten near the end, so the
    // reads from it must stay above that assignment.
    const TemplateParams& old = anchor->GetParams();
    for (const char* name : {"Use time", "Use Group", "TeleportWaypoint"})
        if (const TemplateParams::Declaration* from = old.FindParam(name))
            if (TemplateParams::Declaration* to = params.FindParam(name)) {
                std::copy(std::begin(from->value), std::end(from->value), std::begin(to->value));
                to->text = from->text;
            }
    if (const TemplateParams::Declaration* from = old.FindParam("Animation Name"))
        SetText(params, "CustomString_1", from->text);
    // The second custom string holds a call named after the anchor: one called Door gets
    // Level.OnAnchor_Door(). Renaming the anchor later does not update it.
    char call[160];
    std::snprintf(call, sizeof(call), "Level.OnAnchor_%s()", anchor->GetName());
    SetText(params, "CustomString_2", call);
    SetText(params, "Script", "scripts:Anchor\\AnimAnchorFunction.lua");
    SetFloat(params, "Notify time", 0.0f);
    const TemplateParams::Declaration* useTime = old.FindParam("Use time");
    // The execute time is half of the use time, so 4 seconds give 2. Without a use time it is 0.
    SetFloat(params, "Execute time", useTime ? useTime->GetFloat() * 0.5f : 0.0f);
    anchor->SetAction(MakeFourCC("SCTI"));
    anchor->GetParams() = params;
    RedrawEditorView();
    Notify();
}

// Puts the selected actors on the selected path. With a commander, who keeps his job, the others
// get the multiple patrol job and follow him by unique id; without one they all get the plain
// patrol job.
void AnimationUtilDialog::OnPatrolJob()
{
    AIAreaObject* path = nullptr;
    std::vector<ActorObject*> actors;
    ActorObject* commander = nullptr;
    if (!CollectPatrol(CurrentSelection(), path, actors, commander)) {
        LogPrint("Error: Bad selection");
        return;
    }
    const char* job = commander ? "AI_JOB_PATROL_MULTIPLE" : "AI_JOB_PATROL";
    // The route is stored as the path's name, so a path without a name could not be referred to.
    if (!*path->GetName()) {
        LogPrint("Error: Bad path name!");
        return;
    }
    TemplateParams fresh;
    if (!NewJobParams(job, fresh))
        return;
    const std::string leader = commander ? UniqueIdText(*commander) : std::string();
    if (commander && leader.empty()) {
        LogPrint("Error: Commander must has unique id!");
        return;
    }
    // Each actor starts from its own copy of the fresh parameters. One is skipped if the job has
    // no path parameter, or no follow parameter while there is a commander.
    for (ActorObject* a : actors) {
        TemplateParams params = fresh;
        TemplateParams::Declaration* route = params.FindParam("Path");
        TemplateParams::Declaration* follow = params.FindParam("Follow");
        if (!route || (commander && !follow))
            continue;
        route->text = path->GetName();
        if (commander)
            follow->text = leader;
        WriteJob(*a, job, params);
    }
    RedrawEditorView();
    Notify();
}

void AnimationUtilDialog::OnSetupAlert()
{
    AIAnchorObject* anchor = nullptr;
    std::vector<ActorObject*> actors;
    if (!CollectAlert(CurrentSelection(), anchor, actors))
        return;
    // The nearest alerting actor around the anchor gives its group; else one above the level's highest.
    const Vector3 at = PositionOf(*anchor);
    int group = -1;
    float best = 0.0f;
    int highest = -1;
    for (ActorObject* a : LevelActors()) {
        if (!HasAlertGroup(*a))
            continue;
        // Taken before the distance test, so the highest number covers the whole level and not
        // just the surroundings of the anchor.
        highest = std::max(highest, a->GetAlertGroup());
        const Vector3 p = PositionOf(*a);
        const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
        // Only actors within 300 units sideways and 100 in height of the anchor are candidates.
        // Among them the squared distance decides, which gives the same order as the real one
        // without a square root.
        if (std::fabs(dx) > 300.0f || std::fabs(dy) > 100.0f || std::fabs(dz) > 300.0f)
            continue;
        const float d = dx * dx + dy * dy + dz * dz;
        if (group < 0 || d < best) {
            group = a->GetAlertGroup();
            best = d;
        }
    }
    // With groups 2 and 7 in the level but nobody close enough, the new group is 8. With no groups
    // at all, highest is still -1 and the result is 0.
    if (group < 0)
        group = highest + 1;
    ActorAnchor bound;
    bound.object = anchor;
    bound.uniqueId = anchor->GetUniqueId();
    bound.useGroup = anchor->GetUseGroup();
    bound.position = at;
    for (ActorObject* a : actors) {
        // An actor that already has a group other than 0 and 0xFF keeps it; the others receive the
        // group found above.
        const int own = a->GetAlertGroup();
        a->SetAlertAnchor(bound, own != 0 && own != 0xFF ? own : group);
    }
    RedrawEditorView();
    Notify();
}

// Creates an object from the "Actor\\FakeBot" template at the position of each selected actor,
// except those on the anchors idle job, and copies the actor's frame, job and parameters to it
// when it is an actor too.
void AnimationUtilDialog::OnFakeBot()
{
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    const EntityTemplate* t = library ? library->FindTemplateByPath("Actor\\FakeBot") : nullptr;
    if (!t) {
        LogPrint("Error: Can't find template: %s", "Actor\\FakeBot");
        return;
    }
    // The object kind follows the template's class: 1 when it has actor data, else 0. It is the
    // same for all copies, so a failure to create one ends the loop instead of trying the next
    // actor.
    const uint32_t kind = t->cls && t->cls->actor ? 1u : 0u;
    for (ActorObject* actor : OfKind<ActorObject>(CurrentSelection())) {
        if (std::string(actor->GetJobName().GetText()) == "AI_JOB_ANCHORS_IDLE")
            continue;
        LogPrint("FakeBot for <%s>", actor->GetName());
        std::unique_ptr<EntityObject> made = EntityObject::Create(kind);
        if (!made) {
            LogPrint("WARNING: Failed to create object, object(%d)", int(kind));
            break;
        }
        if (!made->SetTemplate(*t)) {
            LogPrint("WARNING: Failed to create entity from template <%s>", t->name.GetText());
            break;
        }
        const Vector3 at = PositionOf(*actor);
        Quaternion rotation;
        actor->GetRotation(&rotation);
        made->SetPosition(&at);
        made->SetRotation(&rotation);
        if (!g_WorldSg || !g_WorldSg->AttachObject(made.get()))
            break;
        // The attached object now belongs to the world. Until this point the unique_ptr frees it
        // on each break.
        EntityObject* bot = made.release();
        bot->SetMadeName((std::string(t->name.GetText()) + "01").c_str());
        bot->SetAnimationFrame(actor->GetAnimationFrame());
        if (auto* copy = dynamic_cast<ActorObject*>(bot)) {
            copy->SetJobName(actor->GetJobName().GetText());
            copy->GetJobParams() = actor->GetJobParams();
            copy->SetEditorInfo((std::string("<") + actor->GetName() + ">").c_str());
        }
    }
    RedrawEditorView();
    Notify();
}

// ---- showing, picking ----

void ShowAnimationUtility(bool show)
{
    // Hiding destroys the window; OnDestroy then resets s_Modeless, so it must not be used after
    // this call.
    if (!show) {
        if (s_Modeless && s_Modeless->IsWindow())
            s_Modeless->DestroyWindow();
        return;
    }
    if (s_Modeless)
        return;
    // The unique_ptr frees the dialog if the window cannot be created. Once it exists, ownership
    // passes to the window through auto-delete, and showing again while it is open does nothing.
    auto dlg = std::make_unique<AnimationUtilDialog>(GetEditorMainFrame());
    if (!dlg->Create(IDD_ANIMATION_UTIL, GetEditorMainFrame()))
        return;
    s_Modeless = dlg.release();
    s_Modeless->SetAutoDelete(true);
    s_Modeless->ShowWindow(SW_SHOW);
}

bool IsAnimationUtilityShown() { return s_Modeless != nullptr; }

// Opens the dialog as a modal picker that starts at the given text. The text is replaced only on
// OK and keeps its value on cancel.
bool BrowseAnimation(std::string& text)
{
    AnimationUtilDialog dlg(nullptr);
    dlg.SetPickValue(text);
    dlg.SetPickMode(true);
    if (dlg.DoModal() != IDOK)
        return false;
    text = dlg.GetAnimationText();
    return true;
}

// ---- the script table ----

namespace {

// The assertion reports a script call made while no dialog is open, but null is still returned, so
// callers have to check it.
AnimationUtilDialog* OpenDialog()
{
    AnimationUtilDialog* d = AnimationUtilDialog::GetOpen();
    ZINT_ASSERT_TEXT(d != nullptr, "s_Dialog != NULL");
    return d;
}

int GetSelectedInfo(lua_State* L)
{
    ScriptCall call(L);
    call.Check("AnimationUtil.GetSelectedInfo", "");
    AnimationUtilDialog* d = OpenDialog();
    call.PushString(d ? GetAnimSelectionKindName(d->GetSelectionKind()) : "");
    return call.Results();
}

// Button numbers outside 1 to 12 do nothing.
int SetButtonName(lua_State* L)
{
    ScriptCall call(L);
    call.Check("AnimationUtil.SetButtonName", "ns");
    AnimationUtilDialog* d = OpenDialog();
    // An unknown number gives id 0, which the condition below treats as no button, so the call has
    // no effect.
    const uint32_t id = AnimationUtilDialog::ScriptButtonId(ScriptGetInt(L, 1));
    if (gui::Window* w = d && id ? d->GetDlgItem(id) : nullptr)
        w->SetWindowText(lua_tostring(L, 2));
    return 0;
}

int SetButtonEnabled(lua_State* L)
{
    ScriptCall call(L);
    call.Check("AnimationUtil.SetButtonEnabled", "nb");
    AnimationUtilDialog* d = OpenDialog();
    const uint32_t id = AnimationUtilDialog::ScriptButtonId(ScriptGetInt(L, 1));
    if (gui::Window* w = d && id ? d->GetDlgItem(id) : nullptr)
        w->EnableWindow(ScriptGetBool(L, 2));
    return 0;
}

// Takes a level object and an animation name and looks the name up in that actor's state machine.
// If an argument does not fit or the animation is not found, the script gets no return value.
int GetAnimFrame(lua_State* L)
{
    ScriptCall call(L);
    call.Check("AnimationUtil.GetAnimFrame", "ts");
    AnimationUtilDialog* d = OpenDialog();
    ILuaObject* object = WrapperObjectAt(L, 1);
    auto* a = dynamic_cast<ActorObject*>(object ? AsLevelObject(object) : nullptr);
    ZINT_ASSERT_TEXT(a != nullptr, "a != NULL");
    const char* str = lua_tostring(L, 2);
    ZINT_ASSERT_TEXT(str != nullptr, "str != NULL");
    if (!d || !a || !str)
        return 0;
    const auto* found = d->GetDatabase().FindAnimation(str, a->GetStateMachinePath().c_str());
    if (!found) {
        lua_settop(L, 0);
        return 0;
    }
    call.PushInt(MakeAnimUsageRecord(found->first, found->second).Frame());
    return call.Results();
}

// The pair of null pointers marks the end of the table, as Lua's registration functions expect.
const luaL_reg kAnimationUtilFunctions[] = {{"SetButtonName", SetButtonName},
                                            {"SetButtonEnabled", SetButtonEnabled},
                                            {"GetSelectedInfo", GetSelectedInfo},
                                            {"GetAnimFrame", GetAnimFrame},
                                            {nullptr, nullptr}};

// Registers and removes the functions under the same table name and resets the current table
// afterwards, so that later registrations do not land in AnimationUtil.
class AnimationUtilScript final : public IScriptRegistrator {
public:
    const char* GetName() override { return "AnimationUtilScript"; }
    void Register(ScriptManager* manager) override
    {
        manager->SetCurrentTable("AnimationUtil");
        manager->RegisterLib(kAnimationUtilFunctions, this);
        manager->SetCurrentTable(nullptr);
    }
    void Unregister(ScriptManager* manager) override
    {
        manager->SetCurrentTable("AnimationUtil");
        manager->UnregisterLib(kAnimationUtilFunctions);
        manager->SetCurrentTable(nullptr);
    }
};

} // namespace

void RegisterAnimationUtilScript()
{
    // Constructing the static object on the first call is all this does. Further calls have no
    // effect, and the object lives until the program ends.
    static AnimationUtilScript s_Script;
    (void)s_Script;
}

} // namespace Zint
