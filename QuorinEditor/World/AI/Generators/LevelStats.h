// The level statistics console commands and their count table.
#pragma once

#include "math/Vector3.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

class OutputDevice;
class ParseArgs;

// Names with their use counts, ordered by name.
class UseCounts {
public:
    void Count(const std::string& name);
    // Smallest count first.
    std::vector<std::pair<std::string, int>> SortedByCount() const;

private:
    std::map<std::string, int> m_Counts;
};

// "print_brush_stats": one line per model of the level's brushes, least used first.
void PrintBrushStats(ParseArgs& args, OutputDevice* out, int user);
// 20 (in a visibility area) or 40 times a quarter of the model's largest extent.
float ViewDistanceOf(const Vector3& modelExtent, bool inVisArea);
// "generate_view_dist": the view distance of every brush whose distance stays at most 400.
void GenerateViewDistances(ParseArgs& args, OutputDevice* out, int user);

class TemplateParams;
using VoiceNames = std::set<std::string>;
// The longest voice effect name found inside the text (the first in name order among equals).
bool MatchVoiceSfx(const std::string& text, const VoiceNames& names, std::string& matched);
// Counts the voice effect each string parameter names, printing "AnimSound: <%s>. Object: <%s>".
void CountVoiceSounds(const char* object, const TemplateParams& params, UseCounts& table, const VoiceNames& names);
// "print_sound_stats": the voice effects that actors (and their idle jobs) and AI anchors use, most
// used first.
void PrintSoundStats(ParseArgs& args, OutputDevice* out, int user);

} // namespace Zint
