// The editor's document: the open level. It owns the World for the whole run, makes a new level
// (with its size dialog), loads and saves the level project file through the framework's open and
// save, and imports through the importers' list. Every change of level empties the undo history
// first, so no undo record outlives the objects it points to.
#pragma once

#include "Platform/ui/Document.h"

#include <functional>
#include <memory>
#include <string>

namespace Zint {

class DocumentCommands;
class World;

class CQuorinDoc : public gui::Document {
public:
    CQuorinDoc();
    ~CQuorinDoc() override;

    void Serialize(gui::Archive& ar) override;
    // The load's warnings, once the level is open under its name.
    void OnDocumentOpened() override;
    // The framework's new document: nothing of the level changes.
    bool OnNewDocument() override { return gui::Document::OnNewDocument(); }
    // Modified by the flag or by an edit recorded in the undo history since the level was opened,
    // made or saved (selecting alone is no edit).
    bool IsModified() override;
    void SetModifiedFlag(bool modified = true) override;

    // Command 32839: the "New Level" dialog, then an empty level of that size. False when cancelled
    // or refused (width, height or cell size not above 0).
    bool OnNewLevel();
    // New level with the dialog's values (the part after the dialog).
    bool NewLevel(const std::string& name, float width, float height, float minHeight, float maxHeight,
                  float minCellSize);
    // Command 32798.
    void OnImport();
    // Command 32775.
    void OnProperties();

    // A right click on the toolbar's Move, Rotate or Scale button; the transform tools take it.
    std::function<void(uint32_t command)> m_OnToolbarRightClick;
    void OnToolbarRightClick(uint32_t command)
    {
        if (m_OnToolbarRightClick)
            m_OnToolbarRightClick(command);
    }

    World& GetWorld() { return *m_World; }
    // The command table's handlers and the state they share.
    DocumentCommands& GetCommands() { return *m_Commands; }

private:
    std::unique_ptr<World> m_World;
    std::unique_ptr<DocumentCommands> m_Commands;
    unsigned m_SavedEditStamp = 0;
    bool m_LoadWarningsPending = false;
};

// A change of the level that is not undoable: closing the level asks to save it.
void MarkLevelChanged();

} // namespace Zint
