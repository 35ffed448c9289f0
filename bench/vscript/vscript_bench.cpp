// Reads and writes a generated VScript document (blocks of keys with strings, floats and ints) and
// prints the throughput of each operation with its ratio to a floor: one pass summing the file's words.
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The best of `rounds` timings of `fn`, in seconds.
double Best(int rounds, const std::function<void()>& fn)
{
    // Starts above any real timing so that the first round replaces it. The minimum is kept
    // because disturbances from the rest of the system only add time.
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

void Generate(int blocks, Zint::VScriptSave& root)
{
    root.InitRoot();
    for (int b = 0; b < blocks; ++b) {
        const std::string id = "object_" + std::to_string(b);
        Zint::VScriptSave* block = root.AddBlock("Object", id.c_str());
        // The remainder limits the document to 97 different model names, so they repeat across
        // blocks while the object ids stay unique.
        block->AddKey("model")->AddString(("models:Props\\crate_" + std::to_string(b % 97) + ".zmf").c_str());
        const float pos[3] = {float(b), float(b) * 0.5f, -float(b)};
        block->AddKey("position")->AddFloats(pos, 3);
        block->AddKey("rotation")->AddFloats(pos, 3);
        // Keeps the low eight bits, so block 300 writes 44.
        block->AddKey("flags")->AddInt(b & 0xFF);
        block->AddKey("visible")->AddBool(b % 3 != 0);
        Zint::VScriptSave* child = block->AddBlock("Physics");
        child->AddKey("mass")->AddFloat(10.0f + float(b % 7));
        child->AddKey("material")->AddString("stone");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int rounds = 7;
    Zint::VScriptSave source;
    Generate(blocks, source);
    // Serialized once, and both readers parse these same bytes. Their size is also the base of
    // MB/s in every row, the writing rows included.
    const std::string bytes = source.ToBytes();
    const double mb = double(bytes.size()) / (1024.0 * 1024.0);

    // The volatile writes keep the compiler from dropping work whose result is otherwise unused.
    volatile uint64_t sink = 0;
    const double floor = Best(rounds, [&] {
        uint64_t sum = 0;
        // Stops before a partial word: 10 bytes give two words and leave the last 2 unread. The
        // memcpy reads each word without needing aligned data.
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, bytes.data() + i, 4);
            sum += w;
        }
        sink = sink + sum;
    });

    // Declared outside the timed function because the last parse stays in use: CopyTree and the
    // lookups below read doc, so this step must come first.
    Zint::VScript doc;
    const double readDoc = Best(rounds, [&] {
        // Ends the run on a failed parse, so the time of a failure never reaches the table.
        if (!doc.ReadBytes(bytes.data(), bytes.size(), "bench"))
            std::abort();
    });
    // Also kept after its timing, as the big-endian write serializes this tree.
    Zint::Script tree;
    const double readTree = Best(rounds, [&] {
        if (!tree.ReadBytes(bytes.data(), bytes.size(), true))
            std::abort();
    });
    const double copyWrite = Best(rounds, [&] {
        // A new object each round, so its construction and destruction count towards the time
        // along with the copy and the write.
        Zint::VScriptSave copy;
        copy.CopyTree(doc);
        sink = sink + copy.ToBytes().size();
    });
    const double writeBig = Best(rounds, [&] { sink = sink + tree.ToBytes(false).size(); });
    const double lookups = Best(rounds, [&] {
        int found = 0;
        // Samples every 97th block: 50000 blocks give 516 lookups, the rounded-up quotient that
        // the last printf computes as (blocks + 96) / 97.
        for (int b = 0; b < doc.GetNumBlocks(); b += 97)
            found += doc.GetBlockAt(b)->FindKey("Physics/mass") != nullptr;
        sink = sink + found;
    });

    std::printf("VScript document: %d blocks, %.2f MB, best of %d runs\n\n", blocks, mb, rounds);
    std::printf("%-38s %10s %10s %14s\n", "operation", "ms", "MB/s", "x word-sum");
    // The last column divides by the floor's time, so the floor's own row reads 1.0 and an
    // operation taking five times as long reads 5.0.
    auto row = [&](const char* name, double s) {
        std::printf("%-38s %10.2f %10.1f %14.1f\n", name, s * 1e3, mb / s, s / floor);
    };
    row("word-sum floor (same bytes)", floor);
    row("VScript::ReadBytes (document)", readDoc);
    row("Script::ReadBytes (std tree)", readTree);
    row("VScriptSave CopyTree + ToBytes", copyWrite);
    row("Script::ToBytes big-endian", writeBig);
    std::printf("\n%-38s %10.3f ms for %d path lookups\n", "VScriptBlock::FindKey(\"Physics/mass\")", lookups * 1e3,
                (blocks + 96) / 97);
    return 0;
}
