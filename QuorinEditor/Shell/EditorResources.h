// The editor's resources: the document string, menus, accelerators, the toolbar and the dialog
// templates of the shell, given to the UI layer at start-up.
#pragma once

#include <cstdint>

namespace Zint {

// Parses the shell's resource text into the UI layer's resources and registers its dialogs; once.
// False (logged) when the text has a fault.
bool LoadEditorResources();

// Resource and control ids the shell uses.
namespace res {
inline constexpr uint32_t IDR_MAINFRAME = 128;
inline constexpr uint32_t IDD_ABOUTBOX = 100;
inline constexpr uint32_t IDD_CONSOLE = 132;
inline constexpr uint32_t IDD_EDIT_STRING = 143;
inline constexpr uint32_t IDD_NEW_LEVEL = 186;
inline constexpr uint32_t IDD_MESSAGE_SHOW = 216;
inline constexpr uint32_t IDD_SELECT_STRING = 233;
inline constexpr uint32_t IDD_TEXT_OUTPUT = 288;
inline constexpr uint32_t IDD_TEST_RESULT = 300;
inline constexpr uint32_t IDR_VIEW_MENU = 189;

inline constexpr uint32_t IDC_CONSOLE_LIST = 1004;
inline constexpr uint32_t IDC_CONSOLE_ENTER = 1006;
inline constexpr uint32_t IDC_CONSOLE_INPUT = 1021;
inline constexpr uint32_t IDC_EDIT = 1005;
inline constexpr uint32_t IDC_COMBO = 1021;
inline constexpr uint32_t IDC_LIST = 1030;
inline constexpr uint32_t IDC_WIDTH = 1018;
inline constexpr uint32_t IDC_HEIGHT = 1019;
inline constexpr uint32_t IDC_MIN_HEIGHT = 1020;
inline constexpr uint32_t IDC_MAX_HEIGHT = 1021;
inline constexpr uint32_t IDC_MIN_CELL = 1022;

inline constexpr uint32_t ID_CONTROL_PANEL = 32773;
inline constexpr uint32_t ID_CONSOLE_BAR = 32774;
inline constexpr uint32_t ID_PROPERTIES = 32775;
inline constexpr uint32_t ID_WIREFRAME = 32777;
inline constexpr uint32_t ID_IMPORT = 32798;
inline constexpr uint32_t ID_SELECT_OBJECTS = 32799;
inline constexpr uint32_t ID_NEW_LEVEL = 32839;
inline constexpr uint32_t ID_CONTROL_PANEL_BAR = 1001;
inline constexpr uint32_t ID_CONSOLE_BAR_WINDOW = 1002;
} // namespace res

} // namespace Zint
