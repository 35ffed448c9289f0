/*
 * Fills a property grid from the selected brushes and writes edited rows back to them. The row id
 * joins both directions: a fixed id names a brush property, read with GetProperty and set by name
 * with SetValue, while ids from kFirstCustomRow on are dealt out to custom parameter blocks during
 * the fill. A single brush shows its own values; for several brushes most rows show defaults, and
 * the AI generator and physics rows are worked out by comparing the brushes. An edit passes
 * through RunPropertyChange and reaches each selected brush in turn. The prefab page changes
 * models directly and finds the shown grid through g_ShownBrushParams to refresh its model row.
 */
#include "Panels/BrushParamsRollout.h"

#include "Panels/PageSelection.h"

#include "Dialogs/SoundSelectDialog.h"
#include "World/Objects/PropertyGridRows.h"
#include "World/WorldServices.h"

#include "World/Brushes/Brush.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/Brushes/BrushPropertyNames.h"
#include "World/Databases/PrefabDataBase.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/win32/AsciiCase.h"
#include "Undo/UndoInterface.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <exception>
#include <string>

namespace Zint {

namespace {

constexpr uint8_t kDiffers = 255;   // a list value that differs across the selection
// Not owned. The page sets it when it is created and clears it when it is removed or destroyed.
BrushParamsRollout* g_ShownBrushParams = nullptr;

const char* Name(int id) { return GetBrushPropertyName(id); }

std::string Join(const std::vector<std::string>& items)
{
    std::string out;
    // The separator goes in front of each item but the first: "ball" and "hinge" become
    // "ball|hinge", and an empty list gives an empty text.
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "|" : "") + items[i];
    return out;
}

// The index of a full-list entry in one of the kind lists; kDiffers when it is none.
int KindIndex(const std::vector<std::string>& full, const std::vector<std::string>& kind, int index)
{
    if (index == kDiffers)
        return kDiffers;
    // Brushes store an index into the full list, while a row offers only the names of one kind, so
    // the index is translated by name. With a full list of wood, metal, silk and a kind list of
    // silk alone, 2 becomes 0, and 0 becomes kDiffers.
    const int i = StaticPhysicsTemplates::Find(kind, StaticPhysicsTemplates::NameAt(full, index));
    return i < 0 ? kDiffers : i;
}

// The rows of one fill: the brush's values through its property table, or the given defaults.
struct BrushRows {
    CDeclPropertyList& grid;
    // Null when several brushes are selected. The rows then show their fallbacks, and Get must not
    // be called, since it uses the pointer unchecked.
    WorldBrush* brush;

