// Variables bound to VScript key paths.
#include "Kernel/VariableScript.h"

#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"

#include <cstring>

namespace Zint {

namespace {
// The limit is inclusive: a path of exactly 512 characters passes, and one of 513 makes SplitPath
// fail, so Save and Load skip its binding.
constexpr size_t kMaxPath = 512;
constexpr size_t kMaxBlocks = 32;
} // namespace

// Fills the part common to the types. The caller then stores the default in the field that matches
// `type`, which IsAtDefault and ResetToDefaults read back by the same `type`.
VariableScript::Binding VariableScript::MakeBinding(void* address, int count, int type, const char* path)
{
    Binding b;
    b.address = address;
    b.count = count;
    b.type = type;
    b.path = path;
    return b;
}

// Each check stands left of `&& ok`, so it runs even after an earlier one failed and one call
// reports every bad argument. The path's length is not tested here; that waits until Save or Load.
bool VariableScript::Check(const char* path, const void* address, int sz) const
{
    bool ok = ZINT_CHECK(path);
    ok = ZINT_CHECK_TEXT(address, "v") && ok;
    return ZINT_CHECK_TEXT(sz >= 1, "sz>=1") && ok;
}

void VariableScript::BindInt(const char* path, int* i, int sz)
{
    if (!Check(path, i, sz))
        return;
    Binding b = MakeBinding(i, sz, kInt, path);
    // The default is the first element's value at this moment, so the variable must be initialised
    // before it is bound.
    b.def.i = *i;
    m_bindings.push_back(b);
}

void VariableScript::BindFloat(const char* path, float* f, int sz)
{
    if (!Check(path, f, sz))
        return;
    Binding b = MakeBinding(f, sz, kFloat, path);
    b.def.f = *f;
    m_bindings.push_back(b);
}

void VariableScript::BindBool(const char* path, bool* v, int sz)
{
    if (!Check(path, v, sz))
        return;
    Binding b = MakeBinding(v, sz, kBool, path);
    b.def.b = *v;
    m_bindings.push_back(b);
}

void VariableScript::BindVector(const char* path, Vector3* v, int sz)
{
    if (!Check(path, v, sz))
        return;
    Binding b = MakeBinding(v, sz, kVector, path);
    b.defVector = *v;
    m_bindings.push_back(b);
}

void VariableScript::BindString(const char* path, std::string* s, const char* def, int sz)
{
    if (!Check(path, s, sz))
        return;
    Binding b = MakeBinding(s, sz, kString, path);
    // Unlike the other types, the default comes from the caller; the current text of `*s` is not
    // read.
    b.defText = def;
    m_bindings.push_back(b);
}

// Turns "Terrain/Detail/sizes" into the blocks Terrain and Detail and the key "sizes". A path
// without a slash gives no blocks, so its key belongs directly to the block passed to Save or
// Load.
bool VariableScript::SplitPath(const char* path, Path& out)
{
    out = {};
    if (!ZINT_CHECK_TEXT(std::strlen(path) <= kMaxPath, "strlen(d.Path) <= 512"))
        return false;
    std::string_view rest(path);
    size_t slash;
    while ((slash = rest.find('/')) != std::string_view::npos) {
        // Tested before adding, so the 33rd block name is reported and dropped together with those
        // after it.
        if (out.blocks.size() == kMaxBlocks) {
            ZINT_ASSERT_TEXT(false, "0");
            break;
        }
        out.blocks.emplace_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    // Normally `rest` is already the bare key. After the break above it still holds dropped block
    // names, so only the text behind the last slash counts: "b/b/key" gives "key".
    out.key = std::string(rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1));
    return true;
}

bool VariableScript::IsAtDefault(const Binding& b) const
{
    switch (b.type) {
    case kFloat: return *static_cast<const float*>(b.address) == b.def.f;
    case kBool: return *static_cast<const bool*>(b.address) == b.def.b;
    case kInt: return *static_cast<const int*>(b.address) == b.def.i;
    // Compares bytes rather than numbers, unlike the float case.
    case kVector: return std::memcmp(b.address, &b.defVector, sizeof(Vector3)) == 0;
    case kString: return *static_cast<const std::string*>(b.address) == (b.defText ? b.defText : "");
    }
    return false;
}

void VariableScript::Save(Script* block, bool skipDefaults) const
{
    if (!ZINT_CHECK(block))
        return;
    for (const Binding& b : m_bindings) {
        Path path;
        if (!SplitPath(b.path, path))
            continue;
        // Must come before the walk below, or skipped defaults would leave empty blocks behind.
        // Arrays are excluded because IsAtDefault looks at the first element only.
        if (skipDefaults && b.count == 1 && IsAtDefault(b))
            continue;
        Script* target = block;
        // Reuses a block that exists, so "Camera/speed" and "Camera/pos" share one Camera block.
        for (const std::string& name : path.blocks) {
            Script* child = target->FindBlock(name.c_str());
            target = child ? child : target->AddBlock(name.c_str(), "");
        }
        ScriptKey* key = target->AddKey(path.key.c_str());
        // The elements go into one key in sequence: two bound vectors give six floats.
        for (int e = 0; e < b.count; ++e) {
            switch (b.type) {
            case kFloat: key->AddValue(T_FLOAT)->floatValue = static_cast<const float*>(b.address)[e]; break;
            case kBool: key->AddValue(T_BOOL)->intValue = static_cast<const bool*>(b.address)[e] ? 1 : 0; break;
            case kInt: key->AddValue(T_INT)->intValue = static_cast<const int*>(b.address)[e]; break;
            case kVector: {
                const Vector3& v = static_cast<const Vector3*>(b.address)[e];
                for (float c : {v.x, v.y, v.z})
                    key->AddValue(T_FLOAT)->floatValue = c;
                break;
            }
            case kString: key->AddValue(T_STRING)->text = static_cast<const std::string*>(b.address)[e]; break;
            }
        }
    }
}

void VariableScript::Load(const VScriptBlock& block) const
{
    for (const Binding& b : m_bindings) {
        Path path;
        if (!SplitPath(b.path, path))
            continue;
        const VScriptBlock* source = &block;
        // After the first missing block `source` stays null, which leads to a null key and an
        // untouched variable.
        for (const std::string& name : path.blocks)
            if (source)
                source = source->GetBlock(name.c_str());
        const VScriptKey* key = source ? source->GetKey(path.key.c_str()) : nullptr;
        if (!key)
            continue;
        const int perElement = b.type == kVector ? 3 : 1;
        for (int e = 0; e < b.count; ++e) {
            // Checked per element before reading. With two vectors bound and five values stored,
            // element 0 needs 3 and is filled; element 1 needs 6 and stops the loop.
            if ((e + 1) * perElement > key->GetNumValues()) {
                // The key is short: report once, and leave the remaining variables alone.
                ZINT_ASSERT_TEXT(false, "a<m_values.Size()");
                break;
            }
            switch (b.type) {
            case kFloat: static_cast<float*>(b.address)[e] = key->GetFloat(e); break;
            case kBool: static_cast<bool*>(b.address)[e] = key->GetBool(e); break;
            case kInt: static_cast<int*>(b.address)[e] = key->GetInt(e); break;
            case kVector:
                static_cast<Vector3*>(b.address)[e] =
                    Vector3(key->GetFloat(3 * e), key->GetFloat(3 * e + 1), key->GetFloat(3 * e + 2));
                break;
            case kString: static_cast<std::string*>(b.address)[e] = key->GetString(e); break;
            }
        }
    }
}

// Writes the first element only, since a binding keeps a single default; later array elements keep
// their values.
void VariableScript::ResetToDefaults() const
{
    for (const Binding& b : m_bindings) {
        switch (b.type) {
        case kFloat: *static_cast<float*>(b.address) = b.def.f; break;
        case kBool: *static_cast<bool*>(b.address) = b.def.b; break;
        case kInt: *static_cast<int*>(b.address) = b.def.i; break;
        case kVector: *static_cast<Vector3*>(b.address) = b.defVector; break;
        case kString: *static_cast<std::string*>(b.address) = b.defText ? b.defText : ""; break;
        }
    }
}

} // namespace Zint
