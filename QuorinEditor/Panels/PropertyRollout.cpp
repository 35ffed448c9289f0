#include "Panels/PropertyRollout.h"

#include "Panels/PanelTemplates.h"

#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Platform/ui/Styles.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptValue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

namespace {
constexpr uint32_t kGridImages = 160;
bool g_ChangeGroupOpen = false;   // the group a drag's changes go into

// The stored records of objects before and after a grid edit of a kind that records no undo of its
// own: undo and redo read the record back into each object. The selection, hide and freeze bits stay
// as they are at the time; a changed name is registered as a set name is.
class GridEditStateUndo final : public IUndoInterface {
public:
    explicit GridEditStateUndo(std::vector<ObjectClass*> objects) : m_Objects(std::move(objects))
    {
        for (ObjectClass* object : m_Objects)
            m_Before.push_back(Capture(*object));
    }
    // True when some object's record changed since the construction.
    bool CaptureAfter()
    {
        bool changed = false;
        for (size_t i = 0; i < m_Objects.size(); ++i) {
            m_After.push_back(Capture(*m_Objects[i]));
            changed = changed || m_After.back() != m_Before[i];
        }
        return changed;
    }
    const char* GetName() override { return "Parameters"; }
    void Undo() override { Apply(m_Before); }
    void Redo() override { Apply(m_After); }

private:
    struct Stored {
        std::string name;
        std::vector<uint8_t> bytes;
        bool operator!=(const Stored& other) const { return name != other.name || bytes != other.bytes; }
    };
    static Stored Capture(ObjectClass& object)
    {
        Stored out;
        out.name = object.GetName() ? object.GetName() : "";
        char* data = nullptr;
        size_t size = 0;
        if (FILE* file = open_memstream(&data, &size)) {
            const bool written = object.Serialize(file, true);
            std::fclose(file);
            if (written && data)
                out.bytes.assign(data, data + size);
        }
        std::free(data);
        return out;
    }
    void Apply(const std::vector<Stored>& states)
    {
        for (size_t i = 0; i < m_Objects.size() && i < states.size(); ++i) {
            ObjectClass& object = *m_Objects[i];
            const Stored& state = states[i];
            if (state.bytes.empty())
                continue;
            const uint32_t kept = object.GetFlags() & (OBJ_FLAG_SELECTED | OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN);
            const std::string oldName = object.GetName() ? object.GetName() : "";
            if (FILE* file = fmemopen(const_cast<uint8_t*>(state.bytes.data()), state.bytes.size(), "rb")) {
                object.Serialize(file, false);
                std::fclose(file);
            }
            object.SetFlag(OBJ_FLAG_SELECTED | OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN, false);
            object.SetFlag(kept, true);
            if (state.name != oldName)
                object.SetName(state.name.c_str());   // through the registry of unique names
            // Set again unchanged: the world transform and the tree place follow the record.
            Vector3 position;
            object.GetPosition(&position);
            object.SetPosition(&position);
        }
    }
    std::vector<ObjectClass*> m_Objects;
    std::vector<Stored> m_Before, m_After;
};

// The page's object and the selection: the objects a row edit may change.
std::vector<ObjectClass*> ObjectsAGridEditReaches(ObjectClass& object)
{
    std::vector<ObjectClass*> out{&object};
    if (World* world = g_WorldSg)
        for (int i = 0; i < world->GetSelectionManager().GetNumSelected(); ++i)
            if (ObjectClass* selected = world->GetSelectionManager().GetSelected(i);
                selected && std::find(out.begin(), out.end(), selected) == out.end())
                out.push_back(selected);
    return out;
}
} // namespace

PropertyRollout::PropertyRollout() : RolloutPanel(IDD_PROPERTY_ROLLOUT) { RegisterPanelTemplates(); }

bool PropertyRollout::GetRolloutRect(gui::Rect& rect)
{
    m_PropertyCtrl.SetCellColor(kCellColor);
    m_PropertyCtrl.SetBackgroundColor(kBackgroundColor);
    FillProperties(m_PropertyCtrl);
    const int height = SizeToVisibleRows() ? m_PropertyCtrl.GetContentHeight() : m_PropertyCtrl.GetFullContentHeight();
    m_ContentHeight = std::max(10, height);
    rect = {0, 0, 0, m_ContentHeight + 10};
    return true;
}

