// The byte-order-aware VScript tree.
#include "Kernel/Script.h"

#include "Kernel/Report.h"
#include "Kernel/PathAlias.h"
#include "Platform/win32/HostFile.h"

#include <cstring>

namespace Zint {

// Each value is held by its own pointer, so the returned address stays good as more values are
// added, until ClearValues or the key's end.
ScriptValue* ScriptKey::AddValue(int32_t type)
{
    ZINT_ASSERT_TEXT(type >= T_STRING && type <= T_BOOL, "t>=T_STRING && t <=T_BOOL");
    auto value = std::make_unique<ScriptValue>();
    value->type = type;
    m_values.push_back(std::move(value));
    return m_values.back().get();
}

void ScriptKey::WriteTo(vscript::Sink& out) const
{
    out.KeyHeader(m_name, uint32_t(m_values.size()));
    for (const auto& v : m_values) {
        // A value goes out as 32 raw bits: an int as it stands, a float by its bit pattern and not
        // converted, so 1.0f is passed on as 0x3F800000.
        uint32_t bits = uint32_t(v->intValue);
        if (v->type == T_FLOAT)
            std::memcpy(&bits, &v->floatValue, 4);
        out.Value(v->type, v->text, bits);
    }
}

void Script::InitRoot()
{
    Clear();
    m_name = "root";
    m_id.clear();
}

Script* Script::AddBlock(const char* name, const char* id)
{
    auto block = std::make_unique<Script>();
    block->SetName(name);
    block->SetId(id);
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

ScriptKey* Script::AddKey(const char* name)
{
    auto key = std::make_unique<ScriptKey>();
    key->SetName(name);
    m_keys.push_back(std::move(key));
    return m_keys.back().get();
}

// A null name is reported and finds nothing; only direct children are looked at, not their blocks.
Script* Script::FindBlock(const char* name) const
{
    if (!ZINT_CHECK(name))
        return nullptr;
    for (const auto& b : m_blocks)
        if (vscript::EqualsNoCase(b->m_name, name))
            return b.get();
    return nullptr;
}

ScriptKey* Script::AddFloatKey(const char* name, float value)
{
    ScriptKey* key = AddKey(name);
    key->AddValue(T_FLOAT)->floatValue = value;
    return key;
}

ScriptKey* Script::AddIntKey(const char* name, int32_t value)
{
    ScriptKey* key = AddKey(name);
    key->AddValue(T_INT)->intValue = value;
    return key;
}

ScriptKey* Script::AddBoolKey(const char* name, bool value)
{
    ScriptKey* key = AddKey(name);
    key->AddValue(T_BOOL)->intValue = value ? 1 : 0;
    return key;
}

ScriptKey* Script::AddStringKey(const char* name, const char* text)
{
    ScriptKey* key = AddKey(name);
    key->AddValue(T_STRING)->text = text ? text : "";
    return key;
}

ScriptKey* Script::AddVectorKey(const char* name, const Vector3& v)
{
    ScriptKey* key = AddKey(name);
    key->AddValue(T_FLOAT)->floatValue = v.x;
    key->AddValue(T_FLOAT)->floatValue = v.y;
    key->AddValue(T_FLOAT)->floatValue = v.z;
    return key;
}

ScriptKey* Script::AddColorKey(const char* name, uint32_t color)
{
    ScriptKey* key = AddKey(name);
    // The shifts set the order of the values: 0x80FF4020 gives 255, 64, 32 and then 128 for alpha.
    for (int shift : {16, 8, 0, 24})
        key->AddValue(T_INT)->intValue = int32_t((color >> shift) & 0xFF);
    return key;
}

void Script::Clear()
{
    m_keys.clear();
    m_blocks.clear();
}

void Script::WriteBlock(vscript::Sink& out) const
{
    ZINT_ASSERT(m_name.size() < vscript::kMaxField && m_id.size() < vscript::kMaxField);
    // The counts go ahead of the content because ReadBlock loops by them; keys come before child
    // blocks, and each child is written whole before the next.
    out.BlockHeader(m_name, m_id, uint32_t(m_keys.size()), uint32_t(m_blocks.size()));
    for (const auto& key : m_keys)
        key->WriteTo(out);
    for (const auto& child : m_blocks)
        child->WriteBlock(out);
}

std::string Script::ToBytes(bool keepOrder, bool writeMagic) const
{
    vscript::Sink out(keepOrder);
    out.WriteHeader(writeMagic);
    WriteBlock(out);
    return out.Bytes();
}

bool Script::Write(FILE* fp, bool keepOrder, bool writeMagic) const
{
    if (!ZINT_CHECK(fp))
        return false;
    return vscript::WriteAll(fp, ToBytes(keepOrder, writeMagic));
}

bool Script::Save(const char* path, bool keepOrder) const
{
    if (!ZINT_CHECK_TEXT(path, "name"))
        return false;
    // The whole image is built in memory before SaveFile is called.
    return vscript::SaveFile(std::string(ResolvePath(path)).c_str(), ToBytes(keepOrder, true));
}

// Fills this block from its header, then its keys, then its children by recursion. On false the
// part read so far stays in the tree, and ReadFrom clears it.
bool Script::ReadBlock(vscript::Cursor& in, uint32_t version, int depth)
{
    vscript::BlockHeader header;
    // The depth is tested before anything is read, so a damaged file cannot recurse without end;
    // the root is depth 0.
    if (depth > vscript::kMaxDepth || !vscript::ReadBlockHeader(in, version, header))
        return false;
    m_name.assign(header.name);
    m_id.assign(header.id);
    const char* nameCheck = vscript::IsOldLayout(version) ? "len<1024" : "nameLen<1024";
    // Nothing is reserved from the count; the loop ends early at the first key header or value
    // that cannot be read.
    for (uint32_t k = 0; k < header.keyCount; ++k) {
        vscript::KeyHeader kh;
        if (!vscript::ReadKeyHeader(in, version, nameCheck, kh))
            return false;
        ScriptKey* key = AddKey(std::string(kh.name).c_str());
        for (uint32_t v = 0; v < kh.valueCount; ++v) {
            vscript::RawValue raw;
            if (!vscript::ReadValue(in, "_int<1024", raw))
                return false;
            // Built here and not through AddValue, so that function's type check does not run on
            // values read from a file.
            auto value = std::make_unique<ScriptValue>();
            value->type = raw.type;
            value->text.assign(raw.text);
            // The reverse of WriteTo: the same 32 bits become a float or an int according to the
            // type.
            if (raw.type == T_FLOAT)
                std::memcpy(&value->floatValue, &raw.bits, 4);
            else
                value->intValue = int32_t(raw.bits);
            key->m_values.push_back(std::move(value));
        }
    }
    // The child is added unnamed, and its own header then supplies name and id.
    for (uint32_t b = 0; b < header.blockCount; ++b)
        if (!AddBlock(nullptr)->ReadBlock(in, version, depth + 1))
            return false;
    return true;
}

bool Script::ReadFrom(vscript::Cursor& in, bool checkMagic)
{
    Clear();
    m_name.clear();
    m_id.clear();
    uint32_t version = 0;
    if (vscript::ReadHeader(in, checkMagic, version) != vscript::HeaderResult::Ok)
        return false;
    const bool read = ReadBlock(in, version, 0);
    // Runs before the result is tested, so a failed read gets its warnings as well.
    vscript::WarnCutFields(in, nullptr);
    if (!read) {
        Clear();
        return false;
    }
    return true;
}

bool Script::ReadBytes(const void* data, size_t size, bool checkMagic, size_t* used)
{
    vscript::Cursor in(data, size);
    const bool ok = ReadFrom(in, checkMagic);
    // Set on failure too, to the place where reading stopped.
    if (used)
        *used = in.Position();
    return ok;
}

bool Script::Read(FILE* fp, bool checkMagic)
{
    if (!ZINT_CHECK(fp))
        return false;
    bool readable = false;
    const bool ok = vscript::ReadFromFile(fp, readable, [&](vscript::Cursor& in) { return ReadFrom(in, checkMagic); });
    // ReadFrom clears the tree itself; this Clear covers a file whose bytes could not be read.
    if (!readable)
        Clear();
    return ok;
}

bool Script::Load(const char* path)
{
    if (!path)
        return false;
    FILE* fp = HostOpen(std::string(ResolvePath(path)).c_str(), "rb");
    if (!fp)
        return false;
    bool ok = Read(fp, true);
    fclose(fp);
    return ok;
}

} // namespace Zint
