// The animation usage database: animation sets of the level's actors, the per-level usage counts file
// and the utility's filtered lists.
#include "World/AI/AnimationDatabase.h"
#include "World/AI/AIAnchorObject.h"

#include "World/Objects/ActorObject.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <strings.h>

namespace Zint {

namespace {

// Builds an in-memory catalogue of the animation sets used by the open level's actors and keeps
// usage counts in a file that holds one block per level. The scan has to run before the load,
// because loading only adds stored numbers to sets and animations already in m_Sets. The usage
// queries turn an actor or anchor into a set, an animation and the remaining text, and saving
// calls them afresh for the whole level instead of writing back the loaded totals. Set pointers
// handed out point into m_Sets, so they must not be kept across a new scan or an added set.
std::string Resolved(const char* path) { return path ? std::string(ResolvePath(path)) : std::string(); }

std::vector<ActorObject*> LevelActors()
{
    std::vector<ActorObject*> out;
    // With no world open the list stays empty, so callers need no check of their own.
    if (g_WorldSg)
        g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) {
            if (auto* actor = dynamic_cast<ActorObject*>(o))
                out.push_back(actor);
        });
    return out;
}

bool FileExists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool IsUsageAction(uint32_t action) { return action == MakeFourCC("CAIS") || action == MakeFourCC("CAIR"); }

} // namespace

// Only the first colon splits: "walk : left:hand" gives "walk" and "left:hand". Text without a
// colon comes back untouched, trailing blanks included.
std::pair<std::string, std::string> SplitAnimationName(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return {text, ""};
    std::string left = text.substr(0, colon), right = text.substr(colon + 1);
    while (!left.empty() && left.back() == ' ')
        left.pop_back();
    const size_t start = right.find_first_not_of(' ');
    right = start == std::string::npos ? "" : right.substr(start);
    return {left, right};
}

ActorObject* FindActorForAnchor(const AIAnchorObject* anchor)
{
    // Without an anchor the group is 0, which is how ResolveAnchorAnimation asks for a default
    // actor.
    const int32_t group = anchor ? anchor->GetUseGroup() : 0;
    const std::vector<ActorObject*> actors = LevelActors();
    for (ActorObject* a : actors)
        if (a->GetIdleGroup() == group)
            return a;
    return actors.empty() ? nullptr : actors.front();
}

AnimationDatabase::AnimationDatabase(std::string path) : m_Path(std::move(path)) {}

// m_Path is resolved once here, so the destructor writes to the file that was loaded even if the
// setting changes meanwhile. A failed load is only logged; the scanned sets remain usable with
// their starting numbers.
AnimationDatabase::AnimationDatabase() : m_Path(Resolved(r_animationdatabase_dir.GetString())), m_SaveOnExit(true)
{
    ScanActorTemplates();
    if (!Load(m_Path.c_str()))
        LogPrint("Can't load animations database: <%s>", m_Path.c_str());
}

// The counts are taken at this moment from g_WorldSg, so the object has to be destroyed while its
// level is still open. A database built over an explicit path has m_SaveOnExit false and writes
// nothing here.
AnimationDatabase::~AnimationDatabase()
{
    if (m_SaveOnExit)
        Save(m_Path.c_str());
}

