/*
 * Selects the level's actors, and on request its AI anchors, by animation, idle job and missing
 * weapon. OnOK pulls the controls into the members, then FindObjects turns the animation field
 * into a list of names and tests each candidate; for actors and anchors alike the parameter
 * comparison ends in MatchAnimationName. The animation field has two readings: one name, or the
 * path of a list file when m_UseAnimList is set. Logging changes how far the scans run, not which
 * objects pass.
 */
#include "Dialogs/SelectActorsDlg.h"

#include "Dialogs/AIToolTemplates.h"
#include "Shell/EditorView.h"

#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"
#include "World/AI/AIAnchorObject.h"
#include "World/AI/IdleJobs.h"
#include "World/LayerRecord.h"
#include "World/Objects/ActorObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include <fstream>
#include <iterator>
#include <strings.h>

namespace Zint {

namespace {

bool HiddenOrOnHiddenLayer(const ObjectClass& o)
{
    return o.IsHidden() || (o.GetLayer() && (o.GetLayer()->GetFlags() & LAYER_HIDDEN));
}

} // namespace

// With the name "wave", the text "wave:2" matches because ':' stands at index 4, right after the
// name; "~idle_wave" matches because the name ends at 10, the text's length, and the text begins
// with '~'; "wave2" does not match. The search inside the text minds case, unlike the whole-text
// comparison.
bool MatchAnimationName(const std::string& text, const std::string& name)
{
    if (text.empty() || name.empty())
        return false;
    if (strcasecmp(text.c_str(), name.c_str()) == 0)
        return true;
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return false;
    const size_t end = at + name.size();
    return (end < text.size() && text[end] == ':') || (end == text.size() && text.front() == '~');
}

CSelectActorsDialog::CSelectActorsDialog(gui::Window* parent) : gui::Dialog(IDD_SELECT_ACTORS, parent) { RegisterAIToolTemplates(); }

void CSelectActorsDialog::DoDataExchange(gui::DataExchange& dx)
{
    gui::DDX_Text(dx, kAnimation, m_Animation);
    gui::DDX_Text(dx, kJobId, m_JobId);
    gui::DDX_Check(dx, kNoWeapon, m_NoWeapon);
    gui::DDX_Check(dx, kHidden, m_Hidden);
    gui::DDX_Check(dx, kAnchors, m_Anchors);
    gui::DDX_Check(dx, kUseLog, m_UseLog);
    gui::DDX_Check(dx, kUseAnimList, m_UseAnimList);
}

// The names are emptied before the file is opened, so a failure leaves no earlier entries behind.
bool CSelectActorsDialog::ReadAnimationList(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::ifstream in(path);
    if (!in)
        return false;
    names.assign(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
    return true;
}

bool CSelectActorsDialog::ParamsHaveAnimation(const TemplateParams& params, const std::string& name)
{
    // Type or name is enough: a string parameter counts whatever it is called, and "Animation
    // Name" counts whatever its type.
    for (const ITemplateManager::Declaration& p : params.m_Params)
        if ((p.Decl == ITemplateManager::T_STRING || strcasecmp(p.name.GetText(), "Animation Name") == 0) &&
            MatchAnimationName(p.text, name))
            return true;
    return false;
}

// Tests the actor's own parameters, then those of its idle jobs. Without logging the first match
// answers, which can save collecting the jobs; with logging both scans run to the end so that
// further matches are logged too.
bool CSelectActorsDialog::ActorHasAnimation(const ActorObject& actor, const std::vector<std::string>& names) const
{
    bool found = false;
    for (const std::string& name : names)
        if (ParamsHaveAnimation(actor.GetParams(), name)) {
            if (!m_UseLog)
                return true;
            found = true;
            LogPrint("Actor %s has animation %s", actor.GetName(), name.c_str());
        }
    const IdleJobList jobs = CollectActorIdleJobs(&actor, true);
    for (const IdleJob& job : jobs)
        for (const std::string& name : names)
            if (ParamsHaveAnimation(job.params, name)) {
                if (!m_UseLog)
                    return true;
                found = true;
                LogPrint("Actor %s has animation %s at <%s> job", actor.GetName(), name.c_str(), job.name.c_str());
            }
    return found;
}

bool CSelectActorsDialog::AnchorHasAnimation(const AIAnchorObject& anchor, const std::vector<std::string>& names) const
{
    bool found = false;
    for (const std::string& name : names)
        if (ParamsHaveAnimation(anchor.GetParams(), name)) {
            if (!m_UseLog)
                return true;
            found = true;
            LogPrint("Anchor %s has animation %s", anchor.GetName(), name.c_str());
        }
    return found;
}

bool CSelectActorsDialog::ActorHasIdleJob(const ActorObject& actor, const std::string& jobId)
{
    for (const IdleJob& job : CollectActorIdleJobs(&actor, true))
        if (job.name == jobId)
            return true;
    return false;
}

bool CSelectActorsDialog::FindObjects(World& world, std::vector<ObjectClass*>& out) const
{
    out.clear();
    std::vector<std::string> names;
    if (m_UseAnimList) {
        if (!ReadAnimationList(m_Animation, names)) {
            LogPrint("Can't read anim list file: %s", m_Animation.c_str());
            return false;
        }
    } else if (!m_Animation.empty()) {
        names.push_back(m_Animation);
    }
    world.ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) {
        if (!m_Hidden && HiddenOrOnHiddenLayer(*o))
            return;
        const auto* actor = dynamic_cast<const ActorObject*>(o);
        if (!actor)
            return;
        // The test hangs on m_Animation, not on names: a list file that opens but holds no words
        // leaves names empty, and then no object passes.
        if (!m_Animation.empty() && !ActorHasAnimation(*actor, names))
            return;
        if (!m_JobId.empty() && !ActorHasIdleJob(*actor, m_JobId))
            return;
        if (m_NoWeapon) {
            // An actor without this parameter counts as unarmed, just like one whose pack text is
            // empty.
            const ITemplateManager::Declaration* pack = actor->GetParams().FindParam("EquipmentPack");
            if (pack && !pack->text.empty())
                return;
        }
        out.push_back(o);
    });
    // Anchors are filtered by visibility and animation alone; the job and weapon conditions
    // concern actors.
    if (m_Anchors)
        for (AIAnchorObject* anchor : GetWorldAnchors(world)) {
            if (!m_Hidden && HiddenOrOnHiddenLayer(*anchor))
                continue;
            if (!m_Animation.empty() && !AnchorHasAnimation(*anchor, names))
                continue;
            out.push_back(anchor);
        }
    return true;
}

void CSelectActorsDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    // The text goes to the log as it is, never as a format.
    LogPrint("%s", m_JobId.c_str());
    std::vector<ObjectClass*> found;
    // The search finishes before the selection is touched, so a failed one leaves the old
    // selection in place and the dialog open.
    if (!g_WorldSg || !FindObjects(*g_WorldSg, found))
        return;
    if (auto* selection = dynamic_cast<SelectionManager*>(&g_WorldSg->GetSelectionManager()))
        selection->SetSelection(found);
    RedrawEditorView();
    EndDialog(IDOK);
}

} // namespace Zint
