/*
 * Keeps zones, forms and reaction types as named objects, together with the reactions that link
 * them, and moves them to and from a script file. A reaction holds plain pointers into the three
 * lists that own those objects, so whatever takes an object out of a list must drop its reactions
 * first. In the file the links are names, which Load resolves back to pointers and Save writes out
 * again. Load works on local lists and replaces the members at the end, while Save merges into the
 * file already there. Most errors reach the caller as an Exception.
 */
#include "World/AI/ZoneManager.h"

#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Zint::ZoneManager {

namespace {

// One path shared by all databases: a change affects later reads of the defaults, not types
// already loaded.
std::string g_DefaultTypesFile = Database::kDefaultTypesFile;

// The message formatted into 256 characters.
std::string Format(const char* format, const char* text)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, text ? text : "");
    return buffer;
}

// Compares names exactly, case included, and returns the first match or null. The list keeps
// ownership, so the pointer lasts only as long as the object stays in it.
template <typename T>
T* FindIn(const std::vector<std::unique_ptr<T>>& list, const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& o : list)
        if (o->GetName() == name)
            return o.get();
    return nullptr;
}

template <typename T>
std::vector<std::string> NamesOf(const std::vector<std::unique_ptr<T>>& list)
{
    std::vector<std::string> names;
    for (const auto& o : list)
        names.push_back(o->GetName());
    return names;
}

// The children named `child` of the root block `name` (both found without regard to case).
template <typename T>
bool ReadObjects(const VScriptBlock& root, const char* name, const char* child,
                 std::vector<std::unique_ptr<T>>& out)
{
    // The result tells a missing block from an empty one: an empty block gives true and no
    // objects, so Load then doesn't fall back to the default types.
    const VScriptBlock* block = root.GetBlock(name);
    if (!block)
        return false;
    for (int i = 0; i < block->GetNumBlocks(); ++i) {
        const VScriptBlock* b = block->GetBlockAt(i);
        if (b && strcasecmp(b->GetName(), child) == 0)
            out.push_back(std::make_unique<T>(*b));
    }
    return true;
}

// A missing key and a key without values both give null, which Load rejects as a bad reaction.
const char* KeyText(const VScriptBlock& block, const char* key)
{
    const VScriptKey* k = block.GetKey(key);
    return k && k->GetNumValues() > 0 ? k->GetString(0) : nullptr;
}

} // namespace

ObjectBase::ObjectBase(std::string name) : m_Name(std::move(name))
{
    if (m_Name.empty())
        throw Exception("Bad object name");
}

// A block without an id becomes an empty name, so the constructor it delegates to throws.
ObjectBase::ObjectBase(const VScriptBlock& block) : ObjectBase(std::string(block.GetId() ? block.GetId() : "")) {}

void ObjectBase::Save(VScriptSave* block) const
{
    if (ZINT_CHECK_TEXT(block != nullptr, "block != NULL"))
        block->SetId(m_Name.c_str());
}

Database::Database()
{
    for (const char* form : {"Diversant", "Civilian", "Soldier", "Officer"})
        m_Forms.push_back(std::make_unique<Form>(form));
    LoadDefaultReactionTypes();
}

// No built-in forms are added on this path, so a file with reactions needs its own Forms block.
Database::Database(const char* path) { Load(path); }

Database::~Database() = default;

void Database::SetDefaultTypesFile(const char* path) { g_DefaultTypesFile = path ? path : kDefaultTypesFile; }

// Starts from the single built-in type and replaces it only once the file's block has been read in
// full. A missing file or block, or a nameless type, thus leaves Default in place. The types are
// looked up inside the zones block here, whereas Load expects them at the root.
void Database::ReadDefaultTypes(std::vector<std::unique_ptr<ReactionType>>& out)
{
    out.clear();
    out.push_back(std::make_unique<ReactionType>("Default"));
    VScript script;
    if (!script.Load(g_DefaultTypesFile.c_str()))
        return;
    const VScriptBlock* zones = script.GetBlock("zones");
    const VScriptBlock* types = zones ? zones->GetBlock("ReactionTypes") : nullptr;
    if (!types)
        return;
    std::vector<std::unique_ptr<ReactionType>> read;
    try {
        for (int i = 0; i < types->GetNumBlocks(); ++i) {
            const VScriptBlock* b = types->GetBlockAt(i);
            if (b && strcasecmp(b->GetName(), "ReactionType") == 0)
                read.push_back(std::make_unique<ReactionType>(*b));
        }
    } catch (const Exception&) {
        return;   // a type without a name: the built-in default stays
    }
    out = std::move(read);
}

void Database::LoadDefaultReactionTypes()
{
    std::vector<std::unique_ptr<ReactionType>> types;
    ReadDefaultTypes(types);
    // Reactions must not keep types that leave the list.
    std::erase_if(m_Reactions, [&](const std::unique_ptr<Reaction>& r) {
        // Types are compared by address, and the new ones were created while the old still exist.
        // A reaction to an old type therefore goes, even if a new type has the same name.
        return std::none_of(types.begin(), types.end(), [&](const auto& t) { return t.get() == r->type; });
    });
    m_ReactionTypes = std::move(types);
}

