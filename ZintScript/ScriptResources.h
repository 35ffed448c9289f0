// The script editor's resources: the document string, the main and context menus, the accelerators
// and the dialog templates, given to the UI layer at start-up.
#pragma once

#include <cstdint>

namespace Zint::ZintScript {

// Parses the resource text into the UI layer's resources and registers the dialogs and the control
// classes they use; once. False when the text has a fault.
bool LoadScriptResources();

// The application's icon (resource 128) drawn into a size x size ARGB buffer, rows top first.
void PaintApplicationIcon(uint32_t* pixels, int size);

namespace res {
inline constexpr uint32_t IDR_MAINFRAME = 128;
inline constexpr uint32_t IDR_TREE_MENU = 132;
inline constexpr uint32_t IDI_BLOCK = 151;
inline constexpr uint32_t IDI_KEY = 149;
inline constexpr uint32_t IDI_ROOT = 150;

inline constexpr uint32_t IDD_ABOUTBOX = 100;
inline constexpr uint32_t IDD_NEW_BLOCK = 134;
inline constexpr uint32_t IDD_CHANGE_STRING = 135;
inline constexpr uint32_t IDD_NEW_KEY = 137;
inline constexpr uint32_t IDD_EDIT_KEY = 138;
inline constexpr uint32_t IDD_VALUE_TYPE = 139;
inline constexpr uint32_t IDD_CHANGE_BOOL = 140;
inline constexpr uint32_t IDD_INSERT = 152;
inline constexpr uint32_t IDD_FIND = 153;
inline constexpr uint32_t IDD_REPLACE = 154;

inline constexpr uint32_t IDC_APP_ICON = 1020; // the About box's picture of the icon
inline constexpr uint32_t IDC_EDIT = 1001;
inline constexpr uint32_t IDC_EDIT2 = 1002;
inline constexpr uint32_t IDC_COMBO = 1002;
inline constexpr uint32_t IDC_EDIT3 = 1003;
inline constexpr uint32_t IDC_VALUES = 1003;
inline constexpr uint32_t IDC_CHANGE_TYPE = 1004;
inline constexpr uint32_t IDC_ADD = 1005;
inline constexpr uint32_t IDC_REMOVE = 1006;
inline constexpr uint32_t IDC_RADIO1 = 1007;
inline constexpr uint32_t IDC_RADIO2 = 1008;
inline constexpr uint32_t IDC_MATCH_CASE = 1009;
inline constexpr uint32_t IDC_SEARCH_UP = 1010;
inline constexpr uint32_t IDC_BY_VALUE = 1011;

inline constexpr uint32_t IDC_TREE = 100;

inline constexpr uint32_t ID_DELETE = 32772;
inline constexpr uint32_t ID_CREATE_BLOCK = 32773;
inline constexpr uint32_t ID_CREATE_KEY = 32774;
inline constexpr uint32_t ID_BLOCK_NAME = 32775;
inline constexpr uint32_t ID_BLOCK_ID = 32776;
inline constexpr uint32_t ID_KEY_NAME = 32777;
inline constexpr uint32_t ID_EDIT_KEY = 32778;
inline constexpr uint32_t ID_COPY = 32779;
inline constexpr uint32_t ID_PASTE = 32780;
inline constexpr uint32_t ID_SAVE_TEXT = 32781;
inline constexpr uint32_t ID_LOAD_TEXT = 32782;
inline constexpr uint32_t ID_IMPORT = 32784;
inline constexpr uint32_t ID_EXPORT = 32785;
inline constexpr uint32_t ID_FIND = 32788;
inline constexpr uint32_t ID_FIND_NEXT = 32795;
inline constexpr uint32_t ID_REPLACE = 32798;
inline constexpr uint32_t ID_SAVE_BIG_ENDIAN = 32801;
inline constexpr uint32_t ID_FORMAT = 32803;
inline constexpr uint32_t ID_CONTEXT_MENU = 32807;
} // namespace res

} // namespace Zint::ZintScript