    LuaValue Get(int id) const
    {
        LuaValue v;
        brush->GetProperty(v, id);
        return v;
    }
    void Bool(int id, bool fallback = false) { grid.AddBool(Name(id), brush ? Get(id).ToBool() : fallback, id); }
    void Text(int id) { grid.AddString(Name(id), brush ? Get(id).Format().GetText() : "", id); }
    void Int(int id, int lo, int hi, bool live = false)
    {
        if (DeclProperty* r = grid.AddInt(Name(id), brush ? Get(id).ToInt() : 0, id, lo, hi))
            r->live = live;
    }
    void Float(int id, float lo, float hi, float step, float fallback = 0.0f, bool live = false)
    {
        if (DeclProperty* r = grid.AddFloat(Name(id), brush ? Get(id).ToFloat() : fallback, id, lo, hi, step))
            r->live = live;
    }
};

// A custom browse row's button: the sound effect picker for sound rows, the object chooser of the row's
// class for object rows; file rows keep a plain text.
std::optional<std::string> BrowseCustomRow(const CustomParamRow& row, const std::string& text)
{
    if (row.browseCode == 8 && row.pickClass == 0) {
        // The picker works on a copy, so a cancelled dialog returns nothing and the row keeps its
        // text.
        std::string value = text;
        return BrowseSound(value) ? std::optional<std::string>(value) : std::nullopt;
    }
    if (row.pickClass != 0)
        if (IBrowseDialogs* dialogs = GetBrowseDialogs())
            return dialogs->PickObjectName(row.pickClass);
    return std::nullopt;
}

void AddCustomRows(CDeclPropertyList& grid, WorldBrush& brush)
{
    int next = BrushParamsRollout::kFirstCustomRow;
    for (int i = 0; i < brush.GetNumCustomParams(); ++i) {
        IBrushCustomParams* params = brush.GetCustomParamsAt(i);
        if (!params)
            continue;
        char title[256];
        std::snprintf(title, sizeof title, "%s Properties", params->GetTypeName());
        grid.AddCategory(title);
        // The block must know its first row id before it fills the grid, because ApplyCustomRow
        // later subtracts that id to find the property. FillGrid returns how many ids were used:
        // if the first block takes 5, the second starts at kFirstCustomRow + 5.
        params->SetPropertyIndex(uint32_t(next));
        CustomParamGrid rows;
        next += int(params->FillGrid(rows));
        for (const CustomParamRow& row : rows.Rows()) {
            const int id = int(row.id);
            DeclProperty* r = nullptr;
            switch (row.type) {
            // The continue belongs to the row loop: a category makes no record, so there is no
            // live flag to set.
            case CPT_CATEGORY: grid.AddCategory(row.label.c_str()); continue;
            case CPT_BOOL: r = grid.AddBool(row.label, row.On(), id); break;
            case CPT_INT: r = grid.AddInt(row.label, row.i, id, int(row.minimum), int(row.maximum)); break;
            case CPT_FLOAT: r = grid.AddFloat(row.label, row.f, id, row.minimum, row.maximum, row.step); break;
            case CPT_LIST: r = grid.AddList(row.label, row.i, row.items, id); break;
            case CPT_VECTOR3: r = grid.AddVector3(row.label, row.v, id, row.minimum, row.maximum, row.step); break;
            case CPT_VECTOR4: r = grid.AddVector4(row.label, row.v, id, row.minimum, row.maximum, row.step); break;
            case CPT_BROWSE:
                if (row.browseCode == 8 || row.pickClass != 0) {
                    r = AddBrowse(grid, id, row.label, row.text, nullptr, row.browseCode);
                    // The row is captured by value because the grid of custom rows is a local that
                    // ends with this block's turn, while the button can be pressed much later.
                    if (r)
                        r->browse = [row](CPropertyCtrl&, DeclProperty& record) { return BrowseCustomRow(row, record.text); };
                    break;
                }
                r = grid.AddString(row.label, row.text, id);
                break;
            default: r = grid.AddString(row.label, row.text, id); break;
            }
            if (r)
                r->live = row.live ? 1 : 0;
        }
    }
}

// A block's stored bytes before and after a row edit its handler records no undo for; undo and redo
// read them back into the block and let it act on its brush again.
class CustomRowStateUndo final : public IUndoInterface {
public:
    // The "before" bytes are stored on construction, so the record has to be made before the edit
    // reaches the block.
    explicit CustomRowStateUndo(IBrushCustomParams& block) : m_Block(block), m_Before(Stored(block)) {}
    // Returns false when the edit left the stored bytes as they were, in which case no undo step
    // is wanted.
    bool CaptureAfter()
    {
        m_After = Stored(m_Block);
        return m_After != m_Before;
    }
    const char* GetName() override { return "Custom Parameters"; }
    void Undo() override { Apply(m_Before); }
    void Redo() override { Apply(m_After); }

private:
    static std::vector<uint8_t> Stored(IBrushCustomParams& block)
    {
        char* data = nullptr;
        size_t size = 0;
        std::vector<uint8_t> out;
        if (FILE* file = open_memstream(&data, &size)) {
            const bool written = block.Serialize(file, true);
            // With open_memstream the buffer and its size are only valid after a flush or close,
            // so they are read after this line. The buffer belongs to the caller, hence the free
            // below.
            std::fclose(file);
            if (written && data)
                out.assign(data, data + size);
        }
        std::free(data);
        return out;
    }
    void Apply(std::vector<uint8_t>& bytes)
    {
        // Empty bytes mean that the block could not be stored, or stored nothing, so there is no
        // state to put back.
        if (bytes.empty())
            return;
        if (FILE* file = fmemopen(bytes.data(), bytes.size(), "rb")) {
            m_Block.Serialize(file, false);
            std::fclose(file);
        }
        // Reading the bytes restores only the block itself; its effect on the brush has to be
        // applied separately.
        if (WorldBrush* brush = m_Block.GetParent())
            m_Block.ApplyToBrush(brush);
        RequestWorldRedraw();
    }
    IBrushCustomParams& m_Block;
    std::vector<uint8_t> m_Before, m_After;
};

// An edited custom row goes to the block that owns it: through its property table (an undo step, as
// scripts set it) when the row has a name there, else to the block's own handler (recorded here as
// one step, guarded by the block's life).
void ApplyCustomRow(const DeclProperty& record, const LuaValue& value, WorldBrush& brush)
{
    for (int i = 0; i < brush.GetNumCustomParams(); ++i) {
        IBrushCustomParams* params = brush.GetCustomParamsAt(i);
        if (!params || !params->OwnsRow(uint32_t(record.id)))
            continue;
        // Table entries are numbered from 0 within their block. In a block that starts at
        // kFirstCustomRow + 5, the row kFirstCustomRow + 7 is local id 2.
        const uint32_t local = uint32_t(record.id) - params->GetPropertyIndex();
        const CustomParamProperty* table = params->GetPropertyTable();
        for (int k = 0; table && k < params->GetPropertyCount(); ++k) {
            const uint32_t type = table[k].type;
            // Only these four simple types go through the table. Lists, vectors and the other
            // types fall through to the block's handler even when they have an entry.
            if (table[k].id == local && (type == CPT_BOOL || type == CPT_STRING || type == CPT_INT || type == CPT_FLOAT)) {
                params->SetValue(LuaValue::Str(table[k].name), value);
                return;
            }
        }
        CustomParamItem item;
        item.id = uint32_t(record.id);
        item.type = record.type;
        item.i = record.intValue;
        item.f = record.floatValue[0];
        // For a list the caller has already replaced the value by the chosen text, so the handler
        // gets both the index in i and the name in text.
        item.text = record.type == PROP_LIST ? std::string(value.kind == LVK_STRING && value.s ? value.s : "") : record.text;
        for (int c = 0; c < 4; ++c)
            item.v[c] = record.floatValue[c];
        auto state = std::make_unique<CustomRowStateUndo>(*params);
        const unsigned stamp = GetUndoEditStamp();
        params->OnPropertyChanged(item);
        // A moved stamp means that the handler recorded an undo step of its own, and a second one
        // would make the user undo the same edit twice. When nothing is pushed, the unique_ptr
        // frees the captured state.
        if (GetUndoEditStamp() == stamp && state->CaptureAfter())
            PushUndo(new GuardedUndo(params, state.release()));
        return;
    }
}

} // namespace

