/*
 * Edits the points of one area in the viewport: selecting them by click or rubber band, moving
 * them, and deleting, inserting, aligning or copying them into a new AI area. While it is active,
 * the control registers itself and its selection manager with the tool document. Selection changes
 * push an undo record and call back into the control, which places the gizmo. A move runs as
 * BeginTransform, Transform calls and EndTransform, which hands one record to the history.
 * Selection records reach their manager through the document and check its id before touching it.
 */
#include "Editing/AreaVertexEdit.h"

#include "World/AI/AIAreaObject.h"
#include "World/AreaObject.h"
#include "World/RenderView.h"
#include "World/World.h"
#include "World/Scripting/WorldScript.h"
#include "World/SelectionManager.h"

#include "Editing/ShapeCreateControl.h"
#include "Kernel/ConVarTable.h"

#include "Kernel/ItemArray.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"
#include "math/Box3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zint {

// ---- the document's redirection ----

namespace {

// Stands in when no document has been set. It keeps plain pointers and owns nothing, so whoever
// registers an object here must clear it before the object dies, as AreaVertexEditControl::End
// does.
class KeptToolDocument final : public IToolDocument {
public:
    ISelectionInterface* GetActiveSelection() override { return m_Selection; }
    void SetActiveSelection(ISelectionInterface* selection) override { m_Selection = selection; }
    ITransformInterface* GetActiveTransform() override { return m_Transform; }
    void SetActiveTransform(ITransformInterface* transform) override { m_Transform = transform; }

private:
    ISelectionInterface* m_Selection = nullptr;
    ITransformInterface* m_Transform = nullptr;
};

KeptToolDocument g_KeptDocument;
IToolDocument* g_ToolDocument = nullptr;

// Gives each selection manager its own id. A new manager may be allocated at the address of a
// deleted one, so undo records compare the id as well as the pointer.
int32_t g_NextSelectionId = 0;

// The records' pools live as long as the process: the history may give records back at any time.
template <class T>
ItemArray<T>& RecordPool()
{
    // Made on first use with new and never deleted, so no static destructor can tear the pool down
    // at exit while records are still to be released.
    static ItemArray<T>* pool = new ItemArray<T>(32);
    return *pool;
}

void Redraw() { RequestWorldRedraw(); }

// The area's point client hears of point-list changes.
void TellPointClient(AreaObject* area)
{
    if (auto* client = static_cast<IMessageClient*>(area->GetPointClient()))
        client->OnMessage(area, MSG_POINTS_EDIT_ENDED, 0, 0);
}

IRenderView* ActiveView() { return g_WorldSg ? g_WorldSg->GetActiveView() : nullptr; }

bool IsOrtho(IRenderView* view) { return view && view->GetViewType() != VIEW_PERSPECTIVE; }

// A null view, or one that is not a RenderView, gets an extent of 1, so callers can divide it
// without a check of their own.
float OrthoExtent(IRenderView* view)
{
    const auto* rv = dynamic_cast<RenderView*>(view);
    return rv ? rv->GetOrthoExtent() : 1.0f;
}

// Points are stored in the area's local space. An area without a world matrix is treated as if
// local and world space were the same.
Vector3 WorldPoint(const AreaObject* area, int index)
{
    Vector3 local;
    area->GetPoint(&local, index);
    const Matrix* m = area->GetWorldMatrix();
    return m ? m->TransformPoint(local) : local;
}

} // namespace

void SetToolDocument(IToolDocument* document) { g_ToolDocument = document; }
// A null document selects the built-in one, so callers always get a usable reference.
IToolDocument& GetToolDocument() { return g_ToolDocument ? *g_ToolDocument : g_KeptDocument; }

// Rounds to the nearest whole number, with exact halves going towards zero: 2.6 gives 3, 2.5 gives
// 2 and -2.5 gives -2.
float RoundCoordinate(float x)
{
    // Mirrored for negative values, so -1.3 gives -1 as 1.3 gives 1.
    const float a = std::fabs(x);
    const float r = (a - std::trunc(a) > 0.5f) ? std::ceil(a) : std::floor(a);
    return x < 0.0f ? -r : r;
}

// ---- point selection ----

PrimitiveSelectionMgr::PrimitiveSelectionMgr(IPrimSelectionOwner* owner)
    : m_UniqueId(g_NextSelectionId++), m_Owner(owner)
{
}

// Changes one flag and keeps m_NumSelected in step with it. Setting a flag to the value it already
// has must not count twice, hence the early return; indices out of range are ignored. It makes no
// undo record and notifies nobody.
void PrimitiveSelectionMgr::Set(int index, bool on)
{
    if (!InRange(index))
        return;
    uint8_t& f = m_Selection[size_t(index)];
    if ((f != 0) == on)
        return;
    f = on ? 1 : 0;
    m_NumSelected += on ? 1 : -1;
}

bool PrimitiveSelectionMgr::IsSelected(int index) const { return InRange(index) && m_Selection[size_t(index)] != 0; }

std::vector<int> PrimitiveSelectionMgr::GetSelectedIndices() const
{
    std::vector<int> out;
    out.reserve(size_t(m_NumSelected));
    for (size_t i = 0; i < m_Selection.size(); ++i)
        if (m_Selection[i])
            out.push_back(int(i));
    return out;
}

// Drops the whole selection, even for indices that still exist, because point numbers may have
// shifted. A negative count is taken as zero. Nothing is recorded or announced here, so callers
// that need listeners to know follow it with NotifyChanged.
void PrimitiveSelectionMgr::Resize(int count)
{
    m_Selection.assign(size_t(std::max(count, 0)), 0);
    m_NumSelected = 0;
}

// Records come from a pool and may have been used before, so each field is set again here. A
// select index of -1 means that the record describes its points by the m_Selection list instead.
// Null is returned when the pool has no record to give.
PrimitiveSelectionMgr::SelectUndo* PrimitiveSelectionMgr::NewUndo(int32_t kind)
{
    SelectUndo* r = RecordPool<SelectUndo>().Alloc();
    if (!r)
        return nullptr;
    r->m_Kind = kind;
    r->m_SelectionMgr = this;
    r->m_UniqueId = m_UniqueId;
    r->m_SelectIndex = -1;
    r->m_Selection.clear();
    r->m_PrevSelection.clear();
    return r;
}

void PrimitiveSelectionMgr::Changed()
{
    if (m_Owner)
        m_Owner->OnSelectionChanged(this);
}

// Hands the record to the history before the owner hears of the change. A null record still
// notifies, because the selection has changed even if it cannot be undone.
void PrimitiveSelectionMgr::Push(SelectUndo* record)
{
    if (record)
        PushUndo(record);
    Changed();
}

