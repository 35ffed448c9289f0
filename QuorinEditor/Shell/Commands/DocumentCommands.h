// The document's commands: the handlers and update rules of every id of the command table, bound on
// the document, and the state they share (modes, axis constraint, coordinate systems, the transform
// controllers and manager, the named-selection box). A command whose subsystem is not built yet is
// bound to a handler that says so and to an update rule that greys it.
#pragma once

#include "Editing/TransformGizmos.h"
#include "Editing/TransformManager.h"
#include "Editing/ViewportControllers.h"

#include "Platform/ui/CommandTarget.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class CQuorinDoc;
class ObjectClass;
class Texture2D;
class SelectionManager;
class World;

// An edit tool working on parts of objects registers its selection and transform while it runs.
ISelectionInterface* GetActiveSelectionInterface();
void SetActiveSelectionInterface(ISelectionInterface* selection);
ITransformInterface* GetActiveTransformInterface();
void SetActiveTransformInterface(ITransformInterface* transform);

// Axis constraint values and the transform manager's axis flags they give ((value AND 7) times 8).
enum AxisConstraint : int { AXIS_CONSTRAINT_X = 1, AXIS_CONSTRAINT_Y = 2, AXIS_CONSTRAINT_Z = 4, AXIS_CONSTRAINT_XZ = 5 };
inline uint32_t TransformAxisBits(int constraint) { return uint32_t(constraint & 7) * 8; }

// The selection filter of the toolbar's box entry (entries 0 to 13, any other index all kinds).
int SelectionFilterOfEntry(int entry);

// How DocumentCommands::GetTransformKind reports the active default controller.
enum DocTransformKind : int { DOC_KIND_OTHER = 0, DOC_KIND_SELECT = 1, DOC_KIND_ROTATE = 2, DOC_KIND_SCALE = 3, DOC_KIND_MOVE = 4 };

class DocumentCommands {
public:
    explicit DocumentCommands(CQuorinDoc& doc);
    ~DocumentCommands();
    DocumentCommands(const DocumentCommands&) = delete;
    DocumentCommands& operator=(const DocumentCommands&) = delete;

    // Binds every id of the table on the document.
    void Install();
    // True when the id has a handler of its own (not the "not built yet" one).
    bool IsBuilt(uint32_t id) const { return m_Built.count(id) != 0; }
    // The subsystem a command that is not built needs; empty for built ones.
    std::string GetNeeds(uint32_t id) const;

    // ---- modes, axis, coordinate systems ----
    void SetAxisConstraint(int value);
    void ApplyAxisConstraint();
    int GetAxisConstraint() const { return m_AxisConstraint; }
    int GetTransformKind() const;
    void SetCoordSystem(int index, bool refresh);
    void SelectCoordSystemEntry(int index);
    void OnViewControlEvent(IViewControl* control, uint32_t code, const Vector3* vector, int32_t value);
    // New: the axis constraint goes back to X.
    void ResetForNewLevel();

    // ---- the transform type-in ----
    // The transform manager's type of the active default controller (move 1, scale 2, rotate 3), else 0.
    int GetTypeInKind() const;
    // Opens the type-in for a transform type, showing the selection's value.
    void ShowTypeIn(int kind);
    // The main frame's request for a mode command (32800 to 32802): the type-in and its coordinate system.
    void UpdateTypeInForMode(uint32_t id);
    // An entry of the type-in: to the active transform interface, else to the transform manager.
    void ApplyTypeIn(const Vector3* value, const Vector3* offset, uint32_t flags);
    // After a transform of the given type: the open type-in shows the single object's new value.
    void RefreshTypeIn(int kind);
    void TypeInAfterSelectionChange();
    void TypeInAfterCoordSystem(int index, bool refresh);

