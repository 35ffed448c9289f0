// Helpers of the Arkive tests: a temporary folder, whole-file reads and writes, a clean library state.
#pragma once

#include "Arkive/Arkive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::ArkiveTest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }

private:
    std::string m_root;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Every test starts and ends with no open streams, memory files, archives or root paths.
class VfsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempDir m_dir;
};

// Collects log lines.
std::vector<std::string>& LogLines();
void CollectLog(const char* line);

} // namespace Zint::ArkiveTest
