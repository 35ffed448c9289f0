// The rollouts of the plug-in's custom attributes, pages of the host's material editor: the material
// attribute's "Zmf Material Attributes" (1062), which shows one skin at a time with its shader,
// blending, glow, alpha test, texture slots and constants, and the surface attribute's "Zmf Surface
// Material" (112), which picks the surface type.
#pragma once

#include "ZintModel/MaterialAttribs.h"

#include "Platform/ui/Dialog.h"

#include <memory>

namespace Zint::ZintModel {

namespace dlg1062 {
inline constexpr uint32_t kTemplate = 1062;
inline constexpr uint32_t kSkinEdit = 1018, kSkinSpin = 1500, kSkinCount = 1046, kAdd = 1043, kRemove = 1044;
inline constexpr uint32_t kShader = 1065, kBlend = 1022, kGlowEdit = 1020, kGlowSpin = 1502, kAlphaEdit = 1019,
                          kAlphaSpin = 1501, kConstants = 1041;
inline constexpr uint32_t kSlotLabels[5] = {1056, 1057, 1058, 1059, 1060};
inline constexpr uint32_t kSlotButtons[5] = {1055, 1061, 1062, 1063, 1064};
}  // namespace dlg1062

void RegisterAttribRolloutTemplates();

class MatAttribRollout : public gui::Dialog {
public:
    // The page works on the attribute's block; the attribute outlives the page.
    explicit MatAttribRollout(Host::CustAttrib& attrib);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;
    void OnOK() override {}
    void OnCancel() override {}

    // The skin shown, from 0.
    int Shown() const { return m_shown; }

private:
    void ShowSkin(int s);
    void ShowCount();
    void EditSlot(int slot);
    void EditConstant();
    void SpinChanged(uint32_t edit);
    std::string ConstantText(const MatSkins::ConstantRow& c) const;

    MatSkins m_skins;
    int m_shown = 0;
    bool m_init = false;
};

class SurfaceAttribRollout : public gui::Dialog {
public:
    explicit SurfaceAttribRollout(Host::CustAttrib& attrib);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    Host::IParamBlock2& m_block;
    bool m_init = false;
};

// The rollout of an attribute of the plug-in (null for any other attribute); the caller creates it
// as a child page.
std::unique_ptr<gui::Dialog> MakeAttribRollout(Host::CustAttrib& attrib);
// The page title of an attribute's rollout ("Zmf Material Attributes", "Zmf Surface Material").
const char* AttribRolloutTitle(const Host::CustAttrib& attrib);

}  // namespace Zint::ZintModel
