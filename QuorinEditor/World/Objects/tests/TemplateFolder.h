// A fixture template folder: a fresh "game" folder per test with a Templates folder that
// e_templatesdir names, and template files written into it from small descriptions.
#pragma once

#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace Zint::Test {

class TemplateFolder {
public:
    // A fresh folder named after the running test.
    void OpenFolder()
    {
        if (!VFS_IsInit())
            VFS_Init();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("templates_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "Templates");
        std::filesystem::create_directories(dir / "Models");
        SetPathID("game", (dir.string() + "/").c_str());
        m_oldTemplatesDir = e_templatesdir.GetString();
        m_oldGameDir = g_gamedir.GetString();
        m_oldModelsDir = g_modelsdir.GetString();
        e_templatesdir.SetString("game:Templates\\");
        g_gamedir.SetString((dir.string() + "/").c_str());
        g_modelsdir.SetString("Models\\");
    }
    // Every model is released and the folder removed.
    void CloseFolder()
    {
        e_templatesdir.SetString(m_oldTemplatesDir.c_str());
        g_gamedir.SetString(m_oldGameDir.c_str());
        g_modelsdir.SetString(m_oldModelsDir.c_str());
        ZmfModelRef::ReleaseAll();
        SetPathID("game", nullptr);
        std::filesystem::remove_all(dir);
    }

    // A template file of one class: the root key, then whatever the builder adds.
    void WriteTemplates(const char* file, const char* className, const std::function<void(Script&)>& build)
    {
        Script root;
        root.InitRoot();
        if (className)
            Text(&root, "templateClass", className);
        build(root);
        ASSERT_TRUE(root.Save((dir / "Templates" / file).string().c_str()));
    }
    // A template block with an "editor" block naming the visual; returns the editor block.
    static Script* AddTemplate(Script& root, const char* className, const char* name, const char* visual)
    {
        Script* editor = root.AddBlock(className, name)->AddBlock("editor");
        Text(editor, "visual", visual);
        return editor;
    }

    // A model of n one-triangle meshes in a row (mesh i at x = 3 i), with that many skins.
    std::string WriteModel(const char* name, int meshes = 1, int skins = 0)
    {
        ZmfModelLayout m;
        for (int i = 0; i < meshes; ++i) {
            ZmfNodeLayout n = TriangleMesh("mesh" + std::to_string(i), 1);
            n.pos[0] = float(3 * i);
            m.nodes.push_back(n);
        }
        if (skins)
            m.script = SkinsDocument(std::vector<std::vector<std::string>>(size_t(skins), {"a"}));
        EXPECT_TRUE(WriteFileBytes((dir / "Models" / name).string(), WriteZmf(m)));
        return name;
    }
    std::filesystem::path dir;

private:
    std::string m_oldTemplatesDir, m_oldGameDir, m_oldModelsDir;
};

class TemplateFolderTest : public testing::Test, public TemplateFolder {
protected:
    void SetUp() override { OpenFolder(); }
    void TearDown() override { CloseFolder(); }
    LogCapture log;
};

} // namespace Zint::Test