void PropertyRollout::OnRolloutCreated()
{
    const int width = GetClientRect().Width();
    const gui::Rect own = GetWindowRectInParent();
    MoveWindow(gui::Rect::FromSize(own.left, own.top, width, m_ContentHeight + 10));
    if (!m_PropertyCtrl.Create(gui::Rect{0, 5, width, m_ContentHeight + 5}, this, kGridId,
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP))
        return;   // the page stays empty at its height
    m_PropertyCtrl.LoadImageList(kGridImages);
    m_PropertyCtrl.SetColumnWidth(0, 18);
    m_PropertyCtrl.SetColumnWidth(1, 85);
    m_PropertyCtrl.SetColumnWidth(2, 84);
    m_PropertyCtrl.Populate();
}

void PropertyRollout::OnRolloutRemoved()
{
    if (m_PropertyCtrl.GetGridCtrl().IsWindow())
        m_PropertyCtrl.GetGridCtrl().DestroyWindow();
}

void ObjectParamsRollout::FillProperties(CPropertyCtrl& ctrl)
{
    ObjectClass* object = m_Object.GetPtr();
    BindGroupedChanges(
        ctrl,
        [this](CPropertyCtrl& c, DeclProperty& record) {
            if (ObjectClass* target = m_Object.GetPtr())
                ForwardChange(*target, c, record);
        },
        object);
    if (object)
        object->FillPropertyGrid(&ctrl);
}

void ObjectParamsRollout::OnRolloutRemoved()
{
    // A drag cut short by the page going ends its undo step here.
    EndOpenPropertyChange();
    // A deleted object (kept for undo) still forgets the grid; a destroyed one has left the reference.
    if (m_Object.IsRegistered() && m_Object.GetTargetKept())
        m_Object.GetTargetKept()->Tidy();
    PropertyRollout::OnRolloutRemoved();
}

LuaValue PropertyRecordValue(const DeclProperty& record, LuaTable& vector)
{
    switch (record.type) {
    case PROP_BOOL: return LuaValue::Bool(record.intValue != 0);
    case PROP_INT: case PROP_LIST: case PROP_COLOR: return LuaValue::Int(record.intValue);
    case PROP_FLOAT: return LuaValue::Float(record.floatValue[0]);
    case PROP_STRING: case PROP_BUTTON: return LuaValue::Str(record.text.c_str());
    case PROP_VECTOR3:
    case PROP_VECTOR4: {
        static const char* const kKeys[] = {"x", "y", "z", "w"};
        for (int k = 0; k < record.ComponentCount(); ++k)
            vector.Set(LuaValue::Str(kKeys[k]), LuaValue::Float(record.floatValue[k]));
        return LuaValue::Table(&vector);
    }
    default: return LuaValue::Float(record.floatValue[0]);
    }
}

void RunPropertyChange(CPropertyCtrl& ctrl, const DeclProperty& record, const std::function<void()>& apply)
{
    const int state = ctrl.GetSpinState();
    if (state != 2 && !g_ChangeGroupOpen) {
        BeginUndoGroup(record.name.c_str());
        g_ChangeGroupOpen = true;
    }
    apply();
    if ((state == 0 || state == 2) && g_ChangeGroupOpen) {
        g_ChangeGroupOpen = false;
        EndUndoGroup();
    }
}

void BindGroupedChanges(CPropertyCtrl& ctrl, PropertyChangeCallback callback, void* owner)
{
    ctrl.SetChangeCallback(std::move(callback));
    ctrl.SetUserData(owner);
    ctrl.SetFlags(PROPF_SPIN_PRESS_RELEASE);
}

void EndOpenPropertyChange()
{
    if (g_ChangeGroupOpen) {
        g_ChangeGroupOpen = false;
        EndUndoGroup();
    }
}

void ObjectParamsRollout::ForwardChange(ObjectClass& object, CPropertyCtrl& ctrl, DeclProperty& record)
{
    LuaTable vector;   // a vector's components as the script tables of the kinds read them
    const LuaValue value = PropertyRecordValue(record, vector);
    RunPropertyChange(ctrl, record, [&] {
        // Every row edit is an undo step: a kind that records none of its own is recorded here.
        auto state = std::make_unique<GridEditStateUndo>(ObjectsAGridEditReaches(object));
        const unsigned stamp = GetUndoEditStamp();
        object.OnPropertyRowChanged(record, value);
        if (GetUndoEditStamp() == stamp && state->CaptureAfter())
            PushUndo(state.release());
    });
}

} // namespace Zint
