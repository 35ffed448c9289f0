// Console commands over the level: the uses of each brush model, view distances from the models'
// sizes, and the voice effects named by actors, their idle jobs and AI anchors.
#include "World/AI/Generators/LevelStats.h"

#include "World/AI/Generators/AIGenerationManager.h"

#include "World/AI/AIAnchorObject.h"
#include "World/AI/IdleJobs.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/ActorObject.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Zint {

void UseCounts::Count(const std::string& name) { ++m_Counts[name]; }

// The map is ordered by name, so its pairs are copied out to be sorted. Only counts are compared
// and the sort is not stable, so names with equal counts may come in either order.
std::vector<std::pair<std::string, int>> UseCounts::SortedByCount() const
{
    std::vector<std::pair<std::string, int>> out(m_Counts.begin(), m_Counts.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

void PrintBrushStats(ParseArgs&, OutputDevice*, int)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    UseCounts counts;
    for (WorldBrush* brush : GetWorldBrushes(*world))
        if (ZmfModelRef* model = brush->GetModel())
            counts.Count(model->GetName());
    for (const auto& [name, uses] : counts.SortedByCount())
        LogPrint("Model <%s> Uses <%d>", name.c_str(), uses);
}

// A largest extent of 60 gives 300 in a visibility area and 600 outside one; the two smaller
// extents play no part.
float ViewDistanceOf(const Vector3& modelExtent, bool inVisArea)
{
    const float m = std::max({modelExtent.x, modelExtent.y, modelExtent.z});
    return (inVisArea ? 20.0f : 40.0f) * m * 0.25f;
}

void GenerateViewDistances(ParseArgs&, OutputDevice*, int)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    for (WorldBrush* brush : GetWorldBrushes(*world)) {
        const ZmfModelContext* model = brush->GetModelContext();
        if (!model || !model->GetModel())
            continue;
        const float v = ViewDistanceOf(model->GetBoxMax() - model->GetBoxMin(), brush->GetVisArea() != nullptr);
        // The limit is met at a largest extent of 80 in a visibility area and 40 outside; brushes
        // with larger models keep the view distance they had.
        if (v <= 400.0f)
            brush->SetViewDist(v);
    }
}

// With the names Alarm and AlarmLoud, the text PlayAlarmLoud contains both and the longer one
// wins, so a name that is part of another does not take its uses. Letter case counts, and matched
// is left untouched when nothing is found.
bool MatchVoiceSfx(const std::string& text, const VoiceNames& names, std::string& matched)
{
    const std::string* best = nullptr;
    for (const std::string& name : names)
        if (text.find(name) != std::string::npos && (!best || name.size() > best->size()))
            best = &name;
    if (!best)
        return false;
    matched = *best;
    return true;
}

// A parameter adds at most one use, even when its text holds several names. The table counts the
// matched name, while the log line shows the whole text.
void CountVoiceSounds(const char* object, const TemplateParams& params, UseCounts& table, const VoiceNames& names)
{
    for (const TemplateParams::Declaration& param : params.m_Params) {
        std::string matched;
        if (param.Decl != ITemplateManager::T_STRING || !MatchVoiceSfx(param.text, names, matched))
            continue;
        LogPrint("AnimSound: <%s>. Object: <%s>", param.text.c_str(), object ? object : "");
        table.Count(matched);
    }
}

// The voice names are gathered first, since every later count is matched against them. Their
// number is printed before the World is checked, so that line appears even without a level.
void PrintSoundStats(ParseArgs&, OutputDevice*, int)
{
    // The file's letter case is resolved by the host paths.
    VScript script;
    if (!script.Load("game:Sounds/BaseSoundSfx.zintvs")) {
        LogPrint("Can't load basesoundssfx");
        return;
    }
    VoiceNames names;
    for (int c = 0; c < script.GetNumBlocks(); ++c) {
        const VScriptBlock* channel = script.GetBlockAt(c);
        // The block's kind is compared without regard to letter case, but its id must be exactly
        // voice.
        if (!channel || strcasecmp(channel->GetName(), "channel") != 0 || std::strcmp(channel->GetId(), "voice") != 0)
            continue;
        for (int e = 0; e < channel->GetNumBlocks(); ++e)
            if (const VScriptBlock* effect = channel->GetBlockAt(e))
                names.insert(effect->GetId());
    }
    LogPrint("Num sfx: %d", int(names.size()));
    World* world = g_WorldSg;
    if (!world)
        return;
    UseCounts table;
    world->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) {
        auto* actor = dynamic_cast<ActorObject*>(o);
        // An actor without a job name is passed over entirely, its idle jobs included.
        if (!actor || actor->GetEntityClassID() != ENTITY_CLASSID_ACTOR || actor->GetJobName().GetLength() == 0)
            return;
        CountVoiceSounds(actor->GetName(), actor->GetParams(), table, names);
        // Jobs that IsIdleJobOfActor accepts are left out here; the actor's own parameters were
        // already counted just above.
        for (const IdleJob& job : CollectActorIdleJobs(actor, true))
            if (!IsIdleJobOfActor(actor, job))
                CountVoiceSounds(actor->GetName(), job.params, table, names);
    });
    world->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) {
        auto* anchor = dynamic_cast<AIAnchorObject*>(o);
        // Anchors whose action is 0 or all bits set are not counted. The class id is tested as
        // well as the cast, as for the actors.
        if (anchor && anchor->GetTagPointClassID() == TAGPOINT_CLASSID_AIANCHOR && anchor->GetAction() != 0 &&
            anchor->GetAction() != 0xFFFFFFFFu)
            CountVoiceSounds(anchor->GetName(), anchor->GetParams(), table, names);
    });
    std::vector<std::pair<std::string, int>> sorted = table.SortedByCount();
    // SortedByCount puts the smallest count first, so reversing it prints the most used effects at
    // the top.
    std::reverse(sorted.begin(), sorted.end());
    for (const auto& [name, uses] : sorted)
        LogPrint("%s %d", name.c_str(), uses);
}

} // namespace Zint
