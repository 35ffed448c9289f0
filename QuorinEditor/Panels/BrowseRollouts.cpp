/*
 * Shows the entity templates and the prefabs as trees on two rollout pages, and turns a tree item
 * back into the library entry it stands for. CatalogueRollout does the shared work: it sets up the
 * icons, has the tree built when the page is created, and passes the update button and tree
 * notifications on to Reload and OnTreeChoice of the derived page. Template items are found again
 * by a packed number, prefab items by the names of their ancestors and a file index. Both depend
 * on the tree matching the library, so Reload refreshes the library first and then rebuilds the
 * tree.
 */
#include "Panels/BrowseRollouts.h"

#include "Panels/PlacePageTemplates.h"

#include "World/Databases/PrefabDataBase.h"
#include "World/Objects/EntityTemplateLibrary.h"

#include "Kernel/Report.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/AsciiCase.h"

namespace Zint {

namespace {

constexpr uint32_t kImageFlags = 0x18 | 0x1;   // 24-bit colour with a mask

// A template item's data: its class and template index, plus one (0 marks a class item).
uint64_t TemplateItemData(size_t cls, size_t index) { return ((uint64_t(cls) << 32) | uint64_t(index)) + 1; }

} // namespace

// ---- CatalogueRollout ----

CatalogueRollout::CatalogueRollout(uint32_t templateId, uint32_t itemIcon)
    : RolloutPanel(templateId), m_ImageList(16, 16, kImageFlags), m_ItemIcon(itemIcon)
{
    RegisterPlacePageTemplates();
}

gui::TreeCtrl* CatalogueRollout::GetTree() const { return GetControl<gui::TreeCtrl>(IDC_BROWSE_TREE); }

void CatalogueRollout::OnRolloutCreated()
{
    // Starts from an empty list each time the page is created, since the order of adding fixes the
    // indices: the folder icon is 0 and the item icon is 1, as the InsertItem calls expect.
    m_ImageList = gui::ImageList(16, 16, kImageFlags);
    m_ImageList.Add(kFolderIcon);
    m_ImageList.Add(m_ItemIcon);
    if (gui::TreeCtrl* tree = GetTree())
        tree->SetImageList(&m_ImageList);
    // The hook below runs after the tree is filled, so an override can look items up in it.
    BuildTree();
    OnTreeBuilt();
}

bool CatalogueRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == IDC_BROWSE_UPDATE && gui::HiWord(wParam) == BN_CLICKED) {
        Reload();
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

bool CatalogueRollout::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    if (header.idFrom != IDC_BROWSE_TREE || (header.code != TVN_SELCHANGED && header.code != NM_DBLCLK))
        return RolloutPanel::OnNotify(wParam, header, result);
    // The OnTreeChoice overrides use GetTree() without a test of their own, so a missing tree must
    // be stopped here.
    if (ZINT_CHECK_TEXT(GetTree(), "pt"))
        OnTreeChoice(header.code == NM_DBLCLK);
    // Zero lets the tree carry on with its own handling of a double click, such as opening or
    // closing a folder.
    result = 0;
    return true;
}

// ---- EntityBrowseRollout ----

EntityBrowseRollout::EntityBrowseRollout() : CatalogueRollout(IDD_ENTITY_BROWSE, kTemplateIcon) {}

void EntityBrowseRollout::BuildTree()
{
    gui::TreeCtrl* tree = GetTree();
    if (!ZINT_CHECK_TEXT(tree, "pTree"))
        return;
    // Emptied before the library is looked up, so without a library the page shows an empty tree
    // instead of old items.
    tree->DeleteAllItems();
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    if (!library)
        return;
    for (int c = 0; c < library->GetNumClasses(); ++c) {
        const EntityTemplateClass* cls = library->GetClass(c);
        // Class items get no item data. It stays 0, which TemplateOfItem reads as "not a
        // template".
        const HTREEITEM parent = tree->InsertItem(cls->name.GetText(), 0, 0);
        for (size_t t = 0; t < cls->templates.size(); ++t) {
            const HTREEITEM item = tree->InsertItem(cls->templates[t]->name.GetText(), 1, 1, parent);
            // Class 2, template 5 is stored as 0x200000006. The added one keeps class 0, template
            // 0 apart from a class item: it is stored as 1, not 0.
            tree->SetItemData(item, TemplateItemData(size_t(c), t));
        }
    }
}

