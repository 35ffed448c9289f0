// Skins documents from arbitrary bytes: "skin" blocks of "material" blocks whose keys, value counts,
// value types and values the bytes choose. Every document must load without harm, and what a load
// writes must be a fixed point: loading it and writing again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "MeshSystem/Skin.h"
#include "FuzzBytes.h"
#include "QuietOutput.h"

using namespace Zint;

namespace {

using Fuzz::Bytes;

// "Texture" and "texture" differ only in case, so both spellings of one key can meet in a block.
const char* const kMaterialKeys[] = {"Texture",  "MatConstant", "SpecularStrength", "SpecularGloss", "AlphaRef",
                                     "DiffuseColor", "ShadowRecieve", "SurfaceType", "ShaderFX",     "RenderId",
                                     "Blendmode", "Bloom",       "texture",          "Other"};
const char* const kAnimateKeys[] = {"textures", "perobject", "mov", "mad", "add", "dp3", "dp4",
                                    "sat",      "frm",       "lrp", "abs", "div", "bogus"};
// Among plain words stand awkward ones: an empty text, a dot with nothing after it, and a text
// with a space, comma and semicolon that must survive being written and read as one value.
const char* const kWords[] = {"Diffuse", "Normalmap", "Envmap2D", "Specular", "c0",         "c1.xy",
                              "c2.zw",   "c3.wzyx",   "c9",       "dt",       "dt.z",       "r0",
                              "r1.x",    "rx",        "c0.",      "AlphaBlend", "AdditiveBlur", "AlphaTest",
                              "x.dds",   "Generic",   "default",  "",           "a b,c;d"};
const char* const kIds[] = {"stone", "", "a name that is much longer than the field", "glass"};

// Adds up to six values, each with a type picked on its own and without regard to the key, so keys
// also meet wrong counts and wrong types.
void AddValues(VScriptSaveKey* k, Bytes& in)
{
    const int count = in.Next() % 7;
    for (int v = 0; v < count; ++v) {
        switch (in.Next() % 4) {
        case 0: k->AddString(in.Pick(kWords)); break;
        case 1: {
            // Copying raw bits reaches every kind of float, including NaN, infinities and negative
            // zero, which a conversion from an integer would not give.
            const uint32_t bits = in.Word();
            float f;
            std::memcpy(&f, &bits, 4);
            k->AddFloat(f);
            break;
        }
        // The shift varies the magnitude and keeps the sign: a shift of 24 leaves -128 to 127, a
        // shift of 31 only -1 or 0.
        case 2: k->AddInt(int32_t(in.Word()) >> (in.Next() % 32)); break;
        default: k->AddBool(in.Next() & 1); break;
        }
    }
}

// Saves the skins in order, each under its index, into one new document. A skin that was loaded
// must also save, so a refusal aborts.
std::string WriteSkins(const std::vector<std::unique_ptr<Skin>>& skins)
{
    VScriptSave root;
    root.InitRoot();
    for (size_t i = 0; i < skins.size(); ++i)
        if (!skins[i]->SaveToScript(&root, int(i)))
            std::abort();
    return root.ToBytes();
}

// Makes one skin for each top-level block. The document is destroyed on return while the skins
// live on, so they must not keep pointers into it.
std::vector<std::unique_ptr<Skin>> ReadSkins(const std::string& bytes)
{
    VScript doc;
    std::vector<std::unique_ptr<Skin>> skins;
    // The bytes come from ToBytes in both calls, not straight from the fuzzer, so a refusal here
    // means writer and reader disagree.
    if (!doc.ReadBytes(bytes.data(), bytes.size(), "fuzz"))
        std::abort();
    for (int i = 0; i < doc.GetNumBlocks(); ++i) {
        skins.push_back(std::make_unique<Skin>());
        skins.back()->Load(doc.GetBlockAt(i));
        skins.back()->SelectShaders(nullptr);
    }
    return skins;
}

} // namespace

// Builds a script from the input, loads it into skins, saves those, then loads and saves once
// more. The two saved texts are compared, not the built script with the first save, because
// loading may drop or change what the bytes chose.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    Bytes in{data, size};
    VScriptSave root;
    root.InitRoot();
    const int skins = 1 + in.Next() % 2;
    for (int s = 0; s < skins; ++s) {
        // Both skins get the id "0", so a document may hold two blocks of the same name and id.
        VScriptSave* skin = root.AddBlock("skin", "0");
        const int materials = in.Next() % 4;
        for (int m = 0; m < materials; ++m) {
            VScriptSave* block = skin->AddBlock(in.Next() & 0x80 ? "MATERIAL" : "material", in.Pick(kIds));
            const int keys = in.Next() % 12;
            // Keys are drawn with repetition, so one material may hold the same key several times
            // with different values.
            for (int k = 0; k < keys; ++k)
                AddValues(block->AddKey(in.Pick(kMaterialKeys)), in);
            // Brightness moves in steps of 1/16: a 24 from the input gives 1.5.
            if (in.Next() & 1)
                block->AddBlock("Lightmap")->AddKey("Brightness")->AddFloat(float(in.Next()) / 16.0f);
            if (in.Next() & 1) {
                VScriptSave* animate = block->AddBlock("Animate");
                const int commands = in.Next() % 6;
                for (int c = 0; c < commands; ++c)
                    AddValues(animate->AddKey(in.Pick(kAnimateKeys)), in);
            }
        }
    }
    const std::vector<std::unique_ptr<Skin>> first = ReadSkins(root.ToBytes());
    const std::string written = WriteSkins(first);
    const std::vector<std::unique_ptr<Skin>> second = ReadSkins(written);
    if (WriteSkins(second) != written) {
        // Reads a saved text back and prints it as a tree to stderr, so that the two saves can be
        // compared by eye before the abort.
        auto dump = [](const std::string& bytes) {
            VScript doc;
            doc.ReadBytes(bytes.data(), bytes.size(), "d");
            // A std::function is used because the lambda calls itself by name. It captures by
            // reference, so it must not outlive this scope.
            std::function<void(const VScriptBlock&, int)> walk = [&](const VScriptBlock& b, int depth) {
                // The width argument pads an empty string, indenting two spaces a level: depth 3
                // gives six.
                fprintf(stderr, "%*s%s %s\n", depth * 2, "", b.GetName(), b.GetId());
                for (int i = 0; i < b.GetNumKeys(); ++i) {
                    const VScriptKey* k = b.GetKeyAt(i);
                    fprintf(stderr, "%*s  %s:", depth * 2, "", k->GetName());
                    for (int v = 0; v < k->GetNumValues(); ++v) {
                        const VScriptValue* x = k->GetValue(v);
                        // Quotes make empty texts and inner spaces visible. Values that are
                        // neither text nor float print as an integer with their type number, so a
                        // change of type shows even when the value is equal.
                        if (x->type == T_STRING) fprintf(stderr, " '%s'", x->text.GetText());
                        else if (x->type == T_FLOAT) fprintf(stderr, " %g", double(x->AsFloat()));
                        else fprintf(stderr, " %d(t%d)", x->AsInt(), x->type);
                    }
                    fprintf(stderr, "\n");
                }
                for (int i = 0; i < b.GetNumBlocks(); ++i) walk(*b.GetBlockAt(i), depth + 1);
            };
            walk(doc, 0);
        };
        fprintf(stderr, "---- first\n"); dump(written);
        // The second save is made afresh here, since the comparison did not keep its result.
        fprintf(stderr, "---- second\n"); dump(WriteSkins(second));
        std::abort();
    }
    return 0;
}
