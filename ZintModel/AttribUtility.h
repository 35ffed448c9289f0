// The attribute utility "ZintZmf Attributes" (dialog 103): adds the plug-in's custom attributes to the
// material the material editor shows, at the end or in front of its other attributes, or removes
// them, each change one undo record. The host's command panel holds its page (IRollupHost).
#pragma once

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/PlugIn.h"
#include "Platform/ui/Dialog.h"

#include <memory>

namespace Zint::ZintModel {

namespace dlg103 {
inline constexpr uint32_t kTemplate = 103;
inline constexpr uint32_t kList = 1017, kAdd = 1001, kInsert = 1008, kRemove = 1007;
}  // namespace dlg103

// Where a utility's page goes: the host's command panel.
class IRollupHost {
public:
    virtual ~IRollupHost() = default;
    // Shows the page (the host keeps it) under the title; the page's window, or null.
    virtual gui::Window* AddRollupPage(std::unique_ptr<gui::Dialog> page, const char* title) = 0;
    virtual void DeleteRollupPage(gui::Window* page) = 0;
    // A material's attributes changed (their rollouts follow).
    virtual void AttributesChanged() = 0;
};
void SetRollupHost(IRollupHost* host);
IRollupHost* GetRollupHost();

// The outcome of looking for an attribute of the plug-in on a material.
enum class AttribSearch { NotFound, Found, Foreign };
AttribSearch FindAttribByClass(const Host::ICustAttribContainer* c, const char* className, int& position);

// The list's items: 0 "Zmf Material", 1 "Zmf Surface Material".
void AttachAttrib(Host::Interface& ip, int item, bool atStart, gui::Window* owner);
void DetachAttrib(Host::Interface& ip, int item, gui::Window* owner);

class ZintZmfUtil : public Host::UtilityObj {
public:
    Host::Class_ID ClassID() const override;
    void GetClassName(std::string& n) const override { n = "ZintZmfUtil"; }
    void BeginEditParams(Host::Interface* ip) override;
    void EndEditParams(Host::Interface* ip) override;
    Host::Interface* GetInterface() const { return m_ip; }
    gui::Window* GetPage() const;

private:
    gui::WindowId m_page = 0;
    Host::Interface* m_ip = nullptr;
};

}  // namespace Zint::ZintModel