// Records only the points that were not selected yet, so undo brings back the earlier selection.
// With four points and point 1 selected, the record holds 0, 2 and 3. A locked selection that is
// not empty stays as it is.
void PrimitiveSelectionMgr::SelectAll()
{
    if ((m_Locked && m_NumSelected > 0) || size_t(m_NumSelected) == m_Selection.size())
        return;
    SelectUndo* r = NewUndo(SEL_ADD);
    for (size_t i = 0; i < m_Selection.size(); ++i)
        if (!m_Selection[i]) {
            if (r)
                r->m_Selection.push_back(int32_t(i));
            m_Selection[i] = 1;
        }
    m_NumSelected = int32_t(m_Selection.size());
    Push(r);
}

void PrimitiveSelectionMgr::InvertSelection()
{
    if (m_Locked && m_NumSelected > 0)
        return;
    SelectUndo* r = NewUndo(SEL_INVERT);
    FlipAll();
    Push(r);
}

// The count follows from the total: with 5 points and 2 selected, 3 are selected afterwards.
// Flipping twice restores the start, so undo and redo of an inversion both come here and need no
// list.
void PrimitiveSelectionMgr::FlipAll()
{
    for (uint8_t& f : m_Selection)
        f = f ? 0 : 1;
    m_NumSelected = int32_t(m_Selection.size()) - m_NumSelected;
}

// The old indices are copied into the record before the flags are cleared, since they could not be
// recovered afterwards.
void PrimitiveSelectionMgr::SelectNone()
{
    if (m_Locked || m_NumSelected == 0)
        return;
    SelectUndo* r = NewUndo(SEL_CLEAR);
    if (r)
        for (int i : GetSelectedIndices())
            r->m_PrevSelection.push_back(i);
    std::fill(m_Selection.begin(), m_Selection.end(), 0);
    m_NumSelected = 0;
    Push(r);
}

void PrimitiveSelectionMgr::SetLocked(bool locked)
{
    m_Locked = locked;
    if (m_Owner)
        m_Owner->OnLockChanged(this, locked);
}

bool PrimitiveSelectionMgr::GetSelectionCenter(Vector3& out)
{
    return m_Owner && m_Owner->GetSelectionCentre(this, out);
}

void PrimitiveSelectionMgr::SelectPoint(int index) { ChangePoint(index, true); }
void PrimitiveSelectionMgr::SelectPoints(const int* indices, int count) { ChangePoints(indices, count, true); }
void PrimitiveSelectionMgr::DeselectPoint(int index) { ChangePoint(index, false); }
void PrimitiveSelectionMgr::DeselectPoints(const int* indices, int count) { ChangePoints(indices, count, false); }

// Does nothing when the point is already in the wanted state, so a repeated click adds no empty
// step to the history.
void PrimitiveSelectionMgr::ChangePoint(int index, bool select)
{
    if (!InRange(index) || IsSelected(index) == select)
        return;
    SelectUndo* r = NewUndo(select ? SEL_ADD : SEL_REMOVE);
    if (r)
        r->m_SelectIndex = index;
    Set(index, select);
    Push(r);
}

// Records only the points that really change, so undo does not deselect a point that was selected
// before. If points 2 and 3 are added while 2 is already selected, the record holds just 3.
// Without a record the selection is left untouched.
void PrimitiveSelectionMgr::ChangePoints(const int* indices, int count, bool select)
{
    if (count <= 0 || !indices)
        return;
    if (count == 1) {
        ChangePoint(indices[0], select);
        return;
    }
    SelectUndo* r = NewUndo(select ? SEL_ADD : SEL_REMOVE);
    if (!r)
        return;
    for (int k = 0; k < count; ++k)
        if (InRange(indices[k]) && IsSelected(indices[k]) != select) {
            Set(indices[k], select);
            r->m_Selection.push_back(indices[k]);
        }
    // The record was never pushed, so it is still owned here and has to go back to the pool.
    if (r->m_Selection.empty()) {
        r->Release();
        return;
    }
    Push(r);
}

// Keeps both the old selection and the new point, because undo has to bring back everything this
// click replaced. It does nothing if the point is already the only one selected.
void PrimitiveSelectionMgr::SelectOnly(int index)
{
    if (!InRange(index) || (m_NumSelected == 1 && IsSelected(index)))
        return;
    SelectUndo* r = NewUndo(SEL_REPLACE);
    if (r) {
        for (int i : GetSelectedIndices())
            r->m_PrevSelection.push_back(i);
        r->m_SelectIndex = index;
    }
    std::fill(m_Selection.begin(), m_Selection.end(), 0);
    m_NumSelected = 0;
    Set(index, true);
    Push(r);
}

// Replaces the selection with the listed points. Indices out of range and duplicates are skipped,
// so the record lists each new point once and the count stays right.
void PrimitiveSelectionMgr::SetSelection(const int* indices, int count)
{
    if (count <= 0 || !indices)
        return;
    SelectUndo* r = NewUndo(SEL_REPLACE);
    if (r)
        for (int i : GetSelectedIndices())
            r->m_PrevSelection.push_back(i);
    std::fill(m_Selection.begin(), m_Selection.end(), 0);
    m_NumSelected = 0;
    for (int k = 0; k < count; ++k)
        if (InRange(indices[k]) && !IsSelected(indices[k])) {
            Set(indices[k], true);
            if (r)
                r->m_Selection.push_back(indices[k]);
        }
    Push(r);
}

// ---- selection records ----

PrimitiveSelectionMgr* PrimitiveSelectionMgr::SelectUndo::Target() const
{
    // The stored pointer may outlive its manager, so it is only compared, never followed. The
    // manager used comes from the document, and its address, type and id all have to match;
    // otherwise undo and redo do nothing.
    auto* active = dynamic_cast<PrimitiveSelectionMgr*>(GetToolDocument().GetActiveSelection());
    if (!active || active != m_SelectionMgr || active->GetSelectionType() != kPrimSelectionType ||
        active->m_UniqueId != m_UniqueId)
        return nullptr;
    return active;
}

// Empties the lists before giving the record back, so a pooled record does not keep old indices.
void PrimitiveSelectionMgr::SelectUndo::Release()
{
    m_SelectionMgr = nullptr;
    m_Selection.clear();
    m_PrevSelection.clear();
    RecordPool<SelectUndo>().Free(this);
}

void PrimitiveSelectionMgr::SelectUndo::SetList(PrimitiveSelectionMgr& m, const std::vector<int32_t>& list, bool on)
{
    for (int32_t i : list)
        m.Set(i, on);
}

// Applies the "new" half of a record: the single point if m_SelectIndex is set, otherwise the
// list. The index is checked because the point count may have changed since the record was made.
void PrimitiveSelectionMgr::SelectUndo::SetNew(PrimitiveSelectionMgr& m, bool on) const
{
    if (m_SelectIndex >= 0) {
        if (ZINT_CHECK_TEXT(m.InRange(m_SelectIndex), "m_SelectIndex < m_SelectionMgr->m_Selection.size()"))
            m.Set(m_SelectIndex, on);
    } else {
        SetList(m, m_Selection, on);
    }
}

