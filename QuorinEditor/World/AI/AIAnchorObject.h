// The AI anchor: a tag point (kind 1, script class "anchor") that marks where AI characters perform
// the action of an anchor type, with the type's typed parameters, a linked waypoint (by its game ID)
// and a game unique ID of four characters. The anchor types come from the game's anchor types file.
#pragma once

#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/Objects/TemplateParams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class VScriptBlock;
class WayPointObject;
class World;

class AIAnchorObject : public TagPointObject {
public:
    static constexpr uint32_t kStoreVersion = 0x101;
    static constexpr size_t kMaxWayPointText = 256;   // stored length with the NUL
    static constexpr const char* kAnchorModel = "editor:EditorModels\\Anchor.zmf";

    AIAnchorObject();

    // ---- script view ----
    // "waypoint" gives scripts the waypoint's own wrapper (nil without one).
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "anchor"; }

    // ---- ObjectClass / TagPointObject ----
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void FillPropertyRows(PropertyRowList& rows) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    void OnCloned() override;
    uint32_t GetUniqueId() const override { return m_UniqueId; }
    void SetUniqueId(uint32_t id) override { m_UniqueId = id; }
    void Render(RenderServer* server, bool selected) override;
    uint32_t GetTagPointClassID() const override { return TAGPOINT_CLASSID_AIANCHOR; }
    bool LoadEditorModel() override;

    bool LoadAnchorModel() { return LoadModel(kAnchorModel); }

    // ---- members ----
    uint32_t GetAction() const { return m_Action; }
    void SetAction(uint32_t action) { m_Action = action; }
    TemplateParams& GetParams() { return m_Params; }
    const TemplateParams& GetParams() const { return m_Params; }
    const std::string& GetWayPointText() const { return m_WayPoint; }
    void SetWayPointText(const std::string& text) { m_WayPoint = text.substr(0, kMaxWayPointText - 1); }
    WayPointObject* GetWayPoint() const;
    void SetWayPoint(const WayPointObject* wp);
    int32_t GetUseGroup() const;
    int32_t GetEventGroup() const;
    int32_t GetCriticalSection() const;

    // ---- IDs and checks ----
    // False when another AI anchor of the World has the value.
    bool IsUniqueIdFree(uint32_t value) const;
    bool IsUniqueIdFree(const std::string& id) const;
    // Gives the anchor a unique ID from anchor_unique_id_prefix and its name; false (no ID given) when
    // the search runs past 999 other anchors.
    bool AssignUniqueId();
    // Logs the anchor's problems; repairs '/' in its "Script" parameter.
    void CheckAnchor();

    // min y of the box relative to the position, as the game computes it.
    static float GetBoxBottom(const Box3& worldBox, const Vector3& position);

private:
    uint32_t m_Action = 0;
    TemplateParams m_Params;
    uint32_t m_UniqueId = 0;
    std::string m_WayPoint;
};

// The "Action" row's button: the anchor type dialog over an action and its parameters, which it
// changes only when the user confirms (true). Installed by the editor's dialogs; none: no button.
using AnchorActionChooser = std::function<bool(uint32_t& action, TemplateParams& params)>;
void SetAnchorActionChooser(AnchorActionChooser chooser);

// The AI anchors of the World, in tag point list order.
std::vector<AIAnchorObject*> GetWorldAnchors(const World& world);
// Renames every anchor with an ID to "AIAnchor_" and its four characters (the console command
// anchor_convert_names).
void ConvertAnchorNames();
// Stands the object upright on its heading: a turn about +Y from its local Z axis, scale 1, its box's
// bottom at the old pivot height.
void ResetRotationToYaw(ObjectClass& object);

// ---- anchor types ----

class AIAnchorManager {
public:
    struct AnchorType {
        std::string name;
        uint32_t anchorId = 0;
        std::unique_ptr<ITemplateManager> params;
        std::string description;
    };
    static constexpr uint32_t kUnknownId = 0x554E574E;   // "UNWN"

    AIAnchorManager();
    ~AIAnchorManager();
    AIAnchorManager(const AIAnchorManager&) = delete;
    AIAnchorManager& operator=(const AIAnchorManager&) = delete;
    static AIAnchorManager* Get();

    bool LoadFile(const char* path);
    bool Load(const VScriptBlock& root);
    int GetNumAnchors() const { return int(m_Types.size()); }
    int FindAnchorIndex(uint32_t anchorId) const;
    int FindAnchorByName(const char* name) const;
    const char* GetAnchorName(int i) const;
    uint32_t GetAnchorId(int i) const;
    const ITemplateManager* GetAnchorParams(int i) const;
    const char* GetAnchorDescription(int i) const;
    const ITemplateManager* GetAnchorParamsByName(const char* name) const;

private:
    bool Check(int i) const;
    std::vector<AnchorType> m_Types;
};

// Splits an "Anchor" block ID at its last ':' into the name and the AnchorId (UNWN without a colon).
void ParseAnchorBlockId(const char* id, std::string& name, uint32_t& anchorId);

// ---- the mission chunk ----

// The AIAN payload over all anchors of the World, their parameters checked against the types file.
void ExportAnchorTypes(World& world, IExporter& exporter);
// Writes the AIAN chunk when an anchor is on no excluded layer; false (nothing written) otherwise.
bool ExportAnchorChunk(World& world, IExporter& exporter);

} // namespace Zint
