/*
 * Holds a menu as a tree, each popup item owning its submenu, and runs it as a popup. Searches and
 * updates walk the tree depth first, so the first match in display order wins. TrackPopupMenu ties
 * the parts together: it refreshes the items from the command route, lets the prompter choose,
 * checks the choice against the tree and then returns or posts it.
 */
#include "Platform/ui/Menu.h"

#include "Platform/ui/CommandTarget.h"
#include "Platform/ui/ItemList.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Window.h"

namespace Zint::gui {

Menu::Menu(const Menu& other) { *this = other; }

Menu& Menu::operator=(const Menu& other) {
    // Without this test, clearing the items would wipe the source of a self-assignment.
    if (this == &other) return *this;
    m_items.clear();
    for (const MenuItem& it : other.m_items) {
        MenuItem copy;
        copy.id = it.id;
        copy.text = it.text;
        copy.separator = it.separator;
        copy.enabled = it.enabled;
        copy.checked = it.checked;
        // Popups are held by unique_ptr, so items cannot simply be copied; each submenu is cloned
        // here through the copy constructor, which recurses to the full depth.
        if (it.popup) copy.popup = std::make_unique<Menu>(*it.popup);
        m_items.push_back(std::move(copy));
    }
    return *this;
}

MenuItem& Menu::AppendItem(uint32_t id, std::string_view text) {
    MenuItem it;
    it.id = id;
    it.text = std::string(text);
    m_items.push_back(std::move(it));
    // The reference lasts only until the next append, which may move the items to new storage.
    return m_items.back();
}

void Menu::AppendSeparator() {
    MenuItem it;
    it.separator = true;
    m_items.push_back(std::move(it));
}

Menu& Menu::AppendPopup(std::string_view text) {
    MenuItem it;
    it.text = std::string(text);
    it.popup = std::make_unique<Menu>();
    m_items.push_back(std::move(it));
    // Unlike an item reference, this one survives later appends to the parent, since the submenu
    // has its own heap object and only its pointer moves.
    return *m_items.back().popup;
}

const MenuItem* Menu::GetItem(int index) const {
    return index >= 0 && index < GetItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}
MenuItem* Menu::GetItem(int index) {
    return index >= 0 && index < GetItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}
Menu* Menu::GetSubMenu(int index) {
    MenuItem* it = GetItem(index);
    return it ? it->popup.get() : nullptr;
}
const Menu* Menu::GetSubMenu(int index) const {
    const MenuItem* it = GetItem(index);
    return it ? it->popup.get() : nullptr;
}

MenuItem* Menu::FindCommand(uint32_t id) {
    // Separators and popups carry id 0, and TrackPopupMenu uses 0 for no choice, so it never names
    // a command.
    if (id == 0) return nullptr;
    for (MenuItem& it : m_items) {
        if (it.id == id && !it.separator && !it.popup) return &it;
        if (it.popup)
            if (MenuItem* sub = it.popup->FindCommand(id)) return sub;
    }
    return nullptr;
}

const MenuItem* Menu::FindCommand(uint32_t id) const { return const_cast<Menu*>(this)->FindCommand(id); }

std::string Menu::PlainText(std::string_view text) {
    const size_t tab = text.find('\t');
    text = text.substr(0, tab);
    // Blanks before the accelerator only lay the item out.
    if (tab != std::string_view::npos)
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // A doubled "&" stands for one literal character: "Save && Exit" gives "Save & Exit".
            // A single one is dropped.
            if (i + 1 < text.size() && text[i + 1] == '&') out.push_back('&'), ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

const MenuItem* Menu::FindByText(std::string_view text) const {
    for (const MenuItem& it : m_items) {
        // Both sides are reduced to plain text, so "undo" finds "&Undo\tCtrl+Z". A popup's own
        // title is not matched, only the items inside it.
        if (!it.separator && !it.popup && ItemList::CompareNoCase(PlainText(it.text), PlainText(text)) == 0) return &it;
        if (it.popup)
            if (const MenuItem* sub = it.popup->FindByText(text)) return sub;
    }
    return nullptr;
}

void Menu::EnableMenuItem(uint32_t id, bool enable) {
    if (MenuItem* it = FindCommand(id)) it->enabled = enable;
}

void Menu::CheckMenuItem(uint32_t id, bool check) {
    if (MenuItem* it = FindCommand(id)) it->checked = check;
}

bool Menu::SetItemText(uint32_t id, std::string_view text) {
    MenuItem* it = FindCommand(id);
    if (!it) return false;
    it->text = std::string(text);
    return true;
}

void Menu::UpdateFromRoute(CommandTarget& route) {
    for (MenuItem& it : m_items) {
        if (it.popup) {
            it.popup->UpdateFromRoute(route);
            continue;
        }
        if (it.separator || it.id == 0) continue;
        const CmdUI ui = QueryCommandState(route, it.id);
        it.enabled = ui.IsEnabled();
        it.checked = ui.GetCheck() != 0;
        // The text changes only when a handler supplied one; otherwise the item keeps what it had.
        if (ui.GetText()) it.text = *ui.GetText();
    }
}

uint32_t Menu::TrackPopupMenu(uint32_t flags, Point screenPoint, Window* owner, CommandTarget* route) {
    if (!route) route = owner;
    if (route) UpdateFromRoute(*route);
    PopupRequest r;
    r.menu = this;
    r.screenPoint = screenPoint;
    r.flags = flags;
    r.owner = owner;
    // The owner may be destroyed while the menu is up, so its id is kept and looked up again
    // before posting.
    const WindowId ownerId = owner ? owner->GetId() : 0;
    uint32_t id = GetPrompter().TrackPopupMenu(r);
    const MenuItem* item = FindCommand(id);
    // An id that is not in the menu, or whose item is disabled, counts as dismissed.
    if (!item || !item->enabled) id = 0;
    if (flags & TPM_RETURNCMD) return id;
    if (id == 0) return 0;
    if (Window* o = Window::FromId(ownerId); o && !(flags & TPM_NONOTIFY)) o->PostMessage(WM_COMMAND, MakeWParam(id, 0), 0);
    // This reports that a command was chosen, even when TPM_NONOTIFY kept it from being posted.
    return 1;
}

} // namespace Zint::gui
