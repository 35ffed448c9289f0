#pragma once
// Command targets: tables of command, update and notification handlers looked up by id.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

// The state an update handler gives a menu item, toolbar button or bar toggle.
class CmdUI {
public:
    explicit CmdUI(uint32_t id) : m_nID(id) {}
    void Enable(bool on = true) { m_enabled = on; m_enableChanged = true; }
    void SetCheck(int check = 1) { m_check = check; }
    void SetText(std::string_view text) { m_text = std::string(text); }

    uint32_t GetID() const { return m_nID; }
    bool IsEnabled() const { return m_enabled; }
    bool EnableChanged() const { return m_enableChanged; }
    int GetCheck() const { return m_check; }
    const std::optional<std::string>& GetText() const { return m_text; }

    uint32_t m_nID;

private:
    bool m_enabled = true;
    bool m_enableChanged = false;
    int m_check = 0;
    std::optional<std::string> m_text;
};

// Notification code of commands from menus, buttons and accelerators.
inline constexpr uint32_t kCommandCode = 0;
inline constexpr uint32_t kAcceleratorCode = 1;

class CommandTarget {
public:
    CommandTarget() = default;
    virtual ~CommandTarget() = default;
    CommandTarget(const CommandTarget&) = delete;
    CommandTarget& operator=(const CommandTarget&) = delete;

    // Runs the handler of (id, code), or the update handler when `ui` is given. True when handled.
    // With `probe` set nothing runs: the answer tells whether a command handler exists. Routing
    // targets (frame, view, document) extend this to their chain and pass every argument on.
    virtual bool OnCmdMsg(uint32_t id, uint32_t code, CmdUI* ui, bool probe);
    bool OnCmdMsg(uint32_t id, uint32_t code, CmdUI* ui) { return OnCmdMsg(id, code, ui, false); }
    // Runs the command through the routing chain; true when some target handled it.
    bool DoCommand(uint32_t id, uint32_t code = 0) { return OnCmdMsg(id, code, nullptr, false); }

    // Handlers registered last are found first, so a derived class overrides its bases.
    void MapCommand(uint32_t id, std::function<void()> fn) { MapCommandRange(id, id, [f = std::move(fn)](uint32_t) { f(); }); }
    void MapCommandRange(uint32_t first, uint32_t last, std::function<void(uint32_t)> fn);
    void MapUpdate(uint32_t id, std::function<void(CmdUI&)> fn) { MapUpdateRange(id, id, std::move(fn)); }
    void MapUpdateRange(uint32_t first, uint32_t last, std::function<void(CmdUI&)> fn);
    // A control notification (combo selection change 1, edit change 5, ...).
    void MapNotify(uint32_t id, uint32_t code, std::function<void()> fn);

    // Member-function forms: MapCommand(32799, &Doc::OnSelectObjects).
    template <class T> void MapCommand(uint32_t id, void (T::*fn)()) {
        T* self = static_cast<T*>(this);
        MapCommand(id, [self, fn] { (self->*fn)(); });
    }
    template <class T> void MapUpdate(uint32_t id, void (T::*fn)(CmdUI&)) {
        T* self = static_cast<T*>(this);
        MapUpdate(id, [self, fn](CmdUI& ui) { (self->*fn)(ui); });
    }

    // True when this target alone has a command handler (not an update handler) for the id.
    bool HasCommandHandler(uint32_t id, uint32_t code = kCommandCode) const;
    bool HasUpdateHandler(uint32_t id) const;

private:
    enum class Kind : uint8_t { Command, Update };
    struct Entry {
        Kind kind;
        uint32_t first, last, code;
        std::function<void(uint32_t)> command;
        std::function<void(CmdUI&)> update;
    };
    const Entry* Find(Kind kind, uint32_t id, uint32_t code) const;
    std::vector<Entry> m_entries;
};

// Asks a routing target for the state of a command: its update handler when there is one; else the
// command is enabled when some handler takes it and disabled when none does.
CmdUI QueryCommandState(CommandTarget& target, uint32_t id);

} // namespace Zint::gui