void PrimitiveSelectionMgr::SelectUndo::Redo()
{
    PrimitiveSelectionMgr* m = Target();
    if (!m)
        return;
    switch (m_Kind) {
    case SEL_REPLACE:
        // Redo expects the selection to be as it was just before the change, so the count must
        // equal the number of points recorded as previously selected.
        ZINT_ASSERT_TEXT(size_t(m->m_NumSelected) == m_PrevSelection.size(),
                         "m_SelectionMgr->m_NumSelected == m_PrevSelection.Size()");
        SetList(*m, m_PrevSelection, false);
        SetNew(*m, true);
        break;
    case SEL_CLEAR:
        ZINT_ASSERT_TEXT(size_t(m->m_NumSelected) == m_PrevSelection.size(),
                         "m_SelectionMgr->m_NumSelected == m_PrevSelection.Size()");
        SetList(*m, m_PrevSelection, false);
        break;
    case SEL_ADD: SetNew(*m, true); break;
    case SEL_REMOVE: SetNew(*m, false); break;
    case SEL_INVERT: m->FlipAll(); break;
    default: break;
    }
    m->Changed();
    Redraw();
}

void PrimitiveSelectionMgr::SelectUndo::Undo()
{
    PrimitiveSelectionMgr* m = Target();
    if (!m)
        return;
    switch (m_Kind) {
    case SEL_REPLACE:
        // The new points are cleared before the old ones are set. A point in both lists would end
        // up deselected in the opposite order: replacing {1, 2} with {2} and undoing it must give
        // {1, 2}.
        SetNew(*m, false);
        SetList(*m, m_PrevSelection, true);
        break;
    case SEL_CLEAR:
        ZINT_ASSERT_TEXT(m->m_NumSelected == 0, "m_SelectionMgr->m_NumSelected == 0");
        SetList(*m, m_PrevSelection, true);
        break;
    case SEL_ADD: SetNew(*m, false); break;
    case SEL_REMOVE: SetNew(*m, true); break;
    case SEL_INVERT: m->FlipAll(); break;
    default: break;
    }
    m->Changed();
    Redraw();
}

// ---- move records ----

TransformVertexUndo* TransformVertexUndo::New(int32_t kind, AreaObject* area)
{
    // Resets what a reused record may still hold. m_NumPoints and the positions are filled in by
    // Capture, which has to follow before the record can be applied.
    TransformVertexUndo* r = RecordPool<TransformVertexUndo>().Alloc();
    if (!r)
        return nullptr;
    r->m_Area.SetTarget(area);
    r->m_Kind = kind;
    r->m_SelectIndex = -1;
    r->m_Moves.clear();
    return r;
}

void TransformVertexUndo::Release()
{
    m_Area.SetTarget(nullptr);
    m_Moves.clear();
    RecordPool<TransformVertexUndo>().Free(this);
}

// The cast gives null for a null target or another kind of object, and each caller then leaves
// without doing anything.
AreaObject* TransformVertexUndo::Area() const { return dynamic_cast<AreaObject*>(m_Area.GetPtr()); }

// Stores the positions before a move. A single point goes into the record's own fields and several
// points go into m_Moves. New positions start equal to the old ones until ReadCurrent fills them
// in, and the point count is kept so that Apply can tell whether the indices still fit.
void TransformVertexUndo::Capture(const PrimitiveSelectionMgr& selection)
{
    AreaObject* area = Area();
    if (!area || !ZINT_CHECK_TEXT(selection.GetNumSelected() > 0, "nbSelected>0"))
        return;
    m_NumPoints = area->GetNumPoints();
    const std::vector<int> selected = selection.GetSelectedIndices();
    m_Moves.clear();
    if (selected.size() == 1) {
        m_SelectIndex = selected[0];
        if (!ZINT_CHECK_TEXT(m_SelectIndex < m_NumPoints, "i < nbPoints")) {
            m_SelectIndex = -1;
            return;
        }
        area->GetPoint(&m_OldPosition, m_SelectIndex);
        m_NewPosition = m_OldPosition;
        return;
    }
    m_SelectIndex = -1;
    for (int i : selected) {
        if (i >= m_NumPoints)
            continue;
        VertexMove move{i, {}, {}};
        area->GetPoint(&move.oldPosition, i);
        move.newPosition = move.oldPosition;
        m_Moves.push_back(move);
    }
}

// Called when the move ends, to store the final positions for redo. Reading them back from the
// area covers a drag made of many small steps without recording each one.
void TransformVertexUndo::ReadCurrent()
{
    AreaObject* area = Area();
    if (!area)
        return;
    if (m_SelectIndex >= 0 && m_SelectIndex < area->GetNumPoints())
        area->GetPoint(&m_NewPosition, m_SelectIndex);
    for (VertexMove& move : m_Moves)
        if (move.index < area->GetNumPoints())
            area->GetPoint(&move.newPosition, move.index);
}

// Writes absolute positions, so applying the same side twice gives the same result. If points were
// added or removed since the capture, the indices may name other points and nothing is written.
void TransformVertexUndo::Apply(bool redo)
{
    AreaObject* area = Area();
    if (!area || area->GetNumPoints() != m_NumPoints)
        return;
    area->BeginPointsEdit(1);
    if (m_SelectIndex >= 0)
        area->SetPoint(m_SelectIndex, redo ? m_NewPosition : m_OldPosition);
    for (const VertexMove& move : m_Moves)
        area->SetPoint(move.index, redo ? move.newPosition : move.oldPosition);
    area->OnPointsChanged(true);
    area->EndPointsEdit();
    area->AfterPointsEdit(1);
    // During point editing this is normally the edit control, whose Refresh moves the gizmo and
    // the typed-in values to the restored positions.
    if (ITransformInterface* t = GetToolDocument().GetActiveTransform())
        t->Refresh();
    Redraw();
}

// ---- delete records ----

DeleteVertexUndo::DeleteVertexUndo(AreaObject* area, PrimitiveSelectionMgr* selection)
    : m_Area(area), m_SelectionMgr(selection), m_UniqueId(selection ? selection->GetUniqueId() : -1)
{
}

