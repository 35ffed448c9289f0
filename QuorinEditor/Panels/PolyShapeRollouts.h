// Painting areas of a prepared shape: the page "Create PolyShape" lists the poly-shape database
// (one entry per .qpoly file of e_polyshapedir, shown by file name), rescans it and browses for a
// file; a double click on an entry or a chosen file starts the paint tool, which draws the shape
// under the mouse and makes an occluder or a visibility area of it on each click ("Create" undo
// step each), named "Occluder01", "VisArea01", ...
#pragma once

#include "Panels/RolloutPanel.h"

#include "Editing/PaintControls.h"

#include "math/Box3.h"
#include "math/Matrix.h"

#include <memory>
#include <string>

namespace Zint {

class PolyShape;

namespace gui {
class ListBox;
}

// The open-file dialog of poly shapes ("Select PolyShape"); the chosen path, empty on Cancel.
std::string ChoosePolyShapeFile();
// The list text of a shape's path: the file name without its folders and its extension.
std::string PolyShapeListText(const char* path);

// Dialog 187: the list and its two buttons; the user's actions reach four hooks that do nothing here.
class PolyShapeDataRollout : public RolloutPanel {
public:
    static constexpr uint32_t kListId = 1030, kBrowseId = 1007, kUpdateId = 1006;

    PolyShapeDataRollout();

    // The selection changed to the entry (database index).
    virtual void OnShapeSelected(int index) { (void)index; }
    // The entry was double-clicked.
    virtual void OnShapeActivated(int index) { (void)index; }
    // The database was scanned again and the list refilled; shapes handed out before are gone.
    virtual void OnShapesRescanned() {}
    // "Browse" chose a file.
    virtual void OnShapeFileChosen(const std::string& path) { (void)path; }

    void OnRolloutCreated() override { FillList(); }
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void FillList();
    gui::ListBox* GetList() const;
};

class PolyShapeCreateRollout;

// Draws the shape at the paint position and makes an area of the page's class on a click.
class PolyShapePaintControl : public ObjectPaintControl {
public:
    PolyShapePaintControl(PolyShapeCreateRollout* rollout, uint32_t classId);

    void GetPlacementExtents(Vector3& halfExtents, float& groundOffset) override;
    void SetPlacement(const Vector3& position, const Quaternion& rotation) override;
    // A right click or Escape: the page stops painting, which deletes this control.
    void Cancel() override;
    ObjectClass* CreateObject() override;
    void RenderPreview(RenderServer* server) override;

    // A shape of the database (kept there) and the name it is applied with.
    void SetShape(PolyShape* shape, std::string name);
    // Reads the file into a shape of its own that replaces the painted one; false (nothing changed)
    // when it cannot be read.
    bool LoadShapeFile(const std::string& path);
    bool IsPaintingFile() const { return m_OwnShape && m_Shape == m_OwnShape.get(); }
    PolyShape* GetShape() const { return m_Shape; }
    const std::string& GetShapeName() const { return m_ShapeName; }

private:
    PolyShapeCreateRollout* m_Rollout;
    PolyShape* m_Shape = nullptr;
    std::string m_ShapeName;
    std::unique_ptr<PolyShape> m_OwnShape;
    Box3 m_Bounds;
    Matrix m_Transform;
};

// The page for one class (3 occluders, 4 visibility areas); it owns the paint control while painting.
class PolyShapeCreateRollout : public PolyShapeDataRollout {
public:
    explicit PolyShapeCreateRollout(uint32_t classId);
    ~PolyShapeCreateRollout() override;

    void OnShapeActivated(int index) override;
    void OnShapesRescanned() override;
    void OnShapeFileChosen(const std::string& path) override;

    // Starts the paint tool with the shape (or none); the page must not be painting.
    void StartPainting(PolyShape* shape);
    void StopPainting();
    PolyShapePaintControl* GetPaintControl() const { return m_PaintCtrl.get(); }
    uint32_t GetClassId() const { return m_ClassId; }

private:
    uint32_t m_ClassId;
    std::unique_ptr<PolyShapePaintControl> m_PaintCtrl;
};

} // namespace Zint
