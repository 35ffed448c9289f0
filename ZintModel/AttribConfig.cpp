/*
 * Loads the attribute configuration on demand into two lists kept in one process-wide state
 * object. UseHostFolders has to run before the first list is asked for: a reader marks its list as
 * read before it tries to load, so a list requested without a folder keeps its default until
 * ResetAttribConfig. The accessors hand out references and pointers into that state, which a reset
 * invalidates. Nothing here locks, so callers on several threads must serialise their calls.
 */
#include "ZintModel/AttribConfig.h"

#include "ZintModel/ChunkWriter.h"

#include "Kernel/Script.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/win32/AsciiCase.h"

#include <cmath>
#include <iterator>

namespace Zint::ZintModel {

namespace {

struct ConfigState {
    std::string folder;
    bool folderSet = false;
    bool surfacesRead = false;
    bool shadersRead = false;
    std::vector<std::string> surfaces{"Generic"};
    std::vector<ShaderDesc> shaders;
};

// The function-local static is built on the first call, so it is ready even for code that runs
// during static initialisation.
ConfigState& State()
{
    static ConfigState s_state;
    return s_state;
}

// Each reader parses the file into its own Script and copies out what it needs, so no list depends
// on the document's lifetime.
bool LoadConfig(Script& doc)
{
    const std::string path = AttribConfigPath();
    return !path.empty() && doc.Load(path.c_str());
}

// The index must be below the key's value count, which callers test first. The pointer still
// belongs to the key.
const ScriptValue* ValueAt(const ScriptKey& key, size_t i)
{
    auto it = key.Values().begin();
    std::advance(it, i);
    return it->get();
}

bool IsText(const ScriptValue* v) { return v->type == T_STRING || v->type == T_TOKEN; }
bool IsNumber(const ScriptValue* v) { return v->type == T_INT || v->type == T_FLOAT; }
// Number and Whole read the float member of anything that is not T_INT, so IsNumber must have
// passed before.
float Number(const ScriptValue* v) { return v->type == T_INT ? float(v->intValue) : v->floatValue; }
// Halves round away from zero, so 2.5 becomes 3, and -0.4 still passes as 0.
int Whole(const ScriptValue* v) { return v->type == T_INT ? v->intValue : int(std::lround(v->floatValue)); }

// A byte-sized register or component; false outside 0..255.
bool Byte(const ScriptValue* v, uint8_t& out)
{
    if (!IsNumber(v))
        return false;
    const int n = Whole(v);
    if (n < 0 || n > 255)
        return false;
    out = uint8_t(n);
    return true;
}

// One key of a shader block, when it has exactly its kind's values.
void ReadShaderKey(const ScriptKey& key, ShaderDesc& shader)
{
    const std::string& name = key.GetName();
    const size_t n = key.GetNumValues();
    auto v = [&](size_t i) { return ValueAt(key, i); };
    ShaderConstant c;
    // Copies `count` numbers into c.value from position `first`. A failure can leave c partly
    // filled, but the callers then return before c is stored.
    auto floats = [&](size_t first, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (!IsNumber(v(first + i)))
                return false;
            c.value[i] = Number(v(first + i));
        }
        return true;
    };
    if (Ascii::EqualsNoCase(name, "texture")) {
        // The count test must stay first, since the later tests index the values. Here and below,
        // a malformed key is skipped without affecting the rest of the block.
        if (n != 2 || !IsNumber(v(0)) || !IsText(v(1)) || Whole(v(0)) < 0 || Whole(v(0)) >= kShaderSlots)
            return;
        // A later line for the same slot replaces the earlier one.
        shader.slots[Whole(v(0))] = v(1)->text;
        return;
    }
    if (Ascii::EqualsNoCase(name, "float")) {
        // Value order: register, component 0..3, name, number.
        if (n != 4 || !Byte(v(0), c.reg) || !Byte(v(1), c.component) || c.component > 3 || !IsText(v(2)) || !floats(3, 1))
            return;
        c.kind = kConstFloat;
        c.name = v(2)->text;
    } else if (Ascii::EqualsNoCase(name, "float3")) {
        if (n != 6 || !Byte(v(0), c.reg) || !Byte(v(1), c.component) || c.component > 3 || !IsText(v(2)) || !floats(3, 3))
            return;
        c.kind = kConstFloat3;
        c.name = v(2)->text;
    } else if (Ascii::EqualsNoCase(name, "float4")) {
        // A four-float constant has no component value, so the name moves up to position 1 and the
        // numbers start at 2.
        if (n != 6 || !Byte(v(0), c.reg) || !IsText(v(1)) || !floats(2, 4))
            return;
        c.kind = kConstFloat4;
        c.name = v(1)->text;
    } else if (Ascii::EqualsNoCase(name, "color")) {
        if (n != 6 || !Byte(v(0), c.reg) || !IsText(v(1)) || !floats(2, 4))
            return;
        // Colours are given as 0..255 and kept as 0..1: 51 becomes 0.2, and 300 is clamped to 1.
        // This applies to the fourth value as well.
        for (float& f : c.value)
            f = std::fmin(std::fmax(f, 0.0f), 255.0f) / 255.0f;
        c.kind = kConstColor;
        c.name = v(1)->text;
    } else if (Ascii::EqualsNoCase(name, "defconst")) {
        if (n != 5 || !Byte(v(0), c.reg) || !floats(1, 4))
            return;
        c.kind = kConstFixed;
    } else {
        return;
    }
    // Reached only by a key that passed all its tests. Constants keep file order, and repeated
    // registers are all kept.
    shader.constants.push_back(std::move(c));
}

}  // namespace

