/*
 * Shows the parameters of an entity template as property-grid rows and carries edits and browse
 * choices back. FillTemplateParamRows gives each row the parameter's position in m_Params as its
 * id, and the change and browse functions use that id to find the parameter again, so the rows
 * must be rebuilt when the list changes. Ids with the kCustomRow bit belong to the custom
 * parameters instead. Values come from the parameter itself, while limits, options and file kinds
 * come from the declaration the manager finds by name and owner.
 */
#include "World/Databases/TemplateParamsGrid.h"

#include "World/Objects/EntityObject.h"
#include "World/Objects/TagPoints/PropertyRows.h"

#include "World/LevelFiles.h"
#include "World/ObjectIdText.h"
#include "World/ObjectClass.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/PropertyGrid.h"
#include "Platform/win32/AsciiCase.h"

#include <cstdio>

namespace Zint {

namespace {

using Decl = ITemplateManager::Declaration;

// Range limits are kept as raw 32-bit words; passing them through a Declaration reads them just as
// a float parameter's own value is read.
float RangeFloat(uint32_t bits)
{
    Decl d;
    d.value[0] = bits;
    return d.GetFloat(0);
}

std::string VectorText(const Decl& p, int n)
{
    std::string text;
    char buffer[48];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? " %g" : "%g", double(p.GetFloat(i)));
        text += buffer;
    }
    return text;
}

