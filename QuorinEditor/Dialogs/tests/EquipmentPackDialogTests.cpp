// The equipment pack editor over a World's packs and a small template library: a pack edited through
// the weapon lists, the ammunition edits, the inventory page and the backpack dialog, added under a
// name, exported and read back; the level takes the packs on OK only; a damaged file is refused.
#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Dialogs/EditEquipmentPack.h"

#include "Kernel/VScriptSave.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/testing/UiTest.h"
#include "Shell/EditorResources.h"
#include "Shell/ShellDialogs.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Zint {
namespace {

using Dlg = EditEquipmentPack;

// Gives the test world a single chunk owner, the one for equipment packs. The fixture passes this
// object to the World constructor, and FindLevelEquipmentPacks then has to find the packs in that
// world; SetUp stops at its null check if it does not.
class PackParts : public IWorldParts {
public:
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        owners.push_back(CreateEquipmentPackChunkOwner(world));
        return owners;
    }
};

// Each test gets a library read from three small template files and a world holding one pack,
// "Scout". The answers queued with Answers() play the user: each is set before the call that opens
// its dialog, since that call returns after the dialog has closed. The dialog works on a list and
// a work pack of its own, so the tests look at m_Packs after the run to see what reached the
// level.
class EquipmentPackDialogTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(LoadEditorResources());   // the text dialog
        // The library is filled before any dialog opens, because the expected list contents come
        // from these names. Beretta alone carries the pouch flag, which makes it the one weapon
        // offered for a pouch slot.
        m_Library = std::make_unique<EntityTemplateLibrary>();
        WriteClass("weapons.zintvs", "Weapon", {{"Colt", false}, {"Beretta", true}, {"Bowie", false}});
        WriteClass("magazines.zintvs", "WeaponMagazine", {{"Mag9", false}});
        WriteClass("containers.zintvs", "Container", {{"Ruck", false}, {"Bag", false}});
        m_World = std::make_unique<World>(&m_Parts);
        m_Packs = FindLevelEquipmentPacks(*m_World);
        ASSERT_NE(m_Packs, nullptr);
        EquipmentPack scout;
        scout.handgun = "Colt";
        scout.handgunAmmo = 12;
        scout.knife = "Bowie";
        // The array counts from 0 and the grid rows from 1: index 2 is the row PouchSlot03 and
        // index 5 the row PouchSlot06.
        scout.pouchSlots[2] = "WeaponMagazine:Mag9";
        scout.pouchSlots[5] = "Weapon:Gone";   // no longer among the choices
        scout.backpack = "Ruck";
        scout.backpackItems = {String("Rope")};
        m_Packs->Add("Scout", scout);
    }
    void TearDown() override
    {
        // m_Packs points at packs of this world and must not be used after this line.
        m_World.reset();
        m_Library.reset();
        UiTest::TearDown();
    }
    // Writes one template file for a class and loads it into the library. A failed ASSERT leaves
    // this helper but not the SetUp that called it, so the failure is recorded and SetUp carries
    // on.
    void WriteClass(const char* file, const char* cls, const std::vector<std::pair<const char*, bool>>& names)
    {
        VScriptSave root;
        root.InitRoot();
        root.AddKey("templateClass")->AddString(cls);
        for (const auto& [name, pouch] : names) {
            // The PouchSlot key is written for true and left out for false, so the lists are also
            // tested on templates that lack the key.
            VScriptSave* editor = root.AddBlock(cls, name)->AddBlock("editor");
            editor->AddKey("visual")->AddString("none.zmf");
            if (pouch)
                editor->AddKey("PouchSlot")->AddBool(true);
        }
        const std::string path = TempDir() + "/" + file;
        ASSERT_TRUE(root.Save(path.c_str()));
        m_Library->LoadFile(path.c_str());
    }
    static void Choose(gui::Dialog& d, uint32_t id, const char* text)
    {
        auto* combo = d.GetControl<gui::ComboBox>(id);
        ASSERT_NE(combo, nullptr);
        // Starting at -1 searches the list from its first item, and the whole text has to match.
        const int i = combo->FindStringExact(-1, text);
        ASSERT_GE(i, 0) << text;
        combo->SetCurSel(i);
        // The selection above is made by code, so the change notification is sent by hand: its
        // code goes in the high word and the control id in the low word. The dialog takes the
        // choice over in response to it.
        d.SendMessage(WM_COMMAND, (uint64_t(CBN_SELCHANGE) << 16) | id, 0);
    }
    // The bracketed "(none)" stands for a missing combo box or no selection, and so differs from
    // the real list item "none".
    static std::string Shown(gui::Dialog& d, uint32_t id)
    {
        auto* combo = d.GetControl<gui::ComboBox>(id);
        return combo && combo->GetCurSel() >= 0 ? combo->GetLBText(combo->GetCurSel()) : std::string("(none)");
    }
    static std::string Items(gui::ComboBox& c)
    {
        std::string out;
        for (int i = 0; i < c.GetCount(); ++i)
            out += (i ? "," : "") + c.GetLBText(i);
        return out;
    }
    // Queues the text for the next name dialog. The lambda keeps the pointer and runs later, so
    // the text must still exist then; the string literals passed here do.
    void AnswerName(const char* text)
    {
        Answers().AnswerDialog(res::IDD_EDIT_STRING, [text](gui::Dialog& e) {
            e.SetDlgItemText(res::IDC_EDIT, text);
            return int(IDOK);
        });
    }
    // Puts a whole pack into one line, so that a single comparison covers each field. Pouch slots
    // appear by their index from 0 and empty ones are skipped: a pack with index 15 set to Beretta
    // gives "[15=Weapon:Beretta;]".
    static std::string Describe(const EquipmentPack& p)
    {
        std::string out = std::string(p.name.GetText()) + " " + p.handgun.GetText() + "/" + std::to_string(p.handgunAmmo) +
                          " " + p.pistol.GetText() + "/" + std::to_string(p.pistolAmmo) + " " + p.knife.GetText() + " [";
        for (int i = 0; i < EquipmentPack::kPouchSlots; ++i)
            if (!p.pouchSlots[i].IsEmpty())
                out += std::to_string(i) + "=" + p.pouchSlots[i].GetText() + ";";
        out += std::string("] ") + p.backpack.GetText() + ":";
        for (const String& item : p.backpackItems)
            out += std::string(" ") + item.GetText();
        return out;
    }
    static std::string Bytes(const std::string& path)
    {
        // Binary mode keeps line ends as they are, which the byte comparison of the damaged file
        // needs.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Declared before m_World, which holds its address, so it is destroyed after the world.
    PackParts m_Parts;
    std::unique_ptr<EntityTemplateLibrary> m_Library;
    std::unique_ptr<World> m_World;
    EquipmentPacks* m_Packs = nullptr;
};

