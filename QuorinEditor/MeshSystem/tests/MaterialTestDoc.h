// Material blocks for tests: written with the VScript writer, read back as a document.
#pragma once

#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <gtest/gtest.h>

#include <string>

namespace Zint::Test {

class MaterialDoc {
public:
    MaterialDoc() { m_root.InitRoot(); }
    VScriptSave& Root() { return m_root; }
    // A new block under the root ("material" by default).
    VScriptSave& Block(const char* name = "material", const char* id = "stone") { return *m_root.AddBlock(name, id); }
    // The written tree read back; its first block of that name.
    const VScriptBlock* Read(const char* name = "material")
    {
        const std::string bytes = m_root.ToBytes();
        EXPECT_TRUE(m_doc.ReadBytes(bytes.data(), bytes.size(), "material test"));
        return m_doc.GetBlock(name);
    }

private:
    VScriptSave m_root;
    VScript m_doc;
};

// The names of a written block's keys, in order, separated by blanks.
inline std::string KeyNames(VScriptSave& block)
{
    std::string names;
    for (int i = 0; i < block.GetNumKeys(); ++i)
        names += (i ? " " : "") + std::string(block.GetKeyAt(i)->GetName());
    return names;
}

} // namespace Zint::Test