void DeleteVertexUndo::Apply(bool redo)
{
    auto* area = dynamic_cast<AreaObject*>(m_Area.GetPtr());
    if (!area)
        return;
    area->BeginPointsEdit(1);
    if (redo) {
        // DeleteSelection lists the points from the highest index down, so each removal leaves the
        // indices still to be removed unchanged.
        for (const DeletedVertex& d : m_Deleted)
            area->RemovePoint(d.index);
    } else {
        // Reinserts from the lowest index up, so each stored index is right again when its turn
        // comes. If points 1 and 5 of six were deleted, point 1 goes in first and brings the count
        // to 5; index 5 then equals the count and takes the branch for the end of the list.
        for (auto it = m_Deleted.rbegin(); it != m_Deleted.rend(); ++it) {
            const int n = area->GetNumPoints();
            if (it->index == n && n > 0) {
                // Kinds insert only before an existing point: the last point is doubled and the copy
                // at the end takes the restored position.
                Vector3 last;
                area->GetPoint(&last, n - 1);
                area->InsertPoint(n - 1, last);
                // The last point is set only if the insertion really added one, since the index
                // would otherwise lie beyond the end.
                if (area->GetNumPoints() == n + 1)
                    area->SetPoint(n, it->position);
            } else {
                area->InsertPoint(it->index, it->position);
            }
        }
    }
    area->OnPointsChanged(true);
    area->EndPointsEdit();
    area->AfterPointsEdit(1);
    TellPointClient(area);
    auto* active = dynamic_cast<PrimitiveSelectionMgr*>(GetToolDocument().GetActiveSelection());
    // The selection is touched only if the same manager is still active. It is resized to the new
    // count, which clears it, and after an undo the restored points are selected again, as they
    // were before the deletion.
    if (active && active == m_SelectionMgr && active->GetUniqueId() == m_UniqueId) {
        active->Resize(area->GetNumPoints());
        if (!redo)
            for (const DeletedVertex& d : m_Deleted)
                active->SetFlagRaw(d.index, true);
        active->NotifyChanged();
    }
    Redraw();
}

// ---- the edit control ----

namespace {

constexpr uint32_t kCursorMove = 181, kCursorPick = 190;
constexpr uint32_t kSelectedColor = 0xFFFF0000u, kPointColor = 0xFF0000FFu;

// Prefers the inverse the area already has, then computes one from the world matrix, and falls
// back to identity, which matches the way WorldPoint treats an area without a matrix.
bool InverseOf(const AreaObject* area, Matrix& out)
{
    if (const Matrix* inv = area->GetInverseWorldMatrix()) {
        out = *inv;
        return true;
    }
    if (const Matrix* m = area->GetWorldMatrix()) {
        m->GetInverseAffine(out);
        return true;
    }
    out = Matrix();
    return true;
}

} // namespace

AreaVertexEditControl::AreaVertexEditControl() = default;

// Detaches without notifying, so the owner gets no message from a control that is being destroyed.
AreaVertexEditControl::~AreaVertexEditControl()
{
    if (m_Attached)
        End(false);
}

// Starts editing one area. A second call while attached is ignored, and so is an area without
// points. The checks come before any state changes, so a refused call leaves nothing to undo; once
// it succeeds, End has to be called to release the view, the document and the area.
void AreaVertexEditControl::Begin(AreaObject* area, IMessageClient* owner)
{
    if (m_Attached)
        return;
    if (!ZINT_CHECK_TEXT(area, "area") || !area->GetPoints() || area->GetNumPoints() == 0)
        return;
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view"))
        return;
    m_Owner = owner;
    m_AreaObject = area;
    area->BeginPointsEdit(1);
    m_Selection = std::make_unique<PrimitiveSelectionMgr>(this);
    // Sized before it is registered with the document, so the flags match the area's points from
    // the first use.
    m_Selection->Resize(area->GetNumPoints());
    IToolDocument& doc = GetToolDocument();
    doc.SetActiveSelection(m_Selection.get());
    m_Mode = 1;
    m_Axis = AXIS_X;
    doc.SetActiveTransform(this);
    host->PushViewControl();
    host->SetViewControl(this);
    m_Attached = true;
    host->AddViewRender(this);
    m_Gizmo.SetClient(this);
    m_Gizmo.SetSelected(m_Axis);
    m_Gizmo.SetUseMatrix(true);
    m_Gizmo.SetSelectionSource(m_Selection.get());
    m_HoveredPoint = -1;
    m_SelectedPoint = -1;
    m_CanDrag = false;
    m_DragStarted = false;
    doc.UpdateTypeIn(true);
}

void AreaVertexEditControl::End(bool notify)
{
    if (!m_Attached && !m_Selection)
        return;
    // An unfinished move has not been passed to the history, so the control still owns its record
    // and returns it to the pool.
    if (m_CurrentUndo) {
        m_CurrentUndo->Release();
        m_CurrentUndo = nullptr;
    }
    if (m_AreaObject)
        m_AreaObject->EndPointsEdit();
    IToolDocument& doc = GetToolDocument();
    if (m_Selection) {
        // The document holds a plain pointer, so it has to be cleared before the manager is
        // deleted. It is cleared only if it still points to this manager, so a selection set by
        // another tool survives.
        if (doc.GetActiveSelection() == m_Selection.get())
            doc.SetActiveSelection(nullptr);
        m_Gizmo.SetSelectionSource(nullptr);
        m_Selection.reset();
    }
    if (doc.GetActiveTransform() == this)
        doc.SetActiveTransform(nullptr);
    if (m_Attached) {
        // Cleared before the view is released, so a Deactivate that arrives in the meantime finds
        // the control detached and does not run End again.
        m_Attached = false;
        if (IEditorViewHost* host = GetEditorViewHost()) {
            ReleaseViewControl(*host, this);
            host->RemoveViewRender(this);
        }
        Redraw();
    }
    // The owner is told last, when the view, the document and the selection have all been let go.
    if (notify && m_Owner)
        m_Owner->OnMessage(this, MSG_POINTS_EDIT_ENDED, 0, 0);
}

void AreaVertexEditControl::Deactivate()
{
    if (m_Attached)
        End(true);
}

uint32_t AreaVertexEditControl::GetCursor()
{
    if (!ZINT_CHECK_TEXT(m_Selection, "m_Selection"))
        return 0;
    if (m_CanDrag && m_Mode == 1)
        return kCursorMove;
    return m_HoveredPoint < 0 ? 0 : kCursorPick;
}

bool AreaVertexEditControl::RefreshPickRay() { return GetViewPickRay(m_PickDirection, m_PickOrigin); }

// Gives half the edge of the box around a point for picking. In an orthographic view it follows
// the visible extent: 1500 gives 10. In perspective it grows with the eye's distance to the area's
// position, so at 600 units it is 2. The area must not be null, which PickPoint checks first.
float AreaVertexEditControl::PickHalfSize() const
{
    IRenderView* view = ActiveView();
    if (IsOrtho(view))
        return OrthoExtent(view) / 150.0f;
    Vector3 eye, at;
    if (view && view->GetCamera())
        eye = view->GetCamera()->GetPosition();
    m_AreaObject->GetPosition(&at);
    return (at - eye).GetLength() / 300.0f;
}

