/*
 * Adds the plug-in's custom attributes to the material current in the material editor, or removes
 * them, from a small utility page. The page's buttons lead to AttachAttrib and DetachAttrib, which
 * first search the material's container with FindAttribByClass and stop with a warning if the step
 * does not fit. A change goes into the host's hold as an AttribRestore, which makes it undoable,
 * and the rollup host is then told. That host is shared by the whole file and has to be set before
 * BeginEditParams, or no page appears.
 */
#include "ZintModel/AttribUtility.h"

#include "ZintModel/MaterialAttribs.h"
#include "ZintModel/PlugIn.h"

#include "Platform/modelhost/Hold.h"
#include "Platform/modelhost/Material.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"

namespace Zint::ZintModel {

using namespace dlg103;
using gui::ControlKind;

namespace {

// Not owned here. While it is null, no page is added and changes are not announced.
IRollupHost* s_rollupHost = nullptr;

// The order is shared by the list box rows and the item argument of AttachAttrib and DetachAttrib:
// 0 is the material attribute, 1 the surface attribute.
constexpr const char* kItems[] = {kMatAttribClassName, kSurfaceAttribClassName};
constexpr const char* kForeign = "Unknown or standin CA Found, Aborting";

// Puts an attribute in or takes it out; undoing does the other.
class AttribRestore : public Host::RestoreObj {
public:
    AttribRestore(Host::ICustAttribContainer& c, int at, bool added) : m_c(c), m_at(at), m_added(added) {}
    void Restore() override { m_added ? TakeOut() : PutBack(); }
    void Redo() override { m_added ? PutBack() : TakeOut(); }
    // Owns the attribute while it is out of the container and is empty while the container has it,
    // so undo and redo pass the same object to and fro with its values intact.
    std::unique_ptr<Host::CustAttrib> held;

private:
    // The position is the one recorded with the step. It fits because undo and redo run in order,
    // which brings the container back to the same arrangement.
    void TakeOut() { held = m_c.ReleaseCustAttrib(m_at); }
    void PutBack() { m_c.InsertCustAttrib(m_at, std::move(held)); }
    Host::ICustAttribContainer& m_c;
    int m_at;
    bool m_added;
};

// Gives null when there is no material editor interface or when its current entry is not a
// material; both callers then do nothing.
Host::Mtl* CurrentMaterial(Host::Interface& ip)
{
    auto* editor = static_cast<Host::IMtlEditInterface*>(ip.GetFPInterface(Host::MTLEDIT_INTERFACE));
    return editor ? dynamic_cast<Host::Mtl*>(editor->GetCurMtl()) : nullptr;
}

void Warn(const char* text, gui::Window* owner) { gui::MessageBox(text, "Warning", MB_OK, owner); }

void Changed()
{
    if (s_rollupHost)
        s_rollupHost->AttributesChanged();
}

class UtilityPage : public gui::Dialog {
public:
    explicit UtilityPage(Host::Interface& ip) : gui::Dialog(kTemplate, nullptr), m_ip(ip) {}
    bool OnInitDialog() override
    {
        gui::Dialog::OnInitDialog();
        if (auto* list = GetControl<gui::ListBox>(kList)) {
            for (const char* item : kItems)
                list->AddString(item);
            list->SetCurSel(0);
        }
        return true;
    }
    bool OnCommand(uint64_t wParam, int64_t lParam) override
    {
        const uint32_t id = gui::LoWord(wParam);
        auto* list = GetControl<gui::ListBox>(kList);
        const int item = list ? list->GetCurSel() : -1;
        // A click with no row selected is still reported as handled, but changes nothing.
        if (gui::HiWord(wParam) == BN_CLICKED && (id == kAdd || id == kInsert || id == kRemove)) {
            if (item >= 0 && item < 2) {
                if (id == kRemove)
                    DetachAttrib(m_ip, item, this);
                else
                    AttachAttrib(m_ip, item, id == kInsert, this);
            }
            return true;
        }
        return gui::Dialog::OnCommand(wParam, lParam);
    }
    // Left empty so that Enter and Escape do not reach the base class handlers and end a page that
    // the rollup host manages.
    void OnOK() override {}
    void OnCancel() override {}

private:
    Host::Interface& m_ip;
};

void RegisterUtilityTemplate()
{
    if (gui::FindDialogTemplate(kTemplate))
        return;
    gui::DialogTemplate t;
    t.id = kTemplate;
    t.rect = {0, 0, 160, 74};
    t.style = WS_CHILD | WS_VISIBLE;
    t.Add(0xFFFF, ControlKind::GroupBox, "Custom Attributes", {4, 2, 156, 70});
    t.Add(kList, ControlKind::ListBox, "", {8, 12, 152, 46}, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    t.Add(kAdd, ControlKind::PushButton, "Add", {8, 50, 52, 64}, WS_TABSTOP);
    t.Add(kInsert, ControlKind::PushButton, "Insert", {56, 50, 100, 64}, WS_TABSTOP);
    t.Add(kRemove, ControlKind::PushButton, "Remove", {104, 50, 152, 64}, WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(t));
}

}  // namespace

void SetRollupHost(IRollupHost* host) { s_rollupHost = host; }
IRollupHost* GetRollupHost() { return s_rollupHost; }

// Walks the container from the front and stops at the first match or the first entry it cannot
// judge, one that is null or has no parameter block. With a material attribute followed by such an
// entry, a search for the material gives Found at 0, while one for the surface gives Foreign. A
// null container counts as NotFound, and position is -1 unless Found.
AttribSearch FindAttribByClass(const Host::ICustAttribContainer* c, const char* className, int& position)
{
    position = -1;
    for (int i = 0; c && i < c->GetNumCustAttribs(); ++i) {
        const Host::CustAttrib* a = c->GetCustAttrib(i);
        if (!a || !a->GetParamBlock(0))
            return AttribSearch::Foreign;
        if (a->ClassName() == className) {
            position = i;
            return AttribSearch::Found;
        }
    }
    return AttribSearch::NotFound;
}

void AttachAttrib(Host::Interface& ip, int item, bool atStart, gui::Window* owner)
{
    Host::Mtl* mtl = CurrentMaterial(ip);
    if (!mtl || item < 0 || item > 1)
        return;
    Host::ICustAttribContainer* c = mtl->AllocCustAttribContainer();
    int at = -1;
    switch (FindAttribByClass(c, kItems[item], at)) {
    case AttribSearch::Foreign: Warn(kForeign, owner); return;
    case AttribSearch::Found: Warn("CustomAttribute Already Present, Not Loading", owner); return;
    case AttribSearch::NotFound: break;
    }
    std::unique_ptr<Host::Animatable> made =
        ip.CreateInstance(Host::CUST_ATTRIB_CLASS_ID, item == 0 ? kMatCustAttribClassID : kCollMatCustAttribClassID);
    // The cast may give null, in which case made still owns the instance and frees it on return.
    // On success both pointers name one object until made lets go below, so nothing that could
    // return may come between.
    std::unique_ptr<Host::CustAttrib> attrib(dynamic_cast<Host::CustAttrib*>(made.get()));
    if (!attrib)
        return;
    made.release();
    // A new material attribute starts with one default skin. It is added before the hold begins,
    // so the undo step covers just the insertion.
    if (item == 0)
        MatSkins(*attrib->GetParamBlock(0)).AddDefaultSkin();
    Host::Hold& hold = Host::TheHold();
    hold.Begin();
    // Worked out before the insertion: with two attributes present, Add uses position 2 and Insert
    // 0. The undo step needs this same position.
    at = atStart ? 0 : c->GetNumCustAttribs();
    c->InsertCustAttrib(at, std::move(attrib));
    hold.Put(std::make_unique<AttribRestore>(*c, at, true));
    hold.Accept("Add Zmf Custom Attribute");
    Changed();
}

// Takes the attribute out and hands it to the undo step instead of destroying it. The container is
// fetched without allocating one, so a material that has none is left as it was.
void DetachAttrib(Host::Interface& ip, int item, gui::Window* owner)
{
    Host::Mtl* mtl = CurrentMaterial(ip);
    Host::ICustAttribContainer* c = mtl ? mtl->GetCustAttribContainer() : nullptr;
    if (!c || item < 0 || item > 1)
        return;
    int at = -1;
    switch (FindAttribByClass(c, kItems[item], at)) {
    case AttribSearch::Foreign: Warn(kForeign, owner); return;
    case AttribSearch::NotFound: Warn("Nothing to Remove", owner); return;
    case AttribSearch::Found: break;
    }
    Host::Hold& hold = Host::TheHold();
    hold.Begin();
    // Built with added as false, so undoing puts the attribute back. It must receive the released
    // attribute before it goes to the hold, or undo would have nothing to insert.
    auto restore = std::make_unique<AttribRestore>(*c, at, false);
    restore->held = c->ReleaseCustAttrib(at);
    hold.Put(std::move(restore));
    hold.Accept("Remove Zmf Custom Attribute");
    Changed();
}

Host::Class_ID ZintZmfUtil::ClassID() const { return kZintZmfUtilClassID; }

void ZintZmfUtil::BeginEditParams(Host::Interface* ip)
{
    m_ip = ip;
    RegisterUtilityTemplate();
    // A page that is still there is kept, so a second call does not add another.
    if (!ip || !s_rollupHost || GetPage())
        return;
    const char* title = GetString(8);
    if (gui::Window* page = s_rollupHost->AddRollupPage(std::make_unique<UtilityPage>(*ip), title ? title : ""))
        m_page = page->GetId();
}

// The page goes first, as it holds a reference to the interface given to BeginEditParams.
void ZintZmfUtil::EndEditParams(Host::Interface*)
{
    if (gui::Window* page = GetPage(); page && s_rollupHost)
        s_rollupHost->DeleteRollupPage(page);
    m_page = 0;
    m_ip = nullptr;
}

gui::Window* ZintZmfUtil::GetPage() const { return m_page ? gui::Window::FromId(m_page) : nullptr; }

}  // namespace Zint::ZintModel
