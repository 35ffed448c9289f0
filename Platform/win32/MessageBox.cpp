/*
 * Sends boxes and beeps to one shared handler pointer, or to a plain default while it is null. The
 * handler is borrowed: nothing here deletes it, so it has to be uninstalled before it is
 * destroyed.
 */
#include "Platform/win32/MessageBox.h"

#include <cstdio>

namespace Zint {

namespace {
IMessageBoxHandler* g_messageBoxHandler = nullptr;
}

IMessageBoxHandler* SetMessageBoxHandler(IMessageBoxHandler* handler)
{
    IMessageBoxHandler* previous = g_messageBoxHandler;
    g_messageBoxHandler = handler;
    return previous;
}

IMessageBoxHandler* GetMessageBoxHandler()
{
    return g_messageBoxHandler;
}

int MessageBoxA(void* owner, const char* text, const char* caption, unsigned style)
{
    // Replaced up front so that handlers receive no null text.
    if (!text)
        text = "";
    if (!caption)
        caption = "";
    if (g_messageBoxHandler)
        return g_messageBoxHandler->Show(owner, text, caption, style);
    std::fprintf(stderr, "%s %s\n", caption, text);
    return IDOK;
}

bool MessageBeep(unsigned type)
{
    if (g_messageBoxHandler)
        g_messageBoxHandler->Beep(type);
    return true;
}

} // namespace Zint
