// The "Triangles" page of one AI area: build a triangle by clicking three of its points in the view
// ("Create"), delete triangles by clicking them ("Delete"), or merge another AI area into it by
// picking it ("Attach AIArea", one undo step that gives both areas back on undo). Each triangle
// added or deleted is an undo step of its own.
#pragma once

#include "Panels/PagePick.h"
#include "Panels/RolloutPanel.h"

#include "Editing/ViewControl.h"

#include "World/AI/AIAreaObject.h"
#include "World/MessageBus.h"
#include "World/ObjectRef.h"

#include "Kernel/FourCC.h"
#include "Undo/UndoInterface.h"

#include <memory>
#include <vector>

namespace Zint {

inline constexpr uint32_t kTriangleCreateCode = MakeFourCC("CRET");
inline constexpr uint32_t kTriangleDeleteCode = MakeFourCC("DELT");

// The base of the two triangle tools: on the view from Begin to End; a right click (within 2 pixels
// of its press) ends it; losing the view ends it and tells the client with OnRequest(code).
class TriangleToolBase : public IViewControl {
public:
    ~TriangleToolBase() override;
    void Begin(IMessageClient* client, AIAreaObject* area);
    virtual void End();
    bool IsOnView() const { return m_OnView; }

    void OnRButtonDown(uint32_t flags, const gui::Point& point) override { (void)flags, m_RightPress = point; }
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void Deactivate() override;

protected:
    explicit TriangleToolBase(uint32_t code) : m_Code(code) {}
    virtual void OnBegin() {}

    IMessageClient* m_Client = nullptr;
    AIAreaObject* m_Area = nullptr;
    bool m_OnView = false;
    gui::Point m_RightPress;

private:
    uint32_t m_Code;
};

class TriangleDeleteCtrl : public TriangleToolBase {
public:
    TriangleDeleteCtrl() : TriangleToolBase(kTriangleDeleteCode) {}
    // Deletes the triangle under the mouse, if any (one undo step).
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
};

class TriangleCreateCtrl : public TriangleToolBase, public IViewRender {
public:
    TriangleCreateCtrl() : TriangleToolBase(kTriangleCreateCode) {}
    ~TriangleCreateCtrl() override;
    void End() override;

    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    // Picks a point; the third different point adds the triangle in click order.
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void Render(Camera* camera) override;

    // The index of the first point whose marker box the mouse ray hits, -1 when none.
    int PickPoint() const;
    // The rubber band's end: the AI-area triangle (or terrain) under the mouse, else a point ahead.
    void TrackCursor();
    int GetPickedCount() const { return m_NumPicked; }
    const int* GetPicked() const { return m_Picked; }
    const Vector3& GetCursorPoint() const { return m_Cursor; }

private:
    void OnBegin() override;

    int m_Picked[3] = {-1, -1, -1};
    int m_NumPicked = 0;
    Vector3 m_Cursor;
};

// The merge of another AI area into the page's area: the target as it was before (its own points,
// triangles, flags and placement, so undo gives them back exactly), and the merged area, which the
// record owns (out of the World) while the merge is done. Made before the merge; Redo merges.
class AreaAttachUndo : public IUndoInterface {
public:
    AreaAttachUndo(AIAreaObject* target, AIAreaObject* attached);
    ~AreaAttachUndo() override;
    const char* GetName() override { return "Attach AIArea"; }
    void Undo() override;
    void Redo() override;
    bool OwnsAttached() const { return m_Owned; }

private:
    AIAreaObject* m_Attached;
    ObjectRef m_Target;
    bool m_Owned = false;
    std::vector<AreaPoint> m_Points;
    std::vector<AIAreaTriangle> m_Triangles;
    uint32_t m_Flags = 0;
    Vector3 m_Position, m_Scale;
    Quaternion m_Rotation;
};

class AreaTrianglesEditRollout : public RolloutPanel, public IMessageClient {
public:
    static constexpr uint32_t kCreateId = 1007, kDeleteId = 1008, kAttachId = 1009;

    explicit AreaTrianglesEditRollout(AIAreaObject* area);
    ~AreaTrianglesEditRollout() override;

    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // A triangle tool stopped being the view's tool.
    void OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t reserved) override;
    // The pick's notices.
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    void OnCreateTriangles();
    void OnDeleteTriangles();
    void OnAttachArea();
    // Merges the object into the page's area when it is another AI area (one undo step).
    void AttachArea(ObjectClass* object);

    AIAreaObject* GetArea() const;
    TriangleToolBase* GetTool() const { return m_ActiveCtrl.get(); }
    const PagePick& GetPick() const { return m_Pick; }

private:
    void StopTool();
    void EndPick();

    ObjectRef m_Area;
    std::unique_ptr<TriangleToolBase> m_ActiveCtrl;
    PagePick m_Pick;
};

} // namespace Zint
