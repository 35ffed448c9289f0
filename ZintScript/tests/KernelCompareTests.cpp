// The script editor's own copy of the VScript tree against the editor's Kernel readers and writers:
// each reads what the other writes, and both write the same bytes in either byte order.
#include "TestDocuments.h"

#include "ZintScript/ScriptArchive.h"

#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace Zint;

namespace {

// Prints a Kernel tree in the text form of ZintScript::Test::Describe, keys before child blocks,
// so that the two strings can be compared directly. A change to one format has to be made in the
// other as well.
void DescribeKernel(const VScriptBlock& b, int depth, std::ostringstream& out) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    out << pad << "block '" << b.GetName() << "' id '" << b.GetId() << "'\n";
    for (int k = 0; k < b.GetNumKeys(); ++k) {
        const VScriptKey* key = b.GetKeyAt(k);
        out << pad << "  key '" << key->GetName() << "'";
        for (int v = 0; v < key->GetNumValues(); ++v) {
            const VScriptValue* value = key->GetValue(v);
            // Only the field that belongs to the value's type is printed; the others come out as
            // '' or 0. An int of -1 ends in "0 -1", while a float prints its slot unconverted and
            // then 0, so decimal rounding cannot hide a difference.
            const bool text = value->type == T_STRING || value->type == T_TOKEN;
            const bool number = value->type == T_FLOAT;
            const bool integer = value->type == T_INT || value->type == T_BOOL;
            out << " [" << value->type << " '" << (text ? value->text.GetText() : "") << "' " << (number ? value->slot : 0u)
                << " " << (integer ? int32_t(value->slot) : 0) << "]";
        }
        out << "\n";
    }
    for (int i = 0; i < b.GetNumBlocks(); ++i) DescribeKernel(*b.GetBlockAt(i), depth + 1, out);
}

// The same tree through the Kernel's byte-order tree.
void CopyInto(const ZintScript::Script& from, Script& to) {
    // Keys and child blocks are added in their source order, because the byte comparison below
    // would notice any other order.
    for (const auto& k : from.Keys()) {
        ScriptKey* key = to.AddKey(k->GetName().c_str());
        for (const auto& v : k->Values()) {
            // The type crosses over as a plain number, so both trees must number their value types
            // alike.
            ScriptValue* value = key->AddValue(static_cast<int32_t>(v->GetType()));
            value->text = v->GetText();
            value->floatValue = v->GetFloat();
            value->intValue = v->GetInt();
        }
    }
    for (const auto& b : from.Blocks()) CopyInto(*b, *to.AddBlock(b->GetName().c_str(), b->GetId().c_str()));
}

} // namespace

TEST(ScriptKernelCompare, EachReadsWhatTheOtherWritesByteForByte) {
    const auto sample = ZintScript::Test::SampleScript();
    const std::string ours = sample->ToBytes(true, true);

    VScript kernelDoc;
    ASSERT_TRUE(kernelDoc.ReadBytes(ours.data(), ours.size(), "sample"));
    std::ostringstream kernelView;
    DescribeKernel(kernelDoc, 0, kernelView);
    EXPECT_EQ(kernelView.str(), ZintScript::Test::Describe(*sample));

    VScriptSave save;
    save.CopyTree(kernelDoc);
    const std::string theirs = save.ToBytes();
    // Comparing bytes is stricter than comparing trees: it also catches a difference that both
    // readers would accept.
    EXPECT_EQ(theirs, ours);
    ZintScript::Script back;
    ZintScript::ScriptArchive ar(theirs.data(), theirs.size());
    ASSERT_TRUE(back.LoadArchive(ar, true));
    EXPECT_EQ(ZintScript::Test::Describe(back), ZintScript::Test::Describe(*sample));
}

TEST(ScriptKernelCompare, TheKernelsByteOrderTreeWritesTheSameBigEndianFile) {
    const auto sample = ZintScript::Test::SampleScript();
    Script kernelTree;
    // CopyInto does not copy the name or id of the block it is handed, so the root has to be set
    // up before the copy.
    kernelTree.InitRoot();
    CopyInto(*sample, kernelTree);
    EXPECT_EQ(kernelTree.ToBytes(true), sample->ToBytes(true, true));
    EXPECT_EQ(kernelTree.ToBytes(false), sample->ToBytes(true, false));
}
