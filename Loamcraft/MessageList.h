// The terrain plug-in's message list: every warning, error and information line of an export is
// collected here (no log file) and shown at the end in the modeless list dialog 104
// "Errors & Warnings:", which keeps copies of the texts.
#pragma once

#include "Platform/ui/MessageListDialog.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Zint::Loamcraft {

// Formats the message (at most 519 characters; a longer one is cut) and appends it to the list.
void ExportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The texts in order, and the room the list has (1000 at first, 1000 more whenever it is full, none
// after ClearMessageList).
const std::vector<std::string>& ExportMessages();
size_t ExportMessageCapacity();
void ClearMessageList();

// Dialog 104: the messages in list box 1005; "Close" (1) and the close box end it.
inline constexpr uint32_t kErrorListTemplate = 104;
inline constexpr uint32_t kErrorList = 1005;
using ErrorListDialog = gui::MessageListDialog;

// When the list holds a message, opens dialog 104 (owned by the active window) with every message;
// an earlier one still open is closed first. Nothing for an empty list.
void ShowErrorList();
ErrorListDialog* GetErrorListDialog();
void CloseErrorList();
void RegisterErrorListTemplate();

}  // namespace Zint::Loamcraft
