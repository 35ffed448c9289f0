/*
 * Edits equipment packs through one main dialog and two nested ones that share a single work pack.
 * EditEquipmentPack keeps its own copy of the packs; choosing one copies its fields into
 * m_WorkPack, fills the combos and ammo fields from it and creates a new inventory page on it. The
 * page and the backpack dialog write straight into that work pack, and OnAdd stores it among the
 * packs under a new name. RunOnLevelPacks opens the editor over the level's packs and assigns the
 * edited copy back after OK, for both functions at the end.
 */
#include "Dialogs/EditEquipmentPack.h"

#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Shell/ShellDialogs.h"

#include "Kernel/TextHelpers.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/World.h"

#include <cstdlib>

namespace Zint {

namespace {

constexpr uint32_t kGridImages = 160;
constexpr const char* kCaption = "QuorinEditor:";
constexpr const char* kPackFilter = "Zint VScript (*.zintvs)|*.zintvs||";
// First row of the weapon combos. It stands for an empty weapon name in the pack and
// OnWeaponChosen turns it back into one, so a weapon of this name could not be stored.
constexpr const char* kNone = "none";

// The templates of one class in file order; none without a library or class.
std::vector<const EntityTemplate*> ClassTemplates(const char* className)
{
    std::vector<const EntityTemplate*> out;
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    const EntityTemplateClass* cls = library ? library->FindClass(className) : nullptr;
    if (cls)
        for (const auto& t : cls->templates)
            out.push_back(t.get());
    return out;
}

// The position of a text among the choices, without regard to case; -1 when absent or empty.
int ChoiceIndex(const std::vector<std::string>& choices, const char* text)
{
    if (!text || !*text)
        return -1;
    for (size_t i = 0; i < choices.size(); ++i)
        if (StringEqualsNoCase(choices[i].c_str(), text))
            return int(i);
    return -1;
}

// An empty name selects the kNone row. A name that is not in the combo leaves no row selected,
// while the pack keeps it.
void SelectText(gui::ComboBox* combo, const char* text)
{
    if (!combo)
        return;
    const int i = combo->FindStringExact(-1, text && *text ? text : kNone);
    combo->SetCurSel(i);
}

} // namespace

// ---- EquipPackInventoryDlg ----

EquipPackInventoryDlg::EquipPackInventoryDlg(EquipmentPack& pack, const std::vector<std::string>& slotChoices,
                                             gui::Window* parent)
    : gui::Dialog(IDD_EQUIP_PACK_INVENTORY, parent), m_Pack(pack), m_SlotChoices(slotChoices)
{
    RegisterAIJobTemplates();
}

bool EquipPackInventoryDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const gui::Rect client = GetClientRect();
    const gui::Rect inner{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3};
    if (!m_Grid.Create(inner, this, kGridId, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP))
        return true;
    // "None" takes position 0 of the list, so a slot choice sits one higher than its index in
    // m_SlotChoices. "|" separates the entries, so a template name must not contain it.
    std::string choiceText = "None";
    for (const std::string& c : m_SlotChoices)
        choiceText += "|" + c;
    m_Grid.SetChangeCallback([this](CPropertyCtrl&, DeclProperty& record) { OnRowChanged(record); });
    m_Grid.AddCategory(nullptr, true);
    // The id -1 sets this row apart from the pouch rows, whose ids are 0 and up; OnRowChanged goes
    // by it.
    if (DeclProperty* r = m_Grid.AddString("BackPack", m_Pack.backpack.GetText(), -1)) {
        r->type = PROP_BUTTON;
        // BackPackDlg writes to the pack as the user works, so the text is taken from the pack
        // afterwards, whatever DoModal returned.
        r->browse = [this](CPropertyCtrl&, DeclProperty&) -> std::optional<std::string> {
            BackPackDlg dlg(m_Pack, this);
            dlg.DoModal();
            return std::string(m_Pack.backpack.GetText());
        };
    }
    for (int i = 0; i < EquipmentPack::kPouchSlots; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "PouchSlot%02d", i + 1);
        // Adds 1 for the leading "None": the third choice has index 2 and shows as 3, while an
        // empty or unknown slot gives -1 and shows as 0. Numbers in the row names start at 01, the
        // ids at 0.
        m_Grid.AddList(name, ChoiceIndex(m_SlotChoices, m_Pack.pouchSlots[i].GetText()) + 1, choiceText, i);
    }
    m_Grid.LoadImageList(kGridImages);
    m_Grid.SetColumnWidth(0, 18);
    m_Grid.SetColumnWidth(1, 83);
    m_Grid.SetColumnWidth(2, inner.Width() - 110);
    m_Grid.SetCellColor(0xFFFFFF);
    m_Grid.SetBackgroundColor(0xC8C8C8);
    m_Grid.Populate();
    return true;
}

