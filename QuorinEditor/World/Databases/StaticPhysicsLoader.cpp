/*
 * Fills name lists from a physics script and converts positions between a full list and its cloth
 * or rigid-body subset. Load resolves the script path and hands it to LoadFile, which replaces the
 * lists section by section. A name enters the full list and, depending on its "editor" text, the
 * subsets too, so Translate can match entries by name alone. The index functions work on the lists
 * of StaticPhysicsTemplates::Get(), whichever object was passed to Load.
 */
#include "World/Databases/StaticPhysicsLoader.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Platform/win32/AsciiCase.h"

#include <cstring>

namespace Zint::StaticPhysics {

namespace {

struct Use {
    bool cloth = false, rigidBody = false;
};

// A case-sensitive substring search, so one text may set both flags; a block without the key sets
// neither and stays in the full list only.
Use EditorUse(const VScriptBlock& block)
{
    const char* text = block.GetString("editor");
    if (!text)
        return {};
    return {std::strstr(text, "Cloth") != nullptr, std::strstr(text, "RigidBody") != nullptr};
}

// "name: more words" keeps the name; an id without a colon stays whole.
std::string MaterialName(const char* id)
{
    std::string name = id ? id : "";
    const size_t colon = name.find(':');
    if (colon == std::string::npos)
        return name;
    // The colon is cut first, then the rest at its first blank: "wood oak: hard" gives "wood".
    name.resize(colon);
    const size_t blank = name.find(' ');
    if (blank != std::string::npos)
        name.resize(blank);
    return name;
}

template <class F>
void ForEachChild(const VScriptBlock* block, const char* childName, F&& f)
{
    // A missing parent block simply has no children.
    if (!block)
        return;
    for (int i = 0; i < block->GetNumBlocks(); ++i)
        if (const VScriptBlock* child = block->GetBlockAt(i); child && std::strcmp(child->GetName(), childName) == 0)
            f(*child);
}

} // namespace

bool LoadFile(StaticPhysicsTemplates& lists, const char* path)
{
    VScript doc;
    // Returning before the first clear is what keeps the lists as they were when the script does
    // not load.
    if (!path || !doc.Load(path))
        return false;
    // A section is cleared only when the script has it, so a script without "Templates" keeps the
    // previous templates while its other sections are still replaced.
    if (const VScriptBlock* templates = doc.GetBlock("Templates")) {
        lists.templates.clear();
        lists.freeboxExcluded.clear();
        lists.clothTemplates.clear();
        lists.rigidBodyTemplates.clear();
        ForEachChild(templates, "Template", [&](const VScriptBlock& t) {
            lists.templates.emplace_back(t.GetId());
            bool freebox = true;
            t.ReadBool("EditorFreeboxGenerator", freebox);
            // One flag is pushed per template, so freeboxExcluded shares its indices with
            // templates. It stores the opposite of the script's key, and freebox starts as true so
            // that the default is not excluded.
            lists.freeboxExcluded.push_back(!freebox);
            const Use use = EditorUse(t);
            if (use.cloth)
                lists.clothTemplates.emplace_back(t.GetId());
            if (use.rigidBody)
                lists.rigidBodyTemplates.emplace_back(t.GetId());
        });
    }
    if (const VScriptBlock* materials = doc.GetBlock("Materials")) {
        lists.materials.clear();
        lists.densities.clear();
        lists.clothMaterials.clear();
        lists.rigidBodyMaterials.clear();
        ForEachChild(materials, "Material", [&](const VScriptBlock& m) {
            const std::string name = MaterialName(m.GetId());
            lists.materials.push_back(name);
            float density = 0.0f;
            // Only a first value of type float is taken; otherwise the density stays 0. It is
            // pushed either way, because densities runs parallel to materials.
            if (const VScriptKey* key = m.GetKey("density"))
                if (const VScriptValue* v = key->GetValue(0); v && v->type == T_FLOAT)
                    density = v->AsFloat();
            lists.densities.push_back(density);
            const Use use = EditorUse(m);
            if (use.cloth)
                lists.clothMaterials.push_back(name);
            if (use.rigidBody)
                lists.rigidBodyMaterials.push_back(name);
        });
    }
    if (const VScriptBlock* shapes = doc.GetBlock("Shapes")) {
        lists.shapes.clear();
        ForEachChild(shapes, "Shape", [&](const VScriptBlock& s) { lists.shapes.emplace_back(s.GetId()); });
    }
    return true;
}

void Load(StaticPhysicsTemplates& lists)
{
    if (!ZINT_CHECK_TEXT(g_staticphysics.GetType() == ConVar::T_STRING, "m_varType==T_STRING"))
        return;
    const char* value = g_staticphysics.GetString();
    if (!LoadFile(lists, ResolvePath(value)))
        LogPrint("WARNING: Failed to locate static physics script <%s>", value);
}

int Translate(const std::vector<std::string>& from, int index, const std::vector<std::string>& to)
{
    if (index < 0 || index >= int(from.size()))
        return -1;
    // With from {A, B, C} and to {C}, index 2 gives 0 and index 0 gives -1.
    return StaticPhysicsTemplates::Find(to, from[size_t(index)].c_str());
}

namespace {
const StaticPhysicsTemplates& L() { return StaticPhysicsTemplates::Get(); }
} // namespace

int TemplateToRigidBodyIndex(int i) { return Translate(L().templates, i, L().rigidBodyTemplates); }
int TemplateToClothIndex(int i) { return Translate(L().templates, i, L().clothTemplates); }
int RigidBodyToTemplateIndex(int i) { return Translate(L().rigidBodyTemplates, i, L().templates); }
int ClothToTemplateIndex(int i) { return Translate(L().clothTemplates, i, L().templates); }
int MaterialToRigidBodyIndex(int i) { return Translate(L().materials, i, L().rigidBodyMaterials); }
int MaterialToClothIndex(int i) { return Translate(L().materials, i, L().clothMaterials); }
int RigidBodyToMaterialIndex(int i) { return Translate(L().rigidBodyMaterials, i, L().materials); }
int ClothToMaterialIndex(int i) { return Translate(L().clothMaterials, i, L().materials); }

} // namespace Zint::StaticPhysics
