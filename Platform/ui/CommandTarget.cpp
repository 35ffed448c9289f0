/*
 * Keeps command, notification and update handlers in one table and runs the one that fits an id.
 * Find searches the table from the newest entry back, and OnCmdMsg either runs what it finds or,
 * when probing, reports that it exists. QueryCommandState builds on both ways of calling it to
 * work out whether a command is enabled.
 */
#include "Platform/ui/CommandTarget.h"

namespace Zint::gui {

void CommandTarget::MapCommandRange(uint32_t first, uint32_t last, std::function<void(uint32_t)> fn) {
    m_entries.push_back({Kind::Command, first, last, kCommandCode, std::move(fn), {}});
}

void CommandTarget::MapUpdateRange(uint32_t first, uint32_t last, std::function<void(CmdUI&)> fn) {
    m_entries.push_back({Kind::Update, first, last, 0, {}, std::move(fn)});
}

void CommandTarget::MapNotify(uint32_t id, uint32_t code, std::function<void()> fn) {
    m_entries.push_back({Kind::Command, id, id, code, [f = std::move(fn)](uint32_t) { f(); }, {}});
}

const CommandTarget::Entry* CommandTarget::Find(Kind kind, uint32_t id, uint32_t code) const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->kind != kind || id < it->first || id > it->last) continue;
        // Menu items and accelerators share the command entries.
        if (kind == Kind::Command && it->code != code && !(it->code == kCommandCode && code == kAcceleratorCode))
            continue;
        // Points into m_entries, so it holds until the next Map call, which may move the table.
        return &*it;
    }
    return nullptr;
}

bool CommandTarget::OnCmdMsg(uint32_t id, uint32_t code, CmdUI* ui, bool probe) {
    // Tested before ui, so a probe asks about command handlers even when a CmdUI is passed.
    if (probe) return Find(Kind::Command, id, code) != nullptr;
    if (ui) {
        const Entry* e = Find(Kind::Update, id, 0);
        if (!e) return false;
        auto fn = e->update; // the handler may change the table
        fn(*ui);
        return true;
    }
    const Entry* e = Find(Kind::Command, id, code);
    if (!e) return false;
    // Copied like the update handler: a handler that maps another one could otherwise move the
    // function while it runs.
    auto fn = e->command;
    fn(id);
    return true;
}

bool CommandTarget::HasCommandHandler(uint32_t id, uint32_t code) const { return Find(Kind::Command, id, code) != nullptr; }
bool CommandTarget::HasUpdateHandler(uint32_t id) const { return Find(Kind::Update, id, 0) != nullptr; }

CmdUI QueryCommandState(CommandTarget& target, uint32_t id) {
    CmdUI ui(id);
    // The update handler's result is final; a handler that leaves the state alone leaves the
    // command enabled, CmdUI's default.
    if (target.OnCmdMsg(id, kCommandCode, &ui, false)) return ui;
    // No update handler on the chain: enabled only when some command handler exists.
    ui.Enable(target.OnCmdMsg(id, kCommandCode, nullptr, true));
    return ui;
}

} // namespace Zint::gui