void EquipPackInventoryDlg::OnRowChanged(DeclProperty& record)
{
    if (record.id < 0) {
        m_Pack.backpack = record.text.c_str();
        return;
    }
    if (record.id >= EquipmentPack::kPouchSlots)
        return;
    // Reverses the numbering of OnInitDialog: list position 3 gives choice 2, and position 0 gives
    // -1, which stores an empty slot.
    const int choice = record.intValue - 1;
    m_Pack.pouchSlots[record.id] = choice >= 0 && choice < int(m_SlotChoices.size()) ? m_SlotChoices[size_t(choice)].c_str() : "";
}

// ---- BackPackDlg ----

BackPackDlg::BackPackDlg(EquipmentPack& pack, gui::Window* parent) : gui::Dialog(IDD_BACKPACK, parent), m_Pack(pack)
{
    RegisterAIJobTemplates();
    MapNotify(kContainer, CBN_SELCHANGE, [this] { OnContainerChosen(); });
    MapCommand(kAddItem, [this] { OnAddItem(); });
    MapCommand(kRemoveItem, [this] { OnRemoveItem(); });
    MapCommand(kClearItems, [this] { OnClearItems(); });
}

bool BackPackDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* combo = GetControl<gui::ComboBox>(kContainer)) {
        combo->AddString("None");
        for (const EntityTemplate* t : ClassTemplates("Container"))
            combo->AddString(t->name.GetText());
        int found = -1;
        // Starts at row 1 to pass over "None". An empty or unknown backpack finds no match and
        // leaves the combo without a selection.
        for (int i = 1; i < combo->GetCount() && found < 0; ++i)
            if (StringEqualsNoCase(combo->GetLBText(i).c_str(), m_Pack.backpack.GetText()))
                found = i;
        combo->SetCurSel(found);
    }
    ShowItems();
    return true;
}

// Rows must stay in the order of backpackItems, because OnRemoveItem uses the selected row as an
// index into it; call this after any change to the items.
void BackPackDlg::ShowItems()
{
    auto* list = GetControl<gui::ListBox>(kItems);
    if (!list)
        return;
    list->ResetContent();
    for (const String& item : m_Pack.backpackItems)
        list->AddString(item.GetText());
}

void BackPackDlg::OnContainerChosen()
{
    auto* combo = GetControl<gui::ComboBox>(kContainer);
    const int i = combo ? combo->GetCurSel() : -1;
    if (i < 0)
        return;
    const std::string text = combo->GetLBText(i);
    m_Pack.backpack = StringEqualsNoCase(text.c_str(), "None") ? "" : text.c_str();
}

// Takes the text as typed: it is not checked against the templates, and the same item may be added
// more than once.
void BackPackDlg::OnAddItem()
{
    std::string text;
    if (!AskString("NewItem:", text, this) || text.empty())
        return;
    m_Pack.backpackItems.emplace_back(text.c_str());
    ShowItems();
}

void BackPackDlg::OnRemoveItem()
{
    auto* list = GetControl<gui::ListBox>(kItems);
    const int i = list ? list->GetCurSel() : -1;
    if (i < 0 || i >= int(m_Pack.backpackItems.size()))
        return;
    m_Pack.backpackItems.erase(m_Pack.backpackItems.begin() + i);
    ShowItems();
}

