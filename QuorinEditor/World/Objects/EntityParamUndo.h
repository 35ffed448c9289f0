// The undo record of one template parameter of an entity, as scripts and the template parameter page
// write it.
#pragma once

#include "World/Objects/TemplateParams.h"

namespace Zint {

class EntityObject;

// Records a change of the entity's parameter already made (before and after, the parameter found again
// by name when it is undone or redone); a mesh switch shows on the model again.
void PushTemplateParamUndo(EntityObject& entity, const ITemplateManager::Declaration& before,
                           const ITemplateManager::Declaration& after);

} // namespace Zint