// Tests the pick ray against a box around each point and leaves the result in m_HoveredPoint, or
// -1 for a miss. With firstHit the lowest index that is hit wins; otherwise the hit point nearest
// to the ray's origin does. RefreshPickRay has to have set the ray before.
void AreaVertexEditControl::PickPoint(bool firstHit)
{
    m_HoveredPoint = -1;
    if (!m_AreaObject)
        return;
    const int n = m_AreaObject->GetNumPoints();
    const float s = PickHalfSize();
    const Vector3 ad(std::fabs(m_PickDirection.x), std::fabs(m_PickDirection.y), std::fabs(m_PickDirection.z));
    float best = 0.0f;
    for (int i = 0; i < n; ++i) {
        const Vector3 w = WorldPoint(m_AreaObject, i);
        Box3 box;
        box.min = w - Vector3(s, s, s);
        box.max = w + Vector3(s, s, s);
        if (!RayHitsBox3(m_PickOrigin, m_PickDirection, ad, box))
            continue;
        if (firstHit) {
            m_HoveredPoint = i;
            return;
        }
        // Squared distances are enough to find the nearest point and save a square root.
        const float d = (w - m_PickOrigin).GetSquaredLength();
        if (m_HoveredPoint < 0 || d < best) {
            m_HoveredPoint = i;
            best = d;
        }
    }
}

// Decides what a press of the button would do, through m_CanDrag, and which point is under the
// cursor. With nothing selected, or in mode 0, points are only hovered and the gizmo is not
// consulted.
void AreaVertexEditControl::OnMouseMove(uint32_t flags, const gui::Point& point)
{
    if (!m_Selection || !RefreshPickRay())
        return;
    if (m_Selection->GetNumSelected() == 0) {
        PickPoint(false);
        m_CanDrag = false;
        return;
    }
    if (m_Mode == 0) {
        PickPoint(false);
        return;
    }
    m_Gizmo.OnMouseMove(flags, point);
    bool pick = false;
    if (m_Gizmo.GetHovered())
        m_CanDrag = true;
    else
        pick = !m_Gizmo.IsDragging();
    // A locked selection can be dragged from anywhere in the view, so there is no need to find a
    // point under the cursor.
    if (m_Selection->IsLocked()) {
        m_CanDrag = true;
        return;
    }
    if (pick) {
        PickPoint(false);
        // Without a gizmo axis under the cursor, a drag can still start on a point that is already
        // selected. During a drag no picking takes place, so m_CanDrag keeps its value.
        m_CanDrag = m_HoveredPoint >= 0 && m_Selection->IsSelected(m_HoveredPoint);
    }
}

// Uses the m_CanDrag left by the last mouse move: either a drag begins or a selection does.
// Pressing on another gizmo axis makes that axis current first. A locked selection cannot be
// changed from here.
void AreaVertexEditControl::OnLButtonDown(uint32_t flags, const gui::Point& point)
{
    if (!m_Selection)
        return;
    if (m_Mode == 1 && m_CanDrag) {
        const int hovered = m_Gizmo.GetHovered();
        if (hovered && hovered != m_Gizmo.GetSelected()) {
            m_Gizmo.SetSelected(hovered);
            m_Axis = hovered;
        }
        // Cleared here so that the first OnGizmoDrag of this press opens a new undo record.
        m_DragStarted = false;
        m_Gizmo.BeginDrag(point);
        if (IEditorViewHost* host = GetEditorViewHost())
            host->CaptureMouse();
        return;
    }
    if (m_Selection->IsLocked())
        return;
    TrackSelect(flags, point);
}

void AreaVertexEditControl::OnLButtonUp(uint32_t flags, const gui::Point& point)
{
    if (m_Mode != 1 || !m_Gizmo.IsDragging())
        return;
    m_Gizmo.EndDrag();
    m_Gizmo.OnMouseMove(flags, point);
    if (IEditorViewHost* host = GetEditorViewHost())
        host->ReleaseMouse();
    // A press and release without movement opens no record, so there is nothing to finish.
    if (m_DragStarted) {
        m_DragStarted = false;
        EndTransform();
    }
}

// Runs the rubber band to its end and then applies the result: Ctrl adds the points inside, Alt
// removes them, and neither replaces the selection. An empty rectangle clears the selection only
// when no key is held. Ctrl wins if both are down.
void AreaVertexEditControl::TrackSelect(uint32_t flags, const gui::Point& point)
{
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host && m_Attached, "m_View"))
        return;
    gui::Rect rect{0, 0, 2, 2};
    const bool dragged = host->TrackRubberBand(point, rect);
    // A band of at most 3 pixels in both directions counts as a click, so a slight tremor of the
    // hand still picks a point. One of 3 by 10 is a real rectangle.
    if (!dragged || (std::abs(rect.Width()) <= 3 && std::abs(rect.Height()) <= 3)) {
        ClickSelect(flags);
        return;
    }
    const std::vector<int> inside = CollectPointsInRect(rect);
    const bool ctrl = (flags & kMouseControl) != 0;
    const bool alt = !ctrl && host->IsAltKeyDown();
    if (inside.empty()) {
        if (!ctrl && !alt)
            m_Selection->SelectNone();
    } else if (ctrl) {
        m_Selection->SelectPoints(inside.data(), int(inside.size()));
    } else if (alt) {
        m_Selection->DeselectPoints(inside.data(), int(inside.size()));
    } else {
        m_Selection->SetSelection(inside.data(), int(inside.size()));
    }
    Redraw();
}

void AreaVertexEditControl::ClickSelect(uint32_t flags)
{
    IEditorViewHost* host = GetEditorViewHost();
    const bool ctrl = (flags & kMouseControl) != 0;
    const bool alt = !ctrl && host && host->IsAltKeyDown();
    PickPoint(true);
    if (m_HoveredPoint >= 0) {
        if (ctrl)
            m_Selection->SelectPoint(m_HoveredPoint);
        else if (alt)
            m_Selection->DeselectPoint(m_HoveredPoint);
        else
            m_Selection->SelectOnly(m_HoveredPoint);
    } else if (!ctrl && !alt) {
        m_Selection->SelectNone();
    }
    Redraw();
}

std::vector<int> AreaVertexEditControl::CollectPointsInRect(const gui::Rect& r)
{
    std::vector<int> out;
    IRenderView* view = ActiveView();
    if (!ZINT_CHECK_TEXT(view, "view") || !m_AreaObject)
        return out;
    // The band may have been drawn up or to the left, so the corners are put in order before the
    // comparisons.
    const ScreenRect rect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                          std::max(r.top, r.bottom)};
    const int n = m_AreaObject->GetNumPoints();
    if (IsOrtho(view)) {
        auto* rv = dynamic_cast<RenderView*>(view);
        Box3 box;
        // In an orthographic view the rectangle becomes a box in world space and the points are
        // compared with it directly, edges included.
        if (!rv || !rv->GetRectSelectionBox(rect, box))
            return out;
        for (int i = 0; i < n; ++i) {
            const Vector3 w = WorldPoint(m_AreaObject, i);
            if (w.x >= box.min.x && w.x <= box.max.x && w.y >= box.min.y && w.y <= box.max.y && w.z >= box.min.z &&
                w.z <= box.max.z)
                out.push_back(i);
        }
        return out;
    }
    // Perspective: the points in front of the eye whose projection lies in the rectangle.
    Camera* camera = view->GetCamera();
    const ViewportState vp = GetViewportState();
    if (!camera || vp.width <= 0 || vp.height <= 0)
        return out;
    // The matrices are brought up to date before they are read, so the projection matches the
    // camera's present state.
    camera->UpdateProjection();
    camera->UpdateView();
    const Matrix vpm = camera->GetViewProjectionMatrix();
    for (int i = 0; i < n; ++i) {
        float x, y;
        if (!ProjectToScreen(vpm, WorldPoint(m_AreaObject, i), x, y))
            continue;
        // Maps the projected range of -1 to 1 onto pixels, with y turned over because screen rows
        // run downwards. In a view of 800 by 600, x = 0.5 and y = 0.5 give column 600 and row 150.
        const float px = (x * 0.5f + 0.5f) * float(vp.width), py = (0.5f - y * 0.5f) * float(vp.height);
        if (px >= float(rect.left) && px <= float(rect.right) && py >= float(rect.top) && py <= float(rect.bottom))
            out.push_back(i);
    }
    return out;
}

