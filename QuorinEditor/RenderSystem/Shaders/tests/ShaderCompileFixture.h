// Shader source files in a fresh folder under a path alias, and a render server on the software device
// to build them with; the cache switches start off.
#pragma once

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Zint::RenderTest {

// A folder of its own for the running test, registered as the alias; removed with the alias.
class ShaderFolder {
public:
    explicit ShaderFolder(std::string alias) : m_alias(std::move(alias))
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("zint-" + m_alias + "-" + std::string(test ? test->name() : "x") + "-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        SetPathID(m_alias.c_str(), Dir().c_str());
    }
    ~ShaderFolder()
    {
        SetPathID(m_alias.c_str(), nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ShaderFolder(const ShaderFolder&) = delete;
    ShaderFolder& operator=(const ShaderFolder&) = delete;

    std::string Dir() const { return m_dir.string() + "/"; }
    std::string Path(const std::string& name) const { return Dir() + name; }
    void WriteBytes(const std::string& name, const void* data, size_t size) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
    }
    void Write(const std::string& name, const std::string& text) const { WriteBytes(name, text.data(), text.size()); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void MakeDir(const std::string& name) const { std::filesystem::create_directories(Path(name)); }
    // Moves the file's write time well past now, as an edit some time later would.
    void TouchLater(const std::string& name) const
    {
        const auto p = Path(name);
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(10));
    }

private:
    std::string m_alias;
    std::filesystem::path m_dir;
};

template <class Shader>
std::vector<DWORD> Code(const Shader& shader)
{
    UINT size = 0;
    std::vector<DWORD> code;
    if (shader.GetD3DShader() && SUCCEEDED(shader.GetD3DShader()->GetFunction(nullptr, &size))) {
        code.resize(size / 4);
        shader.GetD3DShader()->GetFunction(code.data(), &size);
    }
    return code;
}

template <class Shader>
D3D9::ShaderBlobInfo Info(const Shader& shader)
{
    const std::vector<DWORD> code = Code(shader);
    D3D9::ShaderBlobInfo info;
    EXPECT_TRUE(D3D9::ReadShaderBlobInfo(code.data(), code.size(), info));
    return info;
}

// "NAME" or "NAME=value" for each macro the code was compiled with.
template <class Shader>
std::vector<std::string> MacroNames(const Shader& shader)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : Info(shader).macros)
        names.push_back(value.empty() ? name : name + "=" + value);
    return names;
}

// The shader cache neither written nor read from Off() until Restore() (a fixture's SetUp and TearDown).
class ShaderCacheSwitches {
public:
    void Off()
    {
        m_cache = r_shadercache.GetBool();
        m_useCache = r_shaderusecache.GetBool();
        r_shadercache.SetBool(false);
        r_shaderusecache.SetBool(false);
    }
    void Restore() const
    {
        r_shadercache.SetBool(m_cache);
        r_shaderusecache.SetBool(m_useCache);
    }

private:
    bool m_cache = false, m_useCache = true;
};

class ShaderFileFixture : public RenderFixture {
protected:
    void SetUp() override
    {
        m_cacheSwitches.Off();
        RenderFixture::SetUp();
    }
    void TearDown() override
    {
        RenderFixture::TearDown();
        m_cacheSwitches.Restore();
    }

    std::string Dir() const { return m_folder.Dir(); }
    void Write(const std::string& name, const std::string& text) const { m_folder.Write(name, text); }
    void WriteBytes(const std::string& name, const void* data, size_t size) const { m_folder.WriteBytes(name, data, size); }
    std::string Read(const std::string& name) const { return m_folder.Read(name); }
    void MakeDir(const std::string& name) const { m_folder.MakeDir(name); }
    void TouchLater(const std::string& name) const { m_folder.TouchLater(name); }
    // Each text is part of a log line, the lines in this order.
    void ExpectLinesInOrder(const std::vector<std::string>& parts) const
    {
        size_t at = 0;
        for (const std::string& part : parts) {
            while (at < log.lines.size() && log.lines[at].find(part) == std::string::npos)
                ++at;
            EXPECT_LT(at, log.lines.size()) << "missing in order: " << part << "\n" << Joined();
            ++at;
        }
    }

    ShaderFolder m_folder{"sh"};
    ShaderCacheSwitches m_cacheSwitches;
};

} // namespace Zint::RenderTest
