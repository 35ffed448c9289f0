// The templates of the editor's small dialogs (custom parameters of many objects, copy colours, layer
// properties, cameras, sound effects) and of the command panel's level pages ("Hide by Category",
// "Hide", "Freeze", "Render Properties", "Layers", "QuadTree", an explosion's "Parts"), registered
// once on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_HIDE_BY_CATEGORY = 138;
inline constexpr uint32_t IDD_RENDER_PROPERTIES = 139;
inline constexpr uint32_t IDD_QUADTREE = 161;
inline constexpr uint32_t IDD_HIDE = 170;
inline constexpr uint32_t IDD_FREEZE = 177;
inline constexpr uint32_t IDD_LAYERS_TAB = 236;
inline constexpr uint32_t IDD_LAYER_PROPERTIES = 246;
inline constexpr uint32_t IDD_EXPLOSION_PARTS = 262;
inline constexpr uint32_t IDD_MANAGE_CAMERAS = 271;
inline constexpr uint32_t IDD_BRUSH_CUSTOM_PARAM = 274;
inline constexpr uint32_t IDD_ENTITY_CUSTOM_PARAMS = 280;
inline constexpr uint32_t IDD_ADD_CUSTOM_PARAM = 293;
inline constexpr uint32_t IDD_COPY_COLORS = 309;
inline constexpr uint32_t IDD_SOUND_SELECT = 311;

void RegisterEditorDialogTemplates();

} // namespace Zint
