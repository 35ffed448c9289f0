// The pages of one selected visibility area:
// - "Bsp Tree" (VisAreaEditRollout): the counts of the area's compiled tree (all "0" while it has
//   none; the area tells the page when it drops its tree) and "Rebuild".
// - "Door Outdoor Objects" and "Forced Objects" (VisAreaDoorsRollout): the brushes that are the
//   area's doors to the outside, and the objects forced into it whatever their position; added by
//   picking one in the view or choosing one in the object chooser, removed after a question.
// - "Potential Visibility Set" (VisAreaPvsRollout): the other areas seen from this one; picks that
//   add or remove areas until stopped, the chooser, removal and clearing after a question.
// List entries show an object's name; a double click on a door or forced entry selects its object.
#pragma once

#include "Panels/PagePick.h"
#include "Panels/RolloutPanel.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"

namespace Zint {

class VisAreaObject;

namespace gui {
class ListBox;
}

class VisAreaEditRollout : public RolloutPanel, public IMessageClient {
public:
    static constexpr uint32_t kPolysId = 1044, kVertsId = 1045, kNodesId = 1046, kPlanesId = 1047, kRebuildId = 1006;
    static constexpr uint32_t kBspDropped = 0x4400;

    explicit VisAreaEditRollout(VisAreaObject* area);

    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;
    void ShowStatistics();
    void OnRebuild();

private:
    VisAreaObject* GetArea() const;
    ObjectRef m_VisArea;
};

class VisAreaDoorsRollout : public RolloutPanel, public IMessageClient {
public:
    static constexpr uint32_t kListId = 1030, kPickId = 1008, kChooseId = 1006, kRemoveId = 1007;

    // `forcedMode` 0: the door list; otherwise the forced objects.
    VisAreaDoorsRollout(VisAreaObject* area, int forcedMode);

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    // Adds a brush to the list the page shows; other objects are ignored.
    void AddObject(ObjectClass* object);
    void OnPick();
    void OnChoose();
    void OnRemove();
    void OnListDblClk();
    bool IsForcedMode() const { return m_ForcedMode != 0; }
    const PagePick& GetPick() const { return m_Pick; }
    gui::ListBox* GetList() const;

private:
    VisAreaObject* GetArea() const;
    void AppendEntry(ObjectClass* object);

    ObjectRef m_VisArea;
    PagePick m_Pick;
    int m_ForcedMode;
};

class VisAreaPvsRollout : public RolloutPanel, public IMessageClient {
public:
    static constexpr uint32_t kListId = 1030, kPickId = 1007, kChooseId = 1008, kRemoveId = 1009;
    static constexpr uint32_t kClearAllId = 1010, kPickRemoveId = 1011;

    explicit VisAreaPvsRollout(VisAreaObject* area);

    void OnRolloutCreated() override { FillList(); }
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    // True when the object is another visibility area that the set did not hold yet.
    bool AddArea(ObjectClass* object);
    void FillList();
    void OnPick(bool remove);
    void OnChoose();
    void OnRemove();
    void OnClearAll();
    const PagePick& GetAddPick() const { return m_AddPick; }
    const PagePick& GetRemovePick() const { return m_RemovePick; }
    gui::ListBox* GetList() const;

private:
    VisAreaObject* GetArea() const;
    void EndPicks();
    void EnableButtons();

    PagePick m_AddPick, m_RemovePick;
    ObjectRef m_VisArea;
};

} // namespace Zint
