/*
 * Keeps two growing name lists, one for reverbs and one for curves, that start as copies of the
 * fixed tables below. Load finds the first "presets" block of a script file and appends the ids of
 * its "reverb" and "curve" blocks, so built-in indices never move. Duplicates are not filtered:
 * loading the same file twice adds its names twice unless Reset comes between. The property rows
 * read the joined lists through the single shared instance.
 */
#include "World/Objects/Sound/SoundPresets.h"

#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Kernel/VScript.h"

#include <strings.h>

namespace Zint {

namespace {

constexpr const char* kBuiltInReverbs[] = {
    "default",   "generic",    "paddedcell", "room",       "bathroom",   "livingroom",
    "stoneroom", "auditorium", "concerthall", "cave",      "arena",      "hangar",
    "carpetedhallway", "hallway", "stonecorridor", "alley", "forest",     "city",
    "mountains", "quarry",     "plain",      "parkinglot", "sewerpipe",  "underwater",
    "smallroom", "mediumroom", "largeroom",  "mediumhall", "largehall",  "plate"};

// "rsquared" must stay at index 2, the default curve.
constexpr const char* kBuiltInCurves[] = {"constant", "linear", "rsquared", "linearpoint", "rsquaredpoint"};

std::string Join(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first, so two names give "a|b" and an empty
        // list gives an empty text.
        if (i)
            out += '|';
        out += names[i];
    }
    return out;
}

} // namespace

SoundPresets::SoundPresets() { Reset(); }

void SoundPresets::Reset()
{
    m_Reverbs.assign(std::begin(kBuiltInReverbs), std::end(kBuiltInReverbs));
    m_Curves.assign(std::begin(kBuiltInCurves), std::end(kBuiltInCurves));
}

bool SoundPresets::Load(const char* path)
{
    String resolved;
    ResolvePathToString(path ? path : "", resolved);
    VScript doc;
    if (!doc.Load(resolved.GetText())) {
        LogPrint("WARNING: Can't load file %s", resolved.GetText());
        return false;
    }
    const VScriptBlock* presets = nullptr;
    for (int i = 0; i < doc.GetNumBlocks() && !presets; ++i)
        if (strcasecmp(doc.GetBlockAt(i)->GetName(), "presets") == 0)
            presets = doc.GetBlockAt(i);
    if (!presets) {
        LogPrint("WARNING: No sound presets at file %s", resolved.GetText());
        // The file did load, so a missing "presets" block is only a warning and both lists stay as
        // they were.
        return true;
    }
    for (int i = 0; i < presets->GetNumBlocks(); ++i)
        if (strcasecmp(presets->GetBlockAt(i)->GetName(), "reverb") == 0)
            m_Reverbs.emplace_back(presets->GetBlockAt(i)->GetId());
    for (int i = 0; i < presets->GetNumBlocks(); ++i)
        if (strcasecmp(presets->GetBlockAt(i)->GetName(), "curve") == 0)
            m_Curves.emplace_back(presets->GetBlockAt(i)->GetId());
    return true;
}

std::string SoundPresets::JoinNames() const { return Join(m_Reverbs); }
std::string SoundPresets::JoinCurveNames() const { return Join(m_Curves); }

SoundPresets& GetSoundPresets()
{
    // Built on the first call, so the built-in names are there even if no file is ever loaded.
    static SoundPresets s_Presets;
    return s_Presets;
}

} // namespace Zint
