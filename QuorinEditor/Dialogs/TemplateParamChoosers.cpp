/*
 * Connects template parameter rows to the editor's dialogs: one stateless object implements the
 * chooser interface and forwards each request to the matching dialog function.
 */
#include "Dialogs/TemplateParamChoosers.h"

#include "Dialogs/AnimationUtilDialog.h"
#include "Dialogs/EditActionDialog.h"
#include "Dialogs/EditEquipmentPack.h"
#include "Dialogs/ScriptDialogs.h"
#include "Dialogs/SelectObjectsDlg.h"
#include "Dialogs/ZoneManagerDlg.h"
#include "World/Databases/TemplateParamsGrid.h"
#include "World/ObjectClass.h"

namespace Zint {

namespace {

class EditorTemplateParamChoosers : public ITemplateParamChoosers {
public:
    bool SelectObject(uint32_t classId, bool actors, ObjectClass*& chosen) override
    {
        // The second argument is 1 or 0 for entities, depending on actors, and -1 for other
        // classes.
        chosen = ChooseObject(classId, classId == OBJ_CLASSID_ENTITY ? (actors ? 1 : 0) : -1);
        return chosen != nullptr;
    }
    // The Zint:: prefix is needed in these forwarders: the bare name would find the member itself
    // and recurse.
    bool BrowseZoneForm(std::string& text) override { return Zint::BrowseZoneForm(text); }
    bool BrowseScriptFunction(std::string& text) override { return Zint::BrowseScriptFunction(text); }
    bool BrowseAction(std::string& text) override { return Zint::BrowseAction(text); }
    bool BrowseEquipmentPack(std::string& text) override { return Zint::BrowseEquipmentPack(text); }
    bool BrowseAnimation(std::string& text) override { return Zint::BrowseAnimation(text); }
};

} // namespace

void InstallTemplateParamChoosers()
{
    // Static because its address is handed out and must outlive this call.
    static EditorTemplateParamChoosers s_Choosers;
    SetTemplateParamChoosers(&s_Choosers);
}

} // namespace Zint
