// The equipment pack editor "Edit equipment pack" (dialog 200): the level's packs as a working copy,
// one pack's weapons, ammunition, pouch slots and backpack edited in a work pack that "Add" stores
// under a new name. The copy replaces the level's packs on OK; Cancel drops it. Its inventory page
// (dialog 254) and the backpack dialog "BackPack:" (dialog 255) edit the pack they are given.
#pragma once

#include "Platform/ui/Dialog.h"
#include "Platform/ui/PropertyGrid.h"
#include "World/Objects/EquipmentPacks.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

// The inventory page: "BackPack" (its "..." runs the backpack dialog) and sixteen pouch slots.
class EquipPackInventoryDlg : public gui::Dialog {
public:
    static constexpr uint32_t kGridId = 10000000;

    // The choices are those of a pouch slot, without "None"; both stay owned by the caller.
    EquipPackInventoryDlg(EquipmentPack& pack, const std::vector<std::string>& slotChoices, gui::Window* parent);
    bool OnInitDialog() override;
    CPropertyCtrl& GetPropertyCtrl() { return m_Grid; }

private:
    void OnRowChanged(DeclProperty& record);

    EquipmentPack& m_Pack;
    const std::vector<std::string>& m_SlotChoices;
    CPropertyCtrl m_Grid;
};

class BackPackDlg : public gui::Dialog {
public:
    enum : uint32_t { kContainer = 1021, kItems = 1030, kAddItem = 1006, kRemoveItem = 1013, kClearItems = 1014 };

    BackPackDlg(EquipmentPack& pack, gui::Window* parent);
    bool OnInitDialog() override;

    void OnContainerChosen();
    void OnAddItem();
    void OnRemoveItem();
    void OnClearItems();

private:
    void ShowItems();

    EquipmentPack& m_Pack;
};

class EditEquipmentPack : public gui::Dialog {
public:
    enum : uint32_t {
        kPacks = 1021, kAdd = 1006, kRemove = 1007, kImport = 1008, kExport = 1009,
        kHandgun = 1048, kPistol = 1049, kKnife = 1050, kHandgunAmmo = 1005, kPistolAmmo = 1010,
    };
    static constexpr int kPageRightGap = 15;
    static constexpr int kPageTop = 52;

    // Works on a copy of the packs.
    EditEquipmentPack(const EquipmentPacks& packs, gui::Window* parent);
    ~EditEquipmentPack() override;

    // The pack shown first (before the dialog runs).
    void SetStartName(const std::string& name) { m_StartName = name; }
    // After OK: the selected pack's name (empty when none was selected).
    const std::string& GetChosenName() const { return m_ChosenName; }
    const EquipmentPacks& GetPacks() const { return m_Packs; }
    const EquipmentPack& GetWorkPack() const { return m_WorkPack; }
    const std::vector<std::string>& GetSlotChoices() const { return m_SlotChoices; }
    EquipPackInventoryDlg* GetInventoryPage() const { return m_Page.get(); }

    bool OnInitDialog() override;
    void OnOK() override;

    void OnPackChosen();
    void OnAdd();
    void OnRemove();
    void OnImport();
    void OnExport();

private:
    void LoadPack(const EquipmentPack& pack);
    void ShowWorkPack();
    void RebuildPage();
    void FillPackList(const char* select);
    void OnWeaponChosen(uint32_t id, String& slot);
    void OnAmmoChanged(uint32_t id, uint32_t& count);

    EquipmentPacks m_Packs;
    EquipmentPack m_WorkPack;
    std::string m_ChosenName;
    std::string m_StartName;
    std::vector<std::string> m_SlotChoices;
    std::unique_ptr<EquipPackInventoryDlg> m_Page;
    bool m_Filling = false;
};

// Menu command 32852: the editor over the level's packs; OK stores the edited packs in the level.
void RunEditEquipmentPacks();
// The "..." of equipment-pack parameters: the editor started on the text's pack; true with the
// chosen pack's name after OK with a pack selected, false (the text unchanged) otherwise.
bool BrowseEquipmentPack(std::string& text);

} // namespace Zint