std::vector<WorldBrush*> SelectedBrushes()
{
    std::vector<WorldBrush*> out = SelectedOfKind<WorldBrush>();
    // Objects that are not brushes are already filtered out of the result; the smaller count only
    // raises the report, and the brushes are still returned.
    if (g_WorldSg && int(out.size()) != g_WorldSg->GetSelectionManager().GetNumSelected())
        ZINT_CHECK_TEXT(false, "object->GetClassID() == OBJ_CLASSID_BRUSH");
    return out;
}

void FillBrushProperties(CDeclPropertyList& grid, const std::vector<WorldBrush*>& brushes)
{
    if (brushes.empty())
        return;
    WorldBrush* one = brushes.size() == 1 ? brushes[0] : nullptr;
    BrushRows rows{grid, one};

    grid.AddCategory(nullptr);
    if (one)
        rows.Text(0);
    rows.Text(1);
    rows.Int(2, 0, 16, true);
    rows.Float(6, 0.0f, 1000.0f, 0.001f, 0.0f, true);
    rows.Float(7, 0.0f, 1000.0f, 0.01f, 0.0f, true);
    rows.Bool(11);
    rows.Bool(32, true);
    rows.Text(18);
    for (int id : {28, 12, 31, 33, 34, 45, 59, 60})
        rows.Bool(id);

    grid.AddCategory("Lighting");
    rows.Bool(26, true);
    for (int id : {21, 54, 14, 15, 44})
        rows.Bool(id);
    rows.Float(13, 0.0f, 2.0f, 0.001f, 1.0f, true);
    rows.Int(17, 0, 100);
    rows.Bool(22);
    rows.Bool(23, true);
    rows.Bool(46, true);
    rows.Bool(47, true);
    for (int id : {16, 30, 56, 57})
        rows.Bool(id);
    rows.Float(20, 0.0f, 100.0f, 0.001f, 1.0f);

    grid.AddCategory("Properties");
    rows.Text(29);
    rows.Text(58);
    rows.Bool(19, true);
    rows.Bool(27);
    rows.Bool(35);
    bool allIgnore = true, allPhysics = true, oneKind = true;
    const bool cloth = brushes[0]->HasClothParams();
    int shape = brushes[0]->m_PhysicsShape, material = brushes[0]->m_PhysicsMaterial, templ = brushes[0]->m_PhysicsTemplate;
    float weight = brushes[0]->m_PhysicsWeight, mass = brushes[0]->GetPhysicsMass();
    for (const WorldBrush* b : brushes) {
        allIgnore = allIgnore && (b->GetFlags1() & WBF_IGNORE_AI_GENERATOR);
        allPhysics = allPhysics && (b->GetFlags1() & WBF_PHYSICS);
        oneKind = oneKind && b->HasClothParams() == cloth;
        // Once two brushes differ, the value stays at kDiffers: shapes 2, 2, 5, 2 give 2, 2, 255,
        // 255. Weight and mass have no such marker and fall back to 1.0 and 0.0.
        shape = b->m_PhysicsShape == shape ? shape : kDiffers;
        material = b->m_PhysicsMaterial == material ? material : kDiffers;
        templ = b->m_PhysicsTemplate == templ ? templ : kDiffers;
        weight = b->m_PhysicsWeight == weight ? weight : 1.0f;
        mass = b->GetPhysicsMass() == mass ? mass : 0.0f;
    }
    grid.AddBool(Name(42), allIgnore, 42);

    grid.AddCategory("Physics");
    grid.AddBool(Name(36), allPhysics, 36);
    const StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
    // The detail rows need physics on each brush and a single kind throughout, since cloth and
    // rigid bodies choose from different material and template lists.
    if (allPhysics && oneKind) {
        if (cloth) {
            grid.AddList(Name(38), KindIndex(lists.materials, lists.clothMaterials, material), Join(lists.clothMaterials), 38);
            grid.AddList(Name(39), KindIndex(lists.templates, lists.clothTemplates, templ), Join(lists.clothTemplates), 39);
        } else {
            grid.AddList(Name(37), shape, Join(lists.shapes), 37);
            grid.AddList(Name(38), KindIndex(lists.materials, lists.rigidBodyMaterials, material), Join(lists.rigidBodyMaterials), 38);
            grid.AddList(Name(39), KindIndex(lists.templates, lists.rigidBodyTemplates, templ), Join(lists.rigidBodyTemplates), 39);
        }
        grid.AddFloat(Name(40), weight, 40, 0.0f, 2.0f, 0.001f);
        grid.AddFloat("PhysicsMass (kg)", mass, BrushParamsRollout::kMassRow, 0.0f, 10000.0f, 0.001f);
    }
    if (one && allPhysics && !cloth) {
        const uint8_t joint = (one->GetFlags2() & WBF2_JOINT) ? one->GetPhysicsJoint() : WorldBrush::kNoJoint;
        // Entry 0 stands for no joint, so the stored number is shifted by one: ball, stored as 0,
        // is entry 1, and hinge, stored as 1, is entry 2. Both kinds have an anchor, and only the
        // hinge has an axis.
        grid.AddList(Name(48), joint == WorldBrush::kNoJoint ? 0 : joint + 1, "...|ball|hinge", 48);
        if (joint == 0 || joint == 1) {
            const Vector3& a = one->GetPhysicsJointAnchor();
            const float anchor[3] = {a.x, a.y, a.z};
            if (DeclProperty* r = grid.AddVector3(Name(49), anchor, 49, -1000000.0f, 1000000.0f, 0.02f))
                r->live = 1;
        }
        if (joint == 1) {
            const Vector3& x = one->GetPhysicsJointAxis();
            const float axis[3] = {x.x, x.y, x.z};
            if (DeclProperty* r = grid.AddVector3(Name(50), axis, 50, -1.0f, 1.0f, 0.001f))
                r->live = 1;
        }
        rows.Bool(51);
        rows.Bool(52);
        if (one->GetFlags2() & WBF2_PHYSICS_WIND)
            rows.Float(53, 0.0f, 10.0f, 0.001f);
    }
    rows.Bool(55);
    if (one)
        AddCustomRows(grid, *one);
}

