#include "Dialogs/TemplateParamChoosers.h"

#include "Dialogs/ZoneManagerDlg.h"
#include "World/Databases/TemplateParamsGrid.h"

namespace Zint {

namespace {

class EditorTemplateParamChoosers : public ITemplateParamChoosers {
public:
    bool BrowseZoneForm(std::string& text) override { return Zint::BrowseZoneForm(text); }
};

} // namespace

void InstallTemplateParamChoosers()
{
    static EditorTemplateParamChoosers s_Choosers;
    SetTemplateParamChoosers(&s_Choosers);
}

} // namespace Zint