// "x y z [w]"; components the text lacks keep their values.
void ReadVectorText(Decl& p, const std::string& text, int n)
{
    float v[4] = {p.GetFloat(0), p.GetFloat(1), p.GetFloat(2), p.GetFloat(3)};
    // sscanf returns how many numbers it read, or a negative value for empty text, so the loop
    // copies only what was typed: "1 2" changes x and y and leaves z.
    const int got = std::sscanf(text.c_str(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
    for (int i = 0; i < n && i < got; ++i)
        p.SetFloat(i, v[i]);
}

// Kinds that need limits or options get no row when the manager has no matching declaration;
// checks, plain texts, colours and files need only the parameter.
void AddRow(const ITemplateManager& manager, PropertyRowList& rows, int id, const Decl& p)
{
    const Decl* decl = manager.FindParam(p.name.GetText(), p.owner);
    const char* name = p.name.GetText();
    switch (p.Decl) {
    case ITemplateManager::T_FLOAT:
        if (decl)
            rows.AddFloat(id, name, p.GetFloat(0), RangeFloat(decl->range[0]), RangeFloat(decl->range[1]), 0.001f);
        break;
    case ITemplateManager::T_INT:
        if (decl)
            rows.AddInteger(id, name, p.GetInt(), int32_t(decl->range[0]), int32_t(decl->range[1]));
        break;
    case ITemplateManager::T_VECTOR:
    case ITemplateManager::T_VECTOR4:
        if (decl) {
            PropertyRow& row = rows.AddText(id, name, VectorText(p, p.Decl == ITemplateManager::T_VECTOR ? 3 : 4));
            row.minValue = RangeFloat(decl->range[0]);
            row.maxValue = RangeFloat(decl->range[1]);
            row.step = 0.001f;
        }
        break;
    case ITemplateManager::T_BOOL:
    case ITemplateManager::T_MESHENABLE:
        rows.AddCheck(id, name, p.value[0] != 0);
        break;
    case ITemplateManager::T_STRING:
        rows.AddText(id, name, p.text);
        break;
    case ITemplateManager::T_COLOR:
        rows.AddColor(id, name, int32_t(SwapRedBlue(p.value[0])));
        break;
    case ITemplateManager::T_TEXTSELECT:
    case ITemplateManager::T_TEXTSELECTSTRING:
        // The options come from the declaration's text, the selected index from the parameter.
        if (decl)
            rows.AddList(id, name, decl->text.c_str(), p.GetInt());
        break;
    case ITemplateManager::T_NOVALUE:
        break;
    default:
        // The kinds not named above that lie within the enum's T_FLOAT to T_ACTIONLIST range
        // become file rows; values outside it are ignored.
        if (p.Decl >= ITemplateManager::T_FLOAT && p.Decl <= ITemplateManager::T_ACTIONLIST)
            rows.AddFile(id, name, p.text);
        break;
    }
}

} // namespace

// 0x00112233 becomes 0x00332211. The top byte is dropped, and a second call restores the low 24
// bits, so the same function serves for showing and for storing.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

void FillTemplateParamRows(const ITemplateManager& manager, PropertyRowList& rows, TemplateParams& params)
{
    // The update has to precede the loop, since the row ids are positions in m_Params.
    if (params.m_Signature != manager.GetSignature())
        manager.UpdateParams(params);
    if (params.m_Params.empty()) {
        rows.AddCategory(nullptr);
        if (params.m_CustomParams)
            params.m_CustomParams->FillPropertyRows(rows);
        return;
    }
    bool first = true, customShown = false;
    int32_t owner = 0;
    for (size_t i = 0; i < params.m_Params.size(); ++i) {
        const Decl& p = params.m_Params[i];
        // Hidden parameters still count in i, so the ids of later rows stay true positions.
        if (p.IsHidden())
            continue;
        // A category opens whenever the owner differs from that of the last visible parameter:
        // owners 3, 3, 5 give two. The first flag is needed because owner starts at 0, which could
        // equal the first parameter's owner.
        if (first || p.owner != owner) {
            first = false;
            owner = p.owner;
            if (owner == -1) {
                rows.AddCategory(nullptr);
                // Parameters with owner -1 may come in several separate runs; the custom rows go
                // under the first of them only.
                if (params.m_CustomParams && !customShown) {
                    customShown = true;
                    params.m_CustomParams->FillPropertyRows(rows);
                }
            } else {
                const ITemplateManager::Template* t = manager.GetTemplate(owner);
                rows.AddCategory(t ? t->name.GetText() : nullptr);
            }
        }
        AddRow(manager, rows, int(i), p);
    }
}

bool OnTemplateParamRowChanged(TemplateParams& params, const PropertyRow& row)
{
    // The sign is tested first because a negative id has its high bits set and could pass for a
    // custom row.
    if (row.id >= 0 && (row.id & ICustomParams::kCustomRow)) {
        if (!ZINT_CHECK_TEXT(params.m_CustomParams, "params->GetCustomParams()"))
            return false;
        return params.m_CustomParams->OnPropertyRowChanged(row);
    }
    if (row.id < 0 || row.id >= int(params.m_Params.size()))
        return false;
    Decl& p = params.m_Params[size_t(row.id)];
    switch (p.Decl) {
    case ITemplateManager::T_FLOAT:
        p.SetFloat(0, row.floatValue);
        break;
    case ITemplateManager::T_INT:
        p.value[0] = uint32_t(row.intValue);
        break;
    case ITemplateManager::T_TEXTSELECT:
    case ITemplateManager::T_TEXTSELECTSTRING:
        // A text that is none of the options gives no index; the parameter keeps its choice.
        if (row.intValue < 0)
            return false;
        p.value[0] = uint32_t(row.intValue);
        break;
    case ITemplateManager::T_BOOL:
    case ITemplateManager::T_MESHENABLE:
        p.value[0] = row.checked ? 1u : 0u;
        break;
    case ITemplateManager::T_VECTOR:
        ReadVectorText(p, row.text, 3);
        break;
    case ITemplateManager::T_VECTOR4:
        ReadVectorText(p, row.text, 4);
        break;
    case ITemplateManager::T_COLOR:
        p.value[0] = SwapRedBlue(uint32_t(row.intValue)) & 0x00FFFFFFu;
        break;
    case ITemplateManager::T_NOVALUE:
        break;
    default:
        p.text = row.text;
        break;
    }
    // A registered callback takes the place of the default, which applies the parameter to the
    // selected entities. Both run after the new value is stored, and the custom parameters are
    // told last.
    if (params.m_ChangeCallback)
        params.m_ChangeCallback(params, p, params.m_ChangeContext);
    else
        ApplyToSelectedEntities(params, p);
    if (params.m_CustomParams)
        params.m_CustomParams->OnParamsChanged();
    return true;
}

// Puts the stored choice back into a list row, as needed after OnTemplateParamRowChanged has
// refused an index of -1. The record and the visible cell are both reset, as they hold the choice
// separately.
void ShowKeptChoice(CPropertyCtrl& ctrl, DeclProperty& record, const TemplateParams& params)
{
    if (record.type != PROP_LIST || record.id < 0 || record.id >= params.GetCount())
        return;
    record.intValue = params.m_Params[size_t(record.id)].GetInt();
    const std::vector<std::string> choices = record.Choices();
    // A stored index outside the options shows as empty text.
    if (gui::GridCell* cell = ctrl.GetGridCtrl().Cell(record.row, 2))
        cell->text = record.intValue >= 0 && record.intValue < int(choices.size()) ? choices[size_t(record.intValue)] : "";
    ctrl.GetGridCtrl().Invalidate(false);
}

// ---- browse buttons ----

namespace {
ITemplateParamChoosers* g_Choosers = nullptr;

// Object kinds of a T_OBJECTNAME declaration: class IDs, and whether actors are wanted.
struct PickedKind {
    uint32_t classId;
    bool actors;
};
// The order matters: BrowseTemplateParam uses the declared value as the index here and accepts 0
// to 6. The last two rows share the entity class and differ only in the actor flag.
const PickedKind kObjectKinds[] = {{OBJ_CLASSID_SOUND, false},   {OBJ_CLASSID_TAGPOINT, false},
                                   {OBJ_CLASSID_TRIGGER, false}, {OBJ_CLASSID_AIAREA, false},
                                   {OBJ_CLASSID_WAYPOINT, false}, {OBJ_CLASSID_ENTITY, false},
                                   {OBJ_CLASSID_ENTITY, true}};
} // namespace

// Only the pointer is kept, so the object must outlive its use here; with null, the kinds that
// need a chooser choose nothing.
void SetTemplateParamChoosers(ITemplateParamChoosers* choosers) { g_Choosers = choosers; }

const char* TemplateFileFilter(int kind)
{
    static const char* const kFilters[] = {
        "Zmf Model (*.ZMF)|*.zmf||", "Sound (*.WAV)|*.wav||",
        "DirectX Surface (*.DDS)|*.dds|Windows Image (*.BMP)|*.bmp|Targa (*.TGA)|*.tga||", "Lua Script (*.LUA)|*.lua||",
        "Zint VScript (*.ZINTVS)|*.zintvs||"};
    return kind >= 0 && kind < 5 ? kFilters[kind] : "";
}

const char* TemplateFileTitle(int kind)
{
    static const char* const kTitles[] = {"Open Model", "Open Sound", "Open Texture", "Open Script", "Open Script"};
    return kind >= 0 && kind < 5 ? kTitles[kind] : "";
}

std::string GameRelativePath(const std::string& path)
{
    const std::string game = g_gamedir.GetString();
    // The prefix is compared without case and cut off as it stands: with "c:\game\" set,
    // "C:\Game\objects\a.zmf" gives "objects\a.zmf". Other paths come back whole.
    if (!game.empty() && Ascii::StartsWithNoCase(path, game))
        return path.substr(game.size());
    return path;
}

// Returns the chosen text, or null when nothing was picked or the row cannot be browsed. The
// parameter is not written here; that is left to the caller. The text lives in a static string
// that the next successful browse overwrites.
const char* BrowseTemplateParam(const ITemplateManager& manager, TemplateParams& params, const PropertyRow& row)
{
    static std::string s_Text;
    if (row.id < 0 || (row.id & ICustomParams::kCustomRow) || row.id >= int(params.m_Params.size()))
        return nullptr;
    const Decl& p = params.m_Params[size_t(row.id)];
    const Decl* decl = manager.FindParam(p.name.GetText(), p.owner);
    std::string text = row.text;
    bool chosen = false;
    switch (p.Decl) {
    case ITemplateManager::T_FILE: {
        // For file parameters the declaration's owner field serves as the index into the title and
        // filter tables. Without a declaration, 5 lies just past both tables and gives empty
        // texts.
        const int kind = decl ? decl->owner : 5;
        gui::FileDialogRequest request;
        request.open = true;
        request.title = TemplateFileTitle(kind);
        request.filter = TemplateFileFilter(kind);
        request.initialPath = text;
        request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_HIDEREADONLY;
        if (gui::RunFileDialog(request) && !request.paths.empty()) {
            text = GameRelativePath(request.paths.front());
            chosen = true;
        }
        break;
    }
    case ITemplateManager::T_OBJECTNAME: {
        const uint32_t kind = decl ? decl->value[0] : p.value[0];
        ObjectClass* object = nullptr;
        // The kind is unsigned, so a single upper test covers the table, and it must stand before
        // the call that indexes kObjectKinds.
        if (!g_Choosers || kind > 6 || !g_Choosers->SelectObject(kObjectKinds[kind].classId, kObjectKinds[kind].actors, object) ||
            !object)
            break;
        const uint32_t cls = object->GetClassID();
        // Entities, and tag points whose stored kind is 1, are written by unique ID; other objects
        // are written by name.
        if (cls == OBJ_CLASSID_ENTITY || (cls == OBJ_CLASSID_TAGPOINT && GetStoredKind(object) == 1))
            text = UniqueIdText(*object);
        else
            text = object->GetName();
        chosen = true;
        break;
    }
    case ITemplateManager::T_EQUIPPACK:
        chosen = g_Choosers && g_Choosers->BrowseEquipmentPack(text);
        break;
    case ITemplateManager::T_FORMTYPE:
        chosen = g_Choosers && g_Choosers->BrowseZoneForm(text);
        break;
    case ITemplateManager::T_LEVELFUNCTION:
        chosen = g_Choosers && g_Choosers->BrowseScriptFunction(text);
        break;
    case ITemplateManager::T_ANIMATION:
        chosen = g_Choosers && g_Choosers->BrowseAnimation(text);
        break;
    case ITemplateManager::T_ACTIONLIST:
        chosen = g_Choosers && g_Choosers->BrowseAction(text);
        break;
    default:
        break;
    }
    if (!chosen)
        return nullptr;
    s_Text = text;
    return s_Text.c_str();
}

} // namespace Zint