    ViewSelectControl& GetSelectCtrl() { return *m_SelectCtrl; }
    ViewMoveControl& GetMoveCtrl() { return *m_MoveCtrl; }
    ViewScaleControl& GetScaleCtrl() { return *m_ScaleCtrl; }
    ViewRotateControl& GetRotateCtrl() { return *m_RotateCtrl; }
    TransformManager& GetTransformManager() { return *m_TransformManager; }
    int m_MoveCoordSys = 0, m_RotateCoordSys = 0, m_ScaleCoordSys = 0;

    // ---- named-selection box ----
    bool m_NamedSelEdited = false;
    std::string m_NamedSelName;
    void FillNamedSelectionCombo();
    void OnSelectionChanged();

    CQuorinDoc& Doc() { return m_Doc; }
    World& GetWorld();

    // Binding (used by the files of each command group).
    void Run(uint32_t id, std::function<void()> fn);
    void Update(uint32_t id, std::function<void(gui::CmdUI&)> fn);
    void Notify(uint32_t id, uint32_t code, std::function<void()> fn);
    // A command whose subsystem is not built yet.
    void Missing(uint32_t id, const char* needs);

private:
    void BindCore();
    void BindTransform();
    void BindSelection();
    void BindObjects();
    void BindLevelChecks();
    void BindExports();
    void BindLightmaps();
    void BindBrushCustoms();
    void BindView();

    CQuorinDoc& m_Doc;
    int m_AxisConstraint = AXIS_CONSTRAINT_X;
    std::unique_ptr<ViewSelectControl> m_SelectCtrl;
    std::unique_ptr<ViewMoveControl> m_MoveCtrl;
    std::unique_ptr<ViewScaleControl> m_ScaleCtrl;
    std::unique_ptr<ViewRotateControl> m_RotateCtrl;
    std::unique_ptr<TransformManager> m_TransformManager;
    std::map<uint32_t, bool> m_Built;
    std::map<uint32_t, std::string> m_Needs;
    // The texture of the loaded outdoor vision map (one reference), for the AI areas that use it.
    std::unique_ptr<Texture2D, void (*)(Texture2D*)> m_VisionTexture;
};

// A file dialog of the document's commands (the current folder is kept); empty for Cancel.
std::string AskDocFile(bool open, const char* defaultExt, const char* filter);
// An open dialog where several files may be chosen; empty for Cancel.
std::vector<std::string> AskDocFiles(const char* defaultExt, const char* filter);

// The selection leaves the level as one undo step ("Delete"); its clones enter it as one ("Clone")
// and become the selection.
void DeleteSelectedObjects(World& world);
void CloneSelectedObjects(World& world);

// Level checks: the brushes that repeat another of the same model at the same place (all but the
// first of each group), and the models of brushes without a collision shape (each name once).
std::vector<ObjectClass*> FindDuplicateBrushes(World& world);
std::vector<std::string> ModelsWithoutCollisionShape(World& world);
// Brushes (not frozen, with two or more collision sets, in an area with a compiled BSP) of which a
// vertex of collision set 0 lies outside their visibility area; each is printed "<name> : <model>".
std::vector<ObjectClass*> FindBrushCollidersOutOfVisArea(World& world);
// Appends each point to the AI areas of its name; the number of points added.
struct BadPoint;
int ApplyBadPoints(World& world, const std::vector<BadPoint>& points);

// A sub-object tool's selection changed: the open type-in follows its transform interface.
void UpdateTransformTypeIn(bool enable);

// The document's selection listener (context: its DocumentCommands).
void DocSelectionListener(SelectionManager* manager, void* context);

// The document of the main frame and its commands (null without a document).
DocumentCommands* GetDocumentCommands();

// Runs a command of the table from the console: says so when it is not built or disabled; else
// sends it through the main frame's route. False when it did not run.
bool RunDocCommandFromConsole(uint32_t id);

// Makes sure the console commands of this folder (cmd, CreateFilterLookup, convert_cloth) are linked in.
void LinkDocCommandConsole();

} // namespace Zint
