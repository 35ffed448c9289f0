#pragma once
// Menus as data: items with a command id, text (with "&" mnemonics and "\t" key texts), separators
// and popups. Before a menu shows, every item takes its state from the command route; a popup
// menu runs through the prompter and returns the chosen command.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

class CommandTarget;
class Window;
struct Point;

struct MenuItem {
    uint32_t id = 0;          // 0 for separators and popups
    std::string text;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    std::unique_ptr<class Menu> popup;
};

class Menu {
public:
    Menu() = default;
    Menu(const Menu& other);
    Menu& operator=(const Menu& other);
    Menu(Menu&&) = default;
    Menu& operator=(Menu&&) = default;

    MenuItem& AppendItem(uint32_t id, std::string_view text);
    void AppendSeparator();
    Menu& AppendPopup(std::string_view text);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const MenuItem* GetItem(int index) const;
    MenuItem* GetItem(int index);
    // The popup at a position (GetSubMenu), or null.
    Menu* GetSubMenu(int index);
    const Menu* GetSubMenu(int index) const;
    // Searches this menu and its popups.
    MenuItem* FindCommand(uint32_t id);
    const MenuItem* FindCommand(uint32_t id) const;
    // An item by its text without "&" and key text (the text asked for may carry them too), letters
    // compared without regard to case.
    const MenuItem* FindByText(std::string_view text) const;
    void EnableMenuItem(uint32_t id, bool enable);
    void CheckMenuItem(uint32_t id, bool check);
    bool SetItemText(uint32_t id, std::string_view text);

    // Every command item takes enable, check and text from the route (update handlers; commands
    // without one are enabled when some handler takes them).
    void UpdateFromRoute(CommandTarget& route);

    // Shows the menu as a popup at a screen point. The chosen enabled command is returned with
    // TPM_RETURNCMD, otherwise posted to the owner as WM_COMMAND (and 1 returned); 0 when dismissed.
    uint32_t TrackPopupMenu(uint32_t flags, Point screenPoint, Window* owner, CommandTarget* route = nullptr);

    // "&Undo\tCtrl+Z" -> "Undo"; the blanks before the key text go too.
    static std::string PlainText(std::string_view text);

private:
    std::vector<MenuItem> m_items;
};

} // namespace Zint::gui
