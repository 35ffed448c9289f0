// The pages of occluders and portals:
// - "OccluderParams" (OccluderParamsRollout): the name and the four-character unique ID of the
//   selected occluders (an edit sets every selected occluder); "UseInIndoors" is shown and stands for
//   no setting, so it stays unchecked.
// - "Target Areas" (PortalAreasRollout) of one portal: its front and back visibility areas, each
//   picked in the view, chosen in the object chooser or cleared; each change is one undo step.
#pragma once

#include "Panels/PagePick.h"
#include "Panels/PropertyRollout.h"
#include "Panels/RolloutPanel.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"

#include "Undo/UndoInterface.h"

namespace Zint {

class PortalObject;

class OccluderParamsRollout : public PropertyRollout {
public:
    static constexpr int kNameRow = 0, kUniqueIdRow = 1, kUseInIndoorsRow = -1;

    void FillProperties(CPropertyCtrl& ctrl) override;
    void OnPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record);
};

// One change of a portal's front or back area (a clear sets none).
class PortalSideUndo : public IUndoInterface {
public:
    PortalSideUndo(PortalObject* portal, bool front, ObjectClass* before, ObjectClass* after);
    const char* GetName() override;
    void Undo() override { Apply(m_Before); }
    void Redo() override { Apply(m_After); }

private:
    void Apply(const ObjectRef& area);
    ObjectRef m_Portal, m_Before, m_After;
    bool m_Front;
    bool m_Clear;
};

class PortalAreasRollout : public RolloutPanel, public IMessageClient {
public:
    static constexpr uint32_t kFrontTextId = 1045, kFrontPickId = 1007, kFrontListId = 1008, kFrontClearId = 1009;
    static constexpr uint32_t kBackTextId = 1046, kBackPickId = 1010, kBackListId = 1011, kBackClearId = 1012;

    explicit PortalAreasRollout(PortalObject* portal);

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    void BeginPick(bool front);
    void OnPick(bool front);
    void OnChoose(bool front);
    void ClearSide(bool front);
    // Makes the visibility area the portal's side (one undo step); other objects are ignored, and
    // the area of the other side is refused with a message.
    void SetSide(ObjectClass* object, bool front);
    void ShowSide(bool front);
    const PagePick& GetPick() const { return m_Pick; }
    bool IsPickFront() const { return m_PickFront != 0; }

private:
    PortalObject* GetPortal() const;
    void ChangeSide(PortalObject& portal, bool front, ObjectClass* area);

    ObjectRef m_Portal;
    PagePick m_Pick;
    int m_PickFront = 0;
};

} // namespace Zint