void BackPackDlg::OnClearItems()
{
    if (m_Pack.backpackItems.empty())
        return;
    if (gui::MessageBox("Clear All Items?", kCaption, MB_YESNO, this) != IDYES)
        return;
    m_Pack.backpackItems.clear();
    ShowItems();
}

// ---- EditEquipmentPack ----

EditEquipmentPack::EditEquipmentPack(const EquipmentPacks& packs, gui::Window* parent)
    : gui::Dialog(IDD_EDIT_EQUIPMENT_PACK, parent), m_Packs(packs)
{
    RegisterAIJobTemplates();
    MapNotify(kPacks, CBN_SELCHANGE, [this] { OnPackChosen(); });
    MapCommand(kAdd, [this] { OnAdd(); });
    MapCommand(kRemove, [this] { OnRemove(); });
    MapCommand(kImport, [this] { OnImport(); });
    MapCommand(kExport, [this] { OnExport(); });
    MapNotify(kHandgun, CBN_SELCHANGE, [this] { OnWeaponChosen(kHandgun, m_WorkPack.handgun); });
    MapNotify(kPistol, CBN_SELCHANGE, [this] { OnWeaponChosen(kPistol, m_WorkPack.pistol); });
    MapNotify(kKnife, CBN_SELCHANGE, [this] { OnWeaponChosen(kKnife, m_WorkPack.knife); });
    // An edit control reports EN_CHANGE for text set by the program too, which is why
    // OnAmmoChanged tests m_Filling.
    MapNotify(kHandgunAmmo, EN_CHANGE, [this] { OnAmmoChanged(kHandgunAmmo, m_WorkPack.handgunAmmo); });
    MapNotify(kPistolAmmo, EN_CHANGE, [this] { OnAmmoChanged(kPistolAmmo, m_WorkPack.pistolAmmo); });
}

// Closes the page's window while the work pack it edits still exists.
EditEquipmentPack::~EditEquipmentPack()
{
    if (m_Page && m_Page->IsWindow())
        m_Page->DestroyWindow();
}

bool EditEquipmentPack::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const std::vector<const EntityTemplate*> weapons = ClassTemplates("Weapon");
    for (uint32_t id : {kHandgun, kPistol, kKnife})
        if (auto* combo = GetControl<gui::ComboBox>(id)) {
            combo->AddString(kNone);
            for (const EntityTemplate* t : weapons)
                combo->AddString(t->name.GetText());
        }
    // Has to be complete before LoadPack or ShowWorkPack below, since both create the page from
    // these choices. Entries join class and template name, as in "WeaponMagazine:Mag30", and that
    // whole text is what a pouch slot stores.
    m_SlotChoices.clear();
    for (const EntityTemplate* t : ClassTemplates("WeaponMagazine"))
        m_SlotChoices.push_back(std::string("WeaponMagazine:") + t->name.GetText());
    for (const EntityTemplate* t : weapons)
        if (t->extraFlags & EntityTemplate::EXTRA_POUCH_SLOT)
            m_SlotChoices.push_back(std::string("Weapon:") + t->name.GetText());
    FillPackList(nullptr);
    const EquipmentPack* start = m_StartName.empty() ? nullptr : m_Packs.Find(m_StartName.c_str());
    if (start) {
        FillPackList(start->name.GetText());
        LoadPack(*start);
    } else {
        ShowWorkPack();
    }
    return true;
}

// Selects by name, or nothing for null. This does not touch the work pack, so the fields on screen
// stay after a removal or an import.
void EditEquipmentPack::FillPackList(const char* select)
{
    auto* list = GetControl<gui::ComboBox>(kPacks);
    if (!list)
        return;
    list->ResetContent();
    for (int i = 0; i < m_Packs.GetCount(); ++i)
        list->AddString(m_Packs.GetPack(i).name.GetText());
    list->SetCurSel(select ? list->FindStringExact(-1, select) : -1);
}

