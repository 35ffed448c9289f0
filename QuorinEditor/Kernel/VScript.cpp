// Reading VScript documents and looking things up in them.
#include "Kernel/VScript.h"

#include "Arkive/Arkive.h"
#include "Kernel/Report.h"
#include "Kernel/PathAlias.h"

#include <cstring>
#include <string>
#include <vector>

namespace Zint {

// ---------------------------------------------------------------------------------------------------
// Values and keys

float VScriptValue::AsFloat() const
{
    float f;
    // Copies the bits without converting them: a slot of 0x3F800000 reads as 1.0f, not as a large
    // number.
    std::memcpy(&f, &slot, 4);
    return f;
}

// The range test of the typed getters below: a null result stands for an index the key does not
// hold.
const VScriptValue* VScriptKey::GetValue(int index) const
{
    if (index < 0 || index >= m_values.Size())
        return nullptr;
    return &m_values.GetData()[index];
}

namespace {
// A value read as a type it does not have: a damaged or hand-edited file, said in words.
void WarnVScriptValueType(const VScriptKey& key, int index, const char* wanted)
{
    // Values are counted from 1 in the message, so index 0 is reported as value 1.
    LogPrint("WARNING: Key <%s>: value %d is not %s; its default is used", key.GetName(), index + 1, wanted);
}
} // namespace

// Never returns null: a missing value and a value of another type both give the empty text, the
// first through the check, the second with a warning.
const char* VScriptKey::GetString(int a) const
{
    const VScriptValue* v = GetValue(a);
    if (!ZINT_CHECK_TEXT(v, "a<m_values.Size()"))
        return "";
    if (v->type != T_STRING) {
        WarnVScriptValueType(*this, a, "a text");
        return "";
    }
    return v->text.GetText();
}

float VScriptKey::GetFloat(int a) const
{
    const VScriptValue* v = GetValue(a);
    if (!ZINT_CHECK_TEXT(v, "a<m_values.Size()"))
        return 0.0f;
    ZINT_ASSERT_TEXT(v->type == T_FLOAT, "m_values[a].type==T_FLOAT");
    return v->AsFloat();
}

int VScriptKey::GetInt(int arg) const
{
    const VScriptValue* v = GetValue(arg);
    if (!ZINT_CHECK_TEXT(v, "arg<m_values.Size()"))
        return 0;
    ZINT_ASSERT_TEXT(v->type == T_INT, "m_values[arg].type==T_INT");
    return v->AsInt();
}

bool VScriptKey::GetBool(int a) const
{
    const VScriptValue* v = GetValue(a);
    if (!ZINT_CHECK_TEXT(v, "a<m_values.Size()"))
        return false;
    ZINT_ASSERT_TEXT(v->type == T_BOOL, "m_values[a].type==T_BOOL");
    // Any slot other than 0 counts as true.
    return v->slot != 0;
}

// Spells the key's value types as letters, the type number being the index into kLetters, and
// compares them with format in step. Values numbered 1 and 3 spell "fi". The whole format must be
// used up, so "fib" fails on that key, and so does "f".
bool VScriptKey::MatchesFormat(const char* format) const
{
    if (!ZINT_CHECK(format))
        return false;
    if (!ZINT_CHECK_TEXT(m_values.Size() < 512, "m_values.Size()<512"))
        return false;
    static const char kLetters[] = "sftib";
    size_t n = 0;
    for (const VScriptValue& v : m_values) {
        // A value outside the known types is passed over without using up a letter, which also
        // keeps the index into kLetters in range.
        if (v.type < T_STRING || v.type > T_BOOL)
            continue;
        // A format that is too short fails here on its terminator, so n never runs past the end of
        // it.
        if (format[n] != kLetters[v.type])
            return false;
        ++n;
    }
    return format[n] == '\0';
}

// ---------------------------------------------------------------------------------------------------
// Lookups

const VScriptBlock* VScriptBlock::GetBlock(const char* name) const
{
    if (!ZINT_CHECK(name))
        return nullptr;
    for (const VScriptBlock& b : m_blocks)
        if (vscript::EqualsNoCase(b.GetName(), name))
            return &b;
    return nullptr;
}

const VScriptKey* VScriptBlock::GetKey(const char* name) const
{
    if (!ZINT_CHECK(name))
        return nullptr;
    for (const VScriptKey& k : m_keys)
        if (vscript::EqualsNoCase(k.GetName(), name))
            return &k;
    return nullptr;
}

// Name and id must both match on the same child, which picks one block out of several that share a
// name.
const VScriptBlock* VScriptBlock::GetBlockWithId(const char* name, const char* id) const
{
    if (!ZINT_CHECK(name) || !ZINT_CHECK(id))
        return nullptr;
    for (const VScriptBlock& b : m_blocks)
        if (vscript::EqualsNoCase(b.GetName(), name) && vscript::EqualsNoCase(b.GetId(), id))
            return &b;
    return nullptr;
}

const VScriptKey* VScriptBlock::GetKeyAt(int k) const
{
    if (!ZINT_CHECK_TEXT(k >= 0 && k < m_keys.Size(), "k < m_keys.Size()"))
        return nullptr;
    return &m_keys.GetData()[k];
}

const VScriptBlock* VScriptBlock::GetBlockAt(int k) const
{
    if (!ZINT_CHECK_TEXT(k >= 0 && k < m_blocks.Size(), "k < m_blocks.Size()"))
        return nullptr;
    return &m_blocks.GetData()[k];
}

const VScriptBlock* VScriptBlock::FindBlockOrSelf(const char* path) const
{
    // A null path means this block itself, whereas FindBlock treats null as a caller's error.
    return path ? FindBlock(path) : this;
}

const VScriptBlock* VScriptBlock::FindBlock(const char* path) const
{
    if (!ZINT_CHECK(path))
        return nullptr;
    if (!std::strchr(path, '/'))
        return GetBlock(path);
    if (!ZINT_CHECK_TEXT(strlen(path) < 512, "strlen(name)<512"))
        return nullptr;
    // Goes down one level per part. For "a/b" the first pass finds the slash at 1, matches "a" and
    // leaves "b"; the second finds no slash, matches "b" and stops. At each level only the first
    // child of that name is followed: if it lacks the next part, a later sibling of the same name
    // is not tried.
    const VScriptBlock* block = this;
    std::string_view rest(path);
    while (block) {
        size_t slash = rest.find('/');
        // Without a slash the length is npos, and substr then gives all that is left.
        std::string_view part = rest.substr(0, slash);
        const VScriptBlock* found = nullptr;
        for (const VScriptBlock& b : block->m_blocks) {
            if (vscript::EqualsNoCase(b.GetName(), part)) {
                found = &b;
                break;
            }
        }
        // A part that is not found makes block null, which ends the loop and becomes the result.
        block = found;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return block;
}

// Splits a path into the block that holds the last part and the name of that part: "a/b/c" gives
// the block at "a/b" and "c", and a path without a slash gives this block. The name in last is a
// view into path, so it holds only as long as the caller's text does. Null means that the path was
// refused or that a block on the way is missing.
const VScriptBlock* VScriptBlock::ResolveParent(const char* path, std::string_view& last) const
{
    last = {};
    if (!ZINT_CHECK(path))
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    last = slash ? std::string_view(slash + 1) : std::string_view(path);
    if (!ZINT_CHECK_TEXT(last.size() < 256, "strlen(name)<256"))
        return nullptr;
    if (!slash)
        return this;
    if (!ZINT_CHECK_TEXT(strlen(path) < 512, "strlen(name)<512"))
        return nullptr;
    // FindBlock needs a terminated text, so the part before the slash is copied out.
    std::string head(path, size_t(slash - path));
    return FindBlock(head.c_str());
}

// The blocks on the way are resolved first; only the last part is looked up among keys, so a block
// and a key of the same name do not clash.
const VScriptKey* VScriptBlock::FindKey(const char* path) const
{
    std::string_view last;
    const VScriptBlock* block = ResolveParent(path, last);
    if (!block)
        return nullptr;
    for (const VScriptKey& k : block->m_keys)
        if (vscript::EqualsNoCase(k.GetName(), last))
            return &k;
    return nullptr;
}

int VScriptBlock::CountBlocks(const char* path) const
{
    std::string_view last;
    const VScriptBlock* block = ResolveParent(path, last);
    int n = 0;
    if (block)
        for (const VScriptBlock& b : block->m_blocks)
            n += vscript::EqualsNoCase(b.GetName(), last);
    return n;
}

int VScriptBlock::CountKeys(const char* path) const
{
    std::string_view last;
    const VScriptBlock* block = ResolveParent(path, last);
    int n = 0;
    if (block)
        for (const VScriptKey& k : block->m_keys)
            n += vscript::EqualsNoCase(k.GetName(), last);
    return n;
}

namespace {

// The first child at or after `from` named `name`, recorded in the iterator.
template <typename T>
const T* SearchFrom(const Array<T>& items, int from, std::string_view name, VScriptIterator& it)
{
    for (int i = from; i < items.Size(); ++i) {
        const T& item = items.GetData()[i];
        if (vscript::EqualsNoCase(item.GetName(), name)) {
            // The position is kept so that the next search can start just after this hit.
            it.index = i;
            it.item = &item;
            return &item;
        }
    }
    // With item null, any further FindNext call on this iterator returns null at once instead of
    // searching again.
    it.item = nullptr;
    return nullptr;
}

} // namespace

// Starts a walk over same-named children of one parent. The iterator holds raw pointers into the
// block arrays, so the document must not be cleared or read again while the walk goes on.
const VScriptBlock* VScriptBlock::FindFirstBlock(const char* path, VScriptIterator& it) const
{
    std::string_view last;
    it = {ResolveParent(path, last), nullptr, -1};
    return it.parent ? SearchFrom(it.parent->m_blocks, 0, last, it) : nullptr;
}

const VScriptKey* VScriptBlock::FindFirstKey(const char* path, VScriptIterator& it) const
{
    std::string_view last;
    it = {ResolveParent(path, last), nullptr, -1};
    return it.parent ? SearchFrom(it.parent->m_keys, 0, last, it) : nullptr;
}

const VScriptBlock* VScriptBlock::FindNextBlock(VScriptIterator& it) const
{
    if (!it.parent || !it.item)
        return nullptr;
    // The name comes from the last hit, not from the path, so the path text need not outlive
    // FindFirstBlock. With children "a", "b", "A" the first hit is 0; the next search starts at 1
    // and finds 2, as case is ignored.
    std::string name = static_cast<const VScriptBlock*>(it.item)->GetName();
    return SearchFrom(it.parent->m_blocks, it.index + 1, name, it);
}

const VScriptKey* VScriptBlock::FindNextKey(VScriptIterator& it) const
{
    if (!it.parent || !it.item)
        return nullptr;
    std::string name = static_cast<const VScriptKey*>(it.item)->GetName();
    return SearchFrom(it.parent->m_keys, it.index + 1, name, it);
}

// The result tells whether the key exists, not whether its value was usable: a key without values
// still sets out, to the empty text, and returns true. A missing key leaves out as the caller set
// it, so defaults can be stored there beforehand.
bool VScriptBlock::ReadString(const char* name, String& out) const
{
    const VScriptKey* k = GetKey(name);
    if (!k)
        return false;
    out = k->GetString(0);
    return true;
}

const char* VScriptBlock::GetString(const char* name) const
{
    const VScriptKey* k = GetKey(name);
    // Null means no such key; a key that is there without a text gives the empty text instead.
    return k ? k->GetString(0) : nullptr;
}

bool VScriptBlock::ReadBool(const char* name, bool& out) const
{
    const VScriptKey* k = GetKey(name);
    if (!k)
        return false;
    out = k->GetBool(0);
    return true;
}

bool VScriptBlock::ReadFloat(const char* name, float& out) const
{
    const VScriptKey* k = GetKey(name);
    if (!k)
        return false;
    out = k->GetFloat(0);
    return true;
}

bool VScriptBlock::ReadInt(const char* name, int& out) const
{
    const VScriptKey* k = GetKey(name);
    if (!k)
        return false;
    out = k->GetInt(0);
    return true;
}

bool VScriptBlock::ReadFloats(const char* name, float* out, int count) const
{
    const VScriptKey* k = GetKey(name);
    if (!k)
        return false;
    // The key exists, so the answer stays true even when there is nowhere to write.
    if (!ZINT_CHECK(out || count <= 0))
        return true;
    // Values the key does not hold are reported once and leave their outputs as they were.
    for (int i = 0; i < count; ++i) {
        if (i >= k->GetNumValues()) {
            ZINT_ASSERT_TEXT(false, "a<m_values.Size()");
            // With count 3 and a key of two values, out[0] and out[1] are set, out[2] keeps its
            // value, and the result is still true.
            break;
        }
        out[i] = k->GetFloat(i);
    }
    return true;
}

// Drops the content only; name and id stay, so code that wants an empty document resets those as
// well.
void VScriptBlock::Clear()
{
    m_blocks.Free();
    m_keys.Free();
}

// ---------------------------------------------------------------------------------------------------
// Reading

struct VScriptReader {
    // Reads a block in stream order: header, its keys, then its child blocks, each of them by
    // recursion. A failure anywhere returns false up through all levels and leaves the tree partly
    // filled; ReadDocument discards it.
    static bool ReadBlock(vscript::Cursor& in, uint32_t version, VScriptBlock& block, int depth)
    {
        vscript::BlockHeader header;
        // The depth is tested before anything is read, so nested data cannot drive the recursion
        // beyond kMaxDepth; the root is depth 0.
        if (depth > vscript::kMaxDepth || !vscript::ReadBlockHeader(in, version, header))
            return false;
        block.m_name.Assign(std::string(header.name).c_str());
        block.m_id.Assign(std::string(header.id).c_str());
        if (header.keyCount > 0) {
            // The array gets its full size first and the elements are then filled in place.
            block.m_keys.SetSize(int(header.keyCount));
            for (VScriptKey& key : block.m_keys)
                if (!ReadKey(in, version, key))
                    return false;
        }
        if (header.blockCount > 0) {
            block.m_blocks.SetSize(int(header.blockCount));
            for (VScriptBlock& child : block.m_blocks)
                if (!ReadBlock(in, version, child, depth + 1))
                    return false;
        }
        return true;
    }

    static bool ReadKey(vscript::Cursor& in, uint32_t version, VScriptKey& key)
    {
        vscript::KeyHeader header;
        if (!vscript::ReadKeyHeader(in, version, vscript::IsOldLayout(version) ? "l < 1024" : "nameLen<1024",
                                    header))
            return false;
        key.m_name.Assign(std::string(header.name).c_str());
        if (header.valueCount > 0) {
            key.m_values.SetSize(int(header.valueCount));
            for (VScriptValue& value : key.m_values) {
                vscript::RawValue raw;
                if (!vscript::ReadValue(in, "nameLen<1024", raw))
                    return false;
                value.type = raw.type;
                value.text.Assign(std::string(raw.text).c_str());
                // The bits are stored undecoded for every type; AsFloat and the other getters
                // interpret them later.
                value.slot = raw.bits;
            }
        }
        return true;
    }

    static void Corrupt(const char* name)
    {
        if (name && *name)
            LogPrint("WARNING: Corrupt vscript file <%s>", name);
        else
            LogPrint("WARNING: Corrupt vscript data");
    }

    // Reads the version and the root block; on failure the document is left empty.
    static bool ReadDocument(VScript& doc, vscript::Cursor& in, bool withMagic, const char* name)
    {
        doc.Clear();
        doc.m_name.Assign("");
        doc.m_id.Assign("");
        uint32_t version = 0;
        switch (vscript::ReadHeader(in, withMagic, version)) {
        case vscript::HeaderResult::Ok: break;
        case vscript::HeaderResult::NotVScript: LogPrint("WARNING: Not a vscript file <%s>", name); return false;
        case vscript::HeaderResult::BadVersion:
            // Data without the magic may come with no name, so the version number is printed
            // instead.
            if (withMagic)
                LogPrint("WARNING: Unsupported vscript version <%s>", name);
            else
                LogPrint("WARNING: Unsupported vscript version 0x%X", version);
            return false;
        case vscript::HeaderResult::Truncated: Corrupt(name); return false;
        }
        // The document is itself the root block, so the root's name and id land in doc.
        const bool read = ReadBlock(in, version, doc, 0);
        // Called before the result is tested, so cut fields are reported for a failed read too.
        vscript::WarnCutFields(in, name);
        if (!read) {
            Corrupt(name);
            doc.Clear();
            doc.m_name.Assign("");
            doc.m_id.Assign("");
            return false;
        }
        return true;
    }
};

bool VScript::ReadBytes(const void* data, size_t size, const char* name)
{
    vscript::Cursor in(data, size);
    return VScriptReader::ReadDocument(*this, in, true, name ? name : "");
}

bool VScript::Load(const char* path)
{
    // Emptied before anything can fail, so a file that cannot be opened does not leave the
    // previous document in place.
    Clear();
    m_name.Assign("");
    m_id.Assign("");
    if (!ZINT_CHECK(path))
        return false;
    std::string resolved = std::string(ResolvePath(path));
    IFileStream* stream = VFS_OpenFile(resolved.c_str(), VFS_OPEN_EXISTING);
    if (!stream)
        return false;
    const uint32_t size = stream->GetSize();
    // Tested before the buffer is allocated, so an absurd size costs no memory.
    if (size > vscript::kMaxFileBytes) {
        VFS_CloseFile(stream);
        LogPrint("WARNING: Corrupt vscript file <%s>", path);
        return false;
    }
    std::vector<uint8_t> bytes(size);
    // An empty file skips the read and goes on to ReadBytes with zero bytes, where the header
    // decides.
    bool ok = bytes.empty() || stream->Read(bytes.data(), uint32_t(bytes.size())) == 1;
    VFS_CloseFile(stream);
    if (!ok) {
        LogPrint("WARNING: Corrupt vscript file <%s>", path);
        return false;
    }
    return ReadBytes(bytes.data(), bytes.size(), path);
}

bool VScript::ReadFile(FILE* fp)
{
    if (!ZINT_CHECK(fp))
        return false;
    bool readable = false;
    const bool ok = vscript::ReadFromFile(fp, readable, [&](vscript::Cursor& in) {
        // No magic is expected here: the data begins with the version, as in ReadStream.
        return VScriptReader::ReadDocument(*this, in, false, "");
    });
    if (!readable) {
        Clear();
        VScriptReader::Corrupt(nullptr);
    }
    return ok;
}

// Reads a document embedded in a larger stream, from the current position, and leaves the stream
// just behind what was parsed. From position 100 in a stream of 500 bytes, 400 are buffered; if
// the document takes 60 of them, the stream is set to 160, ready for whatever follows.
bool VScript::ReadStream(IFileStream* pStm)
{
    if (!ZINT_CHECK(pStm))
        return false;
    const uint32_t start = pStm->Tell();
    const uint32_t size = pStm->GetSize();
    // The order of the tests matters: size > start keeps the unsigned subtraction from wrapping. A
    // position at the end, or a remainder above kMaxFileBytes, gives an empty buffer.
    std::vector<uint8_t> bytes(size > start && size - start <= vscript::kMaxFileBytes ? size - start : 0);
    if (!bytes.empty() && pStm->Read(bytes.data(), uint32_t(bytes.size())) != 1) {
        Clear();
        VScriptReader::Corrupt(pStm->GetName());
        return false;
    }
    vscript::Cursor in(bytes.data(), bytes.size());
    bool ok = VScriptReader::ReadDocument(*this, in, false, pStm->GetName() ? pStm->GetName() : "");
    // The read above consumed the whole remainder, so the position is set back from the cursor,
    // after a failed parse as well.
    pStm->Seek(int32_t(start + in.Position()), VFS_SEEK_SET);
    return ok;
}

} // namespace Zint
