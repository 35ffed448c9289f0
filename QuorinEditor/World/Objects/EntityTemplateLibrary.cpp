// The entity template library: folder listing, template files, class templates and lookups.
#include "World/Objects/EntityTemplateLibrary.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/DirScan.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Zint {

namespace {

// Reads the template files of one folder into classes that own their templates, and finds
// templates by path or by model file. Load sorts the file names and passes them one by one to
// LoadFile, which finds or makes the class, sets up its class template and only then parses the
// template blocks, because ParseTemplate copies from the class template. Lookups return raw
// pointers into the library, which die with Clear, Load or the destructor. The pointer declared
// here is set by the constructor and handed out by Get.
EntityTemplateLibrary* g_EntityTemplateLibrary = nullptr;

bool NameIs(const char* a, const char* b) { return StringEqualsNoCase(a ? a : "", b ? b : ""); }

// "defaults": the whole flag word is rebuilt; a key that is absent leaves its bit clear.
void ApplyDefaults(const VScriptBlock& defaults, EntityTemplate& t)
{
    // A bit is set when the value read equals setWhen, so a key with setWhen false sets its bit by
    // being off: CastLightmap on and CastSunShadow off give 0x20 | 0x02 = 0x22.
    static const struct {
        const char* key;
        uint32_t bit;
        bool setWhen;
    } kBits[] = {{"CastLightmap", 0x20, true},     {"CastSunShadow", 0x02, false}, {"RecvSunShadow", 0x04, false},
                 {"CastShadowVolums", 0x80, false}, {"SelfShadowing", 0x08, true}, {"SkipOnLowSpec", 0x10, true}};
    // Bits copied from the class template are dropped here, so a template with its own "defaults"
    // block inherits none of them.
    t.flags = 0;
    for (const auto& b : kBits) {
        bool value = false;
        if (defaults.ReadBool(b.key, value) && value == b.setWhen)
            t.flags |= b.bit;
    }
    defaults.ReadFloat("LodDist", t.lodDist);
    defaults.ReadFloat("ViewDist", t.viewDist);
}

void ApplyBody(const VScriptBlock& body, EntityTemplate& t)
{
    if (const VScriptBlock* defaults = body.GetBlock("defaults"))
        ApplyDefaults(*defaults, t);
    if (const VScriptBlock* exportable = body.GetBlock("exportable")) {
        // An own declaration replaces the one shared with the class template; only the pointer
        // changes, so the shared declaration stays as it is.
        t.ownDecl.Clear();
        t.ownDecl.Load(*exportable);
        t.decl = &t.ownDecl;
    }
    bool on = false;
    if (body.ReadBool("PouchSlot", on) && on)
        t.extraFlags |= EntityTemplate::EXTRA_POUCH_SLOT;
    // Unlike PouchSlot, which can only set its bit, this key works both ways; without it the
    // inherited or default lock stays.
    if (body.ReadBool("LockScale", on))
        t.scaleLock = on ? 1 : 0;
}

} // namespace

String GetEntityModelsFolder()
{
    String out = g_gamedir.GetString();
    out += g_modelsdir.GetString();
    return out;
}

String ResolveVisualPath(const char* name)
{
    if (!name)
        return String();
    if (std::strchr(name, ':'))
        return String(ResolvePath(name));
    String out = GetEntityModelsFolder();
    out += name;
    return out;
}

String MakeTemplatePath(const EntityTemplate& t)
{
    String path = t.cls ? t.cls->name : String();
    path += "\\";
    path += t.name;
    return path;
}

EntityTemplateLibrary::EntityTemplateLibrary() { g_EntityTemplateLibrary = this; }

EntityTemplateLibrary::~EntityTemplateLibrary()
{
    Clear();
    // A library constructed later may have taken over the pointer, which must then stay.
    if (g_EntityTemplateLibrary == this)
        g_EntityTemplateLibrary = nullptr;
}

EntityTemplateLibrary* EntityTemplateLibrary::Get() { return g_EntityTemplateLibrary; }

void EntityTemplateLibrary::Clear() { m_Classes.clear(); }

void EntityTemplateLibrary::Load()
{
    // Clearing comes first, so a wrong variable type or a folder without matching files leaves an
    // empty library.
    Clear();
    if (!ZINT_CHECK_TEXT(e_templatesdir.GetType() == ConVar::T_STRING, "m_varType==T_STRING"))
        return;
    String folder;
    ResolvePathToString(e_templatesdir.GetString(), folder);
    const std::string pattern = std::string(folder.GetText()) + kFilePattern;
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0 ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    // The host lists in no particular order; templates and the winning class template follow names.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Names that differ only in case are ordered by their exact text, so the result does not
        // depend on the listing order.
        const std::string la = Ascii::ToLower(a), lb = Ascii::ToLower(b);
        return la != lb ? la < lb : a < b;
    });
    for (const std::string& name : names)
        LoadFile((std::string(folder.GetText()) + name).c_str());
}