// Copies field by field, leaving out the name, so later edits do not reach the stored pack. A new
// field of EquipmentPack has to be added here as well.
void EditEquipmentPack::LoadPack(const EquipmentPack& pack)
{
    m_WorkPack.handgun = pack.handgun;
    m_WorkPack.pistol = pack.pistol;
    m_WorkPack.knife = pack.knife;
    m_WorkPack.handgunAmmo = pack.handgunAmmo;
    m_WorkPack.pistolAmmo = pack.pistolAmmo;
    for (int i = 0; i < EquipmentPack::kPouchSlots; ++i)
        m_WorkPack.pouchSlots[i] = pack.pouchSlots[i];
    m_WorkPack.backpack = pack.backpack;
    // Items go with a backpack, so a pack without one loads none, even if it lists some.
    if (pack.backpack.IsEmpty())
        m_WorkPack.backpackItems.clear();
    else
        m_WorkPack.backpackItems = pack.backpackItems;
    ShowWorkPack();
}

void EditEquipmentPack::ShowWorkPack()
{
    // Filling the controls can send the same notices as the user's typing; m_Filling keeps them
    // from being written back into the pack midway.
    m_Filling = true;
    SelectText(GetControl<gui::ComboBox>(kHandgun), m_WorkPack.handgun.GetText());
    SelectText(GetControl<gui::ComboBox>(kPistol), m_WorkPack.pistol.GetText());
    SelectText(GetControl<gui::ComboBox>(kKnife), m_WorkPack.knife.GetText());
    SetDlgItemText(kHandgunAmmo, std::to_string(m_WorkPack.handgunAmmo));
    SetDlgItemText(kPistolAmmo, std::to_string(m_WorkPack.pistolAmmo));
    m_Filling = false;
    RebuildPage();
}

// The page reads the pack once, in its OnInitDialog, so showing other values takes a new page. The
// old window is destroyed before the assignment deletes the object it belongs to.
void EditEquipmentPack::RebuildPage()
{
    if (m_Page && m_Page->IsWindow())
        m_Page->DestroyWindow();
    m_Page = std::make_unique<EquipPackInventoryDlg>(m_WorkPack, m_SlotChoices, this);
    if (!m_Page->Create(IDD_EQUIP_PACK_INVENTORY, this)) {
        m_Page.reset();
        return;
    }
    const gui::Rect own = m_Page->GetWindowRectInParent();
    const gui::Rect client = GetClientRect();
    m_Page->MoveWindow(gui::Rect::FromSize(client.right - kPageRightGap - own.Width(), kPageTop, own.Width(), own.Height()));
    m_Page->ShowWindow(SW_SHOW);
}

void EditEquipmentPack::OnPackChosen()
{
    auto* list = GetControl<gui::ComboBox>(kPacks);
    const int i = list ? list->GetCurSel() : -1;
    if (i < 0)
        return;
    // Goes by name, not by row, so the combo's order need not match that of m_Packs.
    if (const EquipmentPack* pack = m_Packs.Find(list->GetLBText(i).c_str()))
        LoadPack(*pack);
}

void EditEquipmentPack::OnWeaponChosen(uint32_t id, String& slot)
{
    auto* combo = GetControl<gui::ComboBox>(id);
    const int i = combo ? combo->GetCurSel() : -1;
    if (m_Filling || i < 0)
        return;
    const std::string text = combo->GetLBText(i);
    slot = text == kNone ? "" : text.c_str();
}

void EditEquipmentPack::OnAmmoChanged(uint32_t id, uint32_t& count)
{
    if (m_Filling)
        return;
    // Reads the leading digits: "12abc" gives 12, and an empty, non-numeric or negative text gives
    // 0, so a negative number cannot wrap to a huge count.
    const long value = std::strtol(GetDlgItemText(id).c_str(), nullptr, 10);
    count = value > 0 ? uint32_t(value) : 0u;
}

