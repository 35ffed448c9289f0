// Material blocks for tests: written with the VScript writer, read back as a document.
#pragma once

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/FXTestSupport.h"
#include "Platform/win32/tests/TempFolder.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/tests/ShaderEffectDump.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// A w x h A8R8G8B8 DDS image of one level.
inline std::string MakeArgbDds(uint32_t w, uint32_t h)
{
    std::string f(128, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + size_t(i)] = char(v >> (8 * i));
    };
    f.replace(0, 4, "DDS ");
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000);
    put(12, h);
    put(16, w);
    put(28, 1);
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(92, 0x00FF0000);
    put(96, 0x0000FF00);
    put(100, 0x000000FF);
    put(104, 0xFF000000);
    put(108, 0x1000);
    f.append(size_t(w) * h * 4, char(0x7F));
    return f;
}

// A render server on the software device with the "game:" folder in a temporary folder.
class TexturedFixture : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        VFS_Init();
        SetPathID("game", (folder.path.string() + "/").c_str());
    }
    void TearDown() override
    {
        ClearPathIDs();
        RenderFixture::TearDown();
    }
    void Write(const char* name, uint32_t size = 4) { WriteFileBytes(folder / name, MakeArgbDds(size, size)); }

    TempFolder folder{"zint_material"};
};

// Effect description files and a shader list (block "shaders") in memory files, the list loaded.
class ShaderFiles {
public:
    ShaderFiles()
    {
        files.Add("fx/plain.fx", "renderstate Default = { pass = { CULLMODE = NONE; }; };\n");
        files.Add("fx/default.fx", "renderstate Default = { pass = { CULLMODE = CW; }; };\n");
        files.Add("fx/lod.fx", "renderstate Default = { pass = { CULLMODE = CCW; }; };\n");
        files.Add("fx/env.fx", "UseEnvSamples = 1;\nUseRefractTexture = 1;\nshader lod = \"fx/lod.fx\";\n"
                               "renderstate Default = { pass = { CULLMODE = NONE; }; };\n");
        files.Add("fx/refract.fx", "UseRefractTexture = 1;\nrenderstate Default = { pass = { CULLMODE = NONE; }; };\n");
        files.Add("fx/animated.fx", "renderstate Default = { pass = { CULLMODE = NONE; }; };\n"
                                    "constant_modifier = { add = c0, c1, c2; };\n");
        files.Add("fx/broken.fx", "renderstate Default = { pass = { CULLMODE = \n");
        WriteFullList();
    }
    ~ShaderFiles()
    {
        WriteList({});
        VFS_RemoveMemoryFile("fx/shaders.zintvs", 1);
    }
    ShaderFiles(const ShaderFiles&) = delete;
    ShaderFiles& operator=(const ShaderFiles&) = delete;

    void WriteFullList()
    {
        WriteList({{"Water", "fx/plain.fx"}, {"default", "fx/default.fx"}, {"Env", "fx/env.fx"},
                   {"Refract", "fx/refract.fx"}, {"Animated", "fx/animated.fx"}, {"Broken", "fx/broken.fx"}});
    }
    void WriteList(std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        const std::string bytes = MakeShaderList(entries);
        VFS_RemoveMemoryFile("fx/shaders.zintvs", 1);
        void* data = VFS_AddMemoryFile("fx/shaders.zintvs", uint32_t(bytes.size()));
        ASSERT_NE(data, nullptr);
        std::memcpy(data, bytes.data(), bytes.size());
        ASSERT_TRUE(Shader::Effect::LoadShaderList("fx/shaders.zintvs", "shaders"));
    }
    static std::string EffectName(const Shader::Effect* e) { return e ? e->GetName() : "none"; }

private:
    FXFiles files;
};

// Every effect a test loads must be gone when it ends, and nothing asserted.
class EffectFixture : public ::testing::Test, protected ShaderFiles {
protected:
    void SetUp() override { before = Shader::Effect::GetNumLoaded(); }
    void TearDown() override
    {
        EXPECT_EQ(Shader::Effect::GetNumLoaded(), before) << "effects left loaded";
        EXPECT_EQ(log.Asserts(), 0);
    }

    RenderTest::LogCapture log;
    int before = 0;
};

} // namespace Zint::Test
