// VScript documents as script tables and back (load_vscript, save_vscript).
#include "script/BaseScript.h"

#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "script/ScriptManager.h"

#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Text is copied into the run's temporaries because a LuaValue holds only a pointer to it, and the
// document it comes from may go first. An unlisted type becomes the integer 0.
LuaValue ValueOf(const VScriptValue& v)
{
    switch (v.type) {
    case T_STRING:
    case T_TOKEN: return LuaValue::Str(g_ScriptMgr->AllocTempString(v.text.GetText()));
    case T_FLOAT: return LuaValue::Float(v.AsFloat());
    case T_INT: return LuaValue::Int(v.AsInt());
    case T_BOOL: return LuaValue::Bool(v.slot != 0);
    default: return LuaValue::Int(0);
    }
}

void AddValue(VScriptSaveKey& key, const LuaValue& v, int depth)
{
    switch (v.kind) {
    case LVK_FLOAT: key.AddFloat(v.f); break;
    case LVK_INT: key.AddInt(v.i); break;
    case LVK_STRING: key.AddString(v.s ? v.s : ""); break;
    case LVK_BOOL: key.AddBool(v.i != 0); break;
    // Indices run from 0, so {[0]=1, [1]={[0]=2, [1]=3}} adds 1, 2 and 3; an index with no entry
    // is passed over.
    case LVK_TABLE:
        // Nested arrays are flattened into the same key.
        if (v.t && depth < kMaxTableDepth)
            for (int n = 0; n < v.t->Size(); ++n)
                if (const LuaValue* e = v.t->Find(LuaValue::Int(n)))
                    AddValue(key, *e, depth + 1);
        break;
    default: break;
    }
}

} // namespace

// Child blocks go in before keys, and Set replaces an entry of the same name, so a key wins over a
// block and the last of several equal names wins. At kMaxTableDepth child blocks are dropped while
// the block's keys are still read.
void BlockToTable(const VScriptBlock& block, LuaTable& out, int depth)
{
    for (int b = 0; b < block.GetNumBlocks(); ++b) {
        const VScriptBlock* child = block.GetBlockAt(b);
        if (!child || depth >= kMaxTableDepth)
            continue;
        LuaTable* table = g_ScriptMgr->AllocTempTable();
        BlockToTable(*child, *table, depth + 1);
        // Set after the recursion, so the block's own name and id replace keys called _name or
        // _id.
        table->Set(LuaValue::Str("_name"), LuaValue::Str(g_ScriptMgr->AllocTempString(child->GetName())));
        table->Set(LuaValue::Str("_id"), LuaValue::Str(g_ScriptMgr->AllocTempString(child->GetId())));
        std::string key = child->GetName();
        // A block named door with id 7 is entered as door__7; TableToBlock splits it again.
        if (child->GetId()[0])
            key += std::string("__") + child->GetId();
        out.Set(LuaValue::Str(g_ScriptMgr->AllocTempString(key.c_str())), LuaValue::Table(table));
    }
    for (int k = 0; k < block.GetNumKeys(); ++k) {
        const VScriptKey* key = block.GetKeyAt(k);
        if (!key)
            continue;
        const LuaValue name = LuaValue::Str(g_ScriptMgr->AllocTempString(key->GetName()));
        // One value is stored bare; none or several become a table indexed from 0, the form
        // IsArray recognises when saving.
        if (key->GetNumValues() == 1) {
            out.Set(name, ValueOf(*key->GetValue(0)));
            continue;
        }
        LuaTable* list = g_ScriptMgr->AllocTempTable();
        for (int v = 0; v < key->GetNumValues(); ++v)
            list->Set(LuaValue::Int(v), ValueOf(*key->GetValue(v)));
        out.Set(name, LuaValue::Table(list));
    }
}

void TableToBlock(const LuaTable& table, VScriptSave& out, int depth)
{
    for (int n = 0; n < table.Size(); ++n) {
        const LuaTable::Pair& pair = table.At(n);
        if (pair.key.kind != LVK_STRING || !pair.key.s)
            continue;
        const char* name = pair.key.s;
        if (pair.value.kind == LVK_STRING && (strcasecmp(name, "_name") == 0 || strcasecmp(name, "_id") == 0))
            continue;
        if (pair.value.kind != LVK_TABLE) {
            if (pair.value.kind == LVK_OBJECT)
                continue;
            AddValue(*out.AddKey(name), pair.value, depth);
            continue;
        }
        if (!pair.value.t || depth >= kMaxTableDepth)
            continue;
        // An empty table counts as an array too, so it is written as a key without values, not as
        // a block.
        if (pair.value.t->IsArray()) {
            AddValue(*out.AddKey(name), pair.value, depth);
            continue;
        }
        // The first __ divides name from id: a__b__c gives block a with id b__c. The name comes
        // from this key, not from the _name field.
        const char* cut = std::strstr(name, "__");
        const std::string blockName = cut ? std::string(name, size_t(cut - name)) : std::string(name);
        VScriptSave* child = out.AddBlock(blockName.c_str(), cut ? cut + 2 : nullptr);
        if (child)
            TableToBlock(*pair.value.t, *child, depth + 1);
    }
}

int LoadVScript(lua_State* L)
{
    // Keeps the temporary tables and strings alive until PushTable has copied them into Lua.
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("load_vscript", "s");
    String path;
    ResolvePathToString(call.NextString().GetText(), path);
    VScript document;
    // The script gets 0 in place of a table when loading fails.
    if (!document.Load(path.GetText())) {
        call.PushInt(0);
        return call.Results();
    }
    LuaTable* table = sg->AllocTempTable();
    BlockToTable(document, *table);
    call.PushTable(*table);
    return call.Results();
}

int SaveVScript(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("save_vscript", "ts");
    // The Next calls share one cursor, so they must follow the order of the signature: table, then
    // path.
    LuaTable* table = call.NextArray();
    String path;
    ResolvePathToString(call.NextString().GetText(), path);
    VScriptSave save;
    save.InitRoot();
    TableToBlock(*table, save);
    call.PushBool(save.Save(path.GetText()));
    return call.Results();
}

} // namespace Zint
