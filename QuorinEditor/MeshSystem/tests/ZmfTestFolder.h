// Test fixture base for model files on disk: a fresh folder per test (ctest runs the tests of one
// fixture side by side), set as the "game" folder, the log kept, and every model released afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfModelRef.h"

namespace Zint::Test {

class ZmfFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!VFS_IsInit())
            VFS_Init();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("zmf_") + testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetPathID("game", (dir.string() + "/").c_str());
    }
    void TearDown() override
    {
        ZmfModelRef::ReleaseAll();
        SetPathID("game", nullptr);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    ScopedCollect quiet;  // the load log of every model
};

}  // namespace Zint::Test
