// The writable VScript tree: build blocks and keys in memory, optionally copy a loaded document into
// it, and write it as a little-endian version 0x200 file. A save goes to a temporary file that is
// renamed over the old one only when every byte was written, so a failed save keeps the old file.
#pragma once

#include "Kernel/Array.h"
#include "Kernel/String.h"
#include "Kernel/VScript.h"

#include <cstdio>
#include <memory>

namespace Zint {

namespace vscript {
class Sink;
}

class VScriptSaveKey {
public:
    void SetName(const char* name);
    const char* GetName() const { return m_name.GetText(); }
    int GetNumValues() const { return m_values.Size(); }

    void AddString(const char* text);
    void AddFloat(float value);
    void AddFloats(const float* values, int count);
    void AddInt(int value);
    void AddBool(bool value);
    // Takes the key's name and a copy of each of its values (tokens included).
    void CopyFrom(const VScriptKey& key);
    // Writes the key in the new layout; false when the write fails.
    bool Write(FILE* file) const;
    void WriteTo(vscript::Sink& out) const;

    String m_name;
    Array<VScriptValue> m_values{0, 32};
};

class VScriptSave {
public:
    VScriptSave() = default;
    VScriptSave(const VScriptSave&) = delete;
    VScriptSave& operator=(const VScriptSave&) = delete;

    // Empties the tree and names it "root".
    void InitRoot();
    void SetName(const char* name);
    void SetId(const char* id);
    const char* GetName() const { return m_name.GetText(); }
    const char* GetId() const { return m_id.GetText(); }

    VScriptSave* AddBlock(const char* name, const char* id = nullptr);
    // The new key lives in this block's key array: fill it before adding the next key.
    VScriptSaveKey* AddKey(const char* name);
    VScriptSave* GetBlock(const char* name) const;
    int GetNumBlocks() const { return m_Blocks.Size(); }
    int GetNumKeys() const { return m_keys.Size(); }
    VScriptSave* GetBlockAt(int i) const;
    VScriptSaveKey* GetKeyAt(int i);
    void RemoveBlock(int i);
    void Clear();

    // Replace this tree by a copy of a loaded block (name, id, blocks, keys).
    void CopyTree(const VScriptBlock& block);
    void Assign(const VScriptBlock* block);

    // Saves to the file; false (the old file intact) when it cannot be written whole.
    bool Save(const char* path) const;
    // Writes the version and the tree to an open file positioned after the magic.
    bool Write(FILE* fp) const;
    // The whole file image (magic included).
    std::string ToBytes() const;

private:
    void WriteBlock(vscript::Sink& out) const;

    String m_name;
    String m_id;
    Array<VScriptSaveKey> m_keys{0, 16};
    Array<std::unique_ptr<VScriptSave>> m_Blocks{0, 8};
};

} // namespace Zint
