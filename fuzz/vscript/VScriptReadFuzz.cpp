// Feeds arbitrary bytes to the VScript readers (the document, the byte-order tree), walks what they
// read, and checks that a document that loads writes back to bytes that load to the same tree.
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "QuietOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Loads each input as a VScript document and then, whatever came of that, as a byte-order tree. An
// accepted document is walked to exercise its accessors, whose results are dropped, then saved,
// read back and saved again. A broken round trip ends in abort, while a refused input passes
// quietly.
void Walk(const Zint::VScriptBlock& block, int depth)
{
    for (int k = 0; k < block.GetNumKeys(); ++k) {
        const Zint::VScriptKey* key = block.GetKeyAt(k);
        key->MatchesFormat("sfti");
        for (int v = 0; v < key->GetNumValues() && v < 8; ++v) {
            key->GetString(v);
            key->GetFloat(v);
            key->GetInt(v);
            key->GetBool(v);
        }
    }
    Zint::VScriptIterator it;
    for (const Zint::VScriptBlock* b = block.FindFirstBlock("a", it); b; b = block.FindNextBlock(it)) {
    }
    block.FindKey("Locations/location");
    block.CountKeys("a/b/c");
    // Caps the recursion so that deep nesting cannot exhaust the stack: a block at depth 64 still
    // has its keys read, but its child blocks are not entered.
    for (int b = 0; b < block.GetNumBlocks() && depth < 64; ++b)
        Walk(*block.GetBlockAt(b), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Zint::Fuzz::KeepQuiet();

    Zint::VScript doc;
    if (doc.ReadBytes(data, size, "fuzz")) {
        Walk(doc, 0);
        Zint::VScriptSave copy;
        copy.CopyTree(doc);
        const std::string bytes = copy.ToBytes();
        Zint::VScript again;
        if (!again.ReadBytes(bytes.data(), bytes.size(), "again"))
            abort();
        Zint::VScriptSave second;
        second.CopyTree(again);
        // Compares the two saves with each other, not with the input, which may load without being
        // laid out as the writer would lay it out.
        if (second.ToBytes() != bytes)
            abort();
    }

    Zint::Script tree;
    if (tree.ReadBytes(data, size, true)) {
        const std::string little = tree.ToBytes(true);
        const std::string big = tree.ToBytes(false);
        if (little.size() != big.size())
            abort();
        Zint::Script back;
        if (!back.ReadBytes(little.data(), little.size(), true) || back.ToBytes(true) != little)
            abort();
    }
    tree.ReadBytes(data, size, false);
    return 0;
}