void EntityTemplateLibrary::LoadFile(const char* path)
{
    VScript doc;
    if (!doc.Load(path)) {
        LogPrint("WARNING: Failed to load entity template <%s>", path);
        return;
    }
    String className;
    if (!doc.ReadString("templateClass", className)) {
        LogPrint("WARNING: Template class not specified for entity templates <%s>", path);
        return;
    }
    EntityTemplateClass* cls = FindClass(className.GetText());
    if (!cls) {
        auto made = std::make_unique<EntityTemplateClass>();
        made->name = className;
        made->actor = NameIs(className.GetText(), "Actor") ? 1u : 0u;
        // The raw pointer stays valid after the move and while m_Classes grows, since the class
        // itself lives on the heap.
        cls = made.get();
        m_Classes.push_back(std::move(made));
    }
    // The first "ClassTemplate" block loaded for a class wins and later ones are ignored. It is
    // built before the loop below because templates parsed there may copy from it.
    if (!cls->classTemplate)
        if (const VScriptBlock* body = doc.GetBlock("ClassTemplate")) {
            cls->classTemplate = std::make_unique<EntityTemplate>();
            cls->classTemplate->cls = cls;
            cls->classTemplate->decl = &cls->classTemplate->ownDecl;
            ApplyBody(*body, *cls->classTemplate);
        }
    for (int b = 0; b < doc.GetNumBlocks(); ++b) {
        const VScriptBlock* block = doc.GetBlockAt(b);
        if (!NameIs(block->GetName(), className.GetText()))
            continue;
        auto record = std::make_unique<EntityTemplate>();
        if (ParseTemplate(*block, *record, *cls)) {
            record->name = block->GetId();
            record->cls = cls;
            cls->templates.push_back(std::move(record));
        } else {
            LogPrint("WARNING: Failed to load entity template <%s,%s>", cls->name.GetText(), block->GetId());
        }
    }
    // A class still without templates after this file is removed together with its class template.
    // cls dangles from then on, so this has to stay the last step.
    if (cls->templates.empty())
        m_Classes.erase(std::find_if(m_Classes.begin(), m_Classes.end(),
                                     [&](const std::unique_ptr<EntityTemplateClass>& c) { return c.get() == cls; }));
}

bool EntityTemplateLibrary::ParseTemplate(const VScriptBlock& block, EntityTemplate& record, EntityTemplateClass& cls)
{
    const VScriptBlock* editor = block.GetBlock("editor");
    if (!editor)
        return false;
    editor->ReadString("visual", record.visual);
    bool useClass = false;
    if (editor->ReadBool("useClassTemplate", useClass) && useClass) {
        if (!cls.classTemplate) {
            LogPrint("WARNING: Class Template not specified for class <%s>", cls.name.GetText());
            return false;
        }
        const EntityTemplate& base = *cls.classTemplate;
        // The declaration is shared, not copied: the pointer leads into the class template, which
        // the class owns alongside its templates.
        record.decl = base.decl;
        record.flags = base.flags;
        record.lodDist = base.lodDist;
        record.viewDist = base.viewDist;
        record.scaleLock = base.scaleLock;
    } else {
        record.decl = &record.ownDecl;
    }
    // Own keys are applied last so that they override the values taken from the class template.
    ApplyBody(*editor, record);
    return true;
}

EntityTemplateClass* EntityTemplateLibrary::FindClass(const char* name) const
{
    for (const auto& c : m_Classes)
        if (NameIs(c->name.GetText(), name))
            return c.get();
    return nullptr;
}

EntityTemplate* EntityTemplateLibrary::FindTemplateByPath(const char* path) const
{
    if (!path)
        return nullptr;
    // The first "\" splits the path, so "Actor\Guard\Elite" looks for "Guard\Elite" in class
    // "Actor". A class part of 512 characters or more finds nothing.
    const char* slash = std::strchr(path, '\\');
    if (!slash || slash - path >= 512)
        return nullptr;
    const std::string className(path, size_t(slash - path));
    const EntityTemplateClass* cls = FindClass(className.c_str());
    if (!cls)
        return nullptr;
    for (const auto& t : cls->templates)
        if (NameIs(t->name.GetText(), slash + 1))
            return t.get();
    return nullptr;
}

EntityTemplate* EntityTemplateLibrary::FindTemplateByFile(const char* modelFile) const
{
    // Both sides are resolved before comparing, so an alias path can match a name relative to the
    // models folder. The first match in class and template order wins.
    const String wanted = ResolveVisualPath(modelFile);
    for (const auto& c : m_Classes)
        for (const auto& t : c->templates)
            if (NameIs(ResolveVisualPath(t->visual.GetText()).GetText(), wanted.GetText()))
                return t.get();
    return nullptr;
}

} // namespace Zint
