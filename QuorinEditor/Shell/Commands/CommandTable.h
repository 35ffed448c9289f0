// The document's command table as data: every command id with the menu entries and keys that send
// it, and the status-bar prompts. The menus, the accelerator table and the string table of the UI
// model's resources are filled from it; the handlers and update rules are bound by DocumentCommands.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Zint {

namespace gui {
class ResourceSet;
}

struct DocCommandRow {
    uint32_t id;
    // Up to two menu entries: "menu id|popup|...|item text" ("\t" before the key text).
    const char* menus[2];
    // The accelerator keys, ", " between them, in the order of the accelerator table.
    const char* keys;
    // What the command does, in a few words.
    const char* action;
    // The subsystem it needs when it is not built yet.
    const char* needs;
};

struct DocCommandPrompt {
    uint32_t id;
    const char* text;   // status-bar prompt, "\n" before the tooltip
};

std::span<const DocCommandRow> GetDocCommandRows();
const DocCommandRow* FindDocCommandRow(uint32_t id);
std::span<const DocCommandPrompt> GetDocCommandPrompts();

// Keys that the table gives to two commands; the accelerator table holds these entries first, so
// the first command wins.
struct DocKeyPrecedence {
    const char* key;
    uint32_t first, second;
};
std::span<const DocKeyPrecedence> GetDocKeyPrecedence();

// Menu 128 items the document does not handle and no other target handles either: shown disabled.
inline constexpr uint32_t ID_CHECK_SCRIPT_ANCHORS = 32932;

// Adds the table's menu items to menus 128, 185 and 189 (items already there are kept), its keys to
// accelerator table 128 and its prompts to the string table. False when a key does not parse.
bool AddDocCommandResources(gui::ResourceSet& resources);

// The plain text of a command for messages: its last menu entry without "&" and key text, else its
// action.
std::string_view DocCommandName(const DocCommandRow& row);

// The template of the ambient cube dialog, added to the editor's resources with the table's entries.
const char* AmbientCubeDialogResource();

} // namespace Zint
