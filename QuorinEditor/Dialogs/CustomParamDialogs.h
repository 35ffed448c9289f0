// Custom parameters of many selected objects at once: "Add Custom Param:" (a new parameter for the
// selected visibility areas), "Brushes custom params change:" (one key of one kind of brush custom
// parameters on the selected brushes) and "Change entity custom params" (one template parameter on
// every selected entity and actor). The first two hand their fields to the document's commands, which
// apply them as one undo step each; the entity dialog applies its value itself, without undo.
#pragma once

#include "Platform/ui/Dialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class EntityObject;
class World;

class AddCustomParamDlg : public gui::Dialog {
public:
    enum : uint32_t {
        kName = 1005, kString = 1026, kInt = 1027, kBool = 1028, kFloat = 1029,
        kKindName = 1030, kKindTexture = 1080, kKindZone = 1081,
    };
    static constexpr size_t kMaxName = 4;

    explicit AddCustomParamDlg(gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override;

    std::string m_ParamName;
    int m_ParamType = 0;     // the area parameter's type: 0 string, 1 int, 2 float, 3 bool
    int m_StringKind = 0;    // strings: 0 name, 1 texture, 2 zone

private:
    void EnableStringKinds(bool on);
};

class BrushChangeCustomParamDlg : public gui::Dialog {
public:
    enum : uint32_t { kKind = 1021, kKey = 1048, kValue = 1005 };
    static constexpr size_t kMaxValue = 511;

    explicit BrushChangeCustomParamDlg(gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override;

    std::string m_KindName, m_Key, m_ValueText;

private:
    void FillKeys();
};

class CChangeEntityCustomParamsDialog : public gui::Dialog {
public:
    enum : uint32_t { kParam = 1021, kValue = 1005, kChange = 1124 };

    CChangeEntityCustomParamsDialog(World& world, gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    std::string m_ValueText;

private:
    void OnChange();
    World& m_World;
    std::vector<EntityObject*> m_Entities;
};

// ---- what the dialogs apply ----

// Adds a parameter of that FourCC name, type and string kind with an empty value to every selected
// visibility area that has none of that key, as one undo step ("Add Custom Param"); tells the selection
// listeners. The number of areas given it (0 for an empty name: nothing happens).
int AddVisAreaCustomParam(World& world, const std::string& name, int type, int stringKind);

// Sets the key of every block of that kind on the selected brushes to the text, as one undo step
// ("Change custom params"); the number of blocks changed (0 without a kind or a key).
int ChangeBrushesCustomParam(World& world, const std::string& kindName, const std::string& key,
                             const std::string& valueText);

// The selected objects as entities when every one is an entity or actor; empty otherwise.
std::vector<EntityObject*> SelectedEntitiesOnly(World& world);
// The template parameter names (of a float, int, bool, string, select, object-name or select-string
// parameter) that every entity has with the same type, names compared without regard to case; in
// text order.
std::vector<std::string> CommonEntityParamNames(const std::vector<EntityObject*>& entities);
// The value text every entity shows for the parameter, empty when they differ.
std::string CommonEntityParamValue(const std::vector<EntityObject*>& entities, const std::string& name);
// Gives each entity in order the value, as one undo step; false at the first bool parameter whose text
// is not true, false, 1 or 0 (the entities before it keep their new value).
bool SetEntitiesParam(const std::vector<EntityObject*>& entities, const std::string& name, const std::string& text);

} // namespace Zint