void OnBrushPropertyChanged(CPropertyCtrl& ctrl, DeclProperty& record)
{
    const std::vector<WorldBrush*> brushes = SelectedBrushes();
    const int id = record.id;
    // Row 0 and the custom rows are filled for a single brush only, so an edit to one of them is
    // dropped when the selection no longer is exactly one brush.
    if (brushes.empty() || (id == 0 && brushes.size() != 1) || (id >= BrushParamsRollout::kFirstCustomRow && brushes.size() != 1))
        return;
    LuaTable vector;
    LuaValue value = PropertyRecordValue(record, vector);
    // Declared outside the branch, like the table above, so that the text the value is made from
    // lasts until the value has been applied.
    std::string choice;
    if (record.type == PROP_LIST) {
        // A list shown without a value (it differs across the selection) and left so changes nothing.
        const std::vector<std::string> choices = record.Choices();
        // In a list of three choices kDiffers, being 255, fails this test.
        if (record.intValue < 0 || record.intValue >= int(choices.size()))
            return;
        choice = choices[size_t(record.intValue)];
        value = LuaValue::Str(choice.c_str());
    }
    const char* name = Name(id);
    bool prefabFailed = false;
    // An exception thrown while a value is set becomes a warning here and does not travel on into
    // the control that reported the edit.
    try {
        RunPropertyChange(ctrl, record, [&] {
            if (id >= BrushParamsRollout::kFirstCustomRow) {
                ApplyCustomRow(record, value, *brushes[0]);
                return;
            }
            if (!*name)
                return;
            for (WorldBrush* brush : brushes) {
                brush->SetValue(LuaValue::Str(name), value);
                // Whether a new model was accepted is seen by reading the name back: a name that
                // still differs from the typed text, ignoring case, counts as a failure.
                if (id == 1 && !Ascii::EqualsNoCase(brush->GetModelName(), record.text)) {
                    prefabFailed = true;   // the brushes after it keep their models
                    break;
                }
            }
        });
    } catch (const std::exception& e) {
        LogPrint("WARNING: %s", e.what());
    }
    if (prefabFailed) {
        // The row holds the rejected text, so it goes back to the model in use, or to empty for
        // several brushes, as the fill shows it.
        record.text = brushes.size() == 1 ? brushes[0]->GetModelName() : "";
        ctrl.RefreshProperty(record);
    }
    // Physics (36) and the joint kind (48) decide which other rows the fill makes, so a change
    // there has to reach the selection's listeners and not just this row.
    if (id == 36 || id == 40 || id == BrushParamsRollout::kMassRow || id == 48)
        NotifySelection();
    if (id != 36)
        RequestWorldRedraw();
}