// Places the gizmo on m_SelectedPoint, in world space and without rotation. With an empty
// selection or in mode 0 it returns before the index check, since m_SelectedPoint may then be
// stale or -1.
void AreaVertexEditControl::UpdateGizmo()
{
    if (!m_Selection || !m_AreaObject || m_Selection->GetNumSelected() == 0 || m_Mode == 0)
        return;
    if (!ZINT_CHECK_TEXT(m_SelectedPoint >= 0 && m_SelectedPoint < m_AreaObject->GetNumPoints(),
                         "m_SelectedPoint >= 0 && m_SelectedPoint < m_AreaObject->GetNumPoints()"))
        return;
    Matrix m;
    const Vector3 w = WorldPoint(m_AreaObject, m_SelectedPoint);
    m.m[3][0] = w.x, m.m[3][1] = w.y, m.m[3][2] = w.z;
    m_Gizmo.SetMatrix(m);
    m_Gizmo.SetFrameDirty();
}

// ---- transform interface ----

void AreaVertexEditControl::SetTransformMode(int mode)
{
    // Only 0 and 1 are modes here; other values are ignored. Entering mode 1 gives the gizmo the
    // stored axis again, because SetAxis does not pass it on in mode 0.
    if ((mode != 0 && mode != 1) || mode == m_Mode)
        return;
    m_Mode = mode;
    if (mode == 1) {
        m_Gizmo.SetSelected(m_Axis);
        m_Gizmo.ClearHovered();
        UpdateGizmo();
        Redraw();
    }
}

void AreaVertexEditControl::SetAxis(int axis)
{
    m_Axis = axis;
    if (m_Mode == 1)
        m_Gizmo.SetSelected(axis);
}

// Opens one undo record for the whole move. The positions must be captured before the first
// Transform. If a record is already open the call does nothing, so the original positions are not
// overwritten halfway through.
void AreaVertexEditControl::BeginTransform()
{
    if (!m_Selection || m_Selection->GetNumSelected() == 0 || m_Mode != 1 || m_CurrentUndo)
        return;
    m_CurrentUndo = TransformVertexUndo::New(1, m_AreaObject);
    if (m_CurrentUndo)
        m_CurrentUndo->Capture(*m_Selection);
}

// Moves the selected points by a world-space offset, or sets world coordinates on the axes in
// m_Axis. It makes no undo record itself; BeginTransform and EndTransform have to enclose it.
void AreaVertexEditControl::Transform(const Vector3* vector, bool relative)
{
    if (!m_AreaObject || !m_Selection || !vector)
        return;
    Matrix inverse;
    InverseOf(m_AreaObject, inverse);
    const Matrix* world = m_AreaObject->GetWorldMatrix();
    const Matrix identity;
    const Matrix& tr = world ? *world : identity;
    if (m_Mode == 1) {
        const std::vector<int> selected = m_Selection->GetSelectedIndices();
        const int n = m_AreaObject->GetNumPoints();
        if (relative) {
            // An offset is a direction, so it goes through TransformVector, which leaves out the
            // translation. One local offset then serves all the selected points.
            const Vector3 local = inverse.TransformVector(*vector);
            for (int i : selected) {
                if (i >= n)
                    continue;
                Vector3 p;
                m_AreaObject->GetPoint(&p, i);
                m_AreaObject->SetPoint(i, p + local);
            }
        } else {
            // Only the axes in m_Axis are overwritten. With AXIS_Y and a value of 10, each
            // selected point goes to world height 10 and keeps its x and z; the result is then
            // brought back into local space.
            for (int i : selected) {
                if (i >= n)
                    continue;
                Vector3 p;
                m_AreaObject->GetPoint(&p, i);
                Vector3 w = tr.TransformPoint(p);
                if (m_Axis & AXIS_X)
                    w.x = vector->x;
                if (m_Axis & AXIS_Y)
                    w.y = vector->y;
                if (m_Axis & AXIS_Z)
                    w.z = vector->z;
                m_AreaObject->SetPoint(i, inverse.TransformPoint(w));
            }
        }
        m_AreaObject->OnPointsChanged(true);
    }
    Redraw();
}

void AreaVertexEditControl::EndTransform()
{
    if (!m_CurrentUndo)
        return;
    if (m_Mode == 1) {
        m_CurrentUndo->ReadCurrent();
        if (m_AreaObject)
            m_AreaObject->AfterPointsEdit(1);
    }
    // The member is cleared before the record goes to the history, so the control no longer holds
    // a record it has given away.
    TransformVertexUndo* record = m_CurrentUndo;
    m_CurrentUndo = nullptr;
    PushUndo(record);
}

// Only a single selected point has a position to report. For several points the value is zero and
// single is false, so the caller has to check the flag before using the value.
bool AreaVertexEditControl::GetTransformCenter(Vector3& value, bool& single)
{
    if (!m_Selection || !m_AreaObject || m_Selection->GetNumSelected() == 0 || m_Mode != 1)
        return false;
    if (m_Selection->GetNumSelected() == 1 && m_SelectedPoint >= 0 && m_SelectedPoint < m_AreaObject->GetNumPoints()) {
        value = WorldPoint(m_AreaObject, m_SelectedPoint);
        single = true;
    } else {
        value = Vector3();
        single = false;
    }
    return true;
}

// Covers a whole move through its flags. The first call opens the record, later ones reuse it, and
// TRANSFORM_LAST closes it. Axis flags replace m_Axis before the move, because the absolute form
// of Transform reads it; without axis flags the current axis stays.
void AreaVertexEditControl::TransformByMouse(const Vector3* value, const Vector3* offset, uint32_t flags)
{
    if (m_Mode == 0 || !m_Selection || m_Selection->GetNumSelected() == 0)
        return;
    const int axis = ((flags & TRANSFORM_X) ? AXIS_X : 0) | ((flags & TRANSFORM_Y) ? AXIS_Y : 0) |
                     ((flags & TRANSFORM_Z) ? AXIS_Z : 0);
    if (axis)
        m_Axis = axis;
    if (!m_CurrentUndo)
        BeginTransform();
    if (flags & TRANSFORM_RELATIVE)
        Transform(offset, true);
    else
        Transform(value, false);
    UpdateGizmo();
    if (flags & TRANSFORM_LAST)
        EndTransform();
}