// Any exception leaves the database as it was, because the members are not touched until every
// name has been resolved. One bad reaction therefore rejects the whole file.
void Database::Load(const char* path)
{
    VScript script;
    if (!path || !script.Load(path))
        throw Exception(Format("Can't load file %s", path));

    std::vector<std::unique_ptr<Zone>> zones;
    std::vector<std::unique_ptr<Form>> forms;
    std::vector<std::unique_ptr<ReactionType>> types;
    std::vector<std::unique_ptr<Reaction>> reactions;
    ReadObjects(script, "Zones", "Zone", zones);
    if (!ReadObjects(script, "ReactionTypes", "ReactionType", types))
        ReadDefaultTypes(types);
    const bool hasForms = ReadObjects(script, "Forms", "Form", forms);
    // Without a Forms block the reactions are resolved against the forms already held, which then
    // have to stay in place at the end.
    const auto& formList = hasForms ? forms : m_Forms;

    if (const VScriptBlock* block = script.GetBlock("Reactions")) {
        for (int i = 0; i < block->GetNumBlocks(); ++i) {
            const VScriptBlock* b = block->GetBlockAt(i);
            if (!b || strcasecmp(b->GetName(), "Reaction") != 0)
                continue;
            const char* actor = KeyText(*b, "ActorForm");
            const char* player = KeyText(*b, "PlayerForm");
            const char* zone = KeyText(*b, "PlayerZone");
            const char* type = KeyText(*b, "Reaction");
            if (!actor || !player || !zone || !type)
                throw Exception("Bad reaction format");
            auto r = std::make_unique<Reaction>();
            if (!(r->actorForm = FindIn(formList, actor)))
                throw Exception(Format("Can't load reaction. Bad actor form: %s", actor));
            if (!(r->playerForm = FindIn(formList, player)))
                throw Exception(Format("Can't load reaction. Bad player form: %s", player));
            if (!(r->zone = FindIn(zones, zone)))
                throw Exception(Format("Can't load reaction. Bad player zone: %s", zone));
            if (!(r->type = FindIn(types, type)))
                throw Exception(Format("Can't load reaction. Bad reaction type: %s", type));
            reactions.push_back(std::move(r));
        }
    }
    // Everything read: the new lists replace the old ones together.
    m_Reactions = std::move(reactions);
    // The old reactions are already gone when the old zones are freed. The new reactions stay
    // valid, since moving a list hands over the pointers and leaves the objects where they are.
    m_Zones = std::move(zones);
    if (hasForms)
        m_Forms = std::move(forms);
    m_ReactionTypes = std::move(types);
}

// Starts from the tree of the existing file, so blocks this class doesn't handle survive. Reaction
// types are not written; a block of them already in the file is carried over.
void Database::Save(const char* path) const
{
    if (!path)
        throw Exception("Can't save file ");
    VScriptSave tree;
    tree.InitRoot();
    VScript existing;
    if (existing.Load(path))
        tree.CopyTree(existing);

    // Removes entries whose object no longer exists. Counting down keeps the indices still to be
    // visited valid: with 3 children it visits 2, 1, 0, and removing 2 shifts neither of the
    // others.
    auto prune = [&](const char* name, auto& list) {
        VScriptSave* block = tree.GetBlock(name);
        if (!block)
            return;
        for (int i = block->GetNumBlocks(); i-- > 0;)
            if (!FindIn(list, block->GetBlockAt(i)->GetId()))
                block->RemoveBlock(i);
    };
    prune("Zones", m_Zones);
    prune("Forms", m_Forms);
    for (int i = tree.GetNumBlocks(); i-- > 0;)
        if (std::strcmp(tree.GetBlockAt(i)->GetName(), "Reactions") == 0)
            tree.RemoveBlock(i);

    auto write = [&](const char* name, const char* child, const auto& list) {
        VScriptSave* block = tree.GetBlock(name);
        if (!block)
            block = tree.AddBlock(name);
        for (const auto& o : list) {
            VScriptSave* target = nullptr;
            for (int i = 0; i < block->GetNumBlocks() && !target; ++i) {
                VScriptSave* b = block->GetBlockAt(i);
                // The name comparison needs an id that isn't null. Pruning has already removed
                // children without one, so it must run before this.
                if (std::strcmp(b->GetName(), child) == 0 && o->GetName() == b->GetId())
                    target = b;
            }
            if (!target)
                target = block->AddBlock(child, o->GetName().c_str());
            o->Save(target);
        }
    };
    write("Zones", "Zone", m_Zones);
    write("Forms", "Form", m_Forms);

    VScriptSave* reactions = tree.AddBlock("Reactions");
    for (const auto& r : m_Reactions) {
        VScriptSave* b = reactions->AddBlock("Reaction");
        b->AddKey("ActorForm")->AddString(r->actorForm->GetName().c_str());
        b->AddKey("PlayerForm")->AddString(r->playerForm->GetName().c_str());
        b->AddKey("PlayerZone")->AddString(r->zone->GetName().c_str());
        b->AddKey("Reaction")->AddString(r->type->GetName().c_str());
    }
    if (!tree.Save(path))
        throw Exception(Format("Can't save file %s", path));
}