// ---- BrushParamsRollout ----

BrushParamsRollout::~BrushParamsRollout()
{
    // The test matters when a newer page has registered itself before this one is destroyed; its
    // pointer must not be cleared.
    if (g_ShownBrushParams == this)
        g_ShownBrushParams = nullptr;
}

BrushParamsRollout* BrushParamsRollout::GetShown() { return g_ShownBrushParams; }

void BrushParamsRollout::FillProperties(CPropertyCtrl& ctrl)
{
    const std::vector<WorldBrush*> brushes = SelectedBrushes();
    if (brushes.empty())
        return;
    BindGroupedChanges(ctrl, OnBrushPropertyChanged, this);
    FillBrushProperties(ctrl, brushes);
}

void BrushParamsRollout::OnRolloutCreated()
{
    PropertyRollout::OnRolloutCreated();
    g_ShownBrushParams = this;
}

void BrushParamsRollout::OnRolloutRemoved()
{
    // A property change that is still open is ended before the base class takes the page down, so
    // it does not outlive the grid it came from.
    EndOpenPropertyChange();
    if (g_ShownBrushParams == this)
        g_ShownBrushParams = nullptr;
    PropertyRollout::OnRolloutRemoved();
}

// ---- BrushPrefabRollout ----

void BrushPrefabRollout::OnTreeRebuilt()
{
    const std::vector<WorldBrush*> brushes = SelectedBrushes();
    // With several brushes there is no single model to show, so the tree's selection is left
    // alone. SelectPath does not call OnPrefabSelected, so showing the model does not set it
    // again.
    if (brushes.size() == 1)
        SelectPath(brushes[0]->GetModelName());
}

void BrushPrefabRollout::OnPrefabSelected(PrefabFolder* folder, int file)
{
    if (!folder)
        return;
    String path;
    PrefabDataBase::GetFilePath(*folder, file, path, false);
    const std::vector<WorldBrush*> brushes = SelectedBrushes();
    bool changed = false;
    // The group makes the model change of all selected brushes one undo step.
    BeginUndoGroup("Prefab");
    for (WorldBrush* brush : brushes) {
        if (Ascii::EqualsNoCase(brush->GetModelName(), path.GetText()))
            continue;
        brush->SetValue(LuaValue::Str(Name(1)), LuaValue::Str(path.GetText()));
        // The name is read back because a brush may keep its old model; one brush that took the
        // new one is enough to refresh the row.
        changed = changed || Ascii::EqualsNoCase(brush->GetModelName(), path.GetText());
    }
    EndUndoGroup();
    RequestWorldRedraw();
    BrushParamsRollout* page = BrushParamsRollout::GetShown();
    // The model row was not edited through the grid, so it is updated by hand, provided that a
    // parameter page is shown and has row 1.
    DeclProperty* row = page && changed && !brushes.empty() ? page->GetPropertyCtrl().FindProperty(1) : nullptr;
    if (row) {
        row->text = brushes[0]->GetModelName();
        page->GetPropertyCtrl().RefreshProperty(*row);
    }
}

} // namespace Zint
