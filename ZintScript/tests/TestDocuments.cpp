/*
 * Builds sample trees through the editor's own Script and ScriptKey calls, and writes a tree in
 * the old binary layout by hand, so that the readers are tested against bytes the editor's writer
 * did not make. OldLayoutBytes puts the header first and then recurses through the blocks and
 * their keys, with U32 as the one place where byte order is applied. Describe turns a tree into
 * text, so that two trees can be compared as strings.
 */
#include "TestDocuments.h"

#include "ZintScript/ScriptArchive.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace Zint::ZintScript::Test {

namespace {

// The block owns the new key; the reference lets the caller add values to it in place.
ScriptKey& Key(Script& block, const char* name) { return block.AppendKey(std::make_unique<ScriptKey>(name)); }

void AddInt(ScriptKey& k, int32_t v) { k.AddValue(kInt).SetInt(v); }
void AddFloat(ScriptKey& k, float v) { k.AddValue(kFloat).SetFloat(v); }
void AddText(ScriptKey& k, uint32_t type, const char* s) { k.AddValue(type).SetText(s); }

void U32(std::string& out, uint32_t v, bool little) {
    const uint32_t o = OrderU32(v, little);
    out.append(reinterpret_cast<const char*>(&o), 4);
}

// The length counts the characters alone, with no terminator. An empty text is just a zero length.
void Text(std::string& out, const std::string& s, bool little) {
    U32(out, static_cast<uint32_t>(s.size()), little);
    out += s;
}

void OldKey(std::string& out, const ScriptKey& key, bool little) {
    Text(out, key.GetName(), little);
    U32(out, static_cast<uint32_t>(key.GetNumValues()), little);
    for (const auto& v : key.Values()) {
        U32(out, v->GetType(), little);
        switch (v->GetType()) {
        case kString:
        case kToken: {
            // Value texts keep the padded field of the new layout.
            std::string field = v->GetText();
            // Adds one to four NULs, so the field ends in at least one and its size is a multiple
            // of four: "granite" grows from 7 to 8, "" from 0 to 4. The length written next
            // includes the padding.
            field.append(4 - field.size() % 4, '\0');
            U32(out, static_cast<uint32_t>(field.size()), little);
            out += field;
            break;
        }
        case kFloat: {
            uint32_t bits;
            const float f = v->GetFloat();
            // Copies the bit pattern; a cast to an integer would turn 0.5 into 0.
            std::memcpy(&bits, &f, 4);
            U32(out, bits, little);
            break;
        }
        case kInt:
        case kBool: U32(out, static_cast<uint32_t>(v->GetInt()), little); break;
        // An unknown type, such as the 7 in EveryValueScript, leaves only its type code in the
        // output.
        default: break;
        }
    }
}

void OldBlock(std::string& out, const Script& block, bool little) {
    Text(out, block.GetName(), little);
    Text(out, block.GetId(), little);
    // The block count comes before the key count, yet the keys themselves are written before the
    // child blocks.
    U32(out, static_cast<uint32_t>(block.Blocks().size()), little);
    U32(out, static_cast<uint32_t>(block.Keys().size()), little);
    for (const auto& k : block.Keys()) OldKey(out, *k, little);
    for (const auto& b : block.Blocks()) OldBlock(out, *b, little);
}

void DescribeBlock(const Script& b, int depth, std::ostringstream& out) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    out << pad << "block '" << b.GetName() << "' id '" << b.GetId() << "'\n";
    for (const auto& k : b.Keys()) {
        out << pad << "  key '" << k->GetName() << "'";
        for (const auto& v : k->Values()) {
            // Text, float bits and integer are printed for every value whatever its type, so a
            // stray leftover in an unused field shows up too. Bits also reveal differences that
            // rounded decimals would hide.
            uint32_t bits;
            const float f = v->GetFloat();
            std::memcpy(&bits, &f, 4);
            out << " [" << v->GetType() << " '" << v->GetText() << "' " << bits << " " << v->GetInt() << "]";
        }
        out << "\n";
    }
    for (const auto& c : b.Blocks()) DescribeBlock(*c, depth + 1, out);
}

} // namespace

std::unique_ptr<Script> SampleScript() {
    // The order of the appends matters: tests reach "Materials" as Blocks()[0] and "Sounds" as
    // Blocks()[1].
    auto root = MakeRootScript();
    Script& materials = root->AppendBlock(std::make_unique<Script>("Materials", "1"));
    Script& stone = materials.AppendBlock(std::make_unique<Script>("Stone"));
    ScriptKey& colour = Key(stone, "colour");
    AddInt(colour, 1);
    AddInt(colour, 2);
    AddInt(colour, 3);
    AddText(Key(stone, "name"), kString, "granite");
    AddFloat(Key(materials, "shine"), 0.5f);
    Script& sounds = root->AppendBlock(std::make_unique<Script>("Sounds"));
    AddInt(Key(sounds, "volume"), 5);
    Key(sounds, "loop").AddValue(kBool).SetInt(1);
    // A zero in five types, which lets a replacement of 0 show the types it touches.
    ScriptKey& mix = Key(sounds, "mix");
    AddInt(mix, 0);
    AddFloat(mix, 0.0f);
    mix.AddValue(kBool).SetInt(0);
    AddText(mix, kString, "0");
    AddText(mix, kToken, "0");
    AddInt(Key(*root, "version"), 2);
    Key(*root, "flag");
    return root;
}

std::unique_ptr<Script> EveryValueScript() {
    auto root = MakeRootScript();
    Script& a = root->AppendBlock(std::make_unique<Script>("Actor", "Guard 01"));
    ScriptKey& say = Key(a, "say");
    AddText(say, kString, "He said \"halt\"");
    AddText(say, kToken, "shout");
    AddFloat(Key(a, "speed"), -12.25f);
    Key(a, "armed").AddValue(kBool).SetInt(1);
    ScriptKey& odd = Key(a, "odd");
    odd.AddValue(7);
    // A value after the unknown one: a reader that misjudges the length of type 7 gets this one
    // wrong.
    AddInt(odd, -40);
    Script& inner = a.AppendBlock(std::make_unique<Script>("Inventory"));
    AddText(Key(inner, "item"), kString, "");
    root->AppendBlock(std::make_unique<Script>("", ""));
    AddText(Key(*root, "comment"), kString, "abc");
    Key(*root, "empty");
    return root;
}

std::string Describe(const Script& script) {
    std::ostringstream out;
    DescribeBlock(script, 0, out);
    return out.str();
}

std::string OldLayoutBytes(const Script& root, uint32_t version, bool little, bool withMagic) {
    std::string out;
    if (withMagic) out += little ? "ZTVS" : "SVTZ";
    U32(out, version, little);
    // Version 257 has three more words ahead of the root block, which makes the header 20 bytes
    // with the magic; version 256 has 8.
    if (version == 257)
        for (int i = 0; i < 3; ++i) U32(out, 0xDEADBEEF, little);
    OldBlock(out, root, little);
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

} // namespace Zint::ZintScript::Test
