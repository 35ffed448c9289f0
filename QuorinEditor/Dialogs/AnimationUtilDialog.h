// "Animation utility" (dialog 279): the animations the animation database records for each actor
// template, previewed on the selected actors, and the job builders that turn the selected actors,
// anchors and paths into AI jobs. Twelve buttons belong to the editor script
// "editor:scripts\animation_util.lua", which sees the dialog through the script table AnimationUtil.
// Modeless from the Tools menu (one at a time, following the selection), or modal in pick mode from
// the "..." of animation parameters.
#pragma once

#include "Platform/ui/Dialog.h"
#include "World/AI/AnimationDatabase.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

class ActorObject;
class AIAnchorObject;
class ObjectClass;
class TemplateParams;

// Selection kinds: OR of these bits (0 for an empty selection or any other object).
enum : int {
    ANIMSEL_PATHS = 0x02, ANIMSEL_ANCHORS = 0x04, ANIMSEL_ACTORS = 0x08,
    ANIMSEL_ONE_PATH = 0x10, ANIMSEL_ONE_ANCHOR = 0x20, ANIMSEL_ONE_ACTOR = 0x40,
};
int GetAnimSelectionKind(const std::vector<ObjectClass*>& selection);
// The kind's name the script sees ("actor", "anchors", ...; "" for kinds without a name).
const char* GetAnimSelectionKindName(int kind);

// What the utility reads of one animation of the database.
struct AnimUsageRecord {
    std::string name;
    int displayFrame = 0;
    float length = 0.0f;
    int firstFrame = 0;
    int lastFrame = 0;
    int preferredFrame = 0;
    // The preferred frame when set and not below the first frame, else the display frame.
    int Frame() const { return preferredFrame != 0 && preferredFrame >= firstFrame ? preferredFrame : displayFrame; }
};
AnimUsageRecord MakeAnimUsageRecord(const std::string& name, const AnimationRecord& record);

class AnimationUtilDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kSort = 1122, kSpeed = 1121, kTemplates = 1109, kFilter = 1125, kAnimations = 1108,
        kName = 1110, kTime = 1112, kExt = 129, kExtInfo = 1197, kUpdateFrame = 1113, kPlay = 1118, kFps = 1119,
        kAnimJob = 1114, kAnimAnchor = 1115, kAddCascade = 1116, kPatrolJob = 1124, kAnchorsJob = 1123,
        kSetupAlert = 1126, kIdleGroup = 1127, kFakeBot = 1128, kConvAnchor = 1130, kAddTrans = 1131,
    };
    static constexpr int kScriptButtons = 12;
    static constexpr uint64_t kPlayTimer = 100000;
    static constexpr const char* kScriptFile = "editor:scripts\\animation_util.lua";

    explicit AnimationUtilDialog(gui::Window* parent);
    ~AnimationUtilDialog() override;

    // The dialog that is open, or null.
    static AnimationUtilDialog* GetOpen() { return s_Dialog; }
    // Control id of script button n (1 to 12); 0 outside.
    static uint32_t ScriptButtonId(int n);

    void SetPickValue(const std::string& text);
    void SetPickMode(bool on) { m_PickMode = on; }
    // The animation text: the name, or the name, a colon and the extension.
    std::string GetAnimationText() const;
    float GetTime() const { return m_Time; }
    int GetSelectionKind() const;
    AnimationDatabase& GetDatabase() { return m_Database; }
    const std::vector<std::string>& GetTemplates() const { return m_Templates; }
    const std::vector<AnimUsageRecord>& GetAnimations() const { return m_Animations; }
    bool IsPlaying() const { return m_Timer != 0; }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnDestroy() override;
    void OnTimer(uint64_t id) override;

    void Refresh();
    void OnTemplateChosen();
    void OnFilterOrSortChanged();
    void OnAnimationChosen();
    void OnAnimationActivated();
    void OnUpdateFrame();
    void OnPlay();
    void OnScriptButton(int n);
    void OnAnimJob();
    void OnAddCascade();
    void OnAddTrans();
    void OnIdleGroup();
    void OnAnchorsJob();
    void OnConvAnchor();
    void OnAnimAnchor();
    void OnPatrolJob();
    void OnSetupAlert();
    void OnFakeBot();

private:
    void FillList(int templateIndex);
    void SelectRecord(int index);
    void SelectPosition(int position);
    int FindNamePosition(const std::string& name) const;
    int FindTemplatePosition(const std::string& name) const;
    void ShowTemplate(const std::string& name);
    void ClearFields();
    void ShowFields();
    bool ReadFields();
    void ResolvePick();
    void ApplyFrame();
    int ComputedFrame() const;
    const AnimUsageRecord* SelectedRecord() const;
    void EnableButton(uint32_t id, bool on);
    void UpdateScriptButtons(int kind);
    bool ConvertAnchor(AIAnchorObject& anchor);

    AnimationDatabase m_Database;
    std::string m_Name;
    float m_Time = 0.0f;
    std::string m_Ext;
    int m_DisplayFrame = 0;
    unsigned m_Fps = 30;
    bool m_Modal = false;
    bool m_FreeMode = true;
    std::string m_PickValue;
    bool m_PickMode = false;
    std::vector<std::string> m_Templates;
    std::vector<AnimUsageRecord> m_Animations;
    int m_ListedTemplate = -1;
    uint64_t m_Timer = 0;
    float m_PlayFps = 30.0f;
    float m_PlayTime = 0.0f;
    bool m_Listening = false;

    static AnimationUtilDialog* s_Dialog;
};

// The Tools menu's command: shows the modeless utility, or hides (destroys) it when shown.
void ShowAnimationUtility(bool show);
bool IsAnimationUtilityShown();
// The "..." of animation parameters: true with the chosen animation text after OK; Cancel leaves
// the text.
bool BrowseAnimation(std::string& text);
// Enters the AnimationUtil script table's registrator in the list (before scripting starts).
void RegisterAnimationUtilScript();

} // namespace Zint
