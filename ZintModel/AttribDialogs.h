// The small modal dialogs of the material attribute's rollout: "Select shader:" (104), "New skin:"
// (110), "Change Vector:" (108), "Set Color:" (111) and "Add new texture:" (105).
#pragma once

#include "Platform/ui/Dialog.h"

#include <string>

namespace Zint::ZintModel {

void RegisterAttribDialogTemplates();

// 104: the shader names in a drop-down list (1022), the one beginning with the given name selected.
class SelectShaderDialog : public gui::Dialog {
public:
    explicit SelectShaderDialog(std::string current);
    bool OnInitDialog() override;
    void OnOK() override;
    // After OK: the selected name; empty for Cancel, close or no selection.
    const std::string& Result() const { return m_result; }

private:
    std::string m_current, m_result;
};

// 110: "Default" (1047) or "Duplicate skin" (1048) of the skin in the spinner (1034/1496, 1 to count).
class NewSkinDialog : public gui::Dialog {
public:
    explicit NewSkinDialog(int skinCount);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    // 0 for a default skin, n for a copy of skin n (from 1), -1 for Cancel or close.
    int Result() const { return m_result; }

private:
    int m_count;
    int m_result = -1;
};

// 108: up to four float components (X 1016/1496, Y 1034/1497, Z 1053/1498, W 1017/1499) under the
// constant's name; those beyond the count show 0 and are disabled.
class VectorDialog : public gui::Dialog {
public:
    VectorDialog(std::string name, int count, const float value[4]);
    bool OnInitDialog() override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;
    void OnOK() override;
    const float* Value() const { return m_value; }

private:
    std::string m_name;
    int m_count;
    float m_value[4];
};

// 111: a colour swatch (1035) and its alpha (1034/1496, 0 to 255); the value in 0 to 1.
class ColorDialog : public gui::Dialog {
public:
    ColorDialog(std::string name, const float value[4]);
    bool OnInitDialog() override;
    void OnOK() override;
    const float* Value() const { return m_value; }

private:
    std::string m_name;
    float m_value[4];
};

// 105: a texture source, a map of the material (1049 with 1050) or a bitmap file (1051 with 1038),
// a folder text (1017), the mips (1052 default, 1053 custom with 1034/1496) and the options
// "Compression" (1012, 2) and "Highcolor" (1013, 1).
class TextureDialog : public gui::Dialog {
public:
    struct Record {
        std::string source;  // with its folder text in angle brackets
        int mips = 255;
        int options = 3;
    };
    TextureDialog(std::string slotName, Record record);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override;
    const Record& Result() const { return m_record; }

private:
    std::string m_name;
    Record m_record;
};

// A number typed in an edit (false for an empty text, trailing characters or no finite number), and
// the text a float is shown with.
bool ParseNumberText(const std::string& text, double& out);
std::string FloatText(float f);
// A float spinner's arrow: the edit's value moved by delta steps, kept within lo to hi.
void StepFloatEdit(gui::Dialog& d, uint32_t edit, int delta, double step, double lo, double hi);

// The texture slot's text for a source: "None" when empty, the folder text followed by the source
// without it (a file by its name after the last backslash, a "max:" source whole).
std::string SourceLabel(const std::string& source);

}  // namespace Zint::ZintModel
