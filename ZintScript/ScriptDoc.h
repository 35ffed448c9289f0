// The script editor's document: one VScript tree, opened and saved in its binary form (in the byte
// order of the root's flag), and the commands that write it elsewhere or take it from a model file.
#pragma once

#include "ZintScript/Script.h"

#include "Platform/ui/Document.h"

#include <memory>

namespace Zint::ZintScript {

class CScriptView;

class CScriptDoc : public gui::Document {
public:
    CScriptDoc();
    ~CScriptDoc() override;

    // The framework's new document; a tree with content is reset only when the user says so.
    bool OnNewDocument() override;
    // Reads the file aside: a file that is not a script, or is damaged, is refused with its message
    // and the document stays as it was.
    bool OnOpenDocument(const std::string& path) override;
    // Storing: the magic, version 512 and the tree in the root's byte order, through a safe save.
    void Serialize(gui::Archive& ar) override;

    Script* GetRoot() const { return m_root.get(); }

    // Commands.
    void OnFormat();
    void OnUpdateFormat(gui::CmdUI& ui);
    void OnSaveBigEndian();
    void OnSaveText();
    void OnImport();
    void OnExport();

private:
    CScriptView* ActiveScriptView() const;
    std::unique_ptr<Script> m_root;
};

// The binary image of a document file in the order it names.
std::string DocumentFileBytes(const Script& root, bool littleEndian);

} // namespace Zint::ZintScript
