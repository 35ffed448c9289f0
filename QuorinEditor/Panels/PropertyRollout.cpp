#include "Panels/PropertyRollout.h"

#include "Panels/PanelTemplates.h"

#include "World/ObjectClass.h"

#include "Platform/ui/Styles.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptValue.h"

#include <algorithm>

namespace Zint {

namespace {
constexpr uint32_t kGridImages = 160;
bool g_ChangeGroupOpen = false;   // the group a drag's changes go into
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
    RunPropertyChange(ctrl, record, [&] { object.OnPropertyChanged(record.id, value); });
}

} // namespace Zint
