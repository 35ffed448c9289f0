#pragma once
// Two rollouts in a container, each with a plain page of its own height, for the tests of the stack.
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/Styles.h"

namespace Zint::gui::uitest {

struct TwoRollouts {
    RolloutCtrl a, b;
    Window pageA, pageB;
    // Creates "First" and "Second" in the container; they are not added to its stack yet.
    bool Make(RolloutContainer& container, int heightA, int heightB)
    {
        if (!a.Create(container, "First", 10) || !b.Create(container, "Second", 11) ||
            !pageA.Create("Page", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 10, 10), &a, 100) ||
            !pageB.Create("Page", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 10, 10), &b, 101))
            return false;
        a.SetPage(&pageA, heightA);
        b.SetPage(&pageB, heightB);
        return true;
    }
};

} // namespace Zint::gui::uitest
