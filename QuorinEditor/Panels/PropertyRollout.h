// The command-panel page that is nothing but a property grid sized to its rows, and the parameters
// page of a selected object built on it.
#pragma once

#include "Panels/RolloutPanel.h"

#include "World/ObjectRef.h"

#include "Platform/ui/PropertyGrid.h"
#include "script/ScriptValue.h"

#include <functional>

namespace Zint {

class ObjectClass;

// A record's value as a script value; a vector's components go into `vector` ("x", "y", "z", "w").
LuaValue PropertyRecordValue(const DeclProperty& record, LuaTable& vector);
// Runs an accepted change inside its undo step: one step for each edit, one for all the changes of a
// spin drag (a step opens with the first change that is not a drag's end and closes when an edit
// ends or the drag is released).
void RunPropertyChange(CPropertyCtrl& ctrl, const DeclProperty& record, const std::function<void()>& apply);
// Closes the step of a drag cut short by its page going.
void EndOpenPropertyChange();
// Makes the callback the records' change callback with the owner as the list's user data; live
// number rows report the press and release of a drag, so that a drag can be one undo step.
void BindGroupedChanges(CPropertyCtrl& ctrl, PropertyChangeCallback callback, void* owner);

class PropertyRollout : public RolloutPanel {
public:
    static constexpr uint32_t kGridId = 10000;
    static constexpr uint32_t kCellColor = 0xFAFAFA;
    static constexpr uint32_t kBackgroundColor = 0xDCDCDC;

    PropertyRollout();

    // The kind declares its categories and records (and the list's callback and user data first).
    virtual void FillProperties(CPropertyCtrl& ctrl) = 0;
    // True: the page is as high as the rows shown after filling; false: as all rows.
    virtual bool SizeToVisibleRows() { return true; }

    bool GetRolloutRect(gui::Rect& rect) override;
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;

    CPropertyCtrl& GetPropertyCtrl() { return m_PropertyCtrl; }
    int GetContentHeight() const { return m_ContentHeight; }

protected:
    CPropertyCtrl m_PropertyCtrl;
    int m_ContentHeight = 10;
};

// An object's "<display name> Params" page: the object's rows, and every accepted change handed to
// the object. The changes of one spin drag are grouped into one undo step. The page refers to its
// object through a reference, so that a deleted object gets no changes and a destroyed one no call.
class ObjectParamsRollout : public PropertyRollout {
public:
    explicit ObjectParamsRollout(ObjectClass* object) : m_Object(object) {}

    void FillProperties(CPropertyCtrl& ctrl) override;
    void OnRolloutRemoved() override;
    // The object while it is not deleted, else null.
    ObjectClass* GetObject() const { return m_Object.GetPtr(); }

    // A record's change to the object: its value as a script value, inside the drag's undo group.
    static void ForwardChange(ObjectClass& object, CPropertyCtrl& ctrl, DeclProperty& record);

private:
    ObjectRef m_Object;
};

} // namespace Zint