// The set is appended even when the file is null or has no animation list, and nothing checks for
// a set of the same name; FindTemplate then returns the first one.
void AnimationDatabase::AddSet(const std::string& name, int32_t actorCount, const VScriptBlock* file)
{
    AnimationSetRecord set;
    set.name = name;
    set.actorCount = actorCount;
    const VScriptBlock* animator = file ? file->FindBlockOrSelf("animator") : nullptr;
    const VScriptBlock* list = animator ? animator->GetBlock("animations") : nullptr;
    int32_t order = 0;
    for (int b = 0; list && b < list->GetNumBlocks(); ++b) {
        const VScriptBlock* anim = list->GetBlockAt(b);
        if (!anim || strcasecmp(anim->GetName(), "animation") != 0)
            continue;
        float start = 0, end = 0, fps = 0;
        // The frame range and the rate are mandatory. The rate test is written as a negated
        // comparison so that zero, negative and NaN values are all rejected before the division
        // below.
        if (!anim->ReadFloat("startFrame", start) || !anim->ReadFloat("endFrame", end) || !anim->ReadFloat("fps", fps) ||
            !(fps > 1e-6f))
            continue;
        // The loop range is preset to the whole range, which stands when the file gives no loop
        // keys.
        float loopStart = start, loopEnd = end;
        anim->ReadFloat("loopStart", loopStart);
        anim->ReadFloat("loopEnd", loopEnd);
        AnimationRecord r;
        // Start 10, end 40 and fps 30 without loop keys give firstFrame 11, duration 1.0,
        // loopFirstFrame 10 (the smaller of 11 and 10) and lastFrame 40.
        r.firstFrame = int32_t(start) + 1;
        r.duration = std::max(end - start, loopEnd - loopStart) / fps;
        r.loopFirstFrame = int32_t(std::min(start + 1.0f, loopStart));
        r.lastFrame = int32_t(std::max(end, loopEnd));
        r.loopStart = int32_t(loopStart);
        r.loopEnd = int32_t(loopEnd);
        r.order = order;
        // A repeated id keeps its first record and does not use up an order number, so order runs
        // without gaps through the distinct animations as the file lists them.
        if (set.animations.emplace(anim->GetId(), r).second)
            ++order;
    }
    m_Sets.push_back(std::move(set));
}

void AnimationDatabase::ScanActorTemplates()
{
    // A vector rather than a map, so that the sets end up in the order in which the actors first
    // mention them; the code that falls back to m_Sets.front() depends on that order.
    std::vector<std::pair<std::string, int32_t>> counts;
    for (ActorObject* actor : LevelActors()) {
        const std::string& name = actor->GetStateMachinePath();
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
        if (it == counts.end())
            counts.emplace_back(name, 1);
        else
            ++it->second;
    }
    m_Sets.clear();
    for (const auto& [name, count] : counts) {
        VScript file;
        // Actors without a path, or whose file fails to load, get no set, and GetActorUsage later
        // returns false for them.
        if (name.empty() || !file.Load(name.c_str()))
            continue;
        AddSet(name, count, &file);
    }
}

AnimationSetRecord* AnimationDatabase::FindTemplate(const char* name)
{
    if (!ZINT_CHECK_TEXT(name, "templ != NULL"))
        return nullptr;
    // Both sides are resolved before comparing, so an aliased path and its full form find the same
    // set.
    const std::string wanted = Resolved(name);
    for (AnimationSetRecord& set : m_Sets)
        if (Resolved(set.name.c_str()) == wanted)
            return &set;
    return nullptr;
}

const std::pair<const std::string, AnimationRecord>* AnimationDatabase::FindAnimation(const char* name,
                                                                                      const char* setName)
{
    if (!ZINT_CHECK_TEXT(setName, "templ != NULL") || !ZINT_CHECK_TEXT(name, "Name != NULL"))
        return nullptr;
    AnimationSetRecord* set = FindTemplate(setName);
    if (!set)
        return nullptr;
    // Anything from the first colon on is dropped, so "walk:x" finds "walk". Blanks are not
    // trimmed here; SplitAnimationName does that for anchor texts.
    std::string key = name;
    key = key.substr(0, key.find(':'));
    const auto it = set->animations.find(key);
    return it == set->animations.end() ? nullptr : &*it;
}

