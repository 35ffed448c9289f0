// A template parameter set on a property page: its rows (grouped by the template each parameter comes
// from, the owner's custom rows after the common ones) and the edits taken back from them.
#pragma once

#include "World/Objects/TemplateParams.h"

namespace Zint {

class CPropertyCtrl;
class PropertyRowList;
struct DeclProperty;
struct PropertyRow;

// Refreshes the set first when its signature is not the manager's. Row ids are parameter indices;
// rows of the custom params carry ICustomParams::kCustomRow.
void FillTemplateParamRows(const ITemplateManager& manager, PropertyRowList& rows, TemplateParams& params);
// Copies an edited row into its parameter, then calls the set's change callback (or applies the change
// to the selected entities) and tells the custom params. Custom rows go to the custom params. False
// for a row that names no parameter and for a list row without a choice (index -1), which changes nothing.
bool OnTemplateParamRowChanged(TemplateParams& params, const PropertyRow& row);
// A list row whose text was refused shows the parameter's kept choice again.
void ShowKeptChoice(CPropertyCtrl& ctrl, DeclProperty& record, const TemplateParams& params);

// The pickers behind the browse buttons of text rows, installed by the editor's dialogs. Each returns
// true with the chosen text (or object); the defaults choose nothing.
class ObjectClass;
class ITemplateParamChoosers {
public:
    virtual ~ITemplateParamChoosers() = default;
    // "Select Objects" restricted to one class (entities or actors for class 6).
    virtual bool SelectObject(uint32_t classId, bool actors, ObjectClass*& chosen) { (void)classId; (void)actors; (void)chosen; return false; }
    virtual bool BrowseEquipmentPack(std::string& text) { (void)text; return false; }
    virtual bool BrowseZoneForm(std::string& text) { (void)text; return false; }
    virtual bool BrowseScriptFunction(std::string& text) { (void)text; return false; }
    virtual bool BrowseAnimation(std::string& text) { (void)text; return false; }
    virtual bool BrowseAction(std::string& text) { (void)text; return false; }
};
void SetTemplateParamChoosers(ITemplateParamChoosers* choosers);

// The file dialog's filter and title for a T_FILE kind (0 model ... 4 VScript; 5 and others: none).
const char* TemplateFileFilter(int kind);
const char* TemplateFileTitle(int kind);
// A path under g_gamedir (case ignored) without that beginning; any other path whole.
std::string GameRelativePath(const std::string& path);
// The browse button of a text row: the chosen text, or null when nothing was chosen (custom rows too).
// The text stays valid until the next call.
const char* BrowseTemplateParam(const ITemplateManager& manager, TemplateParams& params, const PropertyRow& row);

// 0x00RRGGBB and the grid's 0x00BBGGRR, both ways.
uint32_t SwapRedBlue(uint32_t color);

} // namespace Zint