TEST_F(EquipmentPackDialogTest, APackEditedAddedExportedAndReadBack)
{
    const std::string file = TempDir() + "/packs.zintvs";
    Answers().AnswerDialog(IDD_EDIT_EQUIPMENT_PACK, [&](gui::Dialog& dlg) {
        auto& d = static_cast<Dlg&>(dlg);
        // Weapon lists: "none" and every weapon; the pouch choices: magazines, then pouch weapons.
        EXPECT_EQ(Items(*d.GetControl<gui::ComboBox>(Dlg::kHandgun)), "Beretta,Bowie,Colt,none");
        EXPECT_EQ(d.GetSlotChoices(), (std::vector<std::string>{"WeaponMagazine:Mag9", "Weapon:Beretta"}));
        Choose(d, Dlg::kPacks, "Scout");
        EXPECT_EQ(Shown(d, Dlg::kHandgun), "Colt");
        EXPECT_EQ(Shown(d, Dlg::kPistol), "none");
        EXPECT_EQ(d.GetDlgItemText(Dlg::kHandgunAmmo), "12");
        EquipPackInventoryDlg* page = d.GetInventoryPage();
        // ASSERT_NE cannot be used here, because it returns void and this lambda returns an int.
        // The check is therefore paired with an early return that cancels the dialog.
        EXPECT_NE(page, nullptr);
        if (!page)
            return int(IDCANCEL);
        gui::PropertyGrid& grid = page->GetPropertyCtrl().GetGridCtrl();
        // A slot whose text is no longer a choice shows "None"; the others their choice.
        EXPECT_EQ(grid.Cell(grid.FindRow("PouchSlot03"), 2)->text, "WeaponMagazine:Mag9");
        EXPECT_EQ(grid.Cell(grid.FindRow("PouchSlot06"), 2)->text, "None");
        EXPECT_EQ(grid.Cell(grid.FindRow("BackPack"), 2)->text, "Ruck");

        // The controls change the work pack.
        Choose(d, Dlg::kHandgun, "none");
        Choose(d, Dlg::kPistol, "Beretta");
        d.SetDlgItemText(Dlg::kPistolAmmo, "30");
        // The grid takes an edit as "row=value". "None" empties the slot, which is why index 2 is
        // gone from the description below, and PouchSlot16 sets index 15.
        grid.SetWindowText("PouchSlot03=None");
        grid.SetWindowText("PouchSlot16=Weapon:Beretta");
        // The backpack dialog: another container, one item more, then the first removed.
        Answers().AnswerDialog(IDD_BACKPACK, [&](gui::Dialog& b) {
            auto* items = b.GetControl<gui::ListBox>(BackPackDlg::kItems);
            EXPECT_EQ(items->GetCount(), 1);
            EXPECT_EQ(Shown(b, BackPackDlg::kContainer), "Ruck");
            Choose(b, BackPackDlg::kContainer, "Bag");
            AnswerName("Lamp");
            b.PressButton(BackPackDlg::kAddItem);
            AnswerName("");
            b.PressButton(BackPackDlg::kAddItem);   // an empty text adds nothing
            // The list now holds Rope and Lamp. Removing the first leaves Lamp, which the
            // description of the work pack confirms.
            items->SetCurSel(0);
            b.PressButton(BackPackDlg::kRemoveItem);
            EXPECT_EQ(items->GetCount(), 1);
            return int(IDOK);
        });
        // A row name followed by dots opens the dialog behind that row, here the backpack dialog
        // answered above.
        grid.SetWindowText("BackPack...");
        EXPECT_EQ(grid.Cell(grid.FindRow("BackPack"), 2)->text, "Bag");
        // The text starts with a blank because the work pack has no name yet. Index 5 still holds
        // "Weapon:Gone" although its row shows "None": showing an unknown choice does not clear
        // it.
        EXPECT_EQ(Describe(d.GetWorkPack()), " /12 Beretta/30 Bowie [5=Weapon:Gone;15=Weapon:Beretta;] Bag: Lamp");

        // Added under a new name; a name taken (without regard to case) is refused.
        AnswerName("Raider");
        d.PressButton(Dlg::kAdd);
        EXPECT_EQ(Shown(d, Dlg::kPacks), "Raider");
        // "Scout" is already in the list, so the differing case alone does not make the name new,
        // and the count stays at 2.
        AnswerName("SCOUT");
        d.PressButton(Dlg::kAdd);
        EXPECT_EQ(MessageBoxes().back().text, "Equipment Pack with such name already exist");
        EXPECT_EQ(MessageBoxes().back().caption, "QuorinEditor:");
        EXPECT_EQ(d.GetPacks().GetCount(), 2);
        // Reloading the pack shows "none" for the empty handgun.
        Choose(d, Dlg::kPacks, "Scout");
        Choose(d, Dlg::kPacks, "Raider");
        EXPECT_EQ(Shown(d, Dlg::kHandgun), "none");
        Answers().AnswerFile({file});
        d.PressButton(Dlg::kExport);
        d.PressButton(IDOK);
        // The OK button has already closed the dialog, so the answer gives 0 instead of a button.
        return 0;
    });
    // No pack has this name. The result is the pack selected at OK, which was Raider.
    std::string chosen = "Nobody";
    EXPECT_TRUE(BrowseEquipmentPack(chosen));
    EXPECT_EQ(chosen, "Raider");
    ASSERT_EQ(m_Packs->GetCount(), 2);
    const std::string raider = "Raider /12 Beretta/30 Bowie [5=Weapon:Gone;15=Weapon:Beretta;] Bag: Lamp";
    EXPECT_EQ(Describe(m_Packs->GetPack(1)), raider);

    // The exported file holds both packs.
    EquipmentPacks back;
    // The list read back starts empty, so both packs in it come from the exported file.
    ASSERT_TRUE(back.LoadFromFile(file.c_str()));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(Describe(back.GetPack(0)), Describe(m_Packs->GetPack(0)));
    EXPECT_EQ(Describe(back.GetPack(1)), raider);
}

