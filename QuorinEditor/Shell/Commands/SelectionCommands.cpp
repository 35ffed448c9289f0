// Selection commands: all, none, invert, lock, next, delete, clone, zoom, the named-selection box,
// and the hide and freeze commands.
#include "Shell/Commands/DocumentCommands.h"
#include "Dialogs/SelectObjectsDlg.h"
#include "Editing/FreezeHideTools.h"

#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"
#include "Shell/QuorinDoc.h"

#include "Kernel/String.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Undo/UndoInterface.h"
#include "World/SelectionManager.h"
#include "World/Tools/ObjectEdit.h"
#include "World/World.h"
#include "World/WorldUndo.h"

#include <algorithm>
#include <strings.h>
#include <vector>

namespace Zint {

namespace {

CMainFrame* MainFrame() { return GetEditorMainFrame(); }

} // namespace

// The context is cast back without a check, so the listener must be registered with a
// DocumentCommands pointer, as BindSelection does, and that object must be alive whenever the
// selection manager calls it.
void DocSelectionListener(SelectionManager*, void* context) { static_cast<DocumentCommands*>(context)->OnSelectionChanged(); }

void DeleteSelectedObjects(World& world) { DeleteSelection(world); }

void CloneSelectedObjects(World& world) { CloneSelection(world); }

// Rebuilds the box from the selection manager's list. The edit state is reset first, even when
// there is no main frame, so text typed before the refill is not taken for a new name by command
// 32821.
void DocumentCommands::FillNamedSelectionCombo()
{
    m_NamedSelEdited = false;
    m_NamedSelName.clear();
    CMainFrame* frame = MainFrame();
    if (!frame)
        return;
    gui::ComboBox& box = frame->GetNamedSelectionBox();
    box.ResetContent();
    if (SelectionManager* sel = GetEditorSelection())
        for (int i = 0; i < sel->GetNumNamedSelections(); ++i)
            box.AddString(sel->GetNamedSelectionName(i));
    box.SetWindowText("");
}

// The type-in update comes first because the early return would otherwise skip it. An empty
// m_NamedSelName means the box shows no chosen name, so a name being typed at that moment survives
// the selection change; a chosen name is blanked, since it no longer describes what is selected.
void DocumentCommands::OnSelectionChanged()
{
    TypeInAfterSelectionChange();
    if (m_NamedSelName.empty())
        return;
    m_NamedSelName.clear();
    if (CMainFrame* frame = MainFrame())
        frame->GetNamedSelectionBox().SetWindowText("");
}

void DocumentCommands::BindSelection()
{
    if (SelectionManager* sel = dynamic_cast<SelectionManager*>(&GetWorld().GetSelectionManager()))
        sel->AddListener(DocSelectionListener, this);

    // An active selection interface takes precedence over the level's object selection, here and
    // in the handlers below. The handlers copy this lambda, because the local is gone once
    // BindSelection returns.
    const auto anySelected = [this] {
        ISelectionInterface* si = GetActiveSelectionInterface();
        return si ? si->GetNumSelected() > 0 : GetWorld().GetSelectionManager().GetNumSelected() > 0;
    };
    // Looks at what could be selected, not at what is, so select all and invert stay available
    // with an empty selection.
    const auto selectableLevel = [this](gui::CmdUI& ui) {
        ui.Enable(GetActiveSelectionInterface() != nullptr || GetWorld().HasVisibilityObjects());
    };

    Run(32807, [] {
        if (ISelectionInterface* si = GetActiveSelectionInterface())
            si->SelectAll();
        else if (SelectionManager* sel = GetEditorSelection())
            sel->SelectAll();
        RedrawEditorView();
    });
    Update(32807, selectableLevel);
    Run(32808, [] {
        if (ISelectionInterface* si = GetActiveSelectionInterface()) {
            si->SelectNone();
            RedrawEditorView();
        } else if (SelectionManager* sel = GetEditorSelection(); sel && sel->GetNumSelected() > 0) {
            sel->ClearSelection();
            RedrawEditorView();
        }
    });
    Update(32808, [anySelected](gui::CmdUI& ui) { ui.Enable(anySelected()); });
    Run(32809, [] {
        if (ISelectionInterface* si = GetActiveSelectionInterface())
            si->InvertSelection();
        else if (SelectionManager* sel = GetEditorSelection())
            sel->SelectInvert();
        RedrawEditorView();
    });
    Update(32809, selectableLevel);
    // The lock is toggled only while something is selected. The update handler applies the same
    // condition, so an empty selection shows no check mark even if the lock flag is set.
    Run(32811, [] {
        if (ISelectionInterface* si = GetActiveSelectionInterface()) {
            if (si->GetNumSelected() > 0)
                si->SetLocked(!si->IsLocked());
        } else if (SelectionManager* sel = GetEditorSelection(); sel && sel->GetNumSelected() > 0) {
            sel->SetLock(!sel->IsLocked());
        }
        RedrawEditorView();
    });
    Update(32811, [](gui::CmdUI& ui) {
        if (ISelectionInterface* si = GetActiveSelectionInterface())
            ui.SetCheck(si->GetNumSelected() > 0 && si->IsLocked());
        else if (SelectionManager* sel = GetEditorSelection())
            ui.SetCheck(sel->GetNumSelected() > 0 && sel->IsLocked());
    });
    Run(32813, [this] {
        // An active transform interface takes the deletion in place of DeleteSelectedObjects, so
        // one command never runs both.
        if (ITransformInterface* ti = GetActiveTransformInterface()) {
            ti->DeleteSelection();
            RedrawEditorView();
        } else if (GetWorld().GetSelectionManager().GetNumSelected() > 0) {
            DeleteSelectedObjects(GetWorld());
            RedrawEditorView();
        }
    });
    Update(32813, [anySelected](gui::CmdUI& ui) { ui.Enable(anySelected()); });
    Run(32812, [this] {
        if (ITransformInterface* ti = GetActiveTransformInterface())
            ti->CloneSelection();
        else
            CloneSelectedObjects(GetWorld());
        RedrawEditorView();
    });
    Update(32812, [anySelected](gui::CmdUI& ui) { ui.Enable(anySelected()); });
    Run(32850, [this] {
        if (ISelectionInterface* si = GetActiveSelectionInterface()) {
            Box3 box;
            // The box is used only when GetSelectionBounds reports success; without bounds or
            // without an active view there is no zoom.
            if (si->GetSelectionBounds(box))
                if (IRenderView* view = GetWorld().GetActiveView())
                    view->ZoomToBox(box);
        } else if (GetWorld().GetSelectionManager().GetNumSelected() > 0) {
            GetWorld().ZoomToSelection();
        }
        RedrawEditorView();
    });

    // Select Next: the next object of the last selected one's kind by name, hidden and frozen ones
    // skipped (the start object itself is always a candidate).
    Run(32912, [this] {
        SelectionManager* sel = GetEditorSelection();
        if (!sel || sel->GetNumSelected() == 0)
            return;
        // With several objects selected, the last one in the selection's order is the starting
        // point.
        ObjectClass* s = sel->GetSelected(sel->GetNumSelected() - 1);
        std::vector<ObjectClass*> candidates;
        candidates.reserve(10000);
        GetWorld().ForEachInList(s->GetClassID(), [&](ObjectClass* o) {
            if (o == s || (o->GetFlags() & (OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN)) == 0)
                candidates.push_back(o);
        });
        // Covers a start object that the list walk did not visit. Without it the search below
        // could return end(), and stepping one further would be invalid.
        if (std::find(candidates.begin(), candidates.end(), s) == candidates.end())
            candidates.push_back(s);
        // Names compare without regard to case, and the stable sort keeps the list order of equal
        // names, so stepping through duplicates is repeatable. With "Box01" selected, "box02"
        // hidden and "box03" visible, the next is "box03"; running the command again leaves it
        // selected, as there is no wrap to the start.
        std::stable_sort(candidates.begin(), candidates.end(), [](ObjectClass* a, ObjectClass* b) {
            return strcasecmp(a->GetName(), b->GetName()) < 0;
        });
        const auto it = std::find(candidates.begin(), candidates.end(), s);
        if (it + 1 != candidates.end())
            sel->SelectSingle(*(it + 1));
        RedrawEditorView();
    });
    // Select By Name: the chooser with the level's selection marked; its choice replaces the
    // selection (lifting the lock for the change), an empty choice clears it.
    Run(32804, [] {
        SelectObjectsDlg dlg(nullptr);
        dlg.m_MarkSelected = true;
        SelectionManager* sel = GetEditorSelection();
        if (dlg.DoModal() != IDOK || !sel)
            return;
        // Both branches put the lock back as it was, so choosing by name does not unlock a locked
        // selection for good.
        const bool locked = sel->IsLocked();
        if (!dlg.m_Result.empty()) {
            // If the dialog reports no change and returns as many objects as are selected, for
            // instance three and three, the selection is left alone and nothing is redrawn.
            if (!dlg.m_SelectionChanged && dlg.m_Result.size() == size_t(sel->GetNumSelected()))
                return;
            sel->SetLock(false);
            sel->SetSelection(dlg.m_Result);
            sel->SetLock(locked);
        } else if (sel->GetNumSelected() > 0) {
            sel->SetLock(false);
            sel->ClearSelection();
            sel->SetLock(locked);
        }
        RedrawEditorView();
    });

    // Named-selection box.
    Notify(32819, CBN_EDITCHANGE, [this] { m_NamedSelEdited = true; });
    Notify(32819, CBN_SELCHANGE, [this] {
        CMainFrame* frame = MainFrame();
        SelectionManager* sel = GetEditorSelection();
        if (!frame || !sel)
            return;
        gui::ComboBox& box = frame->GetNamedSelectionBox();
        const int index = box.GetCurSel();
        if (index >= 0) {
            const std::string name = box.GetLBText(index);
            sel->SelectNamed(name.c_str());
            // Stored after SelectNamed, because a selection change reported to OnSelectionChanged
            // clears m_NamedSelName; set earlier, the new name would be lost.
            m_NamedSelName = name;
        } else {
            m_NamedSelName.clear();
        }
    });
    Run(32821, [this] {
        if (!m_NamedSelEdited)
            return;
        // The mark is cleared before the other checks, so an attempt with an empty name or an
        // empty selection needs fresh typing before it is tried again.
        m_NamedSelEdited = false;
        CMainFrame* frame = MainFrame();
        SelectionManager* sel = GetEditorSelection();
        if (!frame || !sel)
            return;
        gui::ComboBox& box = frame->GetNamedSelectionBox();
        const std::string name = box.GetWindowText();
        if (name.empty() || sel->GetNumSelected() == 0)
            return;
        if (sel->CreateNamedSelection(name.c_str()))
            box.AddString(name);
        m_NamedSelName = name;
        box.SetCurSel(box.GetCount() - 1);
    });
    Run(32820, [this] {
        CMainFrame* frame = MainFrame();
        SelectionManager* sel = GetEditorSelection();
        if (!frame || !sel)
            return;
        gui::ComboBox& box = frame->GetNamedSelectionBox();
        const int index = box.GetCurSel();
        if (index < 0 ||
            gui::MessageBox("Delete named selection?", "QuorinEditor:", MB_ICONINFORMATION | MB_YESNO) != IDYES)
            return;
        // The name is read from the row, so the named selection has to be deleted before the row
        // itself.
        sel->DeleteNamedSelection(box.GetLBText(index).c_str());
        box.DeleteString(index);
        box.SetWindowText("");
        m_NamedSelName.clear();
    });

    // Hide and freeze: the World's tools carry them out.
    auto hide = [this](void (HideTool::*op)()) {
        return [this, op] {
            if (HideTool* tool = GetHideTool(GetWorld())) {
                (tool->*op)();
                RedrawEditorView();
            }
        };
    };
    // The same pattern for FreezeTool, kept separate because a pointer to member is tied to its
    // class.
    auto freeze = [this](void (FreezeTool::*op)()) {
        return [this, op] {
            if (FreezeTool* tool = GetFreezeTool(GetWorld())) {
                (tool->*op)();
                RedrawEditorView();
            }
        };
    };
    Run(32828, hide(&HideTool::UnhideAll));
    Run(32829, hide(&HideTool::HideUnselected));
    Run(32830, hide(&HideTool::HideSelected));
    Run(32831, freeze(&FreezeTool::UnfreezeAll));
    Run(32832, freeze(&FreezeTool::FreezeSelected));
    // Unhide By Name: the chooser over exactly the hidden objects; the chosen ones are unhidden as one step.
    Run(32827, [this] {
        HideTool* tool = GetHideTool(GetWorld());
        if (!tool || tool->GetHidden().empty())
            return;
        const std::vector<ObjectClass*> chosen = ChooseAmongObjects("Unhide Objects", "Unhide", tool->GetHidden());
        // An empty choice leaves every object hidden and skips the redraw.
        if (chosen.empty())
            return;
        tool->UnhideObjects(chosen);
        RedrawEditorView();
    });
    // Repeats the test at the start of the command, so the item is enabled only when there is
    // something to list.
    Update(32827, [this](gui::CmdUI& ui) {
        const HideTool* tool = GetHideTool(GetWorld());
        ui.Enable(tool && !tool->GetHidden().empty());
    });
}

} // namespace Zint
