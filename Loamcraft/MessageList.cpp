/*
 * Keeps the messages of an export or import in one static list and passes them to one static list
 * window. ExportWarning appends to the list, ShowErrorList hands its current texts to the window,
 * and ClearMessageList empties it, so a caller shows the list before clearing it.
 */
#include "Loamcraft/MessageList.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace Zint::Loamcraft {

namespace {

constexpr size_t kMessageBuffer = 520;
constexpr size_t kListStep = 1000;

struct ListState {
    std::vector<std::string> messages;
    size_t capacity = kListStep;
};

ListState& State()
{
    static ListState s_state;
    return s_state;
}

gui::MessageListWindow& ListWindow()
{
    static gui::MessageListWindow s_window(kErrorListTemplate, kErrorList, "Errors & Warnings:");
    return s_window;
}

}  // namespace

void ExportWarning(const char* format, ...)
{
    char buf[kMessageBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    ListState& s = State();
    // With 1000 messages in a room of 1000 the next one raises it to 2000; after a clear, 0 of 0
    // raises it to 1000.
    if (s.messages.size() >= s.capacity)
        s.capacity += kListStep;
    s.messages.reserve(s.capacity);
    s.messages.emplace_back(buf);
}

const std::vector<std::string>& ExportMessages() { return State().messages; }
size_t ExportMessageCapacity() { return State().capacity; }

void ClearMessageList()
{
    ListState& s = State();
    // Swapping with a temporary gives the storage back, which clear() would not.
    std::vector<std::string>().swap(s.messages);
    s.capacity = 0;
}

void RegisterErrorListTemplate() { ListWindow().RegisterTemplate(); }

void ShowErrorList() { ListWindow().Show(ExportMessages()); }

ErrorListDialog* GetErrorListDialog() { return ListWindow().Get(); }

void CloseErrorList() { ListWindow().Close(); }

}  // namespace Zint::Loamcraft
