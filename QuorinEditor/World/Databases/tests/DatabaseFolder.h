// A fresh folder per test, named after the test, with helpers to write files into it.
#pragma once

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Zint::Test {

// Derived fixtures that override SetUp or TearDown must call these versions, since dir is set and
// removed here.
class DatabaseFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("databases_") + info->test_suite_name() + "_" + info->name());
        // Clears what a run that stopped before TearDown may have left behind.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Creates missing parent folders and returns the full path. The stream closes on return, so
    // the file is complete when the caller opens it; without bytes it is empty.
    std::string Put(const std::string& relative, const std::vector<uint8_t>& bytes = {})
    {
        const std::filesystem::path p = dir / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    // Ends with a separator so that names can be appended directly.
    std::string Root() const { return dir.string() + "/"; }

    std::filesystem::path dir;
    ScopedCollect log;
};

// Little-endian byte building.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U16(uint16_t v) { return Raw(&v, 2); }
    Bytes& U32(uint32_t v) { return Raw(&v, 4); }
    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    // Copies the value's bytes as they lie in memory, so the little-endian result relies on a
    // little-endian host.
    Bytes& Raw(const void* p, size_t n)
    {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
};

} // namespace Zint::Test
