// The writable VScript tree and its writer.
#include "Kernel/VScriptSave.h"

#include "Kernel/Report.h"
#include "Kernel/PathAlias.h"

#include <cstring>

namespace Zint {

namespace {

VScriptValue MakeValue(int32_t type, uint32_t slot)
{
    VScriptValue v;
    v.type = type;
    v.slot = slot;
    return v;
}

// Copies the bit pattern without converting the number, so 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

// A null name leaves the present one in place.
void VScriptSaveKey::SetName(const char* name)
{
    if (ZINT_CHECK(name))
        m_name.Assign(name);
}

// Adds the value first and fills in its text through the returned reference, which must be used
// before another value is added.
void VScriptSaveKey::AddString(const char* text)
{
    if (!ZINT_CHECK_TEXT(text, "name"))
        return;
    VScriptValue& v = m_values.Add(MakeValue(T_STRING, 0));
    v.text.Assign(text);
}

void VScriptSaveKey::AddFloat(float value) { m_values.Add(MakeValue(T_FLOAT, FloatBits(value))); }

void VScriptSaveKey::AddFloats(const float* values, int count)
{
    // A null array is accepted when there is nothing to read from it, that is, with a count of
    // zero or less.
    if (!ZINT_CHECK(values || count <= 0))
        return;
    for (int i = 0; i < count; ++i)
        AddFloat(values[i]);
}

void VScriptSaveKey::AddInt(int value) { m_values.Add(MakeValue(T_INT, uint32_t(value))); }

void VScriptSaveKey::AddBool(bool value) { m_values.Add(MakeValue(T_BOOL, value ? 1u : 0u)); }

// Values are copied with their type codes, which is how tokens get in: the Add methods make
// strings, floats, ints and bools.
void VScriptSaveKey::CopyFrom(const VScriptKey& key)
{
    m_values.Clear();
    m_name = key.m_name;
    m_values.EnsureCapacity(key.m_values.Size());
    for (const VScriptValue& v : key.m_values)
        m_values.Add(v);
}

void VScriptSaveKey::WriteTo(vscript::Sink& out) const
{
    out.KeyHeader(m_name.GetText(), uint32_t(m_values.Size()));
    for (const VScriptValue& v : m_values)
        out.Value(v.type, v.text.GetText(), v.slot);
}

// Writes the bare key, with no magic or version before it.
bool VScriptSaveKey::Write(FILE* file) const
{
    if (!ZINT_CHECK(file))
        return false;
    vscript::Sink out;
    WriteTo(out);
    return vscript::WriteAll(file, out.Bytes());
}

void VScriptSave::InitRoot()
{
    Clear();
    m_name.Assign("root");
    m_id.Assign("");
}

void VScriptSave::SetName(const char* name)
{
    if (ZINT_CHECK(name))
        m_name.Assign(name);
}

void VScriptSave::SetId(const char* id)
{
    if (ZINT_CHECK(id))
        m_id.Assign(id);
}

// Each child is a separate heap object owned by m_Blocks, so the returned pointer survives growth
// of the array, unlike one from AddKey. With a null name the block is still added, unnamed.
VScriptSave* VScriptSave::AddBlock(const char* name, const char* id)
{
    auto block = std::make_unique<VScriptSave>();
    block->SetName(name);
    if (id)
        block->SetId(id);
    return m_Blocks.Add(std::move(block)).get();
}

VScriptSaveKey* VScriptSave::AddKey(const char* name)
{
    // Unlike AddBlock, a null name adds nothing here.
    if (!ZINT_CHECK(name))
        return nullptr;
    VScriptSaveKey& key = m_keys.AddNew();
    // Whatever the array hands out, the key starts without a name or values.
    key = VScriptSaveKey();
    key.SetName(name);
    return &key;
}

// Looks at direct children only and gives the first match, so a later block whose name differs
// just in case is reached by index.
VScriptSave* VScriptSave::GetBlock(const char* name) const
{
    if (!ZINT_CHECK(name))
        return nullptr;
    for (const auto& b : m_Blocks)
        if (vscript::EqualsNoCase(b->GetName(), name))
            return b.get();
    return nullptr;
}

VScriptSave* VScriptSave::GetBlockAt(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_Blocks.Size(), "i >= 0 && i < m_Blocks.Size()"))
        return nullptr;
    return m_Blocks.GetData()[i].get();
}

VScriptSaveKey* VScriptSave::GetKeyAt(int i)
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_keys.Size(), "i >= 0 && i < m_keys.Size()"))
        return nullptr;
    return &m_keys.GetData()[i];
}

// The array owns the child, so its whole subtree goes with it and pointers into that subtree
// become invalid.
void VScriptSave::RemoveBlock(int i)
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_Blocks.Size(), "i >= 0 && i < m_Blocks.Size()"))
        return;
    m_Blocks.RemoveAt(i);
}

void VScriptSave::Clear()
{
    m_keys.Clear();
    m_Blocks.Clear();
}

// `block` is a loaded document's block, a separate type from this tree, so emptying this tree
// first cannot destroy the source.
void VScriptSave::CopyTree(const VScriptBlock& block)
{
    Clear();
    m_name = block.m_name;
    m_id = block.m_id;
    // The sizes are known: room for all at once (later additions still grow by the grow sizes).
    m_Blocks.EnsureCapacity(block.m_blocks.Size());
    m_keys.EnsureCapacity(block.m_keys.Size());
    // Only the name is passed on, because the recursive call sets both name and id from the child
    // before copying its contents.
    for (const VScriptBlock& child : block.m_blocks)
        AddBlock(child.GetName())->CopyTree(child);
    for (const VScriptKey& key : block.m_keys)
        m_keys.AddNew().CopyFrom(key);
}

// A null block leaves the present tree as it was.
void VScriptSave::Assign(const VScriptBlock* block)
{
    if (ZINT_CHECK(block))
        CopyTree(*block);
}

// Goes depth first: the header with both counts, then this block's keys, then each child with
// everything below it. The counts come from the same arrays the loops walk, so they agree with
// what follows.
void VScriptSave::WriteBlock(vscript::Sink& out) const
{
    ZINT_ASSERT(m_name.GetLength() < int(vscript::kMaxField) && m_id.GetLength() < int(vscript::kMaxField));
    out.BlockHeader(m_name.GetText(), m_id.GetText(), uint32_t(m_keys.Size()), uint32_t(m_Blocks.Size()));
    for (const VScriptSaveKey& key : m_keys)
        key.WriteTo(out);
    for (const auto& child : m_Blocks)
        child->WriteBlock(out);
}

std::string VScriptSave::ToBytes() const
{
    vscript::Sink out;
    out.WriteHeader(true);
    WriteBlock(out);
    return out.Bytes();
}

// Leaves out the magic, which ToBytes includes.
bool VScriptSave::Write(FILE* fp) const
{
    if (!ZINT_CHECK(fp))
        return false;
    vscript::Sink out;
    out.WriteHeader(false);
    WriteBlock(out);
    return vscript::WriteAll(fp, out.Bytes());
}

bool VScriptSave::Save(const char* path) const
{
    if (!ZINT_CHECK_TEXT(path, "name"))
        return false;
    // The whole image is built before SaveFile is entered, and the temporary path string lives
    // until that call returns, which keeps its c_str() valid.
    return vscript::SaveFile(std::string(ResolvePath(path)).c_str(), ToBytes());
}

} // namespace Zint
