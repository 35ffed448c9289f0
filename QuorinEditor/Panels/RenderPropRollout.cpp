/*
 * Binds the rendering console variables to the check boxes of one dialog template; the switching
 * itself is left to the base class.
 */
#include "Panels/RenderPropRollout.h"

#include "Dialogs/EditorDialogTemplates.h"

#include "Kernel/ConVarTable.h"

namespace Zint {

// Each variable is paired with its control's id explicitly, because the ids do not follow the
// list's order: r_terrain has 1009 and r_sky after it 1008.
RenderPropRollout::RenderPropRollout()
    : ConVarSwitchRollout(IDD_RENDER_PROPERTIES,
                          {{&r_fog, 1007}, {&r_terrain, 1009}, {&r_sky, 1008}, {&r_showbrushoccl, 1015},
                           {&r_occlusion, 1010}, {&r_vegetation, 1011}, {&r_noalbedo, 1016}, {&r_waypointzone, 1035},
                           {&d_view_collision, 1036}, {&r_waypointvisionlevel, 1037}, {&r_shadows, 1012},
                           {&r_brushcustomparams, 1038}, {&r_showmemstat, 1039}, {&r_reflections, 1040},
                           {&r_hdri, 1041}},
                          true)
{
    RegisterEditorDialogTemplates();
}

} // namespace Zint
