// The selected objects of one kind, in selection order, for the pages that act on the selection.
#pragma once

#include "World/World.h"

#include <vector>

namespace Zint {

template <class Kind>
std::vector<Kind*> SelectedOfKind()
{
    std::vector<Kind*> out;
    if (!g_WorldSg)
        return out;
    const ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (auto* object = dynamic_cast<Kind*>(selection.GetSelected(i)))
            out.push_back(object);
    return out;
}

// Tells the selection's listeners (the pages among them) that the selected objects changed.
inline void NotifySelection()
{
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
}

} // namespace Zint