void UseHostFolders(const Host::Interface& ip)
{
    ConfigState& s = State();
    if (s.folderSet)
        return;
    s.folder = ip.GetDir(Host::APP_PLUGCFG_DIR);
    s.folderSet = true;
}

std::string AttribConfigPath()
{
    const ConfigState& s = State();
    // The empty string tells LoadConfig that no folder is known yet, so it does not attempt a
    // load.
    return s.folderSet ? JoinFolder(s.folder, kAttribConfigFile) : std::string();
}

void ReadSurfaceTypes()
{
    ConfigState& s = State();
    if (s.surfacesRead)
        return;
    // Set before loading so that a missing file is tried once and not on every call.
    s.surfacesRead = true;
    // "Generic" keeps index 0 whatever the file lists; names from the file follow in file order,
    // duplicates included.
    s.surfaces.assign(1, "Generic");
    Script doc;
    if (!LoadConfig(doc))
        return;
    const Script* collision = doc.FindBlock("collision");
    const Script* surfaces = collision ? collision->FindBlock("surfaces") : nullptr;
    if (!surfaces)
        return;
    for (const auto& key : surfaces->Keys())
        if (Ascii::EqualsNoCase(key->GetName(), "name") && key->GetNumValues() > 0 && IsText(ValueAt(*key, 0)) &&
            !ValueAt(*key, 0)->text.empty())
            s.surfaces.push_back(ValueAt(*key, 0)->text);
}

void ReadShaderFxConfig()
{
    ConfigState& s = State();
    if (s.shadersRead)
        return;
    s.shadersRead = true;
    s.shaders.clear();
    Script doc;
    if (!LoadConfig(doc))
        return;
    const Script* fx = doc.FindBlock("shaderfx");
    if (!fx)
        return;
    for (const auto& block : fx->Blocks()) {
        ShaderDesc shader;
        // The block's id becomes the shader name, and a block without usable keys still yields an
        // entry with empty slots.
        shader.name = block->GetId();
        for (const auto& key : block->Keys())
            ReadShaderKey(*key, shader);
        s.shaders.push_back(std::move(shader));
    }
}

const std::vector<std::string>& SurfaceTypes()
{
    ReadSurfaceTypes();
    return State().surfaces;
}

const std::vector<ShaderDesc>& ShaderList()
{
    ReadShaderFxConfig();
    return State().shaders;
}

// With duplicate names the first block wins. The pointer goes into the shared list, so it must not
// be held across ResetAttribConfig.
const ShaderDesc* FindShader(const std::string& name)
{
    for (const ShaderDesc& s : ShaderList())
        if (Ascii::EqualsNoCase(s.name, name))
            return &s;
    return nullptr;
}

void ResetAttribConfig() { State() = ConfigState(); }

// Only the first "#" splits: "base#a#b" gives "base" and "a#b". The text is cut to `limit` first,
// so a "#" beyond it is not seen. Working on the copy t also lets `name` or `def` be the same
// string as `text`.
void SplitSlotText(const std::string& text, std::string& name, std::string& def, size_t limit)
{
    const std::string t = text.substr(0, limit);
    const size_t hash = t.find('#');
    name = t.substr(0, hash);
    def = hash == std::string::npos ? std::string() : t.substr(hash + 1);
}

}  // namespace Zint::ZintModel
