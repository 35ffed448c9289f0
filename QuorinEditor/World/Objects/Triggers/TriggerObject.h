// The trigger: a box-shaped volume that names a Lua object script and holds twelve text parameters,
// the commands, whose names and types the object script describes to the editor. Object class 10,
// script class "trigger".
#pragma once

#include "World/DrawObject.h"
#include "World/Objects/Sound/ObjectGridRows.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class World;

// One parameter description of the shared table: the row's label, its type and the default text.
struct TriggerParamDesc {
    std::string name;
    std::string type;
    std::string defaultText;
};

class TriggerObject : public DrawObject {
public:
    static constexpr int MAX_COMMANDS = 12;
    static constexpr uint32_t kStoreVersion = 0x103;
    static constexpr uint32_t kExportVersion = 0x102;
    static constexpr uint32_t kColor = 0xFFFFFF32u;
    static constexpr uint32_t kQuadTreeFlagMask = 256;
    static constexpr uint32_t kNoUniqueIdCheck = 0x40000000u;   // not exported
    static constexpr int kFirstCommandRow = 11;
    static constexpr const char* kDefaultScript = "scripts:Triggers\\SimpleTrigger.lua";
    static constexpr const char* kEditorModel = "editor:EditorModels\\Trigger.zmf";

    TriggerObject();
    ~TriggerObject() override;

    static std::unique_ptr<TriggerObject> Create();
    static const char* GetDefaultTypeName() { return "SimpleTrigger"; }

    // The shared parameter descriptions (index 0 to 11).
    static std::array<TriggerParamDesc, MAX_COMMANDS>& GetParamDescs();
    // Names "Command%d", types "string" and no defaults.
    static void ResetParamDescs();
    // Runs the object script's OnInitEditor so that it describes the parameters.
    static void DescribeParams(const char* scriptPath);

    const Vector3& GetDim() const { return m_Dim; }
    void SetDim(const Vector3& dim) { m_Dim = dim; }
    uint32_t GetTriggerFlags() const { return m_TriggerFlags; }
    void SetTriggerFlags(uint32_t flags) { m_TriggerFlags = flags; }
    const char* GetScriptPath() const { return m_ScriptPath.c_str(); }
    void SetScriptPath(const char* path) { m_ScriptPath = path ? path : ""; }
    uint32_t GetCommandBase() const { return m_CommandBase; }
    void SetCommandBase(uint32_t base) { m_CommandBase = base; }
    // Command i (0 to 11); the empty text outside.
    std::string GetCommand(uint32_t i) const;
    // Outside 0 to 11 nothing changes.
    void SetCommand(uint32_t i, const std::string& text);
    uint32_t GetCommandCount() const { return MAX_COMMANDS; }
    // The object script's file name without folder and extension.
    std::string GetScriptType() const;

    // ---- property page (showing it never changes the trigger) ----
    void FillRows(ObjectGridRows& out);

    // ---- export: the checks against the triggers of the level's list, in list order ----
    bool CanExport(const std::vector<TriggerObject*>& list);
    void WriteExportRecord(IExporter& exporter) const;

    // ---- ObjectClass ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "trigger"; }
    uint32_t GetClassID() const override { return OBJ_CLASSID_TRIGGER; }
    std::unique_ptr<ObjectClass> Clone() const override;
    float GetGroundOffset() override { return m_Dim.y * 0.5f; }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kExportVersion; }
    const char* GetDisplayName() const override { return GetDefaultTypeName(); }
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    void Render(RenderServer* server) override;
    void GetLocalAABB(Box3* out) const override;
    uint32_t GetUniqueId() const override { return m_UniqueId; }
    void SetUniqueId(uint32_t id) override { m_UniqueId = id; }
    bool LoadEditorModel() override { return LoadModel(kEditorModel); }

private:
    Vector3 m_Dim = {10.0f, 10.0f, 10.0f};
    uint32_t m_TriggerFlags = 0;
    std::string m_ScriptPath = kDefaultScript;
    uint32_t m_UniqueId = 0;
    uint32_t m_CommandBase = 0;
    std::array<std::string, MAX_COMMANDS> m_Commands;
};

} // namespace Zint
