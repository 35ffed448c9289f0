// The VScript document of the script editor: blocks that hold keys and child blocks, keys that hold
// typed values. The program keeps this copy of its own; every entry belongs to exactly one parent
// list and deleting a block deletes everything below it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintScript {

class ScriptArchive;

// Value codes as files store them.
enum ValueCode : uint32_t { kString = 0, kFloat = 1, kToken = 2, kInt = 3, kBool = 4 };

class ScriptValue {
public:
    ScriptValue() = default;
    explicit ScriptValue(uint32_t type) : m_type(type) {}

    uint32_t GetType() const { return m_type; }
    float GetFloat() const { return m_float; }
    int32_t GetInt() const { return m_int; }
    const std::string& GetText() const { return m_text; }
    // The fields as they are; a code keeps its contents.
    void SetType(uint32_t type) { m_type = type; }
    void SetFloat(float v) { m_float = v; }
    void SetInt(int32_t v) { m_int = v; }
    void SetText(std::string text) { m_text = std::move(text); }

    // "String", "Float", "Token", "Int", "Bool", or "Unknown".
    static const char* TypeName(uint32_t type);
    // Float "%5.3f", Int "%d", Bool "true" or "false", String and Token their text; other codes "".
    std::string ToText() const;
    // Changes the type, converting what the value holds; nothing when the code is the same.
    void ConvertType(uint32_t type);

private:
    uint32_t m_type = kString;
    float m_float = 0.0f;
    int32_t m_int = 0;
    std::string m_text;
};

class ScriptKey {
public:
    ScriptKey() = default;
    explicit ScriptKey(std::string name) : m_name(std::move(name)) {}
    ScriptKey(const ScriptKey&) = delete;
    ScriptKey& operator=(const ScriptKey&) = delete;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    size_t GetNumValues() const { return m_values.size(); }
    ScriptValue& GetValue(size_t i) { return *m_values[i]; }
    const ScriptValue& GetValue(size_t i) const { return *m_values[i]; }
    const std::vector<std::unique_ptr<ScriptValue>>& Values() const { return m_values; }
    ScriptValue& AddValue(uint32_t type);
    void AppendValue(std::unique_ptr<ScriptValue> value) { m_values.push_back(std::move(value)); }
    // Removes the value at a position; false when there is none.
    bool RemoveValue(size_t index);
    void ClearValues() { m_values.clear(); }
    // Deletes its own values, then appends a copy of each value of `other`, in order.
    void CopyValuesFrom(const ScriptKey& other);

    // The binary form of one key: written in the new layout, read in the layout of `version`.
    void WriteArchive(ScriptArchive& ar, bool littleEndian) const;
    void ReadArchive(ScriptArchive& ar, bool littleEndian, uint32_t version);

    // The clipboard payload: its size, written at `dest` (the position behind it returned), and
    // read into an empty key from bytes that end at `end` (null when the payload is damaged).
    size_t GetClipboardSize() const;
    uint8_t* WriteClipboard(uint8_t* dest) const;
    const uint8_t* ReadClipboard(const uint8_t* src, const uint8_t* end);

private:
    std::string m_name;
    std::vector<std::unique_ptr<ScriptValue>> m_values;
};

class Script {
public:
    Script() = default;
    explicit Script(std::string name, std::string id = {}) : m_name(std::move(name)), m_id(std::move(id)) {}
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    const std::string& GetName() const { return m_name; }
    const std::string& GetId() const { return m_id; }
    void SetName(std::string name) { m_name = std::move(name); }
    void SetId(std::string id) { m_id = std::move(id); }

    // Only meaningful on the document's root: stored in the host's (little-endian) order when set,
    // big-endian otherwise. True at creation.
    bool IsLittleEndian() const { return m_littleEndian; }
    void SetLittleEndian(bool little) { m_littleEndian = little; }

    const std::vector<std::unique_ptr<ScriptKey>>& Keys() const { return m_keys; }
    const std::vector<std::unique_ptr<Script>>& Blocks() const { return m_blocks; }

    // Deletes every child block and key; name and id stay.
    void Clear();
    bool HasContent() const { return !m_keys.empty() || !m_blocks.empty(); }
    ScriptKey& AppendKey(std::unique_ptr<ScriptKey> key);
    Script& AppendBlock(std::unique_ptr<Script> block);
    // By identity; nothing when the entry is not in the list.
    void DeleteKey(const ScriptKey* key);
    void DeleteBlock(const Script* block);
    // Takes the entry out of the list without deleting it (null when it is not there).
    std::unique_ptr<ScriptKey> DetachKey(const ScriptKey* key);
    std::unique_ptr<Script> DetachBlock(const Script* block);
    // True when `block` is this block or lies anywhere below it.
    bool Contains(const Script* block) const;
    // Moves the keys, blocks, name, id and byte order of `other` into this block.
    void TakeContents(Script& other);

    // The binary form (ScriptBinary.cpp). Saving writes the magic when asked, version 512 and the
    // block; it always reports success (the archive throws on a failed write). Loading clears the
    // block, takes the byte order from the magic or (without one) from the version, sets the
    // little-endian flag and reads the tree; a wrong magic or version shows its message ("Unknown
    // script identifier", "Unsupported version") and gives false. Data that ends early, fields over
    // the limit and nesting past kMaxDepth are thrown by the archive.
    bool SaveArchive(ScriptArchive& ar, bool withMagic, bool littleEndian) const;
    bool LoadArchive(ScriptArchive& ar, bool withMagic);
    void WriteBlockArchive(ScriptArchive& ar, bool littleEndian, int depth = 0) const;
    void ReadBlockArchive(ScriptArchive& ar, bool littleEndian, uint32_t version, int depth = 0);
    // The whole binary form in memory.
    std::string ToBytes(bool withMagic, bool littleEndian) const;

    // The text form (".zint"); false when the file cannot be written (an old file is kept).
    bool ExportText(const std::string& path) const;
    std::string ToText() const;

    // The clipboard payload of a block, as for keys.
    size_t GetClipboardSize() const;
    uint8_t* WriteClipboard(uint8_t* dest) const;
    const uint8_t* ReadClipboard(const uint8_t* src, const uint8_t* end, int depth = 0);

private:
    std::string m_name;
    std::string m_id;
    bool m_littleEndian = true;
    std::vector<std::unique_ptr<ScriptKey>> m_keys;
    std::vector<std::unique_ptr<Script>> m_blocks;
};

// A new document root: "root", little-endian.
std::unique_ptr<Script> MakeRootScript();

} // namespace Zint::ZintScript
