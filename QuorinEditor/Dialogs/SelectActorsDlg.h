// "Select actors" (dialog 292, menu "Select Actors"): selects the actors that use an animation (or
// any of an animation list file's), have an idle job of a name or carry no weapon, and optionally the
// AI anchors that use the animation. OK replaces the level's selection and closes; a list file that
// cannot be read is logged and the dialog stays open.
#pragma once

#include "Platform/ui/Dialog.h"

#include <string>
#include <vector>

namespace Zint {

class AIAnchorObject;
class ActorObject;
class ObjectClass;
class TemplateParams;
class World;

// A parameter text names the animation: equal without regard to case, or the name's first occurrence
// is followed by ':', or it ends the text and the text begins with '~'. Never for an empty text or name.
bool MatchAnimationName(const std::string& text, const std::string& name);

class CSelectActorsDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kTemplate = 1148, kSkin = 1149, kJob = 1150, kAnimation = 1005, kJobId = 1018, kNoWeapon = 1156,
        kHidden = 1157, kAnchors = 1158, kUseLog = 1159, kUseAnimList = 1160,
    };

    explicit CSelectActorsDialog(gui::Window* parent);
    void DoDataExchange(gui::DataExchange& dx) override;
    // OnSelect: the objects the filter takes become the selection and the dialog closes.
    void OnOK() override;

    // The actors (then the anchors) the filter takes, in list order; false when the animation list
    // file cannot be read (logged).
    bool FindObjects(World& world, std::vector<ObjectClass*>& out) const;
    // The whitespace-separated words of the file; false when it cannot be opened.
    static bool ReadAnimationList(const std::string& path, std::vector<std::string>& names);
    // "Animation Name" or any string parameter of the set names the animation.
    static bool ParamsHaveAnimation(const TemplateParams& params, const std::string& name);
    bool ActorHasAnimation(const ActorObject& actor, const std::vector<std::string>& names) const;
    bool AnchorHasAnimation(const AIAnchorObject& anchor, const std::vector<std::string>& names) const;
    static bool ActorHasIdleJob(const ActorObject& actor, const std::string& jobId);

    std::string m_Animation;
    std::string m_JobId;
    int m_NoWeapon = 0, m_Hidden = 0, m_Anchors = 0, m_UseLog = 0, m_UseAnimList = 0;
};

} // namespace Zint
