// Small builders of command-panel page templates: a child page of a size in dialog units, push
// buttons, push-like check boxes, plain check boxes and number edits.
#pragma once

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <cstdint>

namespace Zint::page {

inline constexpr uint32_t kNoId = 0xFFFF;
inline constexpr uint32_t kPushLike = BS_PUSHLIKE | WS_TABSTOP;

inline gui::DialogTemplate Page(uint32_t id, int width, int height)
{
    gui::DialogTemplate t;
    t.id = id;
    t.rect = gui::Rect{0, 0, width, height};
    t.style = WS_CHILD | WS_VISIBLE;
    return t;
}

inline void Button(gui::DialogTemplate& t, uint32_t id, const char* text, const gui::Rect& r, uint32_t style = WS_TABSTOP)
{
    t.Add(id, gui::ControlKind::PushButton, text, r, style);
}

// A push-like check box.
inline void Check(gui::DialogTemplate& t, uint32_t id, const char* text, const gui::Rect& r)
{
    t.Add(id, gui::ControlKind::AutoCheckBox, text, r, kPushLike);
}

inline void Box(gui::DialogTemplate& t, uint32_t id, const char* text, const gui::Rect& r)
{
    t.Add(id, gui::ControlKind::AutoCheckBox, text, r, WS_TABSTOP);
}

inline void NumberEdit(gui::DialogTemplate& t, uint32_t id, const gui::Rect& r)
{
    t.Add(id, gui::ControlKind::Edit, "", r, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
}

} // namespace Zint::page
