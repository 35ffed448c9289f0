// Two command-panel pages that show a catalogue as a tree and hand the user's choice to a derived page,
// changing nothing themselves: EntityBrowseRollout shows the entity templates by template class,
// PrefabBrowseRollout the model files of the prefab database as a folder tree. Each has three hooks
// (selection, activation by a double click, and a rebuild after "Update") that do nothing here.
//
// Tree items never carry catalogue pointers: a template item names its class and template by index and
// a file item its index in its folder, and both are looked up again when the user acts. "Update"
// reloads the catalogue, which invalidates every pointer handed out before; the reload hook says so.
#pragma once

#include "Panels/RolloutPanel.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/TreeCtrl.h"

#include <string>

namespace Zint {

struct EntityTemplate;
struct PrefabFolder;

// The part both pages share: the tree with its two icons (a folder and the page's item), "Update"
// and the tree's selection and double-click notices.
class CatalogueRollout : public RolloutPanel {
public:
    static constexpr uint32_t kFolderIcon = 196;

    CatalogueRollout(uint32_t templateId, uint32_t itemIcon);

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;

    gui::TreeCtrl* GetTree() const;
    // "Update": the catalogue read again, the tree rebuilt and the kind's hook called.
    virtual void Reload() = 0;
    virtual void BuildTree() = 0;

protected:
    // The selection moved (false) or the selected item was double-clicked (true).
    virtual void OnTreeChoice(bool activated) = 0;
    // After the tree was built when the page was created.
    virtual void OnTreeBuilt() {}

private:
    gui::ImageList m_ImageList;
    uint32_t m_ItemIcon;
};

class EntityBrowseRollout : public CatalogueRollout {
public:
    static constexpr uint32_t kTemplateIcon = 197;

    EntityBrowseRollout();

    // The selection moved to a template item.
    virtual void OnTemplateSelected(EntityTemplate* entityTemplate) { (void)entityTemplate; }
    // A template item was double-clicked.
    virtual void OnTemplateActivated(EntityTemplate* entityTemplate) { (void)entityTemplate; }
    // The library was loaded again and the tree rebuilt: templates handed out before are gone.
    virtual void OnTemplatesReloaded() {}

    void Reload() override;
    void BuildTree() override;
    // The template an item stands for now (null for class items and items of templates gone).
    EntityTemplate* TemplateOfItem(HTREEITEM item) const;

protected:
    void OnTreeChoice(bool activated) override;
};

class PrefabBrowseRollout : public CatalogueRollout {
public:
    static constexpr uint32_t kPrefabIcon = 174;
    // Paths handed to ExpandPath and SelectPath are shorter than this.
    static constexpr size_t kMaxPathName = 512;
    // A selected folder path longer than this is given as empty text.
    static constexpr size_t kMaxFolderPath = 1024;

    PrefabBrowseRollout();

    // The tree was built (when the page was created and after "Update").
    virtual void OnTreeRebuilt() {}
    // A model item was double-clicked: its folder and its index among the folder's files.
    virtual void OnPrefabActivated(PrefabFolder* folder, int file) { (void)folder; (void)file; }
    // The selection moved to a model item.
    virtual void OnPrefabSelected(PrefabFolder* folder, int file) { (void)folder; (void)file; }

    void Reload() override;
    void BuildTree() override;

    // The folder of the selected item relative to the prefab root ("Props\Crates" for a folder item
    // Crates or a model in it), empty for the root, without a selection and for paths too long.
    std::string GetSelectedFolderPath() const;
    // Finds the item of a relative path ("Props\Crates\crate_a.zmf", case ignored, the model's
    // extension dropped), makes it visible and expands it (ExpandPath) or selects it without calling
    // OnPrefabSelected (SelectPath). False, with the tree unchanged, when a part is missing or the
    // path is kMaxPathName characters or longer (reported).
    bool ExpandPath(const std::string& path);
    bool SelectPath(const std::string& path);
    // The first child of the parent (the top level for 0) whose text equals the text, case ignored.
    HTREEITEM FindChildItem(HTREEITEM parent, const std::string& text) const;
    // The folder and file index of a model item; false for folder items and files gone.
    bool PrefabOfItem(HTREEITEM item, PrefabFolder*& folder, int& file) const;

protected:
    void OnTreeChoice(bool activated) override;
    void OnTreeBuilt() override { OnTreeRebuilt(); }

private:
    HTREEITEM FindPath(const std::string& path) const;
    PrefabFolder* FolderOfItem(HTREEITEM item) const;

    bool m_Selecting = false;
};

} // namespace Zint
