/*
 * Gives each test a temporary folder and puts the process-wide library state back to known values.
 * VfsFixture runs the same reset before and after a test, so settings changed in one test do not
 * reach the next. Collected log lines live in one shared list, which the reset empties as well.
 */
#include "Arkive/tests/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Zint::ArkiveTest {

TempDir::TempDir()
{
    char pattern[] = "/tmp/arkive-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_root = made ? made : "/tmp";
}

TempDir::~TempDir()
{
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void CollectLog(const char* line) { LogLines().push_back(line); }

namespace {

void Reset()
{
    VFS_CloseAllFiles();
    // VFS_Shutdown fails on a library that is not initialized, so it is started here just to be
    // shut down.
    if (!VFS_IsInit())
        VFS_Init();
    VFS_Shutdown(); // drops memory files, archives and root paths
    VFS_SetLogHandler(nullptr);
    VFS_SetLog(nullptr);
    VFS_SetResourceFirstSearch(true);
    VFS_SetResourceFastSearch(1);
    VFS_SetUseRootPath(1);
    VFS_SetResourceRootPath(nullptr);
    VFS_SetPathSpliter('\\');
    VFS_Error(VFS_OK, nullptr);
    LogLines().clear();
}

} // namespace

void VfsFixture::SetUp() { Reset(); }
void VfsFixture::TearDown() { Reset(); }

} // namespace Zint::ArkiveTest
