// The undo steps of the waypoint links page: "Add Link" (the links one pick or one choice from the
// list made, each both ways) and "Remove Link" (one link, both ways). Records come from a pool of
// their class and go back to it when the history gives them up. Both ends are held as references, so
// a step whose waypoint was destroyed meanwhile does nothing to it; after each step the links page, when
// one is shown for the step's waypoint, lists the links again.
#pragma once

#include "World/ObjectRef.h"

#include "Undo/UndoInterface.h"

#include <vector>

namespace Zint {

class WayPointObject;

class AddLinkUndo final : public IUndoInterface {
public:
    // A record from the pool for the waypoint, with no link yet.
    static AddLinkUndo* Take(WayPointObject* waypoint);
    // A record taken but not pushed goes back here.
    void Release() override;
    static int GetPoolFree();

    // The first link goes to m_Link; from the second on every link is in m_Links.
    void AddLinked(WayPointObject* other);
    bool IsEmpty() const { return m_Link.IsEmpty() && m_Links.empty(); }

    const char* GetName() override { return "Add Link"; }
    void Undo() override;
    void Redo() override;

private:
    std::vector<WayPointObject*> Targets() const;

    ObjectRef m_WayPoint;
    ObjectRef m_Link;
    std::vector<ObjectRef> m_Links;
};

class RemoveLinkUndo final : public IUndoInterface {
public:
    static RemoveLinkUndo* Take(WayPointObject* waypoint, WayPointObject* link);
    void Release() override;
    static int GetPoolFree();

    const char* GetName() override { return "Remove Link"; }
    void Undo() override;
    void Redo() override;

private:
    ObjectRef m_WayPoint;
    ObjectRef m_Link;
};

} // namespace Zint