void AreaVertexEditControl::DeleteSelection()
{
    if (!m_Selection || m_Selection->GetNumSelected() == 0 || !m_AreaObject)
        return;
    auto record = std::make_unique<DeleteVertexUndo>(m_AreaObject, m_Selection.get());
    // Runs from the last point to the first, so a removal does not shift the indices still to be
    // visited. DeleteVertexUndo relies on this descending order.
    for (int i = m_AreaObject->GetNumPoints() - 1; i >= 0; --i) {
        if (!m_Selection->IsSelected(i))
            continue;
        // The position is read before the removal, and only removals the area accepted are
        // recorded, so undo does not insert a point that was never taken out.
        Vector3 p;
        m_AreaObject->GetPoint(&p, i);
        // The area refuses to go below three points.
        if (m_AreaObject->RemovePoint(i))
            record->m_Deleted.push_back({i, p});
    }
    if (record->m_Deleted.empty())
        return;
    PushUndo(record.release());
    m_AreaObject->OnPointsChanged(true);
    m_AreaObject->AfterPointsEdit(1);
    // The old flags no longer fit the renumbered points, so the selection is emptied before the
    // listeners are told.
    m_Selection->Resize(m_AreaObject->GetNumPoints());
    m_Selection->NotifyChanged();
    TellPointClient(m_AreaObject);
}

void AreaVertexEditControl::Refresh()
{
    if (m_Mode != 1)
        return;
    UpdateGizmo();
    GetToolDocument().UpdateTypeIn(false);
}

// ---- selection owner ----

void AreaVertexEditControl::OnSelectionChanged(PrimitiveSelectionMgr* manager)
{
    // Places the gizmo on the lowest selected index and passes the selection on to the area. With
    // an empty selection m_SelectedPoint keeps its old value, which UpdateGizmo does not use in
    // that case.
    if (manager != m_Selection.get() || !m_AreaObject)
        return;
    const std::vector<int> selected = m_Selection->GetSelectedIndices();
    if (!selected.empty())
        m_SelectedPoint = selected.front();
    UpdateGizmo();
    GetToolDocument().UpdateTypeIn(true);
    std::vector<uint32_t> indices(selected.begin(), selected.end());
    m_AreaObject->SetSelectedPoints(indices.data(), int(indices.size()));
}

void AreaVertexEditControl::OnLockChanged(PrimitiveSelectionMgr* manager, bool)
{
    if (manager != m_Selection.get())
        return;
    // Replays a mouse move at the present cursor position, so that m_CanDrag follows the new lock
    // state without waiting for the mouse to move.
    const ViewportState vp = GetViewportState();
    if (vp.hasCursor)
        OnMouseMove(0, {vp.cursorX, vp.cursorY});
}

// Averages the world positions of the selected points. Indices beyond the area's points are left
// out of both the sum and the count, and false is returned if none remain.
bool AreaVertexEditControl::GetSelectionCentre(PrimitiveSelectionMgr* manager, Vector3& out)
{
    if (manager != m_Selection.get() || !m_AreaObject)
        return false;
    const std::vector<int> selected = m_Selection->GetSelectedIndices();
    if (selected.empty())
        return false;
    Vector3 sum;
    int count = 0;
    for (int i : selected)
        if (i < m_AreaObject->GetNumPoints()) {
            sum += WorldPoint(m_AreaObject, i);
            ++count;
        }
    if (count == 0)
        return false;
    out = sum * (1.0f / float(count));
    return true;
}

// The gizmo reports the offset from the start of the drag, while Transform adds to the present
// positions, so only the difference is applied. Reports of 3 and then 5 move the points by 3 and
// then by 2.
void AreaVertexEditControl::OnGizmoDrag(IGizmo*, const Vector3* value)
{
    if (!value)
        return;
    Vector3 step = *value;
    if (!m_DragStarted) {
        m_DragStarted = true;
        BeginTransform();
    } else {
        step = *value - m_LastDrag;
    }
    m_LastDrag = *value;
    Transform(&step, true);
    UpdateGizmo();
    GetToolDocument().UpdateTypeIn(false);
}

// ---- point tools ----

void AreaVertexEditControl::InsertVertex()
{
    if (!m_Selection || !m_AreaObject)
        return;
    const int n = m_AreaObject->GetNumPoints();
    std::vector<std::pair<int, Vector3>> inserts;
    // Only neighbours in index order are paired, so the edge from the last point back to the first
    // gets no new point.
    for (int i = 0; i + 1 < n; ++i) {
        if (!m_Selection->IsSelected(i) || !m_Selection->IsSelected(i + 1))
            continue;
        Vector3 a, b;
        m_AreaObject->GetPoint(&a, i);
        m_AreaObject->GetPoint(&b, i + 1);
        // Each earlier insertion moves the later ones up by one, so the number already collected
        // is added. With points 0, 1 and 2 selected, the midpoints go in at 1 and 3.
        inserts.push_back({i + 1 + int(inserts.size()), (a + b) * 0.5f});
    }
    m_AreaObject->BeginPointsEdit(1);
    for (const auto& [index, position] : inserts)
        m_AreaObject->InsertPoint(index, position);
    m_AreaObject->OnPointsChanged(true);
    m_AreaObject->EndPointsEdit();
    m_AreaObject->AfterPointsEdit(1);
    TellPointClient(m_AreaObject);
    Redraw();
}

// Rounds the area's position and the selected points to whole numbers, then draws points that
// nearly line up together and gives them all one height.
void AreaVertexEditControl::AlignSelectedVertices()
{
    if (!m_Selection || !m_AreaObject)
        return;
    Vector3 position;
    m_AreaObject->GetPosition(&position);
    position = Vector3(RoundCoordinate(position.x), RoundCoordinate(position.y), RoundCoordinate(position.z));
    m_AreaObject->SetPosition(&position);
    const std::vector<int> selected = m_Selection->GetSelectedIndices();
    const int n = m_AreaObject->GetNumPoints();
    float sum = 0.0f;
    int count = 0;
    for (int i : selected) {
        if (i >= n)
            continue;
        Vector3 p;
        m_AreaObject->GetPoint(&p, i);
        sum += p.y;
        ++count;
        m_AreaObject->SetPoint(i, Vector3(RoundCoordinate(p.x), RoundCoordinate(p.y), RoundCoordinate(p.z)));
    }
    if (count > 0) {
        // The average uses the heights from before rounding: 1.4 and 1.4 and 3.2 give 2, and that
        // value is rounded once more.
        const float height = RoundCoordinate(sum / float(count));
        // Coordinates at most 2 apart both become their average: 10 and 12 turn into 11, while 10
        // and 13 stay.
        auto merge = [](float& a, float& b) {
            if (std::fabs(a - b) <= 2.0f)
                a = b = (a + b) * 0.5f;
        };
        // Pairs are merged in order and written back at once, so a later pair sees the result of
        // an earlier one. For x values 0, 2 and 4 the first pair becomes 1 and 1, and 4 is then
        // too far away to join.
        for (size_t k = 0; k < selected.size(); ++k)
            for (size_t l = k + 1; l < selected.size(); ++l) {
                // The indices are in ascending order, so if the later one is in range the earlier
                // one is too.
                if (selected[l] >= n)
                    continue;
                Vector3 a, b;
                m_AreaObject->GetPoint(&a, selected[k]);
                m_AreaObject->GetPoint(&b, selected[l]);
                merge(a.x, b.x);
                merge(a.z, b.z);
                a.y = b.y = height;
                m_AreaObject->SetPoint(selected[k], a);
                m_AreaObject->SetPoint(selected[l], b);
            }
    }
    m_AreaObject->OnPointsChanged(true);
    Redraw();
}

