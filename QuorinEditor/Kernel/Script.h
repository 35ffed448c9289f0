// The VScript tree on standard containers, written in either byte order: the host's little-endian
// form that every reader reads, or byte-swapped for the big-endian console. It reads little-endian
// files back. Saves go through a temporary file and a rename, so a failed save keeps the old file.
#pragma once

#include "Kernel/ByteSwap.h"
#include "Kernel/VScriptFormat.h"
#include "math/Vector3.h"

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

namespace Zint {

struct ScriptValue {
    int32_t type = T_STRING;
    float floatValue = 0.0f;
    int32_t intValue = 0;   // also the bool, 0 or 1
    std::string text;       // string and token values
};

class ScriptKey {
public:
    void SetName(const char* name) { m_name = name ? name : ""; }
    const std::string& GetName() const { return m_name; }

    // A new value of that type, appended; a type outside 0..4 is reported and kept.
    ScriptValue* AddValue(int32_t type);
    void ClearValues() { m_values.clear(); }
    size_t GetNumValues() const { return m_values.size(); }
    const std::list<std::unique_ptr<ScriptValue>>& Values() const { return m_values; }

    void WriteTo(vscript::Sink& out) const;

private:
    friend class Script;
    std::string m_name;
    std::list<std::unique_ptr<ScriptValue>> m_values;
};

class Script {
public:
    Script() = default;
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Empties the tree and names it "root" with an empty id.
    void InitRoot();
    void SetName(const char* name) { m_name = name ? name : ""; }
    void SetId(const char* id) { m_id = id ? id : ""; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetId() const { return m_id; }

    Script* AddBlock(const char* name, const char* id = nullptr);
    // The key stays at its address as more keys are added.
    ScriptKey* AddKey(const char* name);
    // The first child block with that name, without regard to case.
    Script* FindBlock(const char* name) const;

    ScriptKey* AddFloatKey(const char* name, float value);
    ScriptKey* AddIntKey(const char* name, int32_t value);
    ScriptKey* AddBoolKey(const char* name, bool value);
    ScriptKey* AddStringKey(const char* name, const char* text);
    ScriptKey* AddVectorKey(const char* name, const Vector3& v);
    // Four int values: red (bits 16-23), green (8-15), blue (0-7), alpha (24-31).
    ScriptKey* AddColorKey(const char* name, uint32_t color);

    const std::list<std::unique_ptr<ScriptKey>>& Keys() const { return m_keys; }
    const std::list<std::unique_ptr<Script>>& Blocks() const { return m_blocks; }

    // Deletes every key and child block; name and id stay.
    void Clear();

    // Saves the file (magic included); false (old file intact) when it cannot be written whole.
    bool Save(const char* path, bool keepOrder = true) const;
    // Writes the magic when asked, the version and the tree to an open file.
    bool Write(FILE* fp, bool keepOrder, bool writeMagic) const;
    // The file image.
    std::string ToBytes(bool keepOrder, bool writeMagic = true) const;

    // Reads a little-endian file; false for a file that does not open, a wrong magic, another
    // version, or a truncated or corrupt file (the tree is then empty).
    bool Load(const char* path);
    // Reads from an open file (the magic first when checkMagic is set); the position ends after the
    // document.
    bool Read(FILE* fp, bool checkMagic);
    // Reads a document from the start of the bytes; `used`, when given, gets the number of bytes the
    // document took (what follows it is not looked at).
    bool ReadBytes(const void* data, size_t size, bool checkMagic, size_t* used = nullptr);

private:
    void WriteBlock(vscript::Sink& out) const;
    bool ReadBlock(vscript::Cursor& in, uint32_t version, int depth);
    bool ReadFrom(vscript::Cursor& in, bool checkMagic);

    std::string m_name;
    std::string m_id;
    std::list<std::unique_ptr<ScriptKey>> m_keys;
    std::list<std::unique_ptr<Script>> m_blocks;
};

} // namespace Zint