bool AnimationDatabase::Load(const char* path)
{
    VScript file;
    if (!path || !file.Load(path))
        return false;
    for (int l = 0; l < file.GetNumBlocks(); ++l) {
        const VScriptBlock* level = file.GetBlockAt(l);
        if (!level || strcasecmp(level->GetName(), "Level") != 0)
            continue;
        for (int t = 0; t < level->GetNumBlocks(); ++t) {
            const VScriptBlock* templ = level->GetBlockAt(t);
            if (!templ || strcasecmp(templ->GetName(), "Template") != 0)
                continue;
            // Templates no actor of the open level uses have no set and are skipped; their numbers
            // stay in the file, since Save copies the file's tree.
            AnimationSetRecord* set = FindTemplate(templ->GetId());
            if (!set)
                continue;
            for (int a = 0; a < templ->GetNumBlocks(); ++a) {
                const VScriptBlock* anim = templ->GetBlockAt(a);
                int number = 0;
                if (!anim || strcasecmp(anim->GetName(), "Animation") != 0 || !anim->ReadInt("Number", number))
                    continue;
                const auto it = set->animations.find(anim->GetId());
                // Number starts at 1 and sums over the levels: stored values 2 and 5 give 8.
                // Loading the same file again without a new scan would add them a second time.
                if (it != set->animations.end())
                    it->second.Number += number;
            }
        }
    }
    return true;
}

// True means that the set was found; usage.animation may still be null when the actor names no
// animation or an unknown one. On an early failure before the reset, usage keeps the caller's old
// contents.
bool AnimationDatabase::GetActorUsage(const ActorObject* actor, AnimationUsage& usage)
{
    if (!ZINT_CHECK_TEXT(actor, "object != NULL"))
        return false;
    const std::string& setName = actor->GetStateMachinePath();
    if (setName.empty())
        return false;
    usage = AnimationUsage();
    for (AnimationSetRecord& set : m_Sets)
        if (set.name == setName) {
            usage.set = &set;
            break;
        }
    if (!usage.set)
        return false;
    if (const auto* param = actor->GetParams().FindParam("Animation name"); param && !param->text.empty()) {
        const auto [left, right] = SplitAnimationName(param->text);
        const auto it = usage.set->animations.find(left);
        if (it != usage.set->animations.end()) {
            usage.animation = &*it;
            usage.text = right;
        }
    }
    return true;
}

bool AnimationDatabase::GetAnchorUsage(const AIAnchorObject* anchor, AnimationUsage& usage)
{
    if (!anchor || !IsUsageAction(anchor->GetAction()))
        return false;
    std::string setName;
    // The first set is used only when the level has no actors at all. An actor with an empty path
    // ends the search instead of falling back.
    if (const ActorObject* actor = FindActorForAnchor(anchor)) {
        setName = actor->GetStateMachinePath();
        if (setName.empty())
            return false;
    } else if (!m_Sets.empty())
        setName = m_Sets.front().name;
    if (setName.empty())
        return false;
    AnimationSetRecord* set = FindTemplate(setName.c_str());
    if (!set)
        return false;
    usage = AnimationUsage();
    usage.set = set;
    if (const auto* param = anchor->GetParams().FindParam("Animation Name")) {
        // An empty parameter fails the call, while a missing one succeeds with a null animation.
        // By this point usage has already been overwritten, so callers must go by the return
        // value.
        if (param->text.empty())
            return false;
        const auto [left, right] = SplitAnimationName(param->text);
        usage.animation = FindAnimation(left.c_str(), setName.c_str());
        usage.text = right;
    }
    return true;
}

bool AnimationDatabase::ResolveAnchorAnimation(const std::string& text, std::string& setName, std::string& left,
                                               std::string& right)
{
    setName.clear();
    if (const ActorObject* actor = FindActorForAnchor(nullptr))
        setName = actor->GetStateMachinePath();
    else if (!m_Sets.empty())
        setName = m_Sets.front().name;
    if (setName.empty())
        return false;
    // The two parts are only split, not looked up, so true does not mean that the animation exists
    // in the set.
    std::tie(left, right) = SplitAnimationName(text);
    return true;
}