Zone* Database::FindZone(const char* name) const { return FindIn(m_Zones, name); }
Form* Database::FindForm(const char* name) const { return FindIn(m_Forms, name); }
ReactionType* Database::FindReactionType(const char* name) const { return FindIn(m_ReactionTypes, name); }

// Names are the lookup keys, so a duplicate would be hidden behind the first zone of that name.
void Database::AddZone(const char* name)
{
    if (!name || !*name)
        throw Exception("Can't add new zone. There is no name");
    if (FindZone(name))
        throw Exception("Can't add new zone. Duplicated names");
    m_Zones.push_back(std::make_unique<Zone>(name));
}

void Database::AddForm(const char* name)
{
    if (!name || !*name)
        throw Exception("Can't add new form. There is no name");
    if (FindForm(name))
        throw Exception("Can't add new form. Duplicated names");
    m_Forms.push_back(std::make_unique<Form>(name));
}

void Database::RemoveZone(const char* name)
{
    Zone* zone = FindZone(name);
    if (!zone)
        return;
    // Reactions go first, as they point to the zone that the next line frees.
    std::erase_if(m_Reactions, [zone](const auto& r) { return r->zone == zone; });
    std::erase_if(m_Zones, [zone](const auto& z) { return z.get() == zone; });
}

void Database::RemoveForm(const char* name)
{
    Form* form = FindForm(name);
    if (!form)
        return;
    // A form can appear on either side of a reaction, so both roles are checked.
    std::erase_if(m_Reactions, [form](const auto& r) { return r->actorForm == form || r->playerForm == form; });
    std::erase_if(m_Forms, [form](const auto& f) { return f.get() == form; });
}

// Zone, actor form and player form together are the key: setting a second type for the same three
// replaces the first. A null type name removes the reaction, while an unknown one throws. All
// names are resolved before anything changes.
void Database::SetReaction(const char* zoneName, const char* actorFormName, const char* playerFormName,
                           const char* reactionTypeName)
{
    Zone* zone = FindZone(zoneName);
    if (!zone)
        throw Exception(Format("Can't find zone %s", zoneName));
    Form* actor = FindForm(actorFormName);
    if (!actor)
        throw Exception(Format("Can't find form %s", actorFormName));
    Form* player = FindForm(playerFormName);
    if (!player)
        throw Exception(Format("Can't find form %s", playerFormName));
    ReactionType* type = nullptr;
    if (reactionTypeName && !(type = FindReactionType(reactionTypeName)))
        throw Exception(Format("Can't find reaction type %s", reactionTypeName));
    auto it = std::find_if(m_Reactions.begin(), m_Reactions.end(), [&](const auto& r) {
        return r->zone == zone && r->actorForm == actor && r->playerForm == player;
    });
    if (!type) {
        if (it != m_Reactions.end())
            m_Reactions.erase(it);
        return;
    }
    if (it == m_Reactions.end()) {
        m_Reactions.push_back(std::make_unique<Reaction>());
        // The push_back may have moved the list's storage, so the iterator is taken again.
        it = m_Reactions.end() - 1;
    }
    **it = {zone, actor, player, type};
}

std::vector<std::string> Database::GetZoneNames() const { return NamesOf(m_Zones); }
std::vector<std::string> Database::GetFormNames() const { return NamesOf(m_Forms); }
std::vector<std::string> Database::GetReactionTypeNames() const { return NamesOf(m_ReactionTypes); }

std::vector<std::array<std::string, 3>> Database::GetReactions(const char* zoneName, const char* actorFormName,
                                                               const char* playerFormName) const
{
    std::vector<std::array<std::string, 3>> out;
    const Zone* zone = FindZone(zoneName);
    const Form* actor = actorFormName ? FindForm(actorFormName) : nullptr;
    const Form* player = playerFormName ? FindForm(playerFormName) : nullptr;
    // A null form name matches any form, but a name that isn't found gives an empty result. Both
    // leave a null pointer, so the names have to be tested as well. The zone is required.
    if (!zone || (actorFormName && !actor) || (playerFormName && !player))
        return out;
    for (const auto& r : m_Reactions)
        if (r->zone == zone && (!actor || r->actorForm == actor) && (!player || r->playerForm == player))
            out.push_back({r->actorForm->GetName(), r->playerForm->GetName(), r->type->GetName()});
    return out;
}

} // namespace Zint::ZoneManager
