// VScript documents: the read-only, in-memory form of a VScript file.
//
// A document is its root block; blocks hold keys and child blocks, keys hold typed values. Names are
// compared without regard to letter case. Lookups take a name or an "a/b/c" path. Everything belongs
// to the document and stays at its address until the document is emptied, reloaded or destroyed.
#pragma once

#include "Kernel/Array.h"
#include "Kernel/String.h"
#include "Kernel/VScriptFormat.h"

#include <cstdio>

class IFileStream;

namespace Zint {

struct VScriptValue {
    int32_t type = T_STRING;
    String text;         // string and token values
    uint32_t slot = 0;   // float bits, int, or bool (0 or 1)

    float AsFloat() const;
    int32_t AsInt() const { return int32_t(slot); }
};

class VScriptKey {
public:
    const char* GetName() const { return m_name.GetText(); }
    int GetNumValues() const { return m_values.Size(); }
    const VScriptValue* GetValue(int index) const;

    // Value `a`, checked for its index and type; after a failed check a value of another type gives
    // its slot reinterpreted (the text getter: its text), and an index out of range gives "", 0, false.
    const char* GetString(int a) const;
    float GetFloat(int a) const;
    int GetInt(int arg) const;
    bool GetBool(int a) const;

    // True when the value types, one letter each ("s", "f", "t", "i", "b"), spell `format` exactly.
    bool MatchesFormat(const char* format) const;

    String m_name;
    Array<VScriptValue> m_values{0, 0};
};

class VScriptBlock;

// The state of a search over equally named children.
struct VScriptIterator {
    const VScriptBlock* parent = nullptr;
    const void* item = nullptr;
    int index = -1;
};

class VScriptBlock {
public:
    const char* GetName() const { return m_name.GetText(); }
    const char* GetId() const { return m_id.GetText(); }
    int GetNumBlocks() const { return m_blocks.Size(); }
    int GetNumKeys() const { return m_keys.Size(); }

    // Null gives this block; otherwise FindBlock.
    const VScriptBlock* FindBlockOrSelf(const char* path) const;
    // A direct child by name, or with "/" the first child of each name in turn.
    const VScriptBlock* FindBlock(const char* path) const;
    // A key of this block, or with "/" a key of the block the path before the last "/" names.
    const VScriptKey* FindKey(const char* path) const;
    const VScriptBlock* GetBlock(const char* name) const;
    const VScriptKey* GetKey(const char* name) const;
    const VScriptBlock* GetBlockWithId(const char* name, const char* id) const;
    const VScriptKey* GetKeyAt(int k) const;
    const VScriptBlock* GetBlockAt(int k) const;

    // Children named by the last path component, of the block the rest of the path names.
    int CountBlocks(const char* path) const;
    int CountKeys(const char* path) const;
    const VScriptBlock* FindFirstBlock(const char* path, VScriptIterator& it) const;
    const VScriptKey* FindFirstKey(const char* path, VScriptIterator& it) const;
    // The next child after the current one with the current one's name.
    const VScriptBlock* FindNextBlock(VScriptIterator& it) const;
    const VScriptKey* FindNextKey(VScriptIterator& it) const;

    // Value 0 of a direct key; false (output untouched) when the key is missing.
    bool ReadString(const char* name, String& out) const;
    const char* GetString(const char* name) const;   // null when missing
    bool ReadBool(const char* name, bool& out) const;
    bool ReadFloat(const char* name, float& out) const;
    bool ReadInt(const char* name, int& out) const;
    bool ReadFloats(const char* name, float* out, int count) const;

    // Empties the children and keys; name and id stay.
    void Clear();

    Array<VScriptBlock> m_blocks{0, 0};
    Array<VScriptKey> m_keys{0, 0};
    String m_name;
    String m_id;

protected:
    friend struct VScriptReader;
    // Splits off the last component: the block the rest names (null when missing) and the name.
    const VScriptBlock* ResolveParent(const char* path, std::string_view& last) const;
};

class VScript : public VScriptBlock {
public:
    // Reads the file through the path aliases and Arkive. False for a file that does not open
    // (silently), that is not a VScript file or has another version (with a warning), or that is
    // truncated or corrupt (with a warning).
    bool Load(const char* path);
    // Reads a document from an open run-time file (or Arkive stream) positioned after the magic; the
    // position ends after the document.
    bool ReadFile(FILE* fp);
    bool ReadStream(IFileStream* pStm);
    // Reads a document from bytes holding a whole file (magic included); `name` is used in warnings.
    bool ReadBytes(const void* data, size_t size, const char* name);
};

} // namespace Zint