TEST_F(EquipmentPackDialogTest, CancelKeepsTheLevelsPacksAndRemoveAsksFirst)
{
    const std::string before = Describe(m_Packs->GetPack(0));
    Answers().AnswerDialog(IDD_EDIT_EQUIPMENT_PACK, [&](gui::Dialog& dlg) {
        auto& d = static_cast<Dlg&>(dlg);
        d.PressButton(Dlg::kRemove);   // nothing selected: nothing asked
        // Taken after the first press, this is the baseline for the question that the next press
        // must ask exactly once.
        const size_t boxes = MessageBoxes().size();
        Choose(d, Dlg::kPacks, "Scout");
        Answers().AnswerMessageBox(IDNO);
        d.PressButton(Dlg::kRemove);
        EXPECT_EQ(MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(MessageBoxes().back().text, "Remove Equipment Pack?");
        EXPECT_EQ(d.GetPacks().GetCount(), 1);
        // Yes removes the pack from the dialog's list and leaves nothing selected. The level still
        // has it, as the check after Cancel shows.
        Answers().AnswerMessageBox(IDYES);
        d.PressButton(Dlg::kRemove);
        EXPECT_EQ(d.GetPacks().GetCount(), 0);
        EXPECT_EQ(Shown(d, Dlg::kPacks), "(none)");
        return int(IDCANCEL);
    });
    RunEditEquipmentPacks();
    ASSERT_EQ(m_Packs->GetCount(), 1);
    EXPECT_EQ(Describe(m_Packs->GetPack(0)), before);

    // Started on a name no pack has: an empty pack, and OK without a selection picks nothing.
    Answers().AnswerDialog(IDD_EDIT_EQUIPMENT_PACK, [&](gui::Dialog& dlg) {
        auto& d = static_cast<Dlg&>(dlg);
        EXPECT_EQ(Shown(d, Dlg::kPacks), "(none)");
        // This is Describe's output for a pack with no fields set: both ammunition counts are 0
        // and all slots are empty.
        EXPECT_EQ(Describe(d.GetWorkPack()), " /0 /0  [] :");
        d.PressButton(IDOK);
        return 0;
    });
    std::string text = "Nobody";
    EXPECT_FALSE(BrowseEquipmentPack(text));
    EXPECT_EQ(text, "Nobody");
}

TEST_F(EquipmentPackDialogTest, ADamagedFileIsRefusedByNameAndLeftAsItWas)
{
    const std::string damaged = TempDir() + "/damaged.zintvs";
    const std::string other = TempDir() + "/other.zintvs";
    // The hex escape ends after 01 because "g" is not a hex digit.
    std::ofstream(damaged, std::ios::binary) << "VSCR\x01garbage";
    {
        // The second file is well formed but holds a block of another kind, so the refusal is
        // tested both for unreadable data and for a file without packs.
        VScriptSave root;
        root.InitRoot();
        root.AddBlock("weapon", "x");
        ASSERT_TRUE(root.Save(other.c_str()));
    }
    const std::string damagedBytes = Bytes(damaged);
    Answers().AnswerDialog(IDD_EDIT_EQUIPMENT_PACK, [&](gui::Dialog& dlg) {
        auto& d = static_cast<Dlg&>(dlg);
        for (const std::string& path : {damaged, other}) {
            Answers().AnswerFile({path});
            d.PressButton(Dlg::kImport);
            EXPECT_EQ(Answers().FileDialogs().back().title, "Import Equipment Pack");
            EXPECT_EQ(MessageBoxes().back().text, "Can't read equipment packs from <" + path + ">");
            // Scout is still listed, so a refused import does not replace the packs already there.
            EXPECT_EQ(d.GetPacks().GetCount(), 1) << path;
        }
        d.PressButton(IDOK);
        return 0;
    });
    // Closing with OK hands the list to the level, so a pack lost or added by a failed import
    // would show in the count.
    RunEditEquipmentPacks();
    EXPECT_EQ(m_Packs->GetCount(), 1);
    EXPECT_EQ(Bytes(damaged), damagedBytes);
}

} // namespace
} // namespace Zint