// Makes an AI area from at least three selected points. They are taken in world space, ordered
// around their centre as seen along the main axis of their plane, attached to the world and
// recorded as a created object. Null is returned if there are too few points or the world refuses
// the area.
ObjectClass* AreaVertexEditControl::CreateAreaFromSelection()
{
    if (!m_Selection || !m_AreaObject || !g_WorldSg)
        return nullptr;
    std::vector<Vector3> points;
    for (int i : m_Selection->GetSelectedIndices())
        if (i < m_AreaObject->GetNumPoints())
            points.push_back(WorldPoint(m_AreaObject, i));
    const size_t count = points.size();
    if (count <= 2)
        return nullptr;
    Vector3 normal;
    // Adds up the cross products of successive edges, so one straight corner does not spoil the
    // direction. The edges are normalised, so long ones do not outweigh short ones.
    for (size_t i = 1; i + 1 < count; ++i) {
        const Vector3 e0 = (points[i] - points[i - 1]).GetNormalized();
        const Vector3 e1 = (points[i + 1] - points[i]).GetNormalized();
        normal += e0.Cross(e1);
    }
    const float X = std::fabs(normal.x), Y = std::fabs(normal.y), Z = std::fabs(normal.z);
    // Without a strictly largest component the largest is taken in the order Y, X, Z.
    int axis = 0;
    if (X > Y && X >= Z)
        axis = 1;
    else if (Z > Y && Z > X)
        axis = 2;
    Vector3 centre;
    for (const Vector3& p : points)
        centre += p;
    centre = centre * (1.0f / float(count));
    // Turns the angle around the centre into a key from 0 up to a full turn. With Y as the main
    // axis, a point towards -Z gets 0, -X a quarter, +Z a half and +X three quarters, so the
    // points are sorted in that order.
    auto key = [&](const Vector3& p) {
        const Vector3 d = p - centre;
        const float angle = axis == 0 ? std::atan2(d.x, -d.z) : axis == 1 ? std::atan2(d.y, -d.z) : std::atan2(d.y, -d.x);
        return angle <= 0.0f ? -angle : 2.0f * std::numbers::pi_v<float> - angle;
    };
    std::stable_sort(points.begin(), points.end(), [&](const Vector3& a, const Vector3& b) { return key(a) < key(b); });

    auto area = std::make_unique<AIAreaObject>();
    area->SetPoints(points.data(), int(points.size()), true);
    // Until the world has accepted the area, the unique_ptr still owns it and deletes it on the
    // early return; ownership is given up only after that.
    if (!g_WorldSg->AttachObject(area.get()))
        return nullptr;
    AIAreaObject* made = area.release();
    made->SetMadeName("AIArea01");
    CreateObjectUndo::PushNew(made);
    return made;
}

void AreaVertexEditControl::ApplyCurveOperation(uint32_t code)
{
    if (!m_Selection || !m_AreaObject)
        return;
    const std::vector<int> selected = m_Selection->GetSelectedIndices();
    if (!selected.empty())
        m_AreaObject->PointCommand(int(code), selected.data(), int(selected.size()));
    Redraw();
}

// ---- drawing ----

void AreaVertexEditControl::Render(Camera* camera)
{
    RenderServer* server = g_pRenderSg;
    if (!m_AreaObject || !m_Selection || !m_AreaObject->GetPoints() || !camera)
        return;
    const int n = m_AreaObject->GetNumPoints();
    // Insertions and curve commands may change the number of points without going through the
    // selection. It is resized here, which clears it, before any flag is read for a point.
    if (m_Selection->GetSize() != n) {
        m_Selection->Resize(n);
        m_Selection->NotifyChanged();
    }
    if (!server) {
        // The gizmo still lays itself out for the hover and drag tests.
        if (m_Mode == 1)
            m_Gizmo.Render(camera);
        return;
    }
    IRenderView* view = ActiveView();
    const bool ortho = IsOrtho(view);
    const float extent = OrthoExtent(view);
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    server->SetTexture(0, nullptr);
    server->SetTransform(D3DTS_WORLD, nullptr);
    // Point markers are drawn filled even in wireframe mode; the fill mode is put back after the
    // loop.
    const bool wire = r_wireframe.GetBool();
    if (wire)
        server->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    const Matrix& v = camera->GetViewMatrix();
    // The first two columns of the view matrix are the camera's right and up directions in world
    // space, which keeps the markers facing the viewer.
    const Vector3 right(v.m[0][0], v.m[1][0], v.m[2][0]), up(v.m[0][1], v.m[1][1], v.m[2][1]);
    const Vector3 eye = camera->GetPosition();
    for (int i = 0; i < n; ++i) {
        const Vector3 w = WorldPoint(m_AreaObject, i);
        // In perspective each marker is moved along its line of sight to 300 units from the eye,
        // so all appear the same size on screen. Half a size of 1 at 300 covers the same angle as
        // 2 at 600, which agrees with the division by 300 in PickHalfSize.
        const Vector3 c = ortho ? w : eye + (w - eye).GetNormalized() * 300.0f;
        const float h = ortho ? extent / 150.0f : 1.0f;
        // The corners run around the square from the upper left by way of the upper right, as a
        // triangle fan needs them.
        const Vector3 q[4] = {c + (up - right) * h, c + (up + right) * h, c + (right - up) * h, c - (up + right) * h};
        const uint32_t color = m_Selection->IsSelected(i) ? kSelectedColor : kPointColor;
        if (server->BeginPrimitives(D3DPT_TRIANGLEFAN, 4)) {
            for (const Vector3& corner : q)
                server->AddVertex(corner.x, corner.y, corner.z, color);
            server->EndPrimitives();
        }
    }
    if (wire)
        server->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    if (m_Mode == 1)
        m_Gizmo.Render(camera);
}

} // namespace Zint
