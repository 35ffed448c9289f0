// The modal dialogs through which the tree view asks for names, values, types and search texts. Each
// moves values between its controls and its fields; the fields are read back when the dialog ends
// by OK or Cancel, and callers use them after OK only.
#pragma once

#include "Platform/ui/Dialog.h"

#include <string>

namespace Zint::ZintScript {

// The value types a new key can have, in the order of the "Type:" list.
enum class NewKeyType { String, Float, Token, Int, Bool, Float2, Float3, Float4, Int2, Int3, Int4, Variable };

// Dialog 100: the application's icon, the version text and "OK".
class CAboutDlg : public gui::Dialog {
public:
    explicit CAboutDlg(gui::Window* parent = nullptr);

protected:
    bool OnInitDialog() override;
};

class CChangeBool : public gui::Dialog {
public:
    explicit CChangeBool(gui::Window* parent = nullptr);
    bool m_value = false;

protected:
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

class CChangeString : public gui::Dialog {
public:
    explicit CChangeString(gui::Window* parent = nullptr);
    std::string m_text;
    // Replaces the caption "Change string:" when not empty.
    std::string m_title;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

class ChangeValueType : public gui::Dialog {
public:
    explicit ChangeValueType(gui::Window* parent = nullptr);
    // The value code, 0 to 4 (the list's index); -1 when nothing is chosen.
    int m_code = 0;
    std::string m_title;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

class InsertSome : public gui::Dialog {
public:
    explicit InsertSome(gui::Window* parent = nullptr);
    bool m_keyChosen = true;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

class NewBlock : public gui::Dialog {
public:
    explicit NewBlock(gui::Window* parent = nullptr);
    std::string m_name = "Noname";
    std::string m_id;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

class NewKey : public gui::Dialog {
public:
    explicit NewKey(gui::Window* parent = nullptr);
    int m_type = 0;
    std::string m_name = "default";

protected:
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

class FindKeyDialog : public gui::Dialog {
public:
    explicit FindKeyDialog(gui::Window* parent = nullptr);
    int m_matchCase = 0;
    int m_searchUp = 0;
    int m_byValue = 0;
    std::string m_text;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

class ReplaceValueDialog : public gui::Dialog {
public:
    explicit ReplaceValueDialog(gui::Window* parent = nullptr);
    std::string m_value;
    std::string m_replacement;
    std::string m_keyFilter;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;
    void OnCancel() override;
};

// Focuses an edit of the dialog and selects its whole text.
void FocusEdit(gui::Dialog& dialog, uint32_t id);
// Caps the edits of a dialog at the longest text a file can hold.
void LimitEdits(gui::Dialog& dialog);

} // namespace Zint::ZintScript