EntityTemplate* EntityBrowseRollout::TemplateOfItem(HTREEITEM item) const
{
    const gui::TreeCtrl* tree = GetTree();
    const EntityTemplateLibrary* library = EntityTemplateLibrary::Get();
    const uint64_t data = tree && item ? tree->GetItemData(item) : 0;
    if (!library || data == 0)
        return nullptr;
    // Undoes TemplateItemData: 0x200000006 less one gives class 2 in the upper half and template 5
    // in the lower. Both are checked against the library, which may have become shorter than the
    // tree.
    const uint64_t cls = (data - 1) >> 32, index = (data - 1) & 0xFFFFFFFFu;
    if (cls >= uint64_t(library->GetNumClasses()))
        return nullptr;
    const EntityTemplateClass* c = library->GetClass(int(cls));
    return index < c->templates.size() ? c->templates[size_t(index)].get() : nullptr;
}

// The tree is rebuilt straight after loading because its items hold positions in the library, not
// pointers. The hook comes last and sees both renewed.
void EntityBrowseRollout::Reload()
{
    if (EntityTemplateLibrary* library = EntityTemplateLibrary::Get())
        library->Load();
    BuildTree();
    OnTemplatesReloaded();
}

void EntityBrowseRollout::OnTreeChoice(bool activated)
{
    // Class items give null here, so choosing one is not reported.
    if (EntityTemplate* t = TemplateOfItem(GetTree()->GetSelectedItem())) {
        if (activated)
            OnTemplateActivated(t);
        else
            OnTemplateSelected(t);
    }
}

// ---- PrefabBrowseRollout ----

PrefabBrowseRollout::PrefabBrowseRollout() : CatalogueRollout(IDD_PREFAB_BROWSE, kPrefabIcon) {}

namespace {

// Goes down depth first and puts the subfolders of a folder before its files. A file's item data
// is its index within its own folder, so the same number occurs in many folders and means nothing
// without the parent item.
void InsertFolder(gui::TreeCtrl& tree, const PrefabFolder& folder, HTREEITEM parent)
{
    for (const PrefabFolder& sub : folder.folders)
        InsertFolder(tree, sub, tree.InsertItem(sub.name.GetText(), 0, 0, parent));
    for (size_t i = 0; i < folder.files.size(); ++i)
        tree.SetItemData(tree.InsertItem(folder.files[i].GetText(), 1, 1, parent), uint64_t(i));
}

} // namespace

void PrefabBrowseRollout::BuildTree()
{
    gui::TreeCtrl* tree = GetTree();
    if (!ZINT_CHECK_TEXT(tree, "pTree"))
        return;
    tree->DeleteAllItems();
    // The database is itself the root folder; its contents go to the top level and it gets no item
    // of its own.
    if (const PrefabDataBase* db = PrefabDataBase::Get())
        InsertFolder(*tree, *db, TVI_ROOT);
}

void PrefabBrowseRollout::Reload()
{
    if (PrefabDataBase* db = PrefabDataBase::Get())
        db->Rescan();
    BuildTree();
    OnTreeRebuilt();
}

PrefabFolder* PrefabBrowseRollout::FolderOfItem(HTREEITEM item) const
{
    // The folder is found again by the names of the item and its ancestors.
    PrefabDataBase* db = PrefabDataBase::Get();
    const gui::TreeCtrl* tree = GetTree();
    if (!db || !tree)
        return nullptr;
    // Gathered from the item upwards and walked in reverse: for c inside b inside a the list is c,
    // b, a and the search goes a, b, c. A null item gives an empty list and so the database
    // itself, which is right for the parent of a top-level file.
    std::vector<std::string> names;
    for (HTREEITEM i = item; i; i = tree->GetParentItem(i))
        names.push_back(tree->GetItemText(i));
    PrefabFolder* folder = db;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        PrefabFolder* next = nullptr;
        for (PrefabFolder& sub : folder->folders)
            if (*name == sub.name.GetText()) {
                next = &sub;
                break;
            }
        if (!next)
            return nullptr;
        folder = next;
    }
    return folder;
}

// On success sets both outputs. On failure folder may have been changed already, so callers must
// go by the result.
bool PrefabBrowseRollout::PrefabOfItem(HTREEITEM item, PrefabFolder*& folder, int& file) const
{
    const gui::TreeCtrl* tree = GetTree();
    if (!tree || !item || !tree->IsItem(item) || tree->ItemHasChildren(item))
        return false;
    folder = FolderOfItem(tree->GetParentItem(item));
    const uint64_t index = tree->GetItemData(item);
    // The text is compared because an empty folder has no children either and its data is 0: by
    // index alone it would pass for the first file of its parent.
    if (!folder || index >= folder->files.size() || tree->GetItemText(item) != folder->files[size_t(index)].GetText())
        return false;
    file = int(index);
    return true;
}

