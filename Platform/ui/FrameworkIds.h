/*
 * Plain compile-time constants, inline so that including the header in several sources still gives
 * one definition of each.
 */
#pragma once
// Command, bar and string ids of the framework, with the numbers menus and tables already use.
#include <cstdint>

namespace Zint {

// Zero is no command of its own: the frame window's prompt takes it as a request for the idle
// message.
inline constexpr uint32_t ID_SEPARATOR = 0;
inline constexpr uint32_t ID_FILE_NEW = 57600;
inline constexpr uint32_t ID_FILE_OPEN = 57601;
inline constexpr uint32_t ID_FILE_CLOSE = 57602;
inline constexpr uint32_t ID_FILE_SAVE = 57603;
inline constexpr uint32_t ID_FILE_SAVE_AS = 57604;
inline constexpr uint32_t ID_FILE_MRU_FILE1 = 57616; // up to 16 recent files
// Inclusive: 57616 to 57631 makes 16 ids, so an entry's index is its id minus ID_FILE_MRU_FILE1.
inline constexpr uint32_t ID_FILE_MRU_LAST = 57631;
inline constexpr uint32_t ID_EDIT_UNDO = 57643;
inline constexpr uint32_t ID_EDIT_REDO = 57644;
inline constexpr uint32_t ID_APP_ABOUT = 57664;
inline constexpr uint32_t ID_APP_EXIT = 57665;
inline constexpr uint32_t ID_INDICATOR_CAPS = 59137;
inline constexpr uint32_t ID_INDICATOR_NUM = 59138;
inline constexpr uint32_t ID_INDICATOR_SCRL = 59139;
inline constexpr uint32_t ID_VIEW_TOOLBAR = 59392;
inline constexpr uint32_t ID_VIEW_STATUS_BAR = 59393;
// Same number as ID_VIEW_TOOLBAR, as the status bar's is ID_VIEW_STATUS_BAR; change both of a pair
// together.
inline constexpr uint32_t AFX_IDW_TOOLBAR = 59392;
inline constexpr uint32_t AFX_IDW_STATUS_BAR = 59393;
inline constexpr uint32_t AFX_IDW_DOCKBAR_TOP = 59419;
inline constexpr uint32_t AFX_IDW_DOCKBAR_LEFT = 59420;
inline constexpr uint32_t AFX_IDW_DOCKBAR_RIGHT = 59421;
inline constexpr uint32_t AFX_IDW_DOCKBAR_BOTTOM = 59422;
inline constexpr uint32_t AFX_IDW_PANE_FIRST = 59648;
inline constexpr uint32_t AFX_IDS_APP_TITLE = 57344;
inline constexpr uint32_t AFX_IDS_IDLEMESSAGE = 57345;

} // namespace Zint
