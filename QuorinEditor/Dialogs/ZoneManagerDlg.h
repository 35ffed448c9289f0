// "Zone manager" (dialog 289): the level's AI zones, NPC forms, reaction types and the reactions of
// each zone, kept in the level's zones file "game:Levels/<mission>/zones.zintvs". In manage mode
// (Alt+M) "Update level" saves the file; in the pick modes behind the "..." of form and zone
// parameters it returns the chosen form or zone (a double click picks too).
#pragma once

#include "Platform/ui/Dialog.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

namespace ZoneManager {
class Database;
}

class CZoneManagerDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kZones = 1141, kAddZone = 1144, kRemoveZone = 1145,
        kForms = 1031, kAddForm = 1146, kRemoveForm = 1147,
        kPlayerForms = 1032, kReactionType = 1142, kReactions = 1143,
        kUpdateLevel = 1014, kCancel = 1007,
    };
    enum : int { kPick = 1, kFormPick = 2, kManage = 4, kZonePick = 8 };

    explicit CZoneManagerDialog(gui::Window* parent);
    ~CZoneManagerDialog() override;

    void SetPickMode(bool on) { SetFlag(kPick, on); }
    void SetFormPick(bool on) { SetFlag(kFormPick, on); }
    void SetManageMode(bool on) { SetFlag(kManage, on); }
    void SetZonePick(bool on) { SetFlag(kZonePick, on); }
    void SetPickedForm(const std::string& form) { m_Form = form; }
    void SetPickedZone(const std::string& zone) { m_Zone = zone; }
    const std::string& GetPickedForm() const { return m_Form; }
    const std::string& GetPickedZone() const { return m_Zone; }

    // The zones file of the World's level, resolved.
    static std::string ZonesFilePath();

    bool OnInitDialog() override;
    void OnOK() override { OnUpdateLevel(); }

    // Actor form, player form, reaction type.
    using Row = std::array<std::string, 3>;
    void RefreshLists(const Row* row = nullptr);
    void RefreshReactions();
    void OnZoneSelected();
    void OnFormSelected();
    void OnPlayerFormSelected();
    void OnReactionTypeSelected();
    void OnReactionSelected();
    void OnAddZone();
    void OnRemoveZone();
    void OnAddForm();
    void OnRemoveForm();
    void OnUpdateLevel();
    ZoneManager::Database* GetDatabase() const { return m_Database.get(); }

private:
    void SetFlag(int flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    bool InPickMode() const { return (m_Flags & (kFormPick | kZonePick)) != 0; }
    // Selects the entry equal to the name; a name not listed is cleared.
    void SelectListEntry(uint32_t id, std::string& name);
    std::string Selected(uint32_t id) const;
    void SelectActorsOfForm();
    // Asks for a name and adds it; on success it becomes current. False when cancelled or refused.
    bool AddNamed(const char* title, void (ZoneManager::Database::*add)(const char*), std::string& current);
    void RemoveSelected(uint32_t list, void (ZoneManager::Database::*remove)(const char*));
    void Enable(uint32_t id, bool on);

    std::string m_Form, m_Zone, m_PlayerForm;
    int m_Flags = 0;
    std::unique_ptr<ZoneManager::Database> m_Database;
    std::vector<Row> m_Rows;
};

// The pickers of form and zone parameters: true with the pick in `value`, false (unchanged) on Cancel.
bool BrowseZoneForm(std::string& value);
bool BrowseZone(std::string& value);
// Alt+M: the dialog in manage mode.
void RunZoneManager();

} // namespace Zint
