/*
 * Copies the position, scale and rotation of a picked object to the selected objects. Start makes
 * a utility whose pick control reports back through OnMessage; a finished pick goes on to
 * CopyTransforms, and then the utility destroys itself. CopyTransforms takes a record from the
 * pool, stores the source's transform and each target's old one in it, applies it through Redo and
 * hands it to PushUndo. Release gives the record back to the same pool, so a record has to come
 * from Take.
 */
#include "Editing/CopyTransformsUtil.h"

#include "World/ObjectClass.h"
#include "World/World.h"

#include "Kernel/ItemArray.h"
#include "Kernel/Report.h"

namespace Zint {

namespace {

constexpr int kPoolBlock = 24;

ItemArray<CopyTransformsUndo>& Pool()
{
    // Never destroyed: records still in the undo history at exit give themselves back to it.
    static ItemArray<CopyTransformsUndo>& pool = *new ItemArray<CopyTransformsUndo>(kPoolBlock);
    return pool;
}

std::unique_ptr<CopyTransformsUtil>& Running()
{
    static std::unique_ptr<CopyTransformsUtil> running;
    return running;
}

} // namespace

// ---- CopyTransformsUndo ----

CopyTransformsUndo* CopyTransformsUndo::Take()
{
    CopyTransformsUndo* u = Pool().Alloc();
    if (!u)
        return nullptr;
    u->m_pUndoListener = nullptr;
    u->m_Single = nullptr;
    u->Objects.clear();
    return u;
}

int CopyTransformsUndo::GetPoolFree() { return Pool().GetNumUnused(); }

void CopyTransformsUndo::Redo()
{
    if (!Objects.empty()) {
        for (Entry& e : Objects)
            e.object->SetTransform(&m_NewPosition, &m_NewScale, &m_NewRotation);
    } else if (m_Single) {
        m_Single->SetTransform(&m_NewPosition, &m_NewScale, &m_NewRotation);
    }
    RequestWorldRedraw();
}

void CopyTransformsUndo::Undo()
{
    if (!Objects.empty()) {
        for (Entry& e : Objects)
            e.object->SetTransform(&e.position, &e.scale, &e.rotation);
    } else if (m_Single) {
        m_Single->SetTransform(&m_OldPosition, &m_OldScale, &m_OldRotation);
    }
    RequestWorldRedraw();
}

void CopyTransformsUndo::Release()
{
    Objects.clear();
    m_Single = nullptr;
    Pool().Free(this);
}

// ---- CopyTransformsUtil ----

CopyTransformsUtil::CopyTransformsUtil() : m_Pick(std::make_unique<ViewPickControl>()) { m_Pick->Begin(this, -1); }

CopyTransformsUtil::~CopyTransformsUtil() = default;

void CopyTransformsUtil::Start()
{
    if (!g_WorldSg || g_WorldSg->GetSelectionManager().GetNumSelected() == 0)
        return;
    // The running utility is destroyed first. With the assignment alone, the new utility would be
    // built, and its pick begun, while the old one and its pick control still existed.
    Running().reset();
    Running() = std::make_unique<CopyTransformsUtil>();
}

CopyTransformsUtil* CopyTransformsUtil::GetRunning() { return Running().get(); }

void CopyTransformsUtil::OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b)
{
    (void)a, (void)b;
    if (!m_Pick || sender != m_Pick.get())
        return;
    if (message != MSG_PICK_CANCELLED && message != MSG_PICK_DONE)
        return;
    // The result is read from the control, so this has to come before the reset below.
    ObjectClass* picked = message == MSG_PICK_DONE ? m_Pick->GetPickedObject() : nullptr;
    m_Pick.reset();
    if (picked)
        CopyTransforms(picked);
    // The utility ends here; nothing of it is touched afterwards.
    if (Running().get() == this)
        Running().reset();
}

void CopyTransformsUtil::CopyTransforms(ObjectClass* source)
{
    if (!source || !g_WorldSg)
        return;
    const ISelectionManager& sel = g_WorldSg->GetSelectionManager();
    const int n = sel.GetNumSelected();
    // The selection can be emptied while the pick runs: then there is nothing to copy to.
    if (n == 0)
        return;
    CopyTransformsUndo* u = CopyTransformsUndo::Take();
    if (!u)
        return;
    source->GetPosition(&u->m_NewPosition);
    source->GetScale(&u->m_NewScale);
    source->GetRotation(&u->m_NewRotation);
    // One target uses m_Single and leaves Objects empty, which is what Undo and Redo test to
    // choose their branch. With 3 selected, Objects gets 3 entries and m_Single stays null.
    if (n < 2) {
        u->m_Single = sel.GetSelected(0);
        u->m_Single->GetPosition(&u->m_OldPosition);
        u->m_Single->GetScale(&u->m_OldScale);
        u->m_Single->GetRotation(&u->m_OldRotation);
    } else {
        ZINT_ASSERT_TEXT(u->Objects.empty(), "undo->Objects.Size()==0");
        u->Objects.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            CopyTransformsUndo::Entry& e = u->Objects[size_t(i)];
            e.object = sel.GetSelected(i);
            e.object->GetPosition(&e.position);
            e.object->GetScale(&e.scale);
            e.object->GetRotation(&e.rotation);
        }
    }
    // The first application runs the same code as a later redo. It has to follow the loop above,
    // which reads the old transforms.
    u->Redo();
    PushUndo(u);
}

} // namespace Zint