void EditEquipmentPack::OnAdd()
{
    std::string name;
    if (!AskString("Equipment Pack name:", name, this) || name.empty())
        return;
    // Names must stay unique, since selection, loading and removal all find a pack by name.
    if (m_Packs.FindIndex(name.c_str()) >= 0) {
        gui::MessageBox("Equipment Pack with such name already exist", kCaption, MB_OK | MB_ICONERROR, this);
        return;
    }
    m_Packs.Add(name.c_str(), m_WorkPack);
    FillPackList(name.c_str());
}

void EditEquipmentPack::OnRemove()
{
    auto* list = GetControl<gui::ComboBox>(kPacks);
    const int i = list ? list->GetCurSel() : -1;
    if (i < 0)
        return;
    const int index = m_Packs.FindIndex(list->GetLBText(i).c_str());
    if (index < 0)
        return;
    if (gui::MessageBox("Remove Equipment Pack?", kCaption, MB_YESNO, this) != IDYES)
        return;
    m_Packs.RemoveAt(index);
    FillPackList(nullptr);
}

void EditEquipmentPack::OnImport()
{
    gui::FileDialogRequest request;
    request.open = true;
    request.title = "Import Equipment Pack";
    request.defaultExt = "zintvs";
    request.filter = kPackFilter;
    request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_HIDEREADONLY;
    if (!gui::RunFileDialog(request))
        return;
    const std::string& path = request.paths.front();
    // A file that is damaged or holds no packs leaves the packs as they were.
    if (!m_Packs.LoadFromFile(path.c_str())) {
        gui::MessageBox("Can't read equipment packs from <" + path + ">", kCaption, MB_OK | MB_ICONERROR, this);
        return;
    }
    FillPackList(nullptr);
}

void EditEquipmentPack::OnExport()
{
    gui::FileDialogRequest request;
    request.open = false;
    request.title = "Export Equipment Pack";
    request.defaultExt = "zintvs";
    request.filter = kPackFilter;
    request.flags = gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY;
    if (!gui::RunFileDialog(request))
        return;
    const std::string& path = request.paths.front();
    // Writes the whole set in m_Packs, not the pack on screen; values still in the work pack alone
    // are not in the file.
    if (!m_Packs.SaveToFile(path.c_str()))
        gui::MessageBox("Can't save equipment packs to <" + path + ">", kCaption, MB_OK | MB_ICONERROR, this);
}

void EditEquipmentPack::OnOK()
{
    auto* list = GetControl<gui::ComboBox>(kPacks);
    const int i = list ? list->GetCurSel() : -1;
    if (i >= 0)
        m_ChosenName = list->GetLBText(i);
    EndDialog(IDOK);
}

// ---- the commands ----

namespace {

// The editor over the level's packs; after OK the level takes the edited packs. The dialog's result.
int RunOnLevelPacks(const std::string& startName, std::string& chosen)
{
    // Without a World or without packs in the level the editor does not open, and the caller sees
    // a cancel.
    EquipmentPacks* level = g_WorldSg ? FindLevelEquipmentPacks(*g_WorldSg) : nullptr;
    if (!level)
        return IDCANCEL;
    EditEquipmentPack dlg(*level, nullptr);
    dlg.SetStartName(startName);
    const int result = dlg.DoModal();
    if (result == IDOK) {
        *level = dlg.GetPacks();
        chosen = dlg.GetChosenName();
    }
    return result;
}

} // namespace

void RunEditEquipmentPacks()
{
    std::string chosen;
    RunOnLevelPacks("", chosen);
}

// text names the pack to start with and is replaced only by a chosen name. OK without a selection
// returns false, yet the edited packs have then already gone to the level.
bool BrowseEquipmentPack(std::string& text)
{
    std::string chosen;
    if (RunOnLevelPacks(text, chosen) != IDOK || chosen.empty())
        return false;
    text = chosen;
    return true;
}

} // namespace Zint
