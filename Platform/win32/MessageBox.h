// Message boxes and beeps. Headless by default: a box prints "caption: text" to stderr and answers
// IDOK, a beep does nothing. A handler installed with SetMessageBoxHandler takes both over (the UI
// layer installs its prompter, tests install a recorder).
#pragma once

namespace Zint {

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class IMessageBoxHandler {
public:
    virtual ~IMessageBoxHandler() = default;
    // Shows a box and returns the button pressed (IDOK, IDYES, ...).
    virtual int Show(void* owner, const char* text, const char* caption, unsigned style) = 0;
    // type as MessageBeep's (0xFFFFFFFF the simple beep, or an MB_ICON value).
    virtual void Beep(unsigned type) = 0;
};

// Installs a handler (null puts the headless default back); returns the previous one (null for the default).
IMessageBoxHandler* SetMessageBoxHandler(IMessageBoxHandler* handler);
IMessageBoxHandler* GetMessageBoxHandler();

// Null texts read as empty.
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned style);
bool MessageBeep(unsigned type);

} // namespace Zint