void PrefabBrowseRollout::OnTreeChoice(bool activated)
{
    // Set while ExpandPath or SelectPath moves the tree, so that a selection made by code is not
    // reported as the user's choice.
    if (m_Selecting)
        return;
    PrefabFolder* folder = nullptr;
    int file = -1;
    if (!PrefabOfItem(GetTree()->GetSelectedItem(), folder, file))
        return;
    if (activated)
        OnPrefabActivated(folder, file);
    else
        OnPrefabSelected(folder, file);
}

std::string PrefabBrowseRollout::GetSelectedFolderPath() const
{
    const gui::TreeCtrl* tree = GetTree();
    const HTREEITEM item = tree ? tree->GetSelectedItem() : 0;
    if (!item)
        return {};
    String path;
    PrefabFolder* folder = nullptr;
    int file = -1;
    // An item with children must be a folder. An empty folder fails this test and PrefabOfItem as
    // well, so it gives an empty path.
    if (tree->ItemHasChildren(item)) {
        if (!(folder = FolderOfItem(item)))
            return {};
        PrefabDataBase::GetFilePath(*folder, -1, path, false);
    } else if (PrefabOfItem(item, folder, file)) {
        PrefabDataBase::GetFilePath(*folder, file, path, false);
    } else {
        return {};
    }
    const std::string text = path.GetText();
    const size_t slash = text.rfind('\\');
    // What follows the last backslash is dropped: a\b\c gives a\b. Text without a backslash or
    // longer than the limit gives an empty result, not a shortened one.
    if (text.empty() || text.size() > kMaxFolderPath || slash == std::string::npos)
        return {};
    return text.substr(0, slash);
}

// A parent of 0 searches the top level. ASCII case is ignored, unlike in FolderOfItem, and the
// first match among the siblings is taken.
HTREEITEM PrefabBrowseRollout::FindChildItem(HTREEITEM parent, const std::string& text) const
{
    const gui::TreeCtrl* tree = GetTree();
    if (!tree)
        return 0;
    for (HTREEITEM i = parent ? tree->GetChildItem(parent) : tree->GetRootItem(); i; i = tree->GetNextSiblingItem(i))
        if (Ascii::EqualsNoCase(tree->GetItemText(i), text))
            return i;
    return 0;
}

HTREEITEM PrefabBrowseRollout::FindPath(const std::string& path) const
{
    if (!ZINT_CHECK_TEXT(path.size() < kMaxPathName, "strlen(name) < 512"))
        return 0;
    // The model's extension goes: the last part is cut at its first dot.
    std::string name = path;
    const size_t last = name.rfind('\\');
    // The search starts after the last backslash, so dots in folder names survive:
    // Props\v1.2\crate.a.b becomes Props\v1.2\crate.
    if (const size_t dot = name.find('.', last == std::string::npos ? 0 : last + 1); dot != std::string::npos)
        name.resize(dot);
    HTREEITEM item = 0;
    size_t start = 0;
    // Goes one level down per part: Props\Wood\crate takes three lookups, each under the item
    // found before. A part without a match ends the search with 0, never with the nearest folder.
    while (start <= name.size()) {
        const size_t slash = name.find('\\', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!(item = FindChildItem(item, part)))
            return 0;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return item;
}

bool PrefabBrowseRollout::ExpandPath(const std::string& path)
{
    gui::TreeCtrl* tree = GetTree();
    const HTREEITEM item = tree ? FindPath(path) : 0;
    if (!item)
        return false;
    // Held over both tree calls, since either may send notifications that OnTreeChoice would
    // otherwise pass on.
    m_Selecting = true;
    tree->EnsureVisible(item);
    const bool done = tree->Expand(item, TVE_EXPAND);
    m_Selecting = false;
    return done;
}

bool PrefabBrowseRollout::SelectPath(const std::string& path)
{
    gui::TreeCtrl* tree = GetTree();
    const HTREEITEM item = tree ? FindPath(path) : 0;
    if (!item)
        return false;
    // The selection notice arrives while SelectItem is still running, so the flag has to be set
    // before it and cleared after it.
    m_Selecting = true;
    tree->EnsureVisible(item);
    const bool done = tree->SelectItem(item);
    m_Selecting = false;
    return done;
}

} // namespace Zint