bool AnimationDatabase::Save(const char* path)
{
    if (!path)
        return false;
    VScriptSave tree;
    tree.InitRoot();
    {
        VScript existing;
        if (existing.Load(path))
            tree.CopyTree(existing);
        else if (FileExists(Resolved(path))) {
            // The file holds the other levels' counts: writing only this level's would lose them.
            LogPrint("Warning! Can't save animation database <%s>", path);
            return false;
        }
    }
    const char* mission = g_WorldSg ? g_WorldSg->GetMissionName() : "";
    // Removes this level's old block so that the fresh count replaces it. Going from last to first
    // keeps the indexes still to be visited valid after a removal.
    for (int i = tree.GetNumBlocks() - 1; i >= 0; --i)
        if (VScriptSave* b = tree.GetBlockAt(i); b && strcasecmp(b->GetId(), mission) == 0)
            tree.RemoveBlock(i);

    std::vector<std::pair<std::string, std::map<std::string, int>>> counts;
    auto add = [&](const AnimationUsage& u) {
        // Usages with a set but no known animation are not counted, so a set without any counted
        // animation gets no Template block.
        if (!u.set || !u.animation)
            return;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == u.set->name; });
        if (it == counts.end()) {
            counts.emplace_back(u.set->name, std::map<std::string, int>());
            it = counts.end() - 1;
        }
        // A new map entry starts at 0: two actors and one anchor playing "walk" store Number 3.
        ++it->second[u.animation->first];
    };
    for (ActorObject* actor : LevelActors()) {
        AnimationUsage u;
        if (GetActorUsage(actor, u))
            add(u);
    }
    if (g_WorldSg)
        for (AIAnchorObject* anchor : GetWorldAnchors(*g_WorldSg)) {
            AnimationUsage u;
            if (GetAnchorUsage(anchor, u))
                add(u);
        }
    VScriptSave* level = tree.AddBlock("Level", mission);
    for (const auto& [setName, animations] : counts) {
        VScriptSave* templ = level->AddBlock("Template", setName.c_str());
        for (const auto& [name, number] : animations)
            templ->AddBlock("Animation", name.c_str())->AddKey("Number")->AddInt(number);
    }
    if (!tree.Save(path)) {
        LogPrint("Warning! Can't save animation database <%s>", path);
        return false;
    }
    return true;
}

void AnimationDatabase::FillTemplateList(std::vector<std::string>& out) const
{
    std::vector<const AnimationSetRecord*> sets;
    for (const AnimationSetRecord& s : m_Sets)
        sets.push_back(&s);
    // Sets used by the most actors come first; the stable sort leaves equal counts in scan order.
    std::stable_sort(sets.begin(), sets.end(), [](auto* a, auto* b) { return a->actorCount > b->actorCount; });
    out.clear();
    for (const AnimationSetRecord* s : sets)
        out.push_back(s->name);
}

bool AnimationDatabase::FilterAnimations(std::vector<std::pair<std::string, AnimationRecord>>& out,
                                         const char* setName, int sortMode, const char* expression)
{
    if (!ZINT_CHECK_TEXT(setName, "templ != NULL"))
        return false;
    const std::string text = expression ? expression : "";
    std::regex matcher;
    try {
        // The constructor throws on a malformed pattern. Compiling it before out is cleared is
        // what preserves the caller's previous list in that case.
        matcher = std::regex(text, std::regex::icase | std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        LogPrint("WARNING: Bad regex <%s>", text.c_str());
        return false;
    }
    out.clear();
    out.reserve(5000);
    // An unknown set is not an error: the list is cleared and the call returns true.
    if (AnimationSetRecord* set = FindTemplate(setName))
        for (const auto& [name, record] : set->animations)
            if (std::regex_search(name, matcher))
                out.emplace_back(name, record);
    // The map delivers names in ascending order and the sorts are stable, so animations with equal
    // Number stay sorted by name. Any other sortMode also leaves the list in name order.
    if (sortMode == 0)
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.Number > b.second.Number; });
    else if (sortMode == 1)
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    else if (sortMode == 2)
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

} // namespace Zint
