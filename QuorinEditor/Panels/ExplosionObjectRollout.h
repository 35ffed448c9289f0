// "Parts" of one explosion (dialog 262): the explosion's parts by their brushes' names, a grid of the
// selected part's values, "Pick" (a brush in the view), "List" (brushes in the object chooser),
// "Remove" (after a question) and "Save Script". Adding, removing and each accepted edit of a part are
// undo steps on the explosion.
#pragma once

#include "Panels/PagePick.h"
#include "Panels/RolloutPanel.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"
#include "World/Objects/Effects/ExplosionObject.h"

#include "Platform/ui/PropertyGrid.h"

#include "Undo/UndoInterface.h"

#include <memory>

namespace Zint {

namespace gui {
class ListBox;
}

// A part added, removed or edited. An added or removed part is held by the record while it is out of
// the explosion; an edit keeps the part's values before and after.
class ExplosionPartUndo : public IUndoInterface {
public:
    enum Kind { Add, Remove, Edit };
    ExplosionPartUndo(ExplosionObject& explosion, Kind kind, int index);
    // An edit: the values the part had before it.
    void SetBefore(const ExplosionPart& before) { m_Before = before; }
    void SetAfter(const ExplosionPart& after) { m_After = after; }

    const char* GetName() override;
    void Undo() override;
    void Redo() override;

private:
    ExplosionObject* Explosion() const;
    void Step(bool undo);
    void PutBack();
    void TakeOut();
    static void CopyValues(ExplosionPart& to, const ExplosionPart& from);

    ObjectRef m_Explosion;
    Kind m_Kind;
    int m_Index;
    std::unique_ptr<ExplosionPart> m_Held;
    ExplosionPart m_Before, m_After;
};

class ExplosionObjectRollout : public RolloutPanel, public IMessageClient {
public:
    enum : uint32_t { kParts = 1030, kPick = 1010, kList = 1011, kRemove = 1012, kSaveScript = 1013 };
    static constexpr uint32_t kGridId = 10000;

    explicit ExplosionObjectRollout(ExplosionObject* explosion);
    ~ExplosionObjectRollout() override;

    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    // Makes the object a part (one undo step) and lists it; nothing for an object the explosion refuses.
    void AddPart(ObjectClass* object);
    void ChooseParts();
    void RemoveSelectedPart();
    void SaveScript();
    // The grid for the list's selected part (none without one).
    void ShowSelectedPart();
    // An edit of the part grid's record, applied to the part as one undo step.
    void OnExplosionPartChanged(CPropertyCtrl& ctrl, DeclProperty& record);

    CPropertyCtrl* GetPartGrid() const { return m_PropCtrl.get(); }
    const PagePick& GetPick() const { return m_Pick; }

private:
    ExplosionObject* GetExplosion() const;
    gui::ListBox* PartList() const;
    void FillList(int select);
    void DropGrid();

    ObjectRef m_Explosion;
    PagePick m_Pick;
    std::unique_ptr<CPropertyCtrl> m_PropCtrl;
};

// The fields of a part as grid rows and back: fills the rows with the part's values; applies one
// record (by its id) to the part.
void FillExplosionPartRows(CDeclPropertyList& grid, const ExplosionPart& part);
void ApplyExplosionPartRow(ExplosionPart& part, const DeclProperty& record);

// The explosion's CreateRollouts makes its "Parts" page by this kind ("ExplosionObjectRollout").
void RegisterExplosionPages();

} // namespace Zint
