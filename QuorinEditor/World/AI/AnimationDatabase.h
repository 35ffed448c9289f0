// The animation usage database of the animation utility: the animation sets the open level's actors
// use, their animations with frame ranges, and per level how many actors and anchors (actions CAIS and
// CAIR) play each animation, kept in a VScript file shared by all levels (r_animationdatabase_dir).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

class ActorObject;
class AIAnchorObject;
class VScriptBlock;

struct AnimationRecord {
    int32_t firstFrame = 0;
    int32_t Number = 1;
    float duration = 0.0f;
    int32_t loopFirstFrame = 0;
    int32_t lastFrame = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t order = 0;
};

struct AnimationSetRecord {
    std::string name;
    std::map<std::string, AnimationRecord> animations;
    int32_t actorCount = 0;
};

struct AnimationUsage {
    AnimationSetRecord* set = nullptr;
    const std::pair<const std::string, AnimationRecord>* animation = nullptr;
    std::string text;
};

// (text before the first ':' without trailing blanks, text after it without leading blanks).
std::pair<std::string, std::string> SplitAnimationName(const std::string& text);
// The first actor of the anchor's use group (0 without an anchor), else the first actor; null when none.
ActorObject* FindActorForAnchor(const AIAnchorObject* anchor);

class AnimationDatabase {
public:
    // Scans the level's actors and loads the resolved r_animationdatabase_dir.
    AnimationDatabase();
    // Writes the open level's counts back to the same file.
    ~AnimationDatabase();
    AnimationDatabase(const AnimationDatabase&) = delete;
    AnimationDatabase& operator=(const AnimationDatabase&) = delete;
    // An empty database over the given path (no scan, no load): the pieces run one by one.
    explicit AnimationDatabase(std::string path);

    void ScanActorTemplates();
    // Adds the stored numbers of every level; false when the file does not load.
    bool Load(const char* path);
    // Replaces the open level's block and writes the file. A file that exists but cannot be read is
    // left alone (its other levels' counts would be lost): false with a warning.
    bool Save(const char* path);

    AnimationSetRecord* FindTemplate(const char* name);
    const std::pair<const std::string, AnimationRecord>* FindAnimation(const char* name, const char* setName);
    bool GetActorUsage(const ActorObject* actor, AnimationUsage& usage);
    bool GetAnchorUsage(const AIAnchorObject* anchor, AnimationUsage& usage);
    bool ResolveAnchorAnimation(const std::string& text, std::string& setName, std::string& left, std::string& right);
    void FillTemplateList(std::vector<std::string>& out) const;
    // Keeps the animations whose name the case-blind expression matches (anywhere unless anchored) and
    // sorts them: 0 by Number (largest first), 1 by order, 2 by name. A bad expression leaves out alone.
    bool FilterAnimations(std::vector<std::pair<std::string, AnimationRecord>>& out, const char* setName, int sortMode,
                          const char* expression);

    const std::vector<AnimationSetRecord>& Sets() const { return m_Sets; }
    // Adds one set read from a parsed animation set file (the scan's step, exposed for tools and tests).
    void AddSet(const std::string& name, int32_t actorCount, const VScriptBlock* file);

private:
    std::string m_Path;
    bool m_SaveOnExit = false;
    std::vector<AnimationSetRecord> m_Sets;
};

} // namespace Zint
